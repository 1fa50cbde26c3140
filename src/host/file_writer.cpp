// The one way the host and its modules write a file: a temporary file beside the target,
// flushed and renamed over it, and the removal of what writers killed before their end
// left behind.
#include "velhost/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <utility>

#include "host/file_system.hpp"
#include "text/text.hpp"

namespace fs = std::filesystem;
using namespace vel::files;

namespace {

constexpr const char* kTemporaryTag = ".tmp-";
constexpr const char* kStagingTag = ".bak-";
constexpr std::size_t kRandomLetters = 8;
constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// A name beside the file that nothing else uses: ".<name><tag><random>", the name cut
// so that the whole stays within what the folder takes.
std::string SiblingName(const std::string& path, const char* tag)
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string suffix = tag;
    for (std::size_t i = 0; i < kRandomLetters; ++i)
        suffix += kLetters[random() % (sizeof kLetters - 1)];
    const std::string name =
        NamePrefix(fs::path(path).filename().string(), NameMaxOf(FolderOf(path)) - 1 - suffix.size());
    return (FolderOf(path) / ("." + name + suffix)).string();
}

// Whether a folder entry is named as SiblingName names temporary files and backups to be.
bool IsSiblingName(std::string_view name, std::string_view tag)
{
    const std::size_t tail = tag.size() + kRandomLetters;
    if (name.size() < 1 + tail || name.front() != '.' || name.substr(name.size() - tail, tag.size()) != tag)
        return false;
    return name.substr(name.size() - kRandomLetters).find_first_not_of(kLetters) == std::string_view::npos;
}

mode_t CurrentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

bool WriteAll(int fd, std::string_view content, int& error)
{
    while (!content.empty()) {
        const ssize_t written = Calls().write(fd, content.data(), content.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        if (written == 0) {
            error = EIO;
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// A copy of the file under a new name, for file systems without hard links.
bool CopyFile(const std::string& from, const std::string& to, int& error)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = errno;
        return false;
    }
    struct stat st {};
    ::fstat(in, &st);
    const int out = Calls().open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        error = errno;
        ::close(in);
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!WriteAll(out, std::string_view(buffer, static_cast<std::size_t>(n)), error)) {
            ok = false;
            break;
        }
    }
    if (ok && Calls().fsync(out) != 0) {
        error = errno;
        ok = false;
    }
    if (Calls().close(out) != 0 && ok) {
        error = errno;
        ok = false;
    }
    ::close(in);
    if (!ok)
        ::unlink(to.c_str());
    return ok;
}

// A second name for the file as it is now, beside it: the backup to be, put in place only
// once the new version is.
bool StageBackup(const std::string& path, std::string& staging, int& error)
{
    for (int attempt = 0;; ++attempt) {
        staging = SiblingName(path, ".bak-");
        if (Calls().link(path.c_str(), staging.c_str()) == 0)
            return true;
        if (errno == EEXIST && attempt < 100)
            continue;
        // File systems without hard links (some network shares) get a copy.
        if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK && errno != ENOSYS) {
            error = errno;
            staging.clear();
            return false;
        }
        if (!CopyFile(path, staging, error)) {
            staging.clear();
            return false;
        }
        return true;
    }
}

// A temporary file is locked (an advisory lock on its open file, which the system lets go
// with the process however it ends) from its creation to its rename: a file that nobody
// locks was left by a writer that died.
bool LockTemporary(int fd, short type)
{
    struct flock request {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &request) == 0;
}

// The folders this process has cleaned already.
bool FirstVisit(const std::string& folder)
{
    static std::mutex mutex;
    static std::set<std::string> visited;
    std::lock_guard<std::mutex> guard(mutex);
    return visited.insert(folder).second;
}

// A backup to be is a second name of the previous version, which cannot carry a lock of
// its own: it is known to be left over when its last change of name is that old.
constexpr std::int64_t kStagingAgeSeconds = 60;

} // namespace

struct VelContentHash : ContentHash {};

