// Module loading, the service dictionary, service symbols and the fatal exit.
#include "velhost/rx.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/result.hpp"
#include "support/session.hpp"
#include "support/temp_dir.hpp"
#include "velhost/commands.h"
#include "velhost/documents.h"
#include "velhost/profile.h"

namespace {

// Joins a module name to the test module directory, giving the full path the loader prints; for
// example, loading the bare name "good_module" is reported under ModulePath("good_module.arx"), so
// the loader adds the extension.
std::string ModulePath(const char* name)
{
    return (std::filesystem::path(VEL_TEST_MODULE_DIR) / name).string();
}

// SetUp points the host at the test module directory so that bare names resolve there. TearDown
// unloads every module and clears that directory, so each test starts with nothing loaded. The
// session captures the printed text that the tests search through Output().
class DynamicLinker : public ::testing::Test {
protected:
    void SetUp() override { velHostSettings().modulesDir = VEL_TEST_MODULE_DIR; }
    void TearDown() override
    {
        velUnloadAllModules();
        velHostSettings().modulesDir.clear();
    }
    ScriptedSession session;
};

// Each case tries both forms of the loader. velLoadModule must fail with the expected text in its
// description and print nothing. acrxLoadModule must then return false and print that same
// description followed by a newline.
TEST_F(DynamicLinker, LoadFailuresSayWhichStepFailed)
{
    const TempDir dir;
    const std::string bogus = dir.Write("vel_bogus_module.arx", "pas une bibliothèque");
    struct Case {
        std::string name;
        std::string expected;
    };
    // The bogus file exists but is plain text, the absent name resolves to nothing, and the
    // entryless module lacks acrxEntryPoint. The refusing module answers 3 at start, the old
    // release declares interface 14 against the host's 15, and the versionless module lacks
    // acrxGetApiVersion.
    const Case cases[] = {
        {bogus, "Impossible d'ouvrir le module " + bogus},
        {"absent_module.arx", "Impossible de trouver le module absent_module.arx."},
        {"entryless_module.arx", "n'exporte pas de point d'entrée acrxEntryPoint"},
        {"refusing_module.arx", "a refusé de démarrer (réponse 3)"},
        {"old_release_module.arx", "old_release_module.arx est écrit pour la version 14 de l'interface de l'hôte, "
                                   "et cet hôte est de la version 15 : il n'est pas chargé."},
        {"versionless_module.arx", "versionless_module.arx n'exporte pas acrxGetApiVersion"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each form so that a find only sees what this case printed.
        session.ClearOutput();
        // The loader answers why and prints nothing; its command form prints the same.
        const VelResult loaded = velLoadModule(c.name.c_str(), false);
        EXPECT_EQ(loaded.status, VelStatus::kFailed);
        EXPECT_NE(loaded.description().find(c.expected), std::string::npos) << loaded.description();
        EXPECT_EQ(session.Output().find(c.expected), std::string::npos) << session.Output();
        session.ClearOutput();
        EXPECT_FALSE(acrxLoadModule(c.name.c_str(), false));
        EXPECT_NE(session.Output().find(loaded.description() + "\n"), std::string::npos) << session.Output();
        // A module of another release is never started.
        EXPECT_EQ(session.Output().find("entry point called"), std::string::npos);
    }
    // No failed load leaves an entry behind, including the refusing module that did start.
    EXPECT_TRUE(velLoadedModules().empty());
    // What the refusing module registered before refusing went with it.
    EXPECT_FALSE(acrxServiceIsRegistered("VelTestRefusingService"));
}

// Loading with true prints the module's own init line and the "chargé" line with the resolved
// path. Symbols are looked up by the service's name and come from the module that registered it.
// An unknown symbol or an unknown service both give null.
TEST_F(DynamicLinker, ServiceSymbolsComeFromTheRegisteringModule)
{
    ASSERT_TRUE(acrxLoadModule("good_module", true));
    EXPECT_NE(session.Output().find("good: init"), std::string::npos);
    EXPECT_NE(session.Output().find("Module " + ModulePath("good_module.arx") + " chargé."), std::string::npos);
    ASSERT_TRUE(acrxServiceIsRegistered("VelTestGoodService"));
    // VelTest_Answer is called as a function taking nothing and returning int, and must answer 42.
    auto answer = reinterpret_cast<int (*)()>(acrxGetServiceSymbolAddr("VelTestGoodService", "VelTest_Answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(acrxGetServiceSymbolAddr("VelTestGoodService", "Absent"), nullptr);
    EXPECT_EQ(acrxGetServiceSymbolAddr("NoSuchService", "VelTest_Answer"), nullptr);
    // A second load of the same file starts nothing.
    session.ClearOutput();
    // The full path and the bare name loaded earlier count as one module: no second init, and the
    // count stays at 1.
    EXPECT_TRUE(acrxLoadModule(ModulePath("good_module.arx").c_str(), false));
    EXPECT_EQ(session.Output().find("good: init"), std::string::npos);
    EXPECT_EQ(velLoadedModules().size(), 1u);
}

// Two modules are loaded, and the one loaded last is unloaded first. The sloppy module leaves a
// service, a command group and one document reactor. Unloading names each leftover and then
// removes it.
TEST_F(DynamicLinker, UnloadGoesInReverseOrderAndCleansUp)
{
    ASSERT_TRUE(acrxLoadModule("good_module.arx", false));
    ASSERT_TRUE(acrxLoadModule("sloppy_module.arx", false));
    session.ClearOutput();
    velUnloadAllModules();
    const std::string out = session.Output();
    const auto sloppy = out.find("sloppy: unload");
    const auto good = out.find("good: unload");
    ASSERT_NE(sloppy, std::string::npos);
    ASSERT_NE(good, std::string::npos);
    // Positions in the captured text: the sloppy module's unload line must come before the good
    // one's.
    EXPECT_LT(sloppy, good);
    EXPECT_NE(out.find("n'a pas retiré le service VelTestSloppyService"), std::string::npos);
    EXPECT_NE(out.find("n'a pas retiré le groupe de commandes VELTEST_SLOPPY"), std::string::npos);
    EXPECT_NE(out.find("n'a pas retiré 1 réacteur(s) de documents"), std::string::npos);
    // Its reactor is no longer told of anything.
    session.ClearOutput();
    // Creating and closing a document would notify any document reactor still attached, so silence
    // here shows the leftover reactor was detached.
    acDocManagerPtr()->createDocument(nullptr, "");
    acDocManagerPtr()->closeAll();
    EXPECT_EQ(session.Output().find("sloppy: document"), std::string::npos);
    EXPECT_FALSE(acrxServiceIsRegistered("VelTestSloppyService"));
    EXPECT_EQ(acedRegCmds()->lookupCmd("VelTestHello"), nullptr);
    EXPECT_TRUE(velLoadedModules().empty());
}

// A locked module refuses acrxUnloadModule with true: it prints "est verrouillé" and stays loaded.
// The good module, loaded next, unloads, which brings the count back to 1.
TEST_F(DynamicLinker, LockedModuleStaysUntilForced)
{
    ASSERT_TRUE(acrxLoadModule("sloppy_module.arx", false));
    EXPECT_TRUE(acrxDynamicLinker()->isApplicationLocked("sloppy_module"));
    EXPECT_FALSE(acrxUnloadModule("sloppy_module", true));
    EXPECT_NE(session.Output().find("est verrouillé"), std::string::npos);
    EXPECT_EQ(velLoadedModules().size(), 1u);
    ASSERT_TRUE(acrxLoadModule("good_module.arx", false));
    // The name in upper case still matches the module loaded as "good_module.arx", so the name
    // match ignores case.
    EXPECT_TRUE(acrxUnloadModule("GOOD_MODULE.ARX", true));
    EXPECT_EQ(velLoadedModules().size(), 1u);
}

// Outside any module's command the app name is empty. While the command TestNom runs, it prints
// "module=" followed by the good module's full path.
TEST_F(DynamicLinker, AppNameIsTheRunningModule)
{
    ASSERT_TRUE(acrxLoadModule("good_module.arx", false));
    EXPECT_STREQ(acedGetAppName(), "");
    session.ClearOutput();
    ASSERT_TRUE(Succeeded(velRunCommand("TestNom")));
    EXPECT_NE(session.Output().find("module=" + ModulePath("good_module.arx")), std::string::npos);
}

// The aborting module calls acrx_abort while it starts. AbortCatcher makes that surface as
// AbortCalled, so reaching FAIL would mean the load returned normally. Afterwards nothing may stay
// loaded.
TEST_F(DynamicLinker, AbortDuringStartUpLeavesNothingLoaded)
{
    AbortCatcher catcher;
    try {
        acrxLoadModule("aborting_module.arx", false);
        FAIL() << "acrx_abort did not end the load";
    } catch (const AbortCalled& abort) {
        EXPECT_EQ(abort.message, "Impossible de trouver le module <Absent.arx>!!!");
    }
    EXPECT_TRUE(velLoadedModules().empty());
}

// The cases run in order and share the loaded state. The first finds the good module through its
// second candidate. The second then finds the service already registered and searches nothing, so
// its path is empty even though its only candidate is absent.
TEST_F(DynamicLinker, ServiceModuleLoadSaysHowItWent)
{
    struct Case {
        const char* service;
        std::vector<std::string> candidates;
        VelServiceModule::Status status;
        const char* path;
    };
    const Case cases[] = {
        {"VelTestGoodService", {"absent_module.arx", "good_module.arx"}, VelServiceModule::kLoaded, "good_module.arx"},
        // Now there: nothing is searched.
        {"VelTestGoodService", {"absent_module.arx"}, VelServiceModule::kRegistered, nullptr},
        {"VelTestOther", {"absent_module.arx"}, VelServiceModule::kNotFound, nullptr},
        {"VelTestOther", {"refusing_module.arx"}, VelServiceModule::kNotLoaded, "refusing_module.arx"},
        {"VelTestOther", {"sloppy_module.arx"}, VelServiceModule::kNoService, "sloppy_module.arx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.candidates.back());
        const VelServiceModule module = velLoadServiceModule(c.service, c.candidates);
        EXPECT_EQ(module.status, c.status);
        // A reason is given only when a candidate was found but failed to load; every other status
        // leaves it empty.
        EXPECT_EQ(module.reason.empty(), c.status != VelServiceModule::kNotLoaded) << module.reason;
        // A null expected path stands for the empty string.
        EXPECT_EQ(module.path, c.path ? ModulePath(c.path) : "");
    }
}

// The service and the marker have static storage, so the addresses handed to the registry stay
// valid after the test returns.
TEST(ServiceDictionary, InProcessServiceAnswersItsTable)
{
    static AcRxService service;
    static int marker = 5;
    velRegisterInProcessService("VelTestInProcess", &service, {{"Marker", &marker}});
    EXPECT_TRUE(acrxServiceIsRegistered("VelTestInProcess"));
    EXPECT_EQ(acrxGetServiceSymbolAddr("VelTestInProcess", "Marker"), &marker);
    EXPECT_EQ(acrxGetServiceSymbolAddr("VelTestInProcess", "Other"), nullptr);
    // The service dictionary is the entry "ServiceDictionary" of the system registry; removing a
    // name from it directly must also drop the symbol table registered with it.
    auto* dict = static_cast<AcRxDictionary*>(acrxSysRegistry()->at("ServiceDictionary"));
    EXPECT_EQ(dict->at("VelTestInProcess"), &service);
    // Once taken out of the dictionary, its symbols are gone too.
    EXPECT_EQ(dict->remove("VelTestInProcess"), &service);
    EXPECT_FALSE(acrxServiceIsRegistered("VelTestInProcess"));
    EXPECT_EQ(acrxGetServiceSymbolAddr("VelTestInProcess", "Marker"), nullptr);
}

// velUnregisterService removes a name only while it still maps to the given service. The cases run
// in order: the replaced service, a null name and a null service are all refused and leave the
// name filed. Then "theirs" is removed, and a second attempt finds nothing.
TEST(ServiceDictionary, UnregisterTakesOnlyTheCallersService)
{
    static AcRxService mine, theirs;
    velRegisterInProcessService("VelTestShared", &mine, {});
    // Another filed its own service under the name since.
    velRegisterInProcessService("VelTestShared", &theirs, {});
    struct Case {
        const char* what;
        const char* name;
        const AcRxService* service;
        bool removed;
        bool registeredAfter;
    };
    const Case cases[] = {
        {"no longer mine", "VelTestShared", &mine, false, true},
        {"no name", nullptr, &theirs, false, true},
        {"no service", "VelTestShared", nullptr, false, true},
        {"still theirs", "VelTestShared", &theirs, true, false},
        {"already gone", "VelTestShared", &theirs, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(velUnregisterService(c.name, c.service), c.removed);
        EXPECT_EQ(acrxServiceIsRegistered("VelTestShared"), c.registeredAfter);
    }
}

// The message is formatted printf-style before the handler sees it, so "<%s>" with "S" arrives as
// "<S>".
TEST(Abort, HandlerReceivesTheFormattedMessage)
{
    AbortCatcher catcher;
    try {
        acrx_abort("Pas de service <%s>\nenregistré par le module <%s>!!!", "S", "/m/x.arx");
    } catch (const AbortCalled& abort) {
        EXPECT_EQ(abort.message, "Pas de service <S>\nenregistré par le module </m/x.arx>!!!");
        return;
    }
    FAIL();
}

// Without AbortCatcher, acrx_abort ends the process with exit code 1 and writes "Erreur fatale : "
// and the formatted message to standard error. The death test runs it in a child process.
TEST(AbortDeathTest, DefaultEndsTheProcessWithFailure)
{
    EXPECT_EXIT(acrx_abort("fin %d", 1), ::testing::ExitedWithCode(1), "Erreur fatale : fin 1");
}

} // namespace
