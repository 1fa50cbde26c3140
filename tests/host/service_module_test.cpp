// The start and unload that every service module shares: the service is filed only
// while the module runs, a refused start leaves nothing behind, and the module's own
// steps run while its service is filed.
#include "velhost/module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velhost/rx.h"

namespace {

// The name the kit files its service under, and the name Note checks.
constexpr const char* kService = "VelTestKitService";

// Each callback of the kit appends one entry here, so the order of the calls can be compared.
std::vector<std::string> g_steps;

void Note(const char* step)
{
    // Records the step together with whether the service was filed at that moment, for example
    // "start (service filed)".
    g_steps.push_back(std::string(step) + (acrxServiceIsRegistered(kService) ? " (service filed)" : ""));
}

// Before init, unload answers kRetOK and calls nothing. Init files the service made by make and
// then runs start. When start refuses, init answers kRetError, the service is taken out and stop
// never runs. Unload always ends with nothing filed.
TEST(VelServiceModuleKit, ServiceLivesFromStartToUnload)
{
    struct Case {
        const char* name;
        bool accepts;
        AcRx::AppRetCode started;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {"start accepted", true, AcRx::kRetOK, {"start (service filed)", "stop (service filed)"}},
        {"start refused", false, AcRx::kRetError, {"start (service filed)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_steps.clear();
        // Static so that the capture-less start lambda can read the flag that each case sets.
        static bool accepts = false;
        accepts = c.accepts;
        VelServiceModuleKit kit(kService, {.make = []() -> AcRxService* { return new AcRxService(); },
                                           .start =
                                               [] {
                                                   Note("start");
                                                   return accepts;
                                               },
                                           .stop = [] { Note("stop"); }});
        EXPECT_EQ(kit.OnMessage(AcRx::kUnloadAppMsg, nullptr), AcRx::kRetOK) << "nothing to unload yet";
        EXPECT_EQ(kit.OnMessage(AcRx::kInitAppMsg, nullptr), c.started);
        EXPECT_EQ(acrxServiceIsRegistered(kService), c.accepts);
        EXPECT_EQ(kit.service() != nullptr, c.accepts);
        // A drawing message in between is answered kRetOK and does not disturb the service.
        EXPECT_EQ(kit.OnMessage(AcRx::kLoadDwgMsg, nullptr), AcRx::kRetOK);
        EXPECT_EQ(kit.OnMessage(AcRx::kUnloadAppMsg, nullptr), AcRx::kRetOK);
        EXPECT_FALSE(acrxServiceIsRegistered(kService));
        EXPECT_EQ(kit.service(), nullptr);
        EXPECT_EQ(g_steps, c.steps);
    }
}

} // namespace
