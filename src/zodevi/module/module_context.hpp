// The context of the loaded module: everything the module holds from its start to its
// unload (the schedule and what it works with, the per-document records, the module
// object), and the entry point that builds and destroys it.
#pragma once

#include "module/module_object.hpp"
#include "module/siblings.hpp"
#include "schedule/schedule_store.hpp"
#include "velhost/rx.h"

namespace zodevi {

// Members are built in the order they need each other and destroyed in the reverse one.
class CZodEVIContext {
public:
    CZodEVIContext() = default;
    CZodEVIContext(const CZodEVIContext&) = delete;
    CZodEVIContext& operator=(const CZodEVIContext&) = delete;

    // Building the schedule finds its default file through the main services, and its
    // exchanges go to the metre module: both are in place before it.
    MainServicesEnvironment environment;
    CZodEVIMetreServices metre;
    CZodEVIBdr bdr{{&environment, &metre}};
    CZodEVIDocuments documents;
    // Made current around the module's dialogs; the context's address stands for the
    // module's resources.
    void* const resource = this;
    // Built last and destroyed first, so that its service and commands never outlive
    // what they work on.
    CVelSrvModul module{&bdr};
};

// The host's messages: the context is built before kInitAppMsg reaches its module object
// and destroyed after kUnloadAppMsg or a refused start. Without a context, any other
// message is answered kRetOK and does nothing.
AcRx::AppRetCode ZodEVIEntryPoint(AcRx::AppMsgCode message, void* appId);

// The context of the module the host has started; null before its start and after its
// unload. The host's callbacks (commands, exported functions, configuration page) reach
// the module through it and hand it down.
CZodEVIContext* LoadedModule();

} // namespace zodevi
