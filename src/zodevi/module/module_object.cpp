// Start-up and shutdown of the module, its command table and command list, resources
// and the per-document settings around commands.
#include "module/module_object.hpp"

#include <algorithm>
#include <memory>

#include "common/parameters.hpp"
#include "module/module_context.hpp"
#include "module/schedule_commands.hpp"
#include "module/siblings.hpp"
#include "schedule/schedule_exchange.hpp"
#include "text/text.hpp"
#include "velhost/commands.h"
#include "velhost/documents.h"
#include "velhost/editor.h"
#include "velhost/ui.h"
#include "velsiblings/config_services.h"
#include "zodevi/api.h"

namespace zodevi {

namespace {

// The host calls a command without arguments; its body works on the loaded module's
// context, which exists while the command is registered.
template <void (*Body)(CZodEVIContext&)>
void OnLoadedModule()
{
    // LoadedModule answers null when no module context exists; the command then does nothing
    // rather than reach a missing context.
    if (CZodEVIContext* context = LoadedModule())
        Body(*context);
}

// One row of the command table: the host's global and local command names and the function the
// host calls for that command.
struct CommandEntry {
    const char* globalName;
    const char* localName;
    AcRxFunctionPtr function;
};

// Init registers these rows in this order, and Unload removes them together as one group. The
// first row's names equal the module name, which is why ListGroupCommands can move that entry to
// the front. The test command is called directly, without the context wrapper.
const CommandEntry kCommands[] = {
    {"VelVuzazORE15", "VelVuzazORE15", &OnLoadedModule<ListCommandsCommand>},
    {"VelaZodEVIBdrPrix", "ZodEVIBdrPrix", &OnLoadedModule<DisplayScheduleCommand>},
    {"VelaZodEVIBdrPurge", "ZodEVIBdrPurge", &OnLoadedModule<PurgeScheduleCommand>},
    {"VelaZodEVICreate", "ZodEVICreate", &OnLoadedModule<CreateEstimateCommand>},
    {"ZodEVITest1", "ZodEVITest1", &TestCommand},
};

// Message texts are looked up by number in the main services module, which is reached through
// MainServices.
const char* Message(int number)
{
    return MainServices()->GetMessageText(number);
}

// A hyphen in front of a name sorts it by its letters: "-X" is handled as "X-".
std::string HyphenToEnd(const std::string& name)
{
    // Example: "-PURGE" becomes "PURGE-", so it sorts among the P names instead of before all
    // letters. A name without a leading hyphen is returned unchanged.
    return !name.empty() && name.front() == '-' ? name.substr(1) + "-" : name;
}

std::string HyphenToFront(const std::string& name)
{
    // Reverses HyphenToEnd: "PURGE-" becomes "-PURGE". An empty name, or one not ending in a
    // hyphen, is kept as it is.
    return !name.empty() && name.back() == '-' ? "-" + name.substr(0, name.size() - 1) : name;
}

} // namespace

// The base answers every host message with success and does nothing.
AcRx::AppRetCode CVelAppModul::OnAppMessage(AcRx::AppMsgCode, void*)
{
    return AcRx::kRetOK;
}

int CVelAppModul::Init()
{
    // Non-zero: the base has nothing to set up, so its loading never fails here.
    return 1;
}

void CVelAppModul::Unload() {}

void CVelAppModul::OnDrawingMessage() {}

std::string CVelAppModul::GetModuleName() const
{
    return moduleName;
}

CVelSrvModul::~CVelSrvModul()
{
    // Normally gone with Unload; a module detached without it must not leave its service
    // filed under a deleted object.
    RemoveService();
}

void CVelSrvModul::RemoveService()
{
    velUnregisterService(kZodEVIServiceName, service);
    delete service;
    service = nullptr;
}

AcRx::AppRetCode CVelSrvModul::OnAppMessage(AcRx::AppMsgCode message, void* packet)
{
    switch (message) {
    // The packet is the application handle and is kept in appId. Unlocking lets the host unload
    // the module later, and the MDI registration declares that it works with several open
    // drawings.
    case AcRx::kInitAppMsg: {
        appId = packet;
        acrxDynamicLinker()->unlockApplication(packet);
        acrxDynamicLinker()->registerAppMDIAware(packet);
        // A zero from Init refuses the load with kRetError, before the configuration page is
        // filed.
        if (Init() == 0)
            return AcRx::kRetError;
        // GetServiceObject ends the host when the configuration module or its service cannot be
        // had. The page is filed under the module name without its version digits.
        auto* config =
            static_cast<CVelConfigServices*>(GetServiceObject(kVelConfigServicesModule, kVelConfigServicesName));
        config->RegisterConfigPage("Métré", "Vel_ZodEVI_CfgUser", ModuleNameWithoutVersion(moduleName), "Métré");
        return AcRx::kRetOK;
    }
    case AcRx::kUnloadAppMsg:
        Unload();
        return AcRx::kRetOK;
    // Opening and closing a drawing both lead to the same handler; every other message is accepted
    // unchanged.
    case AcRx::kLoadDwgMsg:
    case AcRx::kUnloadDwgMsg:
        OnDrawingMessage();
        return AcRx::kRetOK;
    default:
        return AcRx::kRetOK;
    }
}

int CVelSrvModul::Init()
{
    appPath = acedGetAppName();
    // Without the main services service the error box joins texts 505 to 508, and Init answers 0,
    // which refuses the load.
    if (!acrxServiceIsRegistered(kVelMainServicesName)) {
        const std::string text =
            FormatPattern(Message(505), {moduleName}) + Message(506) + "\n" + Message(507) + "\n" + Message(508);
        MessageBoxFlags(nullptr, MB_ICONERROR, "%s", text.c_str());
        return 0;
    }
    MainServices()->ShowInfo(FormatPattern(Message(500), {kZodEVITitle}));

    // The service is created and registered before the commands, so it can be found by name once
    // any command can run.
    service = new CVelZodEVISrv();
    acrxDynamicLinker()->registerService(kZodEVIServiceName, service);
    service->SetApplicationName(GetModuleName());

    AcEdCommandStack* stack = acedRegCmds();
    for (const CommandEntry& command : kCommands)
        stack->addCommand(kZodEVICommandGroup, command.globalName, command.localName, ACRX_CMD::kModal,
                          command.function, nullptr, -1, nullptr);

    MainServices()->RegisterModule(moduleName);
    // A schedule that cannot be read leaves the schedule empty; nothing is said here.
    if (schedule != nullptr)
        ReadScheduleFile(*schedule);
    acutPrintf("%s", FormatPattern(Message(501), {Message(502)}).c_str());
    return 1;
}

void CVelSrvModul::Unload()
{
    // Shutdown runs roughly in reverse of Init: announce, handle the drawing message, leave the
    // main services list, remove the command group, and destroy the service last, after the
    // commands that may use it.
    acutPrintf("%s", FormatPattern(Message(503), {moduleName}).c_str());
    OnDrawingMessage();
    // The module leaves the main services list only while that service is still registered and its
    // UnloadQuery answers false.
    if (acrxServiceIsRegistered(kVelMainServicesName) && !MainServices()->UnloadQuery())
        MainServices()->UnregisterModule(moduleName);
    acedRegCmds()->removeGroup(kZodEVICommandGroup);
    RemoveService();
}

int CVelSrvModul::ListGroupCommands(const std::string& group, const char* lineFormat,
                                    std::vector<std::string>* out) const
{
    // Each command of the group becomes "global|local", with leading hyphens moved to the end so
    // the sort ignores them. width keeps the longest name, in characters, for the column.
    std::vector<std::string> entries;
    std::size_t width = 0;
    std::unique_ptr<AcEdCommandIterator> it(acedRegCmds()->iterator());
    for (; !it->done(); it->next()) {
        if (!EqualsNoCase(it->commandGroup(), group))
            continue;
        const AcEdCommand* command = it->command();
        width = std::max({width, CharCount(command->globalName), CharCount(command->localName)});
        entries.push_back(HyphenToEnd(command->globalName) + "|" + HyphenToEnd(command->localName));
    }
    // After the sort, the module's own entry is rotated to the front and the others keep their
    // order. For example, [A, M, Z] with M as its own entry becomes [M, A, Z].
    SortStrings(entries, true);
    if (entries.size() > 1) {
        const auto own = std::find(entries.begin(), entries.end(), moduleName + "|" + moduleName);
        if (own != entries.end())
            std::rotate(entries.begin(), own, own + 1);
    }
    // The blank opening line is printed only when lines are printed.
    if (lineFormat != nullptr)
        acutPrintf(" \n");
    const int columnWidth = static_cast<int>(width);
    // Index 0, the module's own entry, is neither printed nor reverted. Every later entry gets its
    // hyphens put back in front and is printed with columnWidth passed twice.
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const std::size_t bar = entries[i].find('|');
        const std::string global = HyphenToFront(entries[i].substr(0, bar));
        // An entry without a bar gives an empty local name.
        const std::string local = HyphenToFront(bar == std::string::npos ? "" : entries[i].substr(bar + 1));
        if (lineFormat != nullptr)
            acutPrintf("%s", FormatPattern(lineFormat, {moduleName, columnWidth, columnWidth, global, local}).c_str());
        entries[i] = global + "|" + local;
    }
    if (out != nullptr)
        out->insert(out->end(), entries.begin(), entries.end());
    // The count includes the module's own entry, so it is one more than the number of lines
    // printed whenever there are entries.
    return static_cast<int>(entries.size());
}

