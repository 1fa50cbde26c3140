// The estimate's files replaced together: each new version written beside its file and
// read back, then all renamed into place, the previous versions kept as hard links until
// the drawing has recorded the estimate, and put back when anything fails.
#include "estimate_files.hpp"

#include "estimate_workbooks.hpp"
#include "workbook_check.hpp"

#include "text/text.hpp"
#include "velhost/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>

namespace metre {

namespace {

namespace fs = std::filesystem;

// One file of the estimate on its way: the new version in the writer's temporary file,
// the previous one (if any) reachable through a hidden link until the end.
struct Replacement {
    std::string path;
    std::unique_ptr<VelAtomicFile> file; // none: the file is removed
    std::string previous;
    bool committed = false;
};

// A failure of one file, named as the user asked for it rather than by its temporary.
VelResult Named(VelResult result, const std::string& temporary, const std::string& path)
{
    if (const std::size_t at = result.message.find(temporary); at != std::string::npos)
        result.message.replace(at, temporary.size(), path);
    result.file = path;
    return result;
}

VelResult Refused(const std::string& path, int error, const std::string& why)
{
    return VelResult::Failed(
        VelStatus::kCannotWrite, path, error,
        FormatString("Fichier « %s » non enregistré : %s ; aucun fichier du devis n'est remplacé ; %s.", path.c_str(),
                     why.c_str(), error != 0 ? velFileErrorAdvice(error).c_str() : "recommencez"));
}

// An estimate is never written through a symbolic link: in a shared folder anyone could
// point one at another user's files, and a dangling one would send the estimate elsewhere.
VelResult RefuseLinks(const EstimatePaths& paths)
{
    for (const std::string* path : {&paths.client, &paths.control, &paths.csv}) {
        struct stat st {};
        if (::lstat(path->c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            return VelResult::Failed(
                VelStatus::kCannotWrite, *path, 0,
                FormatString("Fichier « %s » non enregistré : c'est un lien symbolique, et un devis n'est jamais "
                             "écrit à travers un lien ; supprimez le lien ou choisissez un autre nom de devis.",
                             path->c_str()));
    }
    return {};
}

class Transaction {
public:
    ~Transaction() { Undo(); }

    // A file to replace with a new version.
    Replacement& Add(const std::string& path)
    {
        files_.push_back(
            std::make_unique<Replacement>(Replacement{path, std::make_unique<VelAtomicFile>(path), {}, false}));
        return *files_.back();
    }
    // A file of the previous estimate that this one no longer has.
    void Remove(const std::string& path)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0)
            files_.push_back(std::make_unique<Replacement>(Replacement{path, nullptr, {}, false}));
    }

    // Puts every new version in place, each previous one kept aside; on a failure, the
    // files already replaced get their previous version back.
    VelResult Commit()
    {
        for (const auto& r : files_) {
            struct stat st {};
            if (::stat(r->path.c_str(), &st) == 0) {
                const fs::path target(r->path);
                for (int attempt = 0;; ++attempt) {
                    r->previous =
                        (target.parent_path() / FormatString(".%s.avant-%ld-%d", target.filename().string().c_str(),
                                                             static_cast<long>(::getpid()), attempt))
                            .string();
                    if (velFileSystemCalls().link(r->path.c_str(), r->previous.c_str()) == 0)
                        break;
                    const int error = errno;
                    r->previous.clear();
                    if (error != EEXIST || attempt >= 100)
                        return Refused(r->path, error,
                                       FormatString("sa version précédente n'a pas pu être mise de côté (%s)",
                                                    velFileErrorReason(error).c_str()));
                }
            }
            if (r->file == nullptr) {
                if (::unlink(r->path.c_str()) != 0 && errno != ENOENT)
                    return Refused(r->path, errno,
                                   FormatString("l'ancien fichier n'a pas pu être retiré (%s)",
                                                velFileErrorReason(errno).c_str()));
                r->committed = true;
                continue;
            }
            VelResult committed = r->file->commit();
            if (!committed)
                return committed;
            r->committed = true;
            warnings_.insert(warnings_.end(), committed.warnings.begin(), committed.warnings.end());
        }
        return {};
    }

    // Everything in place for good: the previous versions go.
    void Keep()
    {
        for (const auto& r : files_)
            if (!r->previous.empty())
                ::unlink(r->previous.c_str());
        files_.clear();
    }

    std::string Warnings() const { return JoinStrings(warnings_, " "); }

private:
    void Undo()
    {
        for (auto it = files_.rbegin(); it != files_.rend(); ++it) {
            Replacement& r = **it;
            if (r.committed) {
                if (!r.previous.empty())
                    velFileSystemCalls().rename(r.previous.c_str(), r.path.c_str());
                else
                    ::unlink(r.path.c_str());
            } else if (!r.previous.empty()) {
                ::unlink(r.previous.c_str());
            }
        }
        files_.clear();
    }

    std::vector<std::unique_ptr<Replacement>> files_;
    std::vector<std::string> warnings_;
};

// Writes a workbook through the replacement's temporary file and reads it back.
VelResult Stage(Replacement& r, const std::function<VelResult(const std::string&)>& write)
{
    if (VelResult opened = r.file->open(); !opened)
        return opened;
    const std::string temporary = r.file->temporaryPath();
    if (VelResult written = write(temporary); !written)
        return Named(written, temporary, r.path);
    if (VelResult checked = CheckWorkbook(temporary, r.path); !checked)
        return checked;
    return {};
}

} // namespace

VelResult WriteEstimateFiles(const EstimatePaths& paths, const Estimate& estimate, const std::string& currency,
                             const std::function<VelResult()>& record, bool& workbooks)
{
    if (VelResult links = RefuseLinks(paths); !links)
        return links;
    // Another process writing an estimate of that name waits for this one, and the reverse.
    VelFileLock lock(paths.client);
    if (!lock.locked())
        return lock.result();
    const std::optional<std::string> tooBig = WorkbookLimit(estimate);
    workbooks = !tooBig;
    Transaction transaction;
    LineRows rows;
    if (workbooks) {
        if (VelResult staged =
                Stage(transaction.Add(paths.client),
                      [&](const std::string& file) { return WriteClientWorkbook(file, estimate, currency, rows); });
            !staged)
            return staged;
        const std::string clientName = fs::path(paths.client).filename().string();
        if (VelResult staged = Stage(transaction.Add(paths.control),
                                     [&](const std::string& file) {
                                         return WriteControlWorkbook(file, estimate, currency, rows, clientName);
                                     });
            !staged)
            return staged;
    } else {
        // The workbooks of an estimate of the same name made before would no longer match.
        transaction.Remove(paths.client);
        transaction.Remove(paths.control);
    }
    Replacement& csv = transaction.Add(paths.csv);
    if (VelResult opened = csv.file->open(); !opened)
        return opened;
    if (VelResult written = csv.file->write(EstimateCsv(estimate)); !written)
        return written;
    if (VelResult committed = transaction.Commit(); !committed)
        return committed;
    if (VelResult recorded = record(); !recorded)
        return recorded;
    transaction.Keep();
    // One line for the user: what was left out of the workbooks, then what the files said.
    std::string warning = tooBig ? *tooBig + " " + transaction.Warnings() : transaction.Warnings();
    if (!warning.empty() && warning.back() == ' ')
        warning.pop_back();
    VelResult done;
    if (!warning.empty())
        done.warnings.push_back(std::move(warning));
    return done;
}

} // namespace metre
