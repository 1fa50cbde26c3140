// ZodEVICreate: the network quantities written into the drawing, the quantities dialog,
// a free estimate name, and the chosen lines handed to the metre module.
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "module/module_context.hpp"
#include "module/siblings.hpp"
#include "text/text.hpp"
#include "ui/quantities_dialog.hpp"
#include "velhost/dbase.h"
#include "velhost/documents.h"
#include "velhost/editor.h"
#include "velhost/files.h"
#include "velhost/ui.h"
#include "velsiblings/metre_services.h"

namespace zodevi {

std::string ChooseEstimateName(const std::vector<std::string>& existing,
                               const std::function<bool(const std::string&)>& fileTaken)
{
    const auto used = [&](const std::string& name) {
        for (const std::string& other : existing)
            if (EqualsNoCase(name, other))
                return true;
        return fileTaken && fileTaken(name);
    };
    std::string name = "Devis";
    for (int next = 2; used(name); ++next)
        name = FormatString("Devis %d", next);
    return name;
}

namespace {

// The file of the current document's drawing ("" for none).
std::string CurrentDrawingFile()
{
    AcApDocument* document = acDocManager->curDocument();
    if (document == nullptr || document->database() == nullptr)
        return {};
    return document->fileName().empty() ? document->database()->fileName() : document->fileName();
}

// Whether the metre module would write over files already in the drawing's folder (an
// estimate of another drawing, or one this drawing lost by not being saved); a symbolic
// link of that name counts, even one that leads nowhere.
bool EstimateFilesExist(const std::string& drawing, const std::string& name)
{
    for (const std::filesystem::path& file : VelMetreEstimateFiles(drawing, name)) {
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(file, error)))
            return true;
    }
    return false;
}

// A free estimate name is reserved by the lock of its workbook, held until the metre module
// has written it: another process making an estimate in the same folder at the same time
// finds the lock taken and the name used, and the files are looked at again once the lock
// is ours, in case the other process wrote them just before letting the name go.
class NameReservation {
public:
    bool Taken(const std::string& name)
    {
        const std::string drawing = CurrentDrawingFile();
        if (EstimateFilesExist(drawing, name))
            return true;
        auto lock = std::make_unique<VelFileLock>(VelMetreEstimateWorkbook(drawing, name).string(), 0);
        // A lock that cannot be taken for another reason (a folder without write access)
        // leaves the metre module to say why it cannot write.
        if (!lock->locked())
            return lock->result().error == EAGAIN;
        if (EstimateFilesExist(drawing, name))
            return true;
        lock_ = std::move(lock);
        return false;
    }

private:
    std::unique_ptr<VelFileLock> lock_;
};

// What the estimate must say of networks whose quantities no line counts.
std::vector<std::string> UnlistedNetworkNotes(const std::vector<VelUnlistedNetwork>& networks)
{
    std::vector<std::string> notes;
    for (const VelUnlistedNetwork& network : networks) {
        std::string projects;
        for (const std::string& project : network.projects)
            projects += (projects.empty() ? "« " : ", « ") + project + " »";
        notes.push_back(
            (network.name.empty() ? "Projet(s) de réseau " + projects
                                  : "Réseau « " + network.name + " » (projet(s) " + projects + ")") +
            " : absent du bordereau des prix, ses quantités ne sont dans aucune ligne de ce devis ; mettez le "
            "bordereau à jour depuis le module de réseaux, puis refaites le devis.");
    }
    return notes;
}

// Why the quantities dialog had no article to offer, and what to do.
void PrintNothingOffered(const CZodEVIBdr& bdr)
{
    if (bdr.fileState.notRead) {
        acutPrintf("Aucun article à chiffrer : le bordereau des prix « %s » n'a pas pu être lu (%s). Réparez-le ou "
                   "choisissez un autre bordereau, puis recommencez.\n",
                   bdr.fileState.path.c_str(), bdr.fileState.notReadReason.c_str());
        return;
    }
    acutPrintf("Aucun article à chiffrer : le bordereau des prix « %s » n'a ni article de réseau, ni article de "
               "voirie, ni forfait. Mettez-le à jour depuis le module de réseaux ou de voirie, ou choisissez un "
               "autre bordereau, puis recommencez.\n",
               bdr.path.c_str());
}

} // namespace

void CreateEstimateCommand(CZodEVIContext& context)
{
    MainServices()->ShowInfo(
        "permet de créer un métré (devis, quantitatifs...etc) à partir des données des modules VRD");
    CommandSettingsScope settings(context.documents, false);
    sibling::Rsx_WriteXDataMetres();

    std::unique_ptr<DlgMetExpArt> dialog;
    int answer = IDCANCEL;
    {
        ResourceOverride resources(context.resource);
        CZodEVIDialogLinks links;
        links.resource = context.resource;
        links.projectsOfNetwork = [](std::string& network, std::vector<std::string>& projects) {
            return sibling::Rsx_GetRsxFromType(&network, &projects);
        };
        links.networkNames = [](std::vector<std::string>& networks) { return sibling::Rsx_GetRsxNames(&networks); };
        dialog = std::make_unique<DlgMetExpArt>(MainServices()->GetParentWindow(), &context.bdr, std::move(links));
        answer = dialog->DoModal();
    }
    // The dialog closes at once, as if left, when the schedule offers nothing: the
    // command says why.
    const bool nothingOffered =
        dialog->m_networkGroups.empty() && dialog->m_roadArticles.empty() && dialog->m_lumpSumArticles.empty();
    if (answer != IDOK) {
        if (nothingOffered)
            PrintNothingOffered(context.bdr);
        return;
    }
    std::vector<std::unique_ptr<CZodEVIAssocLine>> lines;
    if (dialog->CopySelectedLines(lines) <= 0) {
        acutPrintf("Aucun article coché : aucun devis n'est créé.\n");
        return;
    }

    std::vector<std::string> existing;
    std::int32_t ignored = 0;
    sibling::VtMetre_ListeDesMetres(&existing, &ignored);
    std::vector<CZodEVIAssocLine*> handed;
    for (const auto& line : lines)
        handed.push_back(line.get());
    // The lines stay ours whatever the metre module answers; they go with `lines`.
    NameReservation reservation;
    const std::string name =
        ChooseEstimateName(existing, [&](const std::string& candidate) { return reservation.Taken(candidate); });
    // The networks the schedule does not count are told on the estimate itself too.
    std::vector<std::string> notes = UnlistedNetworkNotes(dialog->m_unlistedNetworks);
    if (!notes.empty())
        sibling::VtMetre_NotesDevis(name, &notes);
    sibling::VtMetre_AfficherAssoc(name, &handed, 1, 0);
}

} // namespace zodevi
