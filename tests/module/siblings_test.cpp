// Reaching sibling modules: symbols, service objects, the file search rules and the
// fatal messages.
#include "module/siblings.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/session.hpp"
#include "support/temp_dir.hpp"
#include "velhost/profile.h"

using namespace zodevi;

namespace fs = std::filesystem;

namespace {

// Path of the built test module. Install links other names to it, so every installed file is this
// same library.
const std::string kGood = (fs::path(VEL_TEST_MODULE_DIR) / "good_module.arx").string();
// Name of the service the test module registers; the successful lookups below rely on it.
constexpr const char* kGoodService = "VelTestGoodService";

// Fixture with a modules folder and a "Programmes" folder side by side in a temporary folder. The
// cases show that a file in either folder is found.
class Siblings : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = velHostSettings();
        // The host's modules folder is the temporary "modules" folder, so the search never reaches
        // the real installation.
        velHostSettings().modulesDir = dir.File("modules");
        fs::create_directories(dir.path / "modules");
        fs::create_directories(dir.path / "Programmes");
    }
    void TearDown() override
    {
        velUnloadAllModules();
        velHostSettings() = saved;
    }
    // A copy of the test module under another name.
    void Install(const std::string& relative) { fs::create_symlink(kGood, dir.path / relative); }
    TempDir dir;
    VelHostSettings saved;
    ScriptedSession session;
};

