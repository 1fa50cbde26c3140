// The contract between the host and a module (<Name>.arx): the messages the host sends
// and what a module answers, the two entry points every module exports, the mark of what
// a module exports, the start and unload of a service module, and the typed look-up of a
// function a module exports under its service.
#pragma once

#include <memory>

// Marks what a module exports to the host and to its siblings; everything else a module
// holds is hidden (modules are built with -fvisibility=hidden).
#define VEL_EXPORT __attribute__((visibility("default")))

#pragma GCC visibility push(default)

namespace AcRx {
// Messages the host sends to a module's acrxEntryPoint.
enum AppMsgCode {
    kNullMsg = 0,
    kInitAppMsg = 1,
    kUnloadAppMsg = 2,
    kLoadDwgMsg = 3,
    kUnloadDwgMsg = 4,
};
// What acrxEntryPoint answers; kRetError to kInitAppMsg makes the host unload the module.
enum AppRetCode { kRetOK = 0, kRetError = 3 };
} // namespace AcRx

// Release of the host's module interface that these headers describe.
inline constexpr int kAcRxApiVersion = 15;

// The entry point every module exports: the host sends kInitAppMsg once the module is
// open, kLoadDwgMsg and kUnloadDwgMsg as drawings come and go, and kUnloadAppMsg before
// it closes it. appId is the host's record of the module, to hand back to the dynamic
// linker (unlockApplication, registerAppMDIAware).
extern "C" VEL_EXPORT AcRx::AppRetCode acrxEntryPoint(AcRx::AppMsgCode message, void* appId);
using AcRxEntryPointFn = decltype(&acrxEntryPoint);

// The release of the interface the module was built for, asked before anything else. The
// kit supplies it (velhost_module, which vel_add_module links): a module does not write it.
extern "C" VEL_EXPORT int acrxGetApiVersion();
using AcRxGetApiVersionFn = decltype(&acrxGetApiVersion);

// Address of symbolName in the module that registered serviceName (or in the table of a
// service registered in-process); null when either is unknown.
void* acrxGetServiceSymbolAddr(const char* serviceName, const char* symbolName);

#pragma GCC visibility pop

// What follows is compiled into each module, hidden there like the rest of it.

// A function a module exports, named once: VEL_SYMBOL(Name) carries the name as text and
// the type declared beside the function as NameFn.
template <class Fn>
struct VelSymbol {
    const char* name;
};
#define VEL_SYMBOL(function) (VelSymbol<function##Fn>{#function})

// The function the module that registered serviceName exports, typed; null when the
// service or the function is unknown.
template <class Fn>
Fn* velServiceFunction(const char* serviceName, VelSymbol<Fn> symbol)
{
    return reinterpret_cast<Fn*>(acrxGetServiceSymbolAddr(serviceName, symbol.name));
}

class AcRxService;

// The start and unload of a module that offers one service, as every service module of
// the family does them. At kInitAppMsg: unlocks the module, declares it MDI aware, then,
// unless started already, files a new service object under the service name and runs
// `start`; a start that answers false takes the service out again and refuses
// (kRetError). At kUnloadAppMsg, when started: runs `stop`, then takes the service out
// (unless another module filed its own since) and destroys it. Other messages: kRetOK.
class VelServiceModuleKit {
public:
    struct Steps {
        // Makes the service object; the kit owns it.
        AcRxService* (*make)() = nullptr;
        // After the service is filed: commands, plan parts...; false refuses the start.
        bool (*start)() = nullptr;
        // Before the service is taken out.
        void (*stop)() = nullptr;
    };

    VelServiceModuleKit(const char* serviceName, Steps steps);
    ~VelServiceModuleKit();
    VelServiceModuleKit(const VelServiceModuleKit&) = delete;
    VelServiceModuleKit& operator=(const VelServiceModuleKit&) = delete;

    // What the module's acrxEntryPoint answers.
    AcRx::AppRetCode OnMessage(AcRx::AppMsgCode message, void* appId);
    // The service object from the start to the unload; null otherwise.
    AcRxService* service() const { return service_.get(); }

private:
    void RemoveService();

    const char* serviceName_;
    Steps steps_;
    std::unique_ptr<AcRxService> service_;
};
