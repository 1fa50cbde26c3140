// The module object: start-up and shutdown through the host's messages, its configuration
// page, the command list, and the refusal to start without the main services.
#include "module/module_context.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "support/session.hpp"
#include "support/temp_dir.hpp"
#include "velhost/commands.h"
#include "velhost/profile.h"
#include "velsiblings/config_services.h"
#include "velsiblings/main_services.h"
#include "zodevi/api.h"

using namespace zodevi;

namespace {

// No-op handler for the test commands: addCommand needs a function to register, and these tests
// only look at the names the registry keeps.
void Nothing() {}

// Looks up the service dictionary in the system registry by its key. The static_cast trusts that
// this entry is a dictionary.
AcRxDictionary* Services()
{
    return static_cast<AcRxDictionary*>(acrxSysRegistry()->at("ServiceDictionary"));
}

// Looks up the configuration services object by name and casts it without a check. Each test that
// calls this loads kVelConfigServicesModule first.
CVelConfigServices* ConfigServices()
{
    return static_cast<CVelConfigServices*>(Services()->at(kVelConfigServicesName));
}

// Main services whose answer to UnloadQuery the test chooses.
class FakeMainServices : public CVelMainServices {
public:
    void ShowInfo(const std::string&) override {}
    std::string GetProductName() const override { return "VELANTO"; }
    std::string GetDataFolder(int) override { return "/"; }
    std::string GetParameterFile() override { return "/Velanto.ini"; }
    // Appends without checking for duplicates, while UnregisterModule uses std::erase, which
    // removes every copy of the name. A name registered twice therefore leaves in a single call.
    void RegisterModule(const std::string& name) override { modules.push_back(name); }
    void UnregisterModule(const std::string& name) override { std::erase(modules, name); }
    std::vector<std::string> RegisteredModules() const override { return modules; }
    // Returns the fake itself only so that the parent window pointer is non-null.
    void* GetParentWindow() override { return this; }
    // The test sets `unloading` to choose whether these main services report that they are going
    // away.
    bool UnloadQuery() override { return unloading; }
    std::string FindDataFile(const std::string&, int) override { return ""; }
    void ShowCommandList(const std::string&, const std::string&, int, int, const std::vector<std::string>&) override {}
    const char* GetMessageText(int) override { return ""; }

    // Module names as registered, in order. The last test seeds it before the module unloads.
    std::vector<std::string> modules;
    bool unloading = false;
};

// Fixture that points the host at the built modules and at a profile folder inside a fresh
// temporary folder. It restores the previous host settings afterwards.
class ModuleObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The settings are copied before they are changed so that TearDown can put them back.
        // Otherwise the module and profile folders would leak into later tests.
        saved = velHostSettings();
        velHostSettings().modulesDir = VEL_MODULE_DIR;
        velHostSettings().profileDir = dir.File("profil");
    }
    void TearDown() override
    {
        // Removing the command group and unloading every module lets each test start with no
        // registered commands and no loaded module, whatever the previous test left.
        acedRegCmds()->removeGroup(kZodEVICommandGroup);
        velUnloadAllModules();
        velHostSettings() = saved;
    }
    // Walks every registered command and keeps the local names of those in kZodEVICommandGroup, in
    // the iterator's order. It returns an empty vector when the group is absent.
    std::vector<std::string> GroupCommands() const
    {
        std::vector<std::string> names;
        // The unique_ptr owns the iterator that iterator() hands back.
        std::unique_ptr<AcEdCommandIterator> it(acedRegCmds()->iterator());
        for (; !it->done(); it->next())
            if (std::string(it->commandGroup()) == kZodEVICommandGroup)
                names.push_back(it->command()->localName);
        return names;
    }
    TempDir dir;
    VelHostSettings saved;
    // Captures what the module prints; the tests read it back through Output().
    ScriptedSession session;
};