// A file name gets ".arx" only when it does not already end with that extension, compared without
// regard to case. "a.ARX" is therefore looked up as it is and misses "a.ARX.arx". ".arx" alone
// counts as a bare name and becomes ".arx.arx".
TEST_F(Siblings, ExtensionAddedOnlyWhenMissing)
{
    struct Case {
        const char* installed;
        const char* asked;
        bool found;
    };
    const Case cases[] = {
        {"modules/x.arx", "x.arx", true},
        {"modules/x.arx", "x", true},
        // Already carries its extension: no second one, whatever the case.
        {"modules/x.arx", "X.ARX", true},
        {"modules/a.ARX.arx", "a.ARX", false},
        // ".arx" alone is not an extension.
        {"modules/.arx.arx", ".arx", true},
        {"Programmes/p.arx", "p", true},
        {"modules/q.arx", "r", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        Install(c.installed);
        // The symbol is looked up in the module that registered kGoodService; the test module's
        // VelTest_Answer returns 42.
        void* symbol = GetServiceSymbol(c.asked, kGoodService, "VelTest_Answer");
        if (c.found) {
            ASSERT_NE(symbol, nullptr);
            EXPECT_EQ(reinterpret_cast<int (*)()>(symbol)(), 42);
        } else {
            EXPECT_EQ(symbol, nullptr);
            // A failed search must also leave no module loaded.
            EXPECT_TRUE(velLoadedModules().empty());
        }
        // Unloading and removing the link give the next case only its own installed file.
        velUnloadAllModules();
        fs::remove(dir.path / c.installed);
    }
}

TEST_F(Siblings, RegisteredServiceNeedsNoFile)
{
    // Static storage keeps the addresses fixed for the registry until the service is unregistered
    // at the end.
    static AcRxService service;
    static int marker;
    velRegisterInProcessService("VelTestSibling", &service, {{"Marqueur", &marker}});
    // A service already registered in process is used directly. The file name may be absent or
    // null, nothing is loaded, and nothing is printed.
    EXPECT_EQ(GetServiceSymbol("Absent.arx", "VelTestSibling", "Marqueur"), &marker);
    EXPECT_EQ(GetServiceSymbol(nullptr, "VelTestSibling", "Marqueur"), &marker);
    EXPECT_EQ(GetServiceObject("Absent.arx", "VelTestSibling"), &service);
    EXPECT_EQ(session.Output(), "");
    velUnregisterService("VelTestSibling", &service);
}

// An empty or null file, service or symbol name returns null at once. Nothing is loaded, even
// though x.arx is installed and would be found.
TEST_F(Siblings, MissingNamesAnswerNothingWithoutSearching)
{
    Install("modules/x.arx");
    struct Case {
        const char* file;
        const char* service;
        const char* symbol;
    };
    const Case cases[] = {
        {"x", kGoodService, ""},
        {"x", kGoodService, nullptr},
        {"x", "", "VelTest_Answer"},
        {"x", nullptr, "VelTest_Answer"},
        {"", kGoodService, "VelTest_Answer"},
        {nullptr, kGoodService, "VelTest_Answer"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetServiceSymbol(c.file, c.service, c.symbol), nullptr);
        EXPECT_TRUE(velLoadedModules().empty());
    }
}

// The first call loads the module from the Programmes folder. The second call returns the same
// object without loading a second copy.
TEST_F(Siblings, ServiceObjectLoadsItsModule)
{
    Install("Programmes/Vel2000Srv.arx");
    AcRxObject* object = GetServiceObject("Vel2000Srv.arx", kGoodService);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(velLoadedModules().size(), 1u);
    EXPECT_EQ(GetServiceObject("Vel2000Srv.arx", kGoodService), object);
    EXPECT_EQ(velLoadedModules().size(), 1u);
}

TEST_F(Siblings, ServiceObjectAbortsWithTheReason)
{
    // While the catcher lives, an abort throws AbortCalled carrying the message instead of ending
    // the process.
    AbortCatcher catcher;
    Install("modules/Autre.arx");
    // A file that exists but is not a library, so it is found and then fails to load.
    dir.Write("modules/Casse.arx", "pas une bibliothèque");
    struct Case {
        const char* file;
        const char* service;
        std::string message;
    };
    const Case cases[] = {
        {"Absent.arx", "S", "Impossible de trouver le module <Absent.arx>!!!"},
        // No extension is added here.
        {"Autre", kGoodService, "Impossible de trouver le module <Autre>!!!"},
        {"Casse.arx", "S",
         "Impossible de charger le module <" + dir.File("modules/Casse.arx") + ">!!!\nImpossible d'ouvrir le module " +
             dir.File("modules/Casse.arx") + " : "},
        {"Autre.arx", "VelAutreService",
         "Pas de service <VelAutreService>\nenregistré par le module <" + dir.File("modules/Autre.arx") + ">!!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            GetServiceObject(c.file, c.service);
            ADD_FAILURE() << "no abort";
        } catch (const AbortCalled& abort) {
            // The loader's own reason ends with the system's words, which vary.
            EXPECT_EQ(abort.message.substr(0, c.message.size()), c.message);
            // When the expected text ends with '!', the message must be exactly that long. The
            // Casse case ends with " : ", so the actual message must be longer and carry the
            // system's reason.
            EXPECT_EQ(abort.message.size() == c.message.size(), c.message.back() == '!') << abort.message;
        }
        // Each case unloads what it loaded, so a module loaded by one case cannot answer for the
        // next.
        velUnloadAllModules();
    }
}

// Stands in for the metre list function. It appends "Devis", sets 9 and returns 0, so the test can
// see that the forwarder passes its arguments through and returns the function's result.
std::int32_t FakeList(std::vector<std::string>* names, std::int32_t* out)
{
    names->push_back("Devis");
    *out = 9;
    return 0;
}

// Returns 5, a value distinct from both 0 and the forwarders' 1, to show that the forwarder
// returns the function's own result.
std::int32_t FakeWrite()
{
    return 5;
}

TEST_F(Siblings, ForwardersAnswerOneWhenTheFunctionIsMissing)
{
    std::vector<std::string> names;
    std::int32_t out = 0;
    std::string text;
    // With no sibling service registered, each forwarder returns 1 and leaves its outputs
    // untouched.
    EXPECT_EQ(sibling::VtMetre_ListeDesMetres(&names, &out), 1);
    EXPECT_EQ(sibling::Rsx_WriteXDataMetres(), 1);
    EXPECT_EQ(sibling::Rsx_GetRsxFromType(&text, &names), 1);
    EXPECT_EQ(sibling::Rsx_GetRsxNames(&names), 1);
    EXPECT_EQ(sibling::VtMetre_SymbMonetaire(&text), 1);
    EXPECT_TRUE(names.empty());

    static AcRxService metre, network;
    // Only one function is registered for each of the two services. VtMetre_SymbMonetaire
    // therefore stays missing and still returns 1 below.
    velRegisterInProcessService(kVelMetreServicesName, &metre,
                                {{"VtMetre_ListeDesMetres", reinterpret_cast<void*>(&FakeList)}});
    velRegisterInProcessService(kVelNetworkServicesName, &network,
                                {{"Rsx_WriteXDataMetres", reinterpret_cast<void*>(&FakeWrite)}});
    EXPECT_EQ(sibling::VtMetre_ListeDesMetres(&names, &out), 0);
    EXPECT_EQ(names, std::vector<std::string>{"Devis"});
    EXPECT_EQ(out, 9);
    EXPECT_EQ(sibling::Rsx_WriteXDataMetres(), 5);
    EXPECT_EQ(sibling::VtMetre_SymbMonetaire(&text), 1);
    // Unregistering keeps these static objects out of later tests.
    velUnregisterService(kVelMetreServicesName, &metre);
    velUnregisterService(kVelNetworkServicesName, &network);
}

} // namespace
