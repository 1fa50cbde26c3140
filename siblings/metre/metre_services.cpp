// The services of the metre module, on the host's current document and settings.
#include "metre_services.hpp"

#include "drawing_records.hpp"
#include "estimate.hpp"
#include "estimate_files.hpp"
#include "schedule_file.hpp"
#include "text/text.hpp"
#include "velhost/documents.h"
#include "velhost/editor.h"
#include "velhost/plan.h"
#include "velhost/profile.h"
#include "velsiblings/metre_services.h"
#include "velsiblings/operation_record.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <filesystem>

namespace metre {

namespace {

// Names the settings file's section that holds both the "Monnaie" key read by CurrencySymbol and
// the "Bordereau" key read by EstimateSchedulePath.
constexpr const char* kSettingsSection = "Metre";

// Notes for the next estimate of a name, taken by it.
std::map<std::string, std::vector<std::string>>& PendingNotes()
{
    // The map is a function-local static, built on first use and kept for the life of the process.
    // Keys are estimate names. KeepNotes fills it, and ShowEstimate moves the entry out and erases
    // it, so a set of notes reaches only one estimate.
    static std::map<std::string, std::vector<std::string>> notes;
    return notes;
}

std::string& RememberedPath()
{
    // Stays empty until a schedule file is read or written through this module. Once set, it takes
    // precedence over the "Bordereau" setting for the rest of the session.
    static std::string path;
    return path;
}

// A name that can stand as a file name in the drawing's folder: not blank, without
// control characters.
bool IsFileName(const std::string& name)
{
    // Refuses names that are empty or only spaces and tabs, "." and "..", and any name with a C0
    // control character, DEL or one of the path and wildcard characters. For example "Lot 2"
    // passes, while "Lot/2" and "a:b" do not.
    if (name.find_first_not_of(" \t") == std::string::npos || name == "." || name == "..")
        return false;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return name.find_first_of("/\\:*?\"<>|") == std::string::npos;
}

// Today as "06/12/2026".
std::string Today()
{
    // If localtime_r fails, the buffer stays "" and the date is empty. The "%d/%m/%Y" form takes
    // 10 characters, which fits the 16-byte buffer.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char text[16] = "";
    if (localtime_r(&now, &local) != nullptr)
        std::strftime(text, sizeof text, "%d/%m/%Y", &local);
    return text;
}

} // namespace

std::string SettingsFile()
{
    return (std::filesystem::path(velHostSettings().profileDir) / "VelMetre.ini").string();
}

std::string CurrencySymbol()
{
    return velGetPrivateProfileString(kSettingsSection, "Monnaie", "€", SettingsFile(), 64);
}

void RememberSchedulePath(const std::string& path)
{
    // An empty path is ignored, so it never erases a path already remembered.
    if (!path.empty())
        RememberedPath() = path;
}

std::string EstimateSchedulePath()
{
    // Lookup order is the path remembered this session, then the "Bordereau" setting, then
    // VelaBordereau.xml found by the host's file search. The result is an empty string when none
    // of these gives a path.
    if (!RememberedPath().empty())
        return RememberedPath();
    const std::string stored = velGetPrivateProfileString(kSettingsSection, "Bordereau", "", SettingsFile(), 4096);
    if (!stored.empty())
        return stored;
    std::string found;
    return acedFindFile("VelaBordereau.xml", found) == RTNORM ? found : std::string();
}

int FillArticles(const std::string& path, std::vector<CZodEVIArticle*>* table)
{
    // Returns 2 for a null table and 1 for a read failure, with the message printed. The table is
    // only touched after a successful read, so a failed read leaves it as it was.
    if (table == nullptr)
        return 2;
    ArticleVector articles;
    if (VelResult read = ReadScheduleFile(path, articles); !read) {
        acutPrintf("%s\n", read.description().c_str());
        return 1;
    }
    RememberSchedulePath(path);
    table->reserve(table->size() + articles.size());
    // release() hands each article to the caller's table. The caller then owns and must free them.
    for (auto& article : articles)
        table->push_back(article.release());
    return 0;
}

int ExportArticles(const std::string& path, const std::vector<CZodEVIArticle*>* table)
{
    if (table == nullptr)
        return 2;
    // The pointers are copied into a const view for the writer; the articles themselves are not
    // copied.
    const std::vector<const CZodEVIArticle*> articles(table->begin(), table->end());
    if (VelResult written = WriteScheduleFile(path, articles); !written) {
        acutPrintf("%s\n", written.description().c_str());
        return 1;
    }
    // The path is remembered only after a successful write.
    RememberSchedulePath(path);
    return 0;
}

int ShowEstimate(const std::string& name, const std::vector<CZodEVIAssocLine*>* lines)
{
    AcApDocument* document = acDocManager->curDocument();
    AcDbDatabase* database = document != nullptr ? document->database() : nullptr;
    if (database == nullptr) {
        acutPrintf("Devis « %s » : aucun dessin ouvert.\n", name.c_str());
        return 1;
    }
    if (!IsFileName(name)) {
        acutPrintf("Devis « %s » : ce nom ne peut pas servir de nom de fichier.\n", name.c_str());
        return 1;
    }
    // Uses the document's file name, falling back to the database's. For an unsaved drawing both
    // can be empty, and the displayed name then falls back to the document title.
    std::string drawing = document->fileName().empty() ? database->fileName() : document->fileName();

    // Lines carry their tax rate from the schedule in use; the schedule file is read only
    // for lines of a module that does not give it.
    ArticleVector schedule;
    // A null list is treated as an estimate without lines.
    const std::vector<CZodEVIAssocLine*> given = lines ? *lines : std::vector<CZodEVIAssocLine*>();
    // The schedule is read only if some line still has the kLineNoValue marker. A read failure is
    // not fatal: the message is printed and the estimate is built with an empty schedule.
    if (std::any_of(given.begin(), given.end(),
                    [](const CZodEVIAssocLine* line) { return line != nullptr && line->assocReal1 == kLineNoValue; })) {
        if (VelResult read = ReadScheduleFile(EstimateSchedulePath(), schedule); !read)
            acutPrintf("Devis « %s » : %s Les taux de TVA sont pris à 19,6 %%.\n", name.c_str(),
                       read.description().c_str());
    }

    const ProjectTables projects = ProjectTables::Read(*database);
    Estimate estimate = BuildEstimate(name, given, projects, schedule);
    estimate.drawing = drawing.empty() ? document->docTitle() : drawing;
    estimate.date = Today();
    estimate.operation = velop::ReadOperation(database);
    // The plan beside the origins of the quantities, at a width that prints well on a page.
    VelPlanOptions planOptions;
    planOptions.pixelWidth = 1600;
    // A plan that cannot be drawn does not stop the estimate. The image is cleared and the reason
    // is kept in planMissing instead.
    if (VelResult drawn = velPlanPng(*database, planOptions, estimate.plan); !drawn) {
        estimate.plan.clear();
        estimate.planMissing = drawn.description();
    }
    // Pending notes are moved out and erased here, before the files are written, so they are used
    // up by this call whatever its outcome.
    if (const auto pending = PendingNotes().find(name); pending != PendingNotes().end()) {
        estimate.notes = std::move(pending->second);
        PendingNotes().erase(pending);
    }
    // The default operation name is only set on this estimate; nothing is stored in the drawing.
    if (estimate.operation.operation.empty())
        estimate.operation.operation = velop::DefaultOperationName(estimate.drawing);

    const std::string currency = CurrencySymbol();
    const EstimatePaths paths{VelMetreEstimateWorkbook(drawing, name).string(),
                              VelMetreEstimateControl(drawing, name).string(),
                              VelMetreEstimateCsv(drawing, name).string()};
    // WriteEstimateFiles sets this to false when only the CSV is written. The record lambda
    // captures it by reference, so the entry it files has an empty client path in that case.
    bool workbooks = true;
    // The estimate is recorded in the drawing once its files are in place, or not at all.
    const auto record = [&]() -> VelResult {
        const EstimateRecord entry{name,
                                   workbooks ? paths.client : std::string(),
                                   paths.csv,
                                   static_cast<int>(estimate.LineCount()),
                                   estimate.totalExclTax,
                                   estimate.totalInclTax};
        std::string error;
        if (!RecordEstimate(*database, entry, error))
            return VelResult::Failed(VelStatus::kCannotWrite, drawing, 0,
                                     error + " Aucun fichier du devis n'est remplacé.");
        return {};
    };
    const VelResult written = WriteEstimateFiles(paths, estimate, currency, record, workbooks);
    if (!written) {
        acutPrintf("Devis « %s » : %s\n", name.c_str(), written.description().c_str());
        return 1;
    }
    // The summary and paths are printed only after success, and the workbook paths only when the
    // workbooks were written.
    for (const std::string& line : EstimateSummary(estimate, currency))
        acutPrintf("%s\n", line.c_str());
    if (workbooks) {
        acutPrintf("  Devis à envoyer : %s\n", paths.client.c_str());
        acutPrintf("  Contrôle : %s\n", paths.control.c_str());
    }
    acutPrintf("  CSV : %s\n", paths.csv.c_str());
    for (const std::string& warning : written.warnings)
        acutPrintf("  Attention : %s\n", warning.c_str());
    return 0;
}

int KeepNotes(const std::string& name, const std::vector<std::string>* notes)
{
    if (notes == nullptr)
        return 2;
    // Replaces any notes already kept under that name with a copy of the given ones.
    PendingNotes()[name] = *notes;
    return 0;
}

int ListEstimates(std::vector<std::string>* names)
{
    if (names == nullptr)
        return 2;
    // The output is cleared first, so with no open drawing the caller gets an empty list and 0.
    names->clear();
    AcApDocument* document = acDocManager->curDocument();
    if (document == nullptr || document->database() == nullptr)
        return 0;
    for (const EstimateRecord& record : RecordedEstimates(*document->database()))
        names->push_back(record.name);
    return 0;
}

} // namespace metre
