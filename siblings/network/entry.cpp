// Entry point of the network sizing stand-in (VelReseDimVRD15.arx): its service, its
// commands, its part of the host's plans, and the functions the metre module calls by
// name.
#include <cstdint>
#include <string>
#include <vector>

#include "network_commands.hpp"
#include "network_plan.hpp"
#include "network_records.hpp"
#include "text/text.hpp"
#include "velhost/documents.h"
#include "velhost/plan.h"
#include "velhost/rx.h"
#include "velsiblings/network_services.h"

namespace {

class CVelReseDimSrv final : public AcRxService {
public:
    const char* className() const override { return "CVelReseDimSrv"; }
};

bool Start()
{
    if (!network::AddCommands())
        return false;
    // The networks on the host's plans; without it, plans show them in their layers' colours.
    velAddPlanDecorator(network::kPlanPart, &network::DecoratePlan);
    return true;
}

void Stop()
{
    velRemovePlanDecorator(network::kPlanPart);
    network::RemoveCommands();
}

VelServiceModuleKit g_module(kVelNetworkServicesName, {.make = []() -> AcRxService* { return new CVelReseDimSrv(); },
                                                       .start = &Start,
                                                       .stop = &Stop});

} // namespace

// 0 the records are written, 1 no drawing is open, 2 the drawing refused a change.
std::int32_t Rsx_WriteXDataMetres()
{
    AcDbDatabase* database = acdbHostApplicationServices()->workingDatabase();
    if (database == nullptr)
        return 1;
    network::RecordReport report;
    std::vector<std::string> warnings;
    return network::WriteNetworkQuantities(*database, report, warnings);
}

// 0 the list holds the network's projects, 1 none (or no drawing), 2 a null argument.
std::int32_t Rsx_GetRsxFromType(std::string* networkName, std::vector<std::string>* projects)
{
    return network::ProjectsOfNetwork(acdbHostApplicationServices()->workingDatabase(), networkName, projects);
}

// 0 the list holds the drawing's networks, 1 none (or no drawing), 2 a null argument.
std::int32_t Rsx_GetRsxNames(std::vector<std::string>* networks)
{
    if (networks == nullptr)
        return 2;
    networks->clear();
    AcDbDatabase* database = acdbHostApplicationServices()->workingDatabase();
    if (database == nullptr)
        return 1;
    for (const network::Network& network : network::NetworkDrawing::Read(*database).networks)
        networks->push_back(network.name);
    SortStrings(*networks, false);
    return networks->empty() ? 1 : 0;
}

extern "C" VEL_EXPORT AcRx::AppRetCode acrxEntryPoint(AcRx::AppMsgCode message, void* appId)
{
    return g_module.OnMessage(message, appId);
}
