// System registry, service dictionary and dynamic linker: modules are shared libraries
// opened with dlopen and started through their acrxEntryPoint.
#include "velhost/rx.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "host_internal.h"
#include "text/text.hpp"
#include "velhost/commands.h"
#include "velhost/documents.h"
#include "velhost/editor.h"
#include "velhost/ui.h"

namespace fs = std::filesystem;

namespace {

struct LoadedModule {
    std::string path;
    void* handle = nullptr;
    AcRxEntryPointFn entry = nullptr;
    bool locked = true;
    bool mdiAware = false;
    bool unloading = false;
};

struct ServiceOwner {
    void* app = nullptr; // module that registered it, null for the host
    AcRxService* service = nullptr;
    bool inProcess = false;
    VelSymbolTable symbols;
};

// Host singletons are never destroyed: modules' static objects may still call the host
// while the process exits.
struct LinkerState {
    std::vector<std::unique_ptr<LoadedModule>> modules;
    std::vector<void*> running;
    std::map<std::string, ServiceOwner, std::less<>> services;
    VelAbortHandler abortHandler;
};

LinkerState& State()
{
    static LinkerState* state = new LinkerState;
    return *state;
}

AcRxDictionary* ServiceDictionary()
{
    return static_cast<AcRxDictionary*>(acrxSysRegistry()->at("ServiceDictionary"));
}

LoadedModule* FindByApp(void* appId)
{
    for (auto& m : State().modules)
        if (m.get() == appId)
            return m.get();
    return nullptr;
}

// A module named by its full path, its file name or its name without ".arx".
LoadedModule* FindByName(const std::string& name)
{
    std::error_code ec;
    const std::string native = velNativePath(name);
    const fs::path canonical = fs::weakly_canonical(fs::path(native), ec);
    for (auto& m : State().modules) {
        if (!ec && canonical.string() == m->path)
            return m.get();
        const fs::path p(m->path);
        if (EqualsNoCase(p.filename().string(), native) || EqualsNoCase(p.stem().string(), native))
            return m.get();
    }
    return nullptr;
}

// Takes out what a module left registered: its code is about to go, and nobody may call
// it through the host again.
void ForgetModule(LoadedModule* module, bool warn)
{
    auto& services = State().services;
    for (auto it = services.begin(); it != services.end();) {
        // Only services this module registered are touched. Host services and in-process services
        // have a null app, so they never match.
        if (it->second.app != module) {
            ++it;
            continue;
        }
        AcRxDictionary* dict = ServiceDictionary();
        // The dictionary entry is removed only while it still holds this module's service. If
        // another object was since put under that name directly in the dictionary, that object
        // stays. The owner record is erased either way.
        if (dict->at(it->first.c_str()) == it->second.service) {
            dict->remove(it->first.c_str());
            if (warn)
                acutPrintf("Le module %s n'a pas retiré le service %s ; le service est retiré.\n", module->path.c_str(),
                           it->first.c_str());
        }
        // erase hands back the next element, which keeps the loop valid while it removes entries.
        it = services.erase(it);
    }
    // Every group the command stack attributes to this module is removed by name, each one warned
    // about separately.
    for (const std::string& group : acedRegCmds()->groupsOf(module)) {
        acedRegCmds()->removeGroup(group.c_str());
        if (warn)
            acutPrintf("Le module %s n'a pas retiré le groupe de commandes %s ; il est retiré.\n", module->path.c_str(),
                       group.c_str());
    }
    const std::size_t decorators = velRemovePlanDecoratorsOf(module);
    if (warn && decorators > 0)
        acutPrintf("Le module %s n'a pas retiré %zu partie(s) des plans ; elles sont retirées.\n", module->path.c_str(),
                   decorators);
}

// Destroys the record through its unique_ptr, so the pointer passed in dangles afterwards.
// CloseModule calls this last for that reason.
void RemoveRecord(LoadedModule* module)
{
    auto& modules = State().modules;
    modules.erase(std::remove_if(modules.begin(), modules.end(), [module](const auto& m) { return m.get() == module; }),
                  modules.end());
}

// Takes the module's registrations out, closes the library (its static objects go), then
// drops the document reactors it left behind, and forgets it.
void CloseModule(LoadedModule* module, bool warn)
{
    // Registrations go first, so that no service or command points into code that dlclose is about
    // to unmap.
    ForgetModule(module, warn);
    if (module->handle != nullptr) {
        // Keeps the module as the current app while dlclose runs its static destructors, so
        // whatever they do through the host is attributed to it.
        VelAppScope scope(module);
        dlclose(module->handle);
        module->handle = nullptr;
    }
    // Counted only after the destructors had their chance to remove their own reactors, so the
    // warning covers just what is really left.
    const std::size_t reactors = acDocManagerPtr()->removeReactorsOf(module);
    if (warn && reactors > 0)
        acutPrintf("Le module %s n'a pas retiré %zu réacteur(s) de documents ; ils sont retirés.\n",
                   module->path.c_str(), reactors);
    RemoveRecord(module);
}

// The record's address is both the app id on the running stack and the second argument to the
// entry point. A record with no entry point yet answers kRetOK, so a broadcast or an unload passes
// over it.
AcRx::AppRetCode Send(LoadedModule* module, AcRx::AppMsgCode message)
{
    if (module->entry == nullptr)
        return AcRx::kRetOK;
    VelAppScope scope(module);
    return module->entry(message, module);
}

// Finds the file of a module: the name as given, else along the support path, trying
// ".arx" after a name without extension.
bool ResolveModule(const std::string& name, std::string& path)
{
    // For example, "lib\foo" becomes "lib/foo", which has no extension, so "lib\foo" and then
    // "lib\foo.arx" are tried. "foo.arx" is tried alone.
    std::vector<std::string> candidates{name};
    if (fs::path(velNativePath(name)).extension().empty())
        candidates.push_back(name + ".arx");
    for (const std::string& c : candidates) {
        const fs::path native(velNativePath(c));
        std::error_code ec;
        // A bare name such as "foo.arx" is never looked for in the current folder. It goes
        // straight to acedFindFile along the support path. A name with a folder is taken as is
        // when it is a regular file, and otherwise is searched as well.
        if (native.has_parent_path() && fs::is_regular_file(native, ec)) {
            // The canonical form is what LoadedModule::path keeps and what FindByName compares, so
            // one file named two ways is loaded once.
            path = fs::weakly_canonical(native, ec).string();
            return true;
        }
        std::string found;
        if (acedFindFile(c.c_str(), found) == RTNORM) {
            path = fs::weakly_canonical(fs::path(found), ec).string();
            return true;
        }
    }
    return false;
}

void DefaultAbort(const std::string& message)
{
    std::fprintf(stderr, "Erreur fatale : %s\n", message.c_str());
    std::fflush(stderr);
}

} // namespace

