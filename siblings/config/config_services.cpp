// Stand-in of the family's configuration services module (VelSrvConfig15.arx): modules
// register the pages of the configuration dialog, and its command shows them and sends
// them the confirmation.
#include "velsiblings/config_services.h"

#include <dlfcn.h>

#include <memory>

#include "velhost/commands.h"
#include "velhost/editor.h"
#include "velhost/ui.h"

namespace {

// Commands are added to and removed from the host under this one group name, so Stop drops the
// configuration command that Start added.
constexpr const char* kGroup = "VELANTO_CONFIGURATION";

class ConfigServices final : public CVelConfigServices {
public:
    const char* className() const override { return "CVelConfigServices"; }

    void RegisterConfigPage(const std::string& section, const std::string& createFunction,
                            const std::string& moduleName, const std::string& pageTitle) override
    {
        // The page's function lives in the module that registers it, which is the one
        // the host is running now.
        VelConfigPageEntry entry{section, createFunction, moduleName, pageTitle, acedGetAppName()};
        // Entries are keyed by createFunction: registering the same function again replaces the
        // entry in place, keeping its first position, while a new function is appended.
        for (VelConfigPageEntry& existing : pages_) {
            if (existing.createFunction == createFunction) {
                existing = entry;
                return;
            }
        }
        pages_.push_back(entry);
    }

    // Returns the vector by value, so the command works on its own copy of the list.
    std::vector<VelConfigPageEntry> RegisteredPages() const override { return pages_; }

private:
    std::vector<VelConfigPageEntry> pages_;
};

void ConfigurationCommand();

bool Start()
{
    // The host runs ConfigurationCommand when the user types the command; the group name lets Stop
    // remove it again.
    acedRegCmds()->addCommand(kGroup, "VelaConfiguration", "VelConfig", ACRX_CMD::kModal, &ConfigurationCommand);
    return true;
}

void Stop()
{
    acedRegCmds()->removeGroup(kGroup);
}

VelServiceModuleKit g_module(kVelConfigServicesName, {.make = []() -> AcRxService* { return new ConfigServices(); },
                                                      .start = &Start,
                                                      .stop = &Stop});

// The creation function of a page, in the module that registered it (still loaded).
VelCreateConfigPageFn* PageFunction(const VelConfigPageEntry& entry)
{
    // An empty modulePath searches the running program itself; otherwise RTLD_NOLOAD returns a
    // handle only if that module is already loaded and never loads it. Null means the function
    // cannot be found.
    void* handle =
        entry.modulePath.empty() ? dlopen(nullptr, RTLD_NOW) : dlopen(entry.modulePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return nullptr;
    void* symbol = dlsym(handle, entry.createFunction.c_str());
    // The handle is closed right after the lookup; the address stays usable while the registering
    // module stays loaded.
    dlclose(handle);
    return reinterpret_cast<VelCreateConfigPageFn*>(symbol);
}

bool AskConfirmation()
{
    // Words before the underscore are the local keywords and those after it the global ones, which
    // acedGetKword returns, so typing Oui yields Yes.
    acedInitGet(0, "Oui Non _ Yes No");
    std::string answer;
    const int status = acedGetKword("\nEnregistrer la configuration ? [Oui/Non] <Oui> : ", answer);
    // Pressing Enter alone gives RTNONE and takes the default Oui; Non, a cancel or any other
    // status abandons.
    return status == RTNONE || (status == RTNORM && answer == "Yes");
}

void ConfigurationCommand()
{
    const auto* services = static_cast<const ConfigServices*>(g_module.service());
    // No service object means there is no page list to show.
    if (services == nullptr)
        return;
    const std::vector<VelConfigPageEntry> entries = services->RegisteredPages();
    if (entries.empty()) {
        acutPrintf("%s", "\nAucune page de configuration n'est enregistrée.\n");
        return;
    }
    std::vector<std::unique_ptr<CVelConfigPage>> pages;
    for (const VelConfigPageEntry& entry : entries) {
        VelCreateConfigPageFn* create = PageFunction(entry);
        CVelConfigPage* page = nullptr;
        if (create != nullptr)
            create(&page, &velUI());
        // A page that cannot be created is reported and skipped; the remaining pages are still
        // shown.
        if (page == nullptr) {
            acutPrintf("\nPage \"%s\" indisponible : la fonction %s est introuvable dans %s.\n",
                       entry.pageTitle.c_str(), entry.createFunction.c_str(), entry.modulePath.c_str());
            continue;
        }
        pages.emplace_back(page);
    }
    // With no created page, nothing is run, no question is asked, and the configuration is
    // abandoned.
    bool confirmed = !pages.empty();
    // Pages run one after another; the first Run that returns false stops the loop and abandons
    // the whole configuration.
    for (std::size_t i = 0; i < pages.size() && confirmed; ++i) {
        acutPrintf("\n--- Configuration : %s ---\n", entries[i].section.c_str());
        confirmed = pages[i]->Run();
    }
    if (confirmed && AskConfirmation()) {
        // Apply reaches every page only after all of them ran and the user confirmed.
        for (const auto& page : pages)
            page->OnMessage(kVelConfigApply);
        acutPrintf("%s", "\nConfiguration enregistrée.\n");
    } else {
        acutPrintf("%s", "\nConfiguration abandonnée.\n");
    }
    // Every created page gets the release message on both paths, before the unique_ptrs delete the
    // pages when the function returns.
    for (const auto& page : pages)
        page->OnMessage(kVelConfigRelease);
}

} // namespace

extern "C" VEL_EXPORT AcRx::AppRetCode acrxEntryPoint(AcRx::AppMsgCode message, void* appId)
{
    // All host messages, loading and unloading included, go to the module kit.
    return g_module.OnMessage(message, appId);
}