ResourceOverride::ResourceOverride(void* resource)
{
    // pushResourceHandle answers whether the push happened, and only then does the destructor pop.
    // An override that did not push leaves the host's resource stack as it was.
    pushed_ = acDocManager->pushResourceHandle(resource);
}

ResourceOverride::~ResourceOverride()
{
    if (pushed_)
        acDocManager->popResourceHandle();
}

CommandSettingsScope::CommandSettingsScope(CZodEVIDocuments& documents, bool echo)
    : record_(acDocManager->curDocument() != nullptr ? documents.DataFor(nullptr) : nullptr)
{
    if (record_ != nullptr)
        record_->PrepareForCommand(echo);
}

CommandSettingsScope::~CommandSettingsScope()
{
    // Because this runs in the destructor, the settings come back even when the command body
    // leaves by an exception.
    if (record_ != nullptr)
        record_->RestoreSettings(true);
}

std::string MainServicesEnvironment::ParameterFile()
{
    return MainServices()->GetParameterFile();
}

std::string MainServicesEnvironment::ReadParameter(const std::string& file, const std::string& section,
                                                   const std::string& key, const std::string& defaultValue)
{
    std::string value;
    // The namespace qualification reaches the free function rather than this member of the same
    // name; that function fills value.
    zodevi::ReadParameter(file.c_str(), section.c_str(), key.c_str(), defaultValue.c_str(), value);
    return value;
}

std::string MainServicesEnvironment::FindDataFile(const std::string& name, int locationCode)
{
    return MainServices()->FindDataFile(name, locationCode);
}

std::string MainServicesEnvironment::DataFolder(int folderCode)
{
    return MainServices()->GetDataFolder(folderCode);
}

std::string ModuleNameWithoutVersion(std::string name)
{
    // Every trailing '1' or '5' is dropped, not a fixed count: "VelVuzazORE15" gives
    // "VelVuzazORE", and "Mod151" gives "Mod".
    while (!name.empty() && (name.back() == '1' || name.back() == '5'))
        name.pop_back();
    return name;
}

void ListCommandsCommand(CZodEVIContext& context)
{
    std::vector<std::string> lines;
    // The lines are collected with message 504 as their format and then shown in the host's
    // command list window.
    context.module.ListGroupCommands(kZodEVICommandGroup, Message(504), &lines);
    MainServices()->ShowCommandList(kZodEVITitle, kZodEVIModuleName, 0, 13, lines);
}

void TestCommand() {}

} // namespace zodevi