// ---- running module ----

void* velCurrentApp()
{
    // An empty stack gives null, which stands for the host itself. registerService stores that as
    // the owner of host services.
    const auto& running = State().running;
    return running.empty() ? nullptr : running.back();
}

// The constructor pushes and the destructor pops, so scopes must nest. Stack unwinding after an
// exception still pops.
VelAppScope::VelAppScope(void* appId)
{
    State().running.push_back(appId);
}
VelAppScope::~VelAppScope()
{
    State().running.pop_back();
}

bool velIsLoadedApp(void* appId)
{
    return appId != nullptr && FindByApp(appId) != nullptr;
}

// Gives an empty string for null (the host) and for an id that matches no record.
std::string velAppPath(void* appId)
{
    const LoadedModule* m = FindByApp(appId);
    return m ? m->path : std::string();
}

// Only backslashes change, for example "C:\a\b.arx" becomes "C:/a/b.arx". Case and drive letters
// are left as they are.
std::string velNativePath(const std::string& name)
{
    std::string out = name;
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// ---- registry objects ----

AcRxObject::~AcRxObject() = default;
const char* AcRxObject::className() const
{
    return "AcRxObject";
}
const char* AcRxService::className() const
{
    return "AcRxService";
}
const char* AcRxDictionary::className() const
{
    return "AcRxDictionary";
}
const char* AcRxDynamicLinker::className() const
{
    return "AcRxDynamicLinker";
}

// A null key and a missing key both give null, so a caller cannot tell a missing entry from one
// stored as null.
AcRxObject* AcRxDictionary::at(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    auto it = entries_.find(std::string_view(key));
    return it == entries_.end() ? nullptr : it->second;
}

// A null or empty key is refused with null, the same answer as a fresh key. On a replacement the
// old object is handed back, and nothing here deletes it.
AcRxObject* AcRxDictionary::atPut(const char* key, AcRxObject* obj)
{
    if (key == nullptr || *key == '\0')
        return nullptr;
    // operator[] creates a null slot for a new key, so previous is null on a first insertion.
    AcRxObject*& slot = entries_[key];
    AcRxObject* previous = slot;
    slot = obj;
    return previous;
}

// Unlinks the entry and hands the object back without deleting it.
AcRxObject* AcRxDictionary::remove(const char* key)
{
    if (key == nullptr)
        return nullptr;
    auto it = entries_.find(std::string_view(key));
    if (it == entries_.end())
        return nullptr;
    AcRxObject* obj = it->second;
    entries_.erase(it);
    return obj;
}

bool AcRxDictionary::has(const char* key) const
{
    return key != nullptr && entries_.find(std::string_view(key)) != entries_.end();
}

unsigned AcRxDictionary::numEntries() const
{
    return static_cast<unsigned>(entries_.size());
}

std::vector<std::string> AcRxDictionary::keys() const
{
    std::vector<std::string> out;
    for (const auto& [k, v] : entries_)
        out.push_back(k);
    return out;
}

// The root is built once, on the first call, with its three fixed entries. Like LinkerState, it is
// never freed.
AcRxDictionary* acrxSysRegistry()
{
    static AcRxDictionary* root = [] {
        auto* r = new AcRxDictionary;
        r->atPut("ServiceDictionary", new AcRxDictionary);
        r->atPut("DynamicLinker", new AcRxDynamicLinker);
        r->atPut("ACAD_REGISTERED_COMMANDS", new AcEdCommandStack);
        return r;
    }();
    return root;
}

AcRxDynamicLinker* acrxDynamicLinker()
{
    return static_cast<AcRxDynamicLinker*>(acrxSysRegistry()->at("DynamicLinker"));
}

// ---- dynamic linker ----

VelResult velLoadModule(const char* fileName, bool printit)
{
    // A null or empty name fails before any file search.
    if (fileName == nullptr || *fileName == '\0')
        return VelResult::Failed("Aucun nom de module donné.");
    std::string path;
    if (!ResolveModule(fileName, path))
        return VelResult::Failed(FormatString("Impossible de trouver le module %s.", fileName));
    // Also true for a module asking for itself while its static objects are built.
    if (FindByName(path) != nullptr)
        return {};

    // The record exists before dlopen: what the module's static objects register while it
    // opens (a document reactor, a nested load) is known to be the module's.
    auto record = std::make_unique<LoadedModule>();
    record->path = path;
    LoadedModule* module = record.get();
    // The record sits at the back for now. Modules loaded by this one's start-up are appended
    // after it and are reordered once it has started.
    State().modules.push_back(std::move(record));

    // Whatever leaves the start-up early (a refusal, an exception, an abort that a test
    // turns into one) must not leave a half-started module behind.
    struct Undo {
        LoadedModule* module;
        bool armed = true;
        // On any early return or unwinding before armed is cleared, this closes the module
        // silently. That also runs dlclose and removes the record.
        ~Undo()
        {
            if (armed)
                CloseModule(module, false);
        }
    } undo{module};

    {
        // Static constructors run inside dlopen, and this scope makes their registrations count as
        // the module's.
        VelAppScope scope(module);
        // RTLD_NOW makes unresolved symbols fail here rather than at a later call. RTLD_LOCAL
        // keeps this library's symbols from the global namespace, so others reach them through
        // dlsym on this handle, as acrxGetServiceSymbolAddr does.
        module->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (module->handle == nullptr) {
        // dlerror can give null, and "?" stands in for the reason then.
        const char* why = dlerror();
        return VelResult::Failed(FormatString("Impossible d'ouvrir le module %s : %s", path.c_str(), why ? why : "?"));
    }
    // Nothing of a module built for another interface is called: its objects and
    // messages would not mean what this host means by them.
    const auto version = reinterpret_cast<AcRxGetApiVersionFn>(dlsym(module->handle, "acrxGetApiVersion"));
    if (version == nullptr)
        return VelResult::Failed(FormatString(
            "Le module %s n'exporte pas acrxGetApiVersion : on ne sait pas pour quelle version de l'interface "
            "de l'hôte il est écrit ; il n'est pas chargé.",
            path.c_str()));
    int release = 0;
    {
        // acrxGetApiVersion is module code, so it runs with the module as the current app.
        VelAppScope scope(module);
        release = version();
    }
    // Only an exact match is accepted: both an older and a newer version are refused.
    if (release != kAcRxApiVersion)
        return VelResult::Failed(
            FormatString("Le module %s est écrit pour la version %d de l'interface de l'hôte, et cet hôte est de la "
                         "version %d : il n'est pas chargé.",
                         path.c_str(), release, kAcRxApiVersion));
    module->entry = reinterpret_cast<AcRxEntryPointFn>(dlsym(module->handle, "acrxEntryPoint"));
    if (module->entry == nullptr)
        return VelResult::Failed(
            FormatString("Le module %s n'exporte pas de point d'entrée acrxEntryPoint.", path.c_str()));

    AcRx::AppRetCode answer = AcRx::kRetError;
    try {
        // Only std::exception is caught here. Any other exception leaves the function, and Undo
        // still closes the module during the unwinding.
        answer = Send(module, AcRx::kInitAppMsg);
    } catch (const std::exception& e) {
        return VelResult::Failed(FormatString("Le module %s a échoué au démarrage : %s", path.c_str(), e.what()));
    }
    if (answer != AcRx::kRetOK)
        return VelResult::Failed(
            FormatString("Le module %s a refusé de démarrer (réponse %d).", path.c_str(), static_cast<int>(answer)));
    // From this point the module stays loaded, even if the rest fails.
    undo.armed = false;
    // The modules it loaded while starting serve it: it goes after them, so that unloading
    // in reverse order takes it away while they are still there.
    auto& modules = State().modules;
    // For example, if loading A makes A's start-up load B, the list is [A, B]. rotate turns it
    // into [B, A], so a back-first unload takes A before B.
    const auto at = std::find_if(modules.begin(), modules.end(), [module](const auto& m) { return m.get() == module; });
    if (at != modules.end())
        std::rotate(at, at + 1, modules.end());
    if (printit)
        acutPrintf("Module %s chargé.\n", path.c_str());
    return {};
}

// asCmd plays no part in loading. A failure is printed, and only success or failure is returned.
bool AcRxDynamicLinker::loadModule(const char* fileName, bool printit, bool asCmd)
{
    (void)asCmd;
    const VelResult loaded = velLoadModule(fileName, printit);
    if (!loaded)
        acutPrintf("%s\n", loaded.description().c_str());
    return static_cast<bool>(loaded);
}

// The checks come in order: the module is known, it is not already unloading, none of its code is
// running, and it is unlocked or forced. Only then does it get kUnloadAppMsg.
bool AcRxDynamicLinker::unloadModule(const char* fileName, bool asCmd, bool force)
{
    LoadedModule* module = fileName ? FindByName(fileName) : nullptr;
    if (module == nullptr) {
        acutPrintf("Le module %s n'est pas chargé.\n", fileName ? fileName : "");
        return false;
    }
    // A second request that arrives while an unload is under way returns false without a message.
    if (module->unloading)
        return false;
    // Its code is on the stack: closing it now would pull the ground from under it.
    const auto& running = State().running;
    // The check covers the whole running stack, not just its top, so a module anywhere in a nested
    // call cannot be closed.
    if (std::find(running.begin(), running.end(), module) != running.end()) {
        acutPrintf("Le module %s est en cours d'exécution et ne peut pas être déchargé.\n", module->path.c_str());
        return false;
    }
    if (module->locked && !force) {
        acutPrintf("Le module %s est verrouillé et ne peut pas être déchargé.\n", module->path.c_str());
        return false;
    }
    module->unloading = true;
    // answer stays kRetOK when the handler throws. A throwing module is therefore closed after the
    // failure is printed.
    AcRx::AppRetCode answer = AcRx::kRetOK;
    try {
        answer = Send(module, AcRx::kUnloadAppMsg);
    } catch (const std::exception& e) {
        acutPrintf("Le module %s a échoué au déchargement : %s\n", module->path.c_str(), e.what());
    }
    // With force, a refusal is ignored. Without it, the flag is cleared so that later unloads and
    // broadcasts reach the module again.
    if (answer != AcRx::kRetOK && !force) {
        module->unloading = false;
        acutPrintf("Le module %s refuse d'être déchargé.\n", module->path.c_str());
        return false;
    }
    // The path is copied because CloseModule destroys the record it lives in.
    const std::string path = module->path;
    CloseModule(module, true);
    if (asCmd)
        acutPrintf("Module %s déchargé.\n", path.c_str());
    return true;
}

// The owner is whatever app is on top of the running stack, or null for the host. Reusing a name
// overwrites its owner record, and the object it replaced is handed back, not deleted.
AcRxObject* AcRxDynamicLinker::registerService(const char* serviceName, AcRxService* service)
{
    if (serviceName == nullptr || *serviceName == '\0' || service == nullptr)
        return nullptr;
    AcRxObject* previous = ServiceDictionary()->atPut(serviceName, service);
    ServiceOwner owner;
    owner.app = velCurrentApp();
    owner.service = service;
    State().services[serviceName] = std::move(owner);
    return previous;
}

// lockApplication and unlockApplication take the app id, which is the record address, not a file
// name. An unknown id gives false.
bool AcRxDynamicLinker::unlockApplication(void* appId)
{
    LoadedModule* m = FindByApp(appId);
    if (m)
        m->locked = false;
    return m != nullptr;
}

bool AcRxDynamicLinker::lockApplication(void* appId)
{
    LoadedModule* m = FindByApp(appId);
    if (m)
        m->locked = true;
    return m != nullptr;
}

// A module that is not loaded reports unlocked.
bool AcRxDynamicLinker::isApplicationLocked(const char* fileName) const
{
    const LoadedModule* m = fileName ? FindByName(fileName) : nullptr;
    return m != nullptr && m->locked;
}

// mdiAware is only stored here and reported by velLoadedModules.
bool AcRxDynamicLinker::registerAppMDIAware(void* appId)
{
    LoadedModule* m = FindByApp(appId);
    if (m)
        m->mdiAware = true;
    return m != nullptr;
}

bool AcRxDynamicLinker::registerAppNotMDIAware(void* appId)
{
    LoadedModule* m = FindByApp(appId);
    if (m)
        m->mdiAware = false;
    return m != nullptr;
}

bool acrxLoadModule(const char* fileName, bool printit, bool asCmd)
{
    return acrxDynamicLinker()->loadModule(fileName, printit, asCmd);
}

bool acrxUnloadModule(const char* fileName, bool asCmd)
{
    return acrxDynamicLinker()->unloadModule(fileName, asCmd);
}

// Also true for in-process services, since those share the same dictionary.
bool acrxServiceIsRegistered(const char* serviceName)
{
    return serviceName != nullptr && ServiceDictionary()->has(serviceName);
}

// Gives kRegistered when the service already exists, kNotFound when no candidate yields a path,
// and kNotLoaded with the reason when the load fails. Otherwise it gives kLoaded, or kNoService
// when the module loaded without registering that name.
VelServiceModule velLoadServiceModule(const char* serviceName, const std::vector<std::string>& candidates)
{
    VelServiceModule result;
    if (acrxServiceIsRegistered(serviceName)) {
        result.status = VelServiceModule::kRegistered;
        return result;
    }
    // The candidates are tried in order, and the first one the support path finds is the one
    // loaded.
    for (const std::string& candidate : candidates)
        if (acedFindFile(candidate.c_str(), result.path) == RTNORM)
            break;
    if (result.path.empty()) {
        result.status = VelServiceModule::kNotFound;
    } else if (const VelResult loaded = velLoadModule(result.path.c_str(), true); !loaded) {
        result.status = VelServiceModule::kNotLoaded;
        result.reason = loaded.description();
    } else {
        result.status = acrxServiceIsRegistered(serviceName) ? VelServiceModule::kLoaded : VelServiceModule::kNoService;
    }
    return result;
}

void* acrxGetServiceSymbolAddr(const char* serviceName, const char* symbolName)
{
    if (serviceName == nullptr || symbolName == nullptr || *symbolName == '\0')
        return nullptr;
    auto it = State().services.find(std::string_view(serviceName));
    if (it == State().services.end())
        return nullptr;
    const ServiceOwner& owner = it->second;
    // If the dictionary now holds another object under the name, or none, the owner record is
    // stale and no symbol is given.
    if (ServiceDictionary()->at(serviceName) != owner.service)
        return nullptr;
    // In-process services answer from their table, and the owner's app is null for them.
    if (owner.inProcess) {
        auto sym = owner.symbols.find(std::string_view(symbolName));
        return sym == owner.symbols.end() ? nullptr : sym->second;
    }
    const LoadedModule* m = FindByApp(owner.app);
    if (m == nullptr)
        return nullptr;
    // Clears any pending error so that a dlerror after this call describes only this dlsym.
    dlerror();
    return dlsym(m->handle, symbolName);
}

// With a null app, ForgetModule never removes these, and their symbols come only from the table.
void velRegisterInProcessService(const char* serviceName, AcRxService* service, VelSymbolTable symbols)
{
    if (serviceName == nullptr || *serviceName == '\0' || service == nullptr)
        return;
    ServiceDictionary()->atPut(serviceName, service);
    ServiceOwner owner;
    owner.service = service;
    owner.inProcess = true;
    owner.symbols = std::move(symbols);
    State().services[serviceName] = std::move(owner);
}

bool velUnregisterService(const char* serviceName, const AcRxService* service)
{
    // Nothing happens unless the dictionary holds exactly this service under the name.
    if (serviceName == nullptr || service == nullptr || ServiceDictionary()->at(serviceName) != service)
        return false;
    ServiceDictionary()->remove(serviceName);
    auto& services = State().services;
    const auto owner = services.find(std::string_view(serviceName));
    // The owner record goes only if it names the same service. True is returned even when there
    // was no record.
    if (owner != services.end() && owner->second.service == service)
        services.erase(owner);
    return true;
}

const char* acedGetAppName()
{
    // One static string is reused, so the pointer stays valid only until the next call. It is
    // empty while the host is current.
    static std::string name;
    name = velAppPath(velCurrentApp());
    return name.c_str();
}

void acrx_abort(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // A null format gives an empty message. The va_list is ended before any handler runs.
    const std::string message = format ? FormatStringV(format, args) : std::string();
    va_end(args);
    // The handler is copied so that one which replaces itself through velSetAbortHandler keeps
    // running on a live object. A handler that throws never reaches exit.
    VelAbortHandler handler = State().abortHandler;
    if (handler)
        handler(message);
    else
        DefaultAbort(message);
    std::exit(EXIT_FAILURE);
}

VelAbortHandler velSetAbortHandler(VelAbortHandler handler)
{
    // The previous handler is handed back so that a caller can restore it afterwards.
    VelAbortHandler previous = std::move(State().abortHandler);
    State().abortHandler = std::move(handler);
    return previous;
}

std::vector<VelModuleInfo> velLoadedModules()
{
    std::vector<VelModuleInfo> out;
    for (const auto& m : State().modules)
        out.push_back({m->path, m->locked, m->mdiAware});
    return out;
}

void velUnloadAllModules()
{
    // Unloads from the back, forced and silent. If a pass removes nothing, for example because the
    // module is running or already unloading, the loop stops instead of spinning.
    while (!State().modules.empty()) {
        const std::string path = State().modules.back()->path;
        const std::size_t before = State().modules.size();
        acrxDynamicLinker()->unloadModule(path.c_str(), false, true);
        if (State().modules.size() >= before)
            break;
    }
}

void velBroadcastAppMessage(AcRx::AppMsgCode message)
{
    // A snapshot is taken because a module's handler may load or unload modules. Each pointer is
    // checked against the live list before use, and the answers are ignored.
    std::vector<LoadedModule*> modules;
    for (auto& m : State().modules)
        modules.push_back(m.get());
    for (LoadedModule* m : modules) {
        if (FindByApp(m) == nullptr || m->unloading)
            continue;
        try {
            Send(m, message);
        } catch (const std::exception& e) {
            acutPrintf("Le module %s a échoué sur un message de dessin : %s\n", m->path.c_str(), e.what());
        }
    }
}