std::size_t velRemoveDeadTemporaries(const std::string& folder)
{
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string path = it->path().string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (IsSiblingName(name, kStagingTag)) {
            if (std::time(nullptr) - st.st_ctim.tv_sec > kStagingAgeSeconds && ::unlink(path.c_str()) == 0)
                ++removed;
            continue;
        }
        if (!IsSiblingName(name, kTemporaryTag))
            continue;
        // Taken from its writer only when the lock is ours: a writer that has just created
        // its file and not yet locked it finds the file gone and takes another name.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat opened {};
        if (LockTemporary(fd, F_WRLCK) && ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &st) == 0 &&
            opened.st_ino == st.st_ino && opened.st_dev == st.st_dev && ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

void velRemoveDeadTemporariesOnce(const std::string& folder)
{
    const fs::path path = folder.empty() ? fs::path(".") : fs::path(folder);
    if (FirstVisit(RealFolder(path).string()))
        velRemoveDeadTemporaries(path.string());
}

VelAtomicFile::VelAtomicFile(std::string path, VelWriteOptions options)
    : path_(std::move(path)), target_(ResolveLinks(path_)), options_(options)
{}

VelAtomicFile::~VelAtomicFile()
{
    discard();
}

VelResult VelAtomicFile::fail(const char* step, int error)
{
    discard();
    return VelResult::Failed(VelStatus::kCannotWrite, path_, error, Failure(path_, step, error, existed_, target_));
}

VelResult VelAtomicFile::open()
{
    discard();
    struct stat st {};
    existed_ = ::stat(target_.c_str(), &st) == 0;
    if (existed_ && S_ISDIR(st.st_mode))
        return VelResult::Failed(VelStatus::kCannotWrite, path_, EISDIR, Failure(path_, "", EISDIR, false, target_));
    // A rename would replace a file its owner protected from writing: it is refused as a
    // write into it would be.
    if (existed_ && ::access(target_.c_str(), W_OK) != 0) {
        const int error = errno;
        return VelResult::Failed(VelStatus::kCannotWrite, path_, error,
                                 Failure(path_, "le fichier est protégé en écriture", error, true, target_));
    }
    velRemoveDeadTemporariesOnce(FolderOf(target_).string());
    written_ = {};
    hash_.reset();
    if (options_.identify)
        hash_ = std::make_unique<VelContentHash>();
    for (int attempt = 0;; ++attempt) {
        temporary_ = SiblingName(target_, kTemporaryTag);
        fd_ = Calls().open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ < 0) {
            const int error = errno;
            temporary_.clear();
            if (error != EEXIST || attempt >= 100)
                return fail("pendant la création du fichier temporaire", error);
            continue;
        }
        // Locked through a descriptor of its own, which outlives the one closed before the
        // rename. A file system without locks leaves the file as unprotected as it was.
        lockFd_ = ::dup(fd_);
        const bool locked = lockFd_ >= 0 && LockTemporary(lockFd_, F_WRLCK);
        const bool lockless = lockFd_ < 0 || (!locked && (errno == EINVAL || errno == ENOLCK));
        struct stat ours {};
        if ((locked || lockless) && ::fstat(fd_, &ours) == 0 && ours.st_nlink > 0)
            return {};
        // Taken by a cleaner in between: another name.
        ::close(fd_);
        fd_ = -1;
        if (lockFd_ >= 0)
            ::close(lockFd_);
        lockFd_ = -1;
        temporary_.clear();
        if (attempt >= 100)
            return fail("pendant la création du fichier temporaire", EAGAIN);
    }
}

VelResult VelAtomicFile::write(std::string_view piece)
{
    if (fd_ < 0)
        return VelResult::Failed(VelStatus::kCannotWrite, path_, EBADF,
                                 Failure(path_, "fichier temporaire absent", EBADF, existed_, target_));
    int error = 0;
    if (!WriteAll(fd_, piece, error))
        return fail("pendant l'écriture", error);
    if (hash_) {
        hash_->update(piece.data(), piece.size());
        written_.size += piece.size();
    }
    return {};
}

