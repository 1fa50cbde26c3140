// The network sizing module loaded into a host: its service and commands come and go with
// it, and its two exported functions answer through the service as the metre module calls them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "network_fixture.hpp"
#include "velhost/commands.h"
#include "velhost/documents.h"
#include "velhost/rx.h"
#include "velsiblings/network_services.h"

namespace {

constexpr const char* kModule = VEL_MODULE_DIR "/VelReseDimVRD15.arx";

class NetworkModule : public ::testing::Test {
protected:
    // Each test starts with the module loaded; a failed load stops the test.
    void SetUp() override { ASSERT_TRUE(acrxLoadModule(kModule, false)); }
    void TearDown() override
    {
        // Documents are closed and all modules unloaded, so the next test loads the module again
        // from scratch.
        acDocManager->closeAll();
        velUnloadAllModules();
    }
};

} // namespace

TEST_F(NetworkModule, RegistersServiceAndCommandsUntilUnloaded)
{
    ASSERT_TRUE(acrxServiceIsRegistered(kVelNetworkServicesName));
    const AcEdCommand* command = acedRegCmds()->lookupCmd("VelaRsxMajBordereau");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->localName, "RsxMajBordereau");
    EXPECT_NE(acedRegCmds()->lookupCmd("RsxMetres"), nullptr);
    // Unloading takes the service and both commands away with it.
    EXPECT_TRUE(acrxUnloadModule(kModule));
    EXPECT_FALSE(acrxServiceIsRegistered(kVelNetworkServicesName));
    EXPECT_EQ(acedRegCmds()->lookupCmd("RsxMajBordereau"), nullptr);
    EXPECT_EQ(acedRegCmds()->lookupCmd("RsxMetres"), nullptr);
}

TEST_F(NetworkModule, ExportedFunctionsWorkOnTheCurrentDrawing)
{
    // The three functions are reached through the service by symbol, as the metre module reaches
    // them.
    auto* write = velServiceFunction(kVelNetworkServicesName, VEL_SYMBOL(Rsx_WriteXDataMetres));
    auto* projects = velServiceFunction(kVelNetworkServicesName, VEL_SYMBOL(Rsx_GetRsxFromType));
    auto* networks = velServiceFunction(kVelNetworkServicesName, VEL_SYMBOL(Rsx_GetRsxNames));
    ASSERT_NE(write, nullptr);
    ASSERT_NE(projects, nullptr);
    ASSERT_NE(networks, nullptr);
    std::string network = "EU";
    std::vector<std::string> names;
    // Without a drawing each function answers 1; a null list answers 2 even then, so the argument
    // check comes first.
    EXPECT_EQ(write(), 1); // no drawing open
    EXPECT_EQ(projects(&network, &names), 1);
    EXPECT_EQ(networks(&names), 1);
    EXPECT_EQ(networks(nullptr), 2);

    const network_test::XData x{.network = "EU", .index = 1, .project = "EU Centre"};
    // y's project is empty, yet its network is listed; network names come back sorted, EP Nord
    // before EU.
    const network_test::XData y{.network = "EP Nord", .index = 0, .project = ""};
    auto database = network_test::DrawingWith(network_test::Line("A01", 0, 0, 0, 10, 0, 0, x.Text()) +
                                              network_test::Line("A02", 0, 0, 0, 10, 0, 0, y.Text()));
    ASSERT_TRUE(database);
    AcDbDatabase* drawing = database.get();
    acDocManager->createDocument(std::move(database), "");
    // Only EU's project is answered for network EU.
    EXPECT_EQ(projects(&network, &names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"EU Centre"}));
    EXPECT_EQ(networks(&names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"EP Nord", "EU"}));
    // Writing the records registers the record application and marks the drawing modified.
    EXPECT_EQ(write(), 0);
    EXPECT_TRUE(drawing->isRegApp("DAZUVUVUD"));
    EXPECT_TRUE(drawing->isModified());
}
