// Stand-in of the family's main services module (Vel2000Srv.arx): message texts,
// information output, the parameter file and data folders of the user's profile, the
// family's module list and the command list.
#include "velsiblings/main_services.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "text/text.hpp"
#include "velhost/documents.h"
#include "velhost/editor.h"
#include "velhost/profile.h"
#include "velhost/ui.h"

namespace {

namespace fs = std::filesystem;

// Built once on first use; numbers missing from the table give an empty text through
// GetMessageText.
const std::map<int, const char*>& Messages()
{
    static const std::map<int, const char*> messages = {
        {500, "VELANTO - %s"},
        {501, "\n%s\n"},
        {502, "Module chargé : tapez la commande du module pour la liste de ses commandes."},
        {503, "\nDéchargement du module %s.\n"},
        {504, "%s : %-*.*s  %s\n"},
        {505, "Le module %s ne peut pas démarrer : "},
        {506, "les services principaux VELANTO (Vel2000Srv.arx) ne sont pas chargés."},
        {507, "Chargez d'abord le module Vel2000Srv.arx (commande APPLOAD),"},
        {508, "puis chargez de nouveau ce module."},
        {600, "Impossible de créer l'objet de service du module !"},
    };
    return messages;
}

std::string WithSlash(std::string folder)
{
    // Adds one slash unless the folder already ends with one: "/home/u/prof" becomes
    // "/home/u/prof/". An empty folder stays empty.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

bool IsFile(const fs::path& p)
{
    std::error_code error;
    // The error_code overload makes a missing or unreadable path give false instead of throwing.
    return fs::is_regular_file(p, error);
}

class MainServices final : public CVelMainServices {
public:
    const char* className() const override { return "CVelMainServices"; }

    void ShowInfo(const std::string& text) override { velUI().print(text + "\n"); }

    std::string GetProductName() const override { return "VELANTO"; }

    std::string GetDataFolder(int code) override
    {
        const std::string profile = WithSlash(velHostSettings().profileDir);
        switch (code) {
        case 1: {
            // The user's schedule and settings are written there: it exists once asked for.
            std::error_code error;
            // A failure to create the folder is ignored; the path is returned all the same.
            fs::create_directories(profile + "Donnees", error);
            return profile + "Donnees/";
        }
        case 2: {
            // The family's shared data live beside the modules folder.
            const fs::path modules(velHostSettings().modulesDir);
            // modulesDir "/opt/vel/modules" gives "/opt/vel/data/".
            return WithSlash((modules.parent_path() / "data").string());
        }
        default:
            // Any other code gives the profile folder itself.
            return profile;
        }
    }

    std::string GetParameterFile() override { return WithSlash(velHostSettings().profileDir) + "Velanto.ini"; }

    void RegisterModule(const std::string& moduleName) override
    {
        // A module is listed once, in the order of its first registration.
        if (std::find(modules_.begin(), modules_.end(), moduleName) == modules_.end())
            modules_.push_back(moduleName);
    }

    void UnregisterModule(const std::string& moduleName) override
    {
        // Removes every occurrence of the name; an unknown name changes nothing.
        modules_.erase(std::remove(modules_.begin(), modules_.end(), moduleName), modules_.end());
    }

    std::vector<std::string> RegisteredModules() const override { return modules_; }

    void* GetParentWindow() override { return &velUI(); }

    // Stays false until the module's stop callback calls SetUnloading.
    bool UnloadQuery() override { return unloading_; }

    std::string FindDataFile(const std::string& fileName, int locationCode) override
    {
        if (fileName.empty())
            return {};
        // locationCode is a set of bits; the places it selects are tried in this fixed order, and
        // the first existing file wins.
        for (int location :
             {kVelLocDrawingFolder, kVelLocWorkingFolder, kVelLocUserData, kVelLocSupportPath, kVelLocSharedData}) {
            if ((locationCode & location) == 0)
                continue;
            if (location == kVelLocSupportPath) {
                std::string found;
                // The support path is searched by the host itself rather than as a folder.
                if (acedFindFile(fileName.c_str(), found) == RTNORM)
                    return found;
                continue;
            }
            fs::path folder;
            if (location == kVelLocDrawingFolder) {
                const AcApDocument* document = acDocManager->curDocument();
                // Skipped when there is no current document or it has no file name yet.
                if (document == nullptr || document->fileName().empty())
                    continue;
                folder = fs::path(document->fileName()).parent_path();
            } else if (location == kVelLocWorkingFolder) {
                std::error_code error;
                folder = fs::current_path(error);
            } else {
                // User data goes through code 1, which also creates that folder; shared data goes
                // through code 2.
                folder = GetDataFolder(location == kVelLocUserData ? 1 : 2);
            }
            const fs::path candidate = folder / fileName;
            if (IsFile(candidate))
                return candidate.string();
        }
        return {};
    }

    void ShowCommandList(const std::string& title, const std::string& moduleName, int first, int width,
                         const std::vector<std::string>& lines) override
    {
        // Lines are "global|local"; the module's own command comes first and is the title
        // line of the table.
        std::size_t column = static_cast<std::size_t>(std::max(width, 0));
        // The name column is at least width characters wide, widened to the longest global name of
        // all the lines, including those before first.
        for (const std::string& line : lines)
            column = std::max(column, CharCount(line.substr(0, line.find('|'))));
        std::string out = "\n" + title + " (" + moduleName + ")\n";
        const std::string heading = "Commande";
        // Pads to column plus two characters, clamped at zero: with column 10, "Commande" (8
        // characters) gets 4 spaces.
        out += "  " + heading + std::string(column + 2 - std::min(column + 2, CharCount(heading)), ' ') + "Nom local\n";
        // Rows start at first; a negative first counts as zero.
        for (std::size_t i = static_cast<std::size_t>(std::max(first, 0)); i < lines.size(); ++i) {
            const std::size_t bar = lines[i].find('|');
            const std::string global = lines[i].substr(0, bar);
            // A line with no bar shows its global name as the local name too.
            const std::string local = bar == std::string::npos ? global : lines[i].substr(bar + 1);
            out +=
                "  " + global + std::string(column + 2 - std::min(column + 2, CharCount(global)), ' ') + local + "\n";
        }
        velUI().print(out);
    }

    const char* GetMessageText(int number) override
    {
        const auto found = Messages().find(number);
        return found == Messages().end() ? "" : found->second;
    }

    // Called by the module's stop callback, after which UnloadQuery reports true.
    void SetUnloading() { unloading_ = true; }

private:
    std::vector<std::string> modules_;
    bool unloading_ = false;
};

// Going away, the services no longer keep the list of modules (see UnloadQuery).
VelServiceModuleKit g_module(kVelMainServicesName,
                             {.make = []() -> AcRxService* { return new MainServices(); },
                              .start = nullptr,
                              .stop = [] { static_cast<MainServices*>(g_module.service())->SetUnloading(); }});

} // namespace

extern "C" VEL_EXPORT AcRx::AppRetCode acrxEntryPoint(AcRx::AppMsgCode message, void* appId)
{
    // All host messages, loading and unloading included, go to the module kit.
    return g_module.OnMessage(message, appId);
}