VelResult VelAtomicFile::commit()
{
    if (fd_ < 0)
        return VelResult::Failed(VelStatus::kCannotWrite, path_, EBADF,
                                 Failure(path_, "fichier temporaire absent", EBADF, existed_, target_));
    // A library given the temporary file's name may have replaced it: flush what is there.
    struct stat ours {
    }, named{};
    if (::fstat(fd_, &ours) != 0 || ::stat(temporary_.c_str(), &named) != 0)
        return fail("pendant l'écriture", errno);
    if (ours.st_ino != named.st_ino || ours.st_dev != named.st_dev) {
        Calls().close(fd_);
        fd_ = Calls().open(temporary_.c_str(), O_RDONLY | O_CLOEXEC, 0);
        if (fd_ < 0)
            return fail("pendant l'écriture", errno);
        if (lockFd_ >= 0)
            ::close(lockFd_);
        lockFd_ = ::dup(fd_);
        if (lockFd_ >= 0)
            LockTemporary(lockFd_, F_RDLCK);
    }
    // The new version keeps the permissions and, where allowed, the group of the old one,
    // so that the other users of a shared folder still reach it.
    struct stat old {};
    if (existed_ && ::stat(target_.c_str(), &old) == 0) {
        ::fchmod(fd_, old.st_mode & 07777);
        if (old.st_gid != ours.st_gid && ::fchown(fd_, static_cast<uid_t>(-1), old.st_gid) == 0)
            ::fchmod(fd_, old.st_mode & 07777);
    } else {
        ::fchmod(fd_, 0666 & ~CurrentUmask());
    }
    if (Calls().fsync(fd_) != 0)
        return fail("pendant la mise sur disque", errno);
    const int fd = fd_;
    fd_ = -1;
    if (Calls().close(fd) != 0)
        return fail("pendant l'écriture", errno);
    int backupError = 0;
    std::string staging;
    if (existed_ && options_.keepBackup && !StageBackup(target_, staging, backupError))
        return fail("pendant la copie de sauvegarde", backupError);
    if (Calls().rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        if (!staging.empty())
            ::unlink(staging.c_str());
        return fail("pendant le remplacement du fichier", error);
    }
    temporary_.clear();
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
    if (hash_) {
        written_.exists = true;
        written_.hash = hash_->final();
    }
    // The rename is done: the new version is in place whatever follows.
    VelResult result;
    if (!staging.empty() && Calls().rename(staging.c_str(), (target_ + ".bak").c_str()) != 0) {
        const int error = errno;
        ::unlink(staging.c_str());
        result.warnings.push_back(
            FormatString("Fichier « %s » enregistré, mais sa copie de sauvegarde « %s.bak » n'a pas pu être "
                         "mise à jour (%s) : elle garde une version plus ancienne.",
                         path_.c_str(), target_.c_str(), velFileErrorReason(error).c_str()));
    }
    const int folder = Calls().open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    int error = folder < 0 ? errno : 0;
    if (folder >= 0 && Calls().fsync(folder) != 0)
        error = errno;
    if (folder >= 0 && Calls().close(folder) != 0 && error == 0)
        error = errno;
    // One warning at most: the first says the most about the version now on disk.
    if (error != 0 && result.warnings.empty())
        result.warnings.push_back(FormatString(
            "Fichier « %s » enregistré, mais son dossier n'a pas pu être mis sur disque (%s) : après une coupure "
            "de courant, la version précédente pourrait revenir.",
            path_.c_str(), velFileErrorReason(error).c_str()));
    // Whoever keeps files in this folder learns that this one went elsewhere.
    if (result.warnings.empty() && target_ != path_ && RealFolderOf(target_) != RealFolderOf(path_))
        result.warnings.push_back(FormatString("Fichier « %s » enregistré dans « %s », où mène ce lien symbolique, "
                                               "hors du dossier du lien.",
                                               path_.c_str(), target_.c_str()));
    return result;
}

void VelAtomicFile::discard()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
    if (lockFd_ >= 0)
        ::close(lockFd_);
    lockFd_ = -1;
}

VelResult velWriteFileAtomically(const std::string& path, std::string_view content, const VelWriteOptions& options)
{
    VelAtomicFile file(path, options);
    if (VelResult opened = file.open(); !opened)
        return opened;
    if (VelResult written = file.write(content); !written)
        return written;
    return file.commit();
}