// ListGroupCommands returns the number of entries it lists, including the module's own command.
// Each entry is "global|local". The printed text starts with " \n" and then formats every listed
// entry except the first. In the third case "a|a" is listed but only b is printed. The expected
// order a, b, -X, Xa is the order the global names take when the hyphen is left out of the
// comparison.
TEST_F(ModuleObject, CommandListSortsHyphensAndPutsItsOwnCommandFirst)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> commands;
        std::vector<std::string> list;
        std::string printed;
    };
    const Case cases[] = {
        {"only its own command", {{"VelVuzazORE15", "VelVuzazORE15"}}, {"VelVuzazORE15|VelVuzazORE15"}, " \n"},
        {"hyphen sorts after the letters",
         {{"b", "b"}, {"-X", "-X"}, {"VelVuzazORE15", "VelVuzazORE15"}, {"Xa", "xa"}, {"a", "A"}},
         {"VelVuzazORE15|VelVuzazORE15", "a|A", "b|b", "-X|-X", "Xa|xa"},
         " \n<V|13|13|a|A>\n<V|13|13|b|b>\n<V|13|13|-X|-X>\n<V|13|13|Xa|xa>\n"},
        {"without its own command", {{"b", "b"}, {"a", "a"}}, {"a|a", "b|b"}, " \n<V|1|1|b|b>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the group for each case keeps the commands of the previous case from adding to
        // this one.
        acedRegCmds()->removeGroup(kZodEVICommandGroup);
        for (const auto& [global, local] : c.commands)
            ASSERT_EQ(acedRegCmds()->addCommand(kZodEVICommandGroup, global, local, 0, &Nothing), Acad::eOk);
        // Another group never shows.
        acedRegCmds()->addCommand("AUTRE_GROUPE", "Zz", "Zz", 0, &Nothing);
        // Clearing the output leaves only this case's printing to compare.
        session.ClearOutput();
        // Built without a schedule; listing commands needs none.
        CVelSrvModul module;
        std::vector<std::string> list;
        EXPECT_EQ(module.ListGroupCommands("velanto_fonctions_3d_vuzazore", "<%.1s|%d|%d|%s|%s>\n", &list),
                  static_cast<int>(c.list.size()));
        EXPECT_EQ(list, c.list);
        EXPECT_EQ(session.Output(), c.printed);
        // The foreign group is removed so that it does not reach the next case or the fixture's
        // GroupCommands.
        acedRegCmds()->removeGroup("AUTRE_GROUPE");
    }
}

TEST_F(ModuleObject, StartsAndStopsThroughTheHost)
{
    // In the module, building the schedule has loaded the main services by now.
    ASSERT_TRUE(acrxLoadModule(kVelMainServicesModule, false));
    // The schedule is created after the main services module is loaded and before the
    // configuration services module, which is the order the module itself follows.
    CZodEVIBdr bdr;
    ASSERT_TRUE(acrxLoadModule(kVelConfigServicesModule, false));
    CVelSrvModul module(&bdr);
    // The init message registers the service, one configuration page and the command group, and
    // prints the banner. The assertions below check each of these.
    ASSERT_EQ(module.OnAppMessage(AcRx::kInitAppMsg, nullptr), AcRx::kRetOK);
    EXPECT_TRUE(acrxServiceIsRegistered(kZodEVIServiceName));
    const std::vector<VelConfigPageEntry> pages = ConfigServices()->RegisteredPages();
    // Exactly one page, so a page is never registered twice on start.
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].moduleName, "VelVuzazORE");
    EXPECT_EQ(pages[0].createFunction, "Vel_ZodEVI_CfgUser");
    EXPECT_EQ(pages[0].section, "Métré");
    EXPECT_EQ(pages[0].pageTitle, "Métré");
    ASSERT_NE(module.service, nullptr);
    EXPECT_EQ(module.service->GetApplicationName(), "VelVuzazORE15");
    EXPECT_EQ(module.service->GetVersion(), "10.0");
    // The group holds the module's own command, named after its application name, plus four
    // commands of the schedule.
    EXPECT_EQ(GroupCommands(), (std::vector<std::string>{"VelVuzazORE15", "ZodEVIBdrPrix", "ZodEVIBdrPurge",
                                                         "ZodEVICreate", "ZodEVITest1"}));
    EXPECT_NE(session.Output().find("VELANTO - Métré pour modules VRD"), std::string::npos);

    // Messages other than the four known ones change nothing.
    EXPECT_EQ(module.OnAppMessage(static_cast<AcRx::AppMsgCode>(7), nullptr), AcRx::kRetOK);
    EXPECT_TRUE(acrxServiceIsRegistered(kZodEVIServiceName));

    // Unload is called directly, without kUnloadAppMsg. It still undoes everything the start did
    // and prints its own message.
    module.Unload();
    EXPECT_FALSE(acrxServiceIsRegistered(kZodEVIServiceName));
    EXPECT_EQ(module.service, nullptr);
    EXPECT_TRUE(GroupCommands().empty());
    EXPECT_NE(session.Output().find("Déchargement du module VelVuzazORE15."), std::string::npos);
}

