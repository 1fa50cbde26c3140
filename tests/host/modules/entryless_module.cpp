// Test module: a shared library without acrxEntryPoint.
#include "velhost/module.h"

extern "C" VEL_EXPORT int VelTest_Entryless()
{
    return 1;
}
