// The loaded module's context, built when the host starts the module and destroyed when
// it unloads it.
#include "module/module_context.hpp"

#include <memory>

namespace zodevi {

namespace {

// The host's callbacks carry no argument that could lead to the module: this is the one
// way in.
std::unique_ptr<CZodEVIContext> g_loaded;

} // namespace

AcRx::AppRetCode ZodEVIEntryPoint(AcRx::AppMsgCode message, void* appId)
{
    if (message == AcRx::kInitAppMsg && g_loaded == nullptr)
        g_loaded = std::make_unique<CZodEVIContext>();
    if (g_loaded == nullptr)
        return AcRx::kRetOK;
    const AcRx::AppRetCode answer = g_loaded->module.OnAppMessage(message, appId);
    if (message == AcRx::kUnloadAppMsg || (message == AcRx::kInitAppMsg && answer != AcRx::kRetOK))
        g_loaded.reset();
    return answer;
}

CZodEVIContext* LoadedModule()
{
    return g_loaded.get();
}

} // namespace zodevi