// What the module holds exists from its start to its unload, and a schedule update
// reaches the schedule of that context only.
TEST_F(ModuleObject, ContextLivesFromStartToUnload)
{
    ASSERT_TRUE(acrxLoadModule(kVelConfigServicesModule, false));
    // A drawing message before the start answers OK but creates no context.
    EXPECT_EQ(ZodEVIEntryPoint(AcRx::kLoadDwgMsg, nullptr), AcRx::kRetOK);
    ASSERT_EQ(LoadedModule(), nullptr);
    // The exported write fails while no context exists.
    EXPECT_EQ(ZodEVI_WriteBdr(), kZodEVIFailed) << "no schedule before the start";

    // The start goes through the exported entry point this time, not through a CVelSrvModul built
    // by the test.
    ASSERT_EQ(ZodEVIEntryPoint(AcRx::kInitAppMsg, nullptr), AcRx::kRetOK);
    CZodEVIContext* context = LoadedModule();
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(acrxServiceIsRegistered(kZodEVIServiceName));
    // Pointer equality shows that the schedule is linked to the environment and metre objects held
    // in the same context, not to other instances.
    EXPECT_EQ(context->bdr.Links().environment, &context->environment);
    EXPECT_EQ(context->bdr.Links().metre, &context->metre);
    EXPECT_FALSE(context->bdr.purge);
    const CZodEVIStringList models{"P4"};
    // Updating with the single model name "P4" must fill the schedule with at least one article.
    EXPECT_EQ(ZodEVI_UpdateBdrPgn(&models), kZodEVIOk);
    EXPECT_FALSE(context->bdr.Articles().empty());
    // A later drawing message keeps the same context; it neither rebuilds nor drops it.
    EXPECT_EQ(ZodEVIEntryPoint(AcRx::kLoadDwgMsg, nullptr), AcRx::kRetOK);
    EXPECT_EQ(LoadedModule(), context);

    // The unload message destroys the context and undoes the registrations, so the exported calls
    // fail again afterwards.
    EXPECT_EQ(ZodEVIEntryPoint(AcRx::kUnloadAppMsg, nullptr), AcRx::kRetOK);
    EXPECT_EQ(LoadedModule(), nullptr);
    EXPECT_FALSE(acrxServiceIsRegistered(kZodEVIServiceName));
    EXPECT_TRUE(GroupCommands().empty());
    EXPECT_EQ(ZodEVI_UpdateBdrPgn(&models), kZodEVIFailed) << "no schedule after the unload";
}

TEST_F(ModuleObject, RefusesToStartWhenTheMainServicesWereNotThere)
{
    ASSERT_TRUE(acrxLoadModule(kVelConfigServicesModule, false));
    // Only the configuration services are loaded; the main services are asserted absent, which is
    // the condition for the refusal.
    ASSERT_FALSE(acrxServiceIsRegistered(kVelMainServicesName));
    CVelSrvModul module;
    // Start-up answers kRetError instead of registering anything.
    EXPECT_EQ(module.OnAppMessage(AcRx::kInitAppMsg, nullptr), AcRx::kRetError);
    const std::string out = session.Output();
    EXPECT_NE(out.find("(erreur)]\nLe module VelVuzazORE15 ne peut pas démarrer"), std::string::npos) << out;
    EXPECT_NE(out.find("puis chargez de nouveau ce module."), std::string::npos) << out;
    // The three checks show that the refusal leaves no trace: no service, no commands and no
    // configuration page.
    EXPECT_FALSE(acrxServiceIsRegistered(kZodEVIServiceName));
    EXPECT_TRUE(GroupCommands().empty());
    EXPECT_TRUE(ConfigServices()->RegisteredPages().empty());
}

// Main services that are themselves going away no longer keep the list of modules: the
// module leaves it only while they stay.
TEST_F(ModuleObject, UnloadUnregistersOnlyFromMainServicesThatStay)
{
    // One pass with main services that stay and one with main services that are unloading.
    for (const bool going : {false, true}) {
        SCOPED_TRACE(going ? "main services unloading" : "main services staying");
        FakeMainServices main;
        main.unloading = going;
        main.modules = {"VelVuzazORE15", "Autre"};
        // The fake is registered in process with no symbols. The module finds it by name like real
        // main services.
        velRegisterInProcessService(kVelMainServicesName, &main, {});
        CVelSrvModul module;
        // The module never received an init message; Unload still consults the main services.
        module.Unload();
        // The entry is removed so that the next pass can register a new fake under the same name.
        // The local fake is destroyed at the end of the pass.
        Services()->remove(kVelMainServicesName);
        // When staying, only the module's own name "VelVuzazORE15" is removed and "Autre" is kept.
        // When going away, both names remain.
        EXPECT_EQ(main.modules,
                  going ? (std::vector<std::string>{"VelVuzazORE15", "Autre"}) : (std::vector<std::string>{"Autre"}));
    }
}

TEST_F(ModuleObject, ModuleNameWithoutVersion)
{
    struct Case {
        const char* name;
        const char* expected;
    };
    // Trailing digits are stripped: "A51" gives "A". A name without digits is unchanged, and a
    // name made only of digits gives an empty string.
    const Case cases[] = {{"VelVuzazORE15", "VelVuzazORE"}, {"A51", "A"}, {"Mod", "Mod"}, {"15", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(ModuleNameWithoutVersion(c.name), c.expected);
}

} // namespace
