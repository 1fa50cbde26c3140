// Linked into every module (velhost_module): the release of the host interface that the
// module was built against, which the host checks before it calls anything else.
#include "velhost/module.h"

extern "C" VEL_EXPORT int acrxGetApiVersion()
{
    return kAcRxApiVersion;
}
