// What the host loads: the module's entry point, which starts and stops the module's
// context.
#include "module/module_context.hpp"

extern "C" VEL_EXPORT AcRx::AppRetCode acrxEntryPoint(AcRx::AppMsgCode message, void* packet)
{
    return zodevi::ZodEVIEntryPoint(message, packet);
}
