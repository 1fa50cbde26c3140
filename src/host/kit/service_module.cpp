// Linked into every module (velhost_module): the start and unload of a service module,
// written once for the family's service modules.
#include "velhost/module.h"
#include "velhost/rx.h"

VelServiceModuleKit::VelServiceModuleKit(const char* serviceName, Steps steps)
    : serviceName_(serviceName), steps_(steps)
{}

// A module closed without its unload message has had its service taken out by the host
// already; the object itself goes with the module.
VelServiceModuleKit::~VelServiceModuleKit() = default;

AcRx::AppRetCode VelServiceModuleKit::OnMessage(AcRx::AppMsgCode message, void* appId)
{
    switch (message) {
    case AcRx::kInitAppMsg:
        acrxDynamicLinker()->unlockApplication(appId);
        acrxDynamicLinker()->registerAppMDIAware(appId);
        if (service_ != nullptr)
            return AcRx::kRetOK;
        service_.reset(steps_.make());
        acrxDynamicLinker()->registerService(serviceName_, service_.get());
        if (steps_.start != nullptr && !steps_.start()) {
            RemoveService();
            return AcRx::kRetError;
        }
        return AcRx::kRetOK;
    case AcRx::kUnloadAppMsg:
        if (service_ == nullptr)
            return AcRx::kRetOK;
        if (steps_.stop != nullptr)
            steps_.stop();
        RemoveService();
        return AcRx::kRetOK;
    default:
        return AcRx::kRetOK;
    }
}

void VelServiceModuleKit::RemoveService()
{
    velUnregisterService(serviceName_, service_.get());
    service_.reset();
}
