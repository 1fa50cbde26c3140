// The metre module loaded into a host: the schedule read, written and edited through the
// module's exchange, the currency, and an estimate listed afterwards.
#include "schedule/schedule_exchange.hpp"

#include "support/schedule.hpp"
#include "support/temp_dir.hpp"
#include "module/service_api.hpp"
#include "module/siblings.hpp"
#include "module/config_page.hpp"
#include "velhost/documents.h"
#include "velhost/profile.h"
#include "velhost/rx.h"
#include "velhost/ui.h"
#include "zodevi/assoc_line.h"

#include <gtest/gtest.h>

#include "support/session.hpp"

#include <sstream>

using namespace zodevi;

namespace {

class MetreModule : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host settings are copied before the profile folder is pointed at this test's
        // temporary directory, so TearDown can put them back and the next test does not inherit
        // that folder.
        saved = velHostSettings();
        velHostSettings().profileDir = dir.path.string();
        // Every later call goes through the loaded module, so a failed load ends the test at once;
        // the next assertion checks that loading also registered kVelMetreServicesName.
        ASSERT_TRUE(acrxLoadModule(VEL_MODULE_DIR "/VelMetre15.arx", false));
        ASSERT_TRUE(acrxServiceIsRegistered(kVelMetreServicesName));
        // Only the path is set here; no file is written to it, which the first test relies on when
        // its first read reports the file as not found.
        bdr.path = dir.File("VelaBordereau.xml");
    }
    void TearDown() override
    {
        // Teardown runs in the reverse of SetUp's order: documents are closed while the module is
        // still loaded, and the settings are restored last.
        acDocManager->closeAll();
        velUnloadAllModules();
        velHostSettings() = saved;
    }
    TempDir dir;
    VelHostSettings saved;
    ScriptedSession session{"", "metre.scr"};
    // script and output are references into the session's streams, so a test sets the scripted
    // answers with script.str(...) and searches the collected messages with output.str().
    std::istringstream& script = session.input;
    std::ostringstream& output = session.output;
    CZodEVIMetreServices metre;
    // bdr is built with a link to metre and a null first slot; the editor test copies these links
    // into a second schedule through Links().
    CZodEVIBdr bdr{{nullptr, &metre}};
};

TEST_F(MetreModule, ScheduleGoesThroughTheModuleFile)
{
    // Nothing has been written yet, so the read fails and the message must name the full path with
    // the "fichier introuvable" wording.
    EXPECT_FALSE(ReadScheduleFile(bdr));
    EXPECT_NE(output.str().find("Bordereau « " + bdr.path + " » : fichier introuvable."), std::string::npos)
        << output.str();
    // The article mixes guillemets, quotes inside the quantity key, CRLF in the description and
    // doubled backslashes in the tree path, and each must come back unchanged from the file.
    bdr.AddArticle(std::make_unique<CZodEVIArticle>(
        CZodEVIArticle{.code = "EU-001",
                       .unitPrice = 12345.67,
                       .designation = "Tuyau « PVC »",
                       .quantityKey = "\"RSX_TUY_LIN_3D_PVC 200\"",
                       .description = "Ligne 1\r\nLigne 2",
                       .groupKey = "PRJ_RES(EU1)",
                       .metreText7 = "champ du métré",
                       .treePath = "Réseaux\\\\EU1\\\\Linéaire\\\\EU-001 - Tuyau « PVC »"}));
    ASSERT_TRUE(WriteScheduleFile(bdr));

    ASSERT_TRUE(ReadScheduleFile(bdr));
    // The read brings back more than the one article written, as the next line asserts; the count
    // is kept to check that a second write and read neither doubles nor drops any of them.
    const std::size_t withProjectWide = bdr.Articles().size();
    EXPECT_GT(withProjectWide, 1u);
    // The lookup spells most of the stored path in lower case, so finding the article shows that
    // FindByTreePath matches these letters without regard to case.
    const CZodEVIArticle* back = bdr.FindByTreePath("réseaux\\\\eu1\\\\linéaire\\\\EU-001 - tuyau « pvc »").article;
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->description, "Ligne 1\r\nLigne 2");
    EXPECT_EQ(back->metreText7, "champ du métré");
    double price = 0;
    // The price is asked for with "PVC 200" and "EU1", parts of the article's quantity key and
    // group key, and must come back as written, 12345.67 exactly.
    EXPECT_TRUE(GetPrice(bdr, 0, "PVC 200", price, "EU1"));
    EXPECT_EQ(price, 12345.67);

    // A second round trip must keep the count from the first read.
    ASSERT_TRUE(WriteScheduleFile(bdr));
    ASSERT_TRUE(ReadScheduleFile(bdr));
    EXPECT_EQ(bdr.Articles().size(), withProjectWide);
}

TEST_F(MetreModule, ScriptedEditorIsMirroredInTheStore)
{
    // The existing EU-001 carries the group key PRJ_RES(EU1), which the article added by the
    // script is expected to take over.
    AddFiled(bdr, {.code = "EU-001",
                   .designation = "Tuyau",
                   .groupKey = "PRJ_RES(EU1)",
                   .treePath = "Réseaux\\\\EU1\\\\Linéaire\\\\EU-001 - Tuyau"});
    ASSERT_TRUE(WriteScheduleFile(bdr));
    // The script adds EU-002 in the same Linéaire folder, sets its unitPrice with the value on the
    // next line, 88, and ends the session with fin.
    script.str("ajouter Réseaux\\\\EU1\\\\Linéaire\\\\EU-002 - Tuyau fonte\n"
               "champ unitPrice Réseaux\\\\EU1\\\\Linéaire\\\\EU-002 - Tuyau fonte\n"
               "88\n"
               "fin\n");
    // The change must show in bdr itself, not only in the file the editor writes.
    ASSERT_TRUE(OpenScheduleEditor(bdr, ""));
    const CZodEVIArticle* added = bdr.FindByTreePath("Réseaux\\\\EU1\\\\Linéaire\\\\EU-002 - Tuyau fonte").article;
    ASSERT_NE(added, nullptr) << output.str();
    EXPECT_EQ(added->unitPrice, 88);
    EXPECT_EQ(added->groupKey, "PRJ_RES(EU1)") << "the neighbour's group key";
    // A second schedule with bdr's links and path rereads the file from disk, so the added article
    // and its inherited group key are checked as written, not as held in memory.
    CZodEVIBdr reread(bdr.Links());
    reread.path = bdr.path;
    ASSERT_TRUE(ReadScheduleFile(reread));
    EXPECT_EQ(reread.FindByTreePath(added->treePath).article->groupKey, "PRJ_RES(EU1)") << "written again";
}

TEST_F(MetreModule, ConfigPageKeepsTheScheduleWhenTheChosenFileNoLongerReads)
{
    AddFiled(bdr, {.code = "EU-001", .treePath = "Réseaux\\\\EU1\\\\Linéaire\\\\EU-001 - Tuyau"});
    ASSERT_TRUE(WriteScheduleFile(bdr));
    // The count of articles in use is taken after a full write and read, to compare with after the
    // failed change.
    ASSERT_TRUE(ReadScheduleFile(bdr));
    const std::size_t articles = bdr.Articles().size();
    DlgChildCfgUser page(&bdr);
    // Picked while it read, cut short before the dialog confirmed.
    page.m_strPath = dir.Write("Autre.xml", "<bordereau>\n<article code=\"A\"");
    // Applying the page tries to read the chosen file; since the file is cut short, the page must
    // report kCfgUnreadableSchedule and leave bdr on its previous path and articles.
    page.OnApply();
    EXPECT_NE(output.str().find(kCfgUnreadableSchedule), std::string::npos) << output.str();
    EXPECT_EQ(bdr.path, dir.File("VelaBordereau.xml"));
    EXPECT_EQ(bdr.Articles().size(), articles);
    // Besides keeping the schedule, the page shows the file still in use, and writing there still
    // succeeds.
    EXPECT_EQ(page.m_strPath, bdr.path) << "the page shows the file in use";
    EXPECT_TRUE(WriteScheduleFile(bdr)) << output.str();
}

// The file chosen on the page is the one typed: a name that differs from the current one
// only by case is another file, and a ".." after a linked folder leaves the real one.
TEST_F(MetreModule, ConfigPageTakesTheFileAsTheSystemNamesIt)
{
    // The same content goes under a name that differs only in case and under reel/commun; chantier
    // is a symbolic link to reel/chantier, so "chantier/.." resolved through the link is reel, not
    // dir.
    AddFiled(bdr, {.code = "EU-001", .treePath = "Réseaux\\\\EU1\\\\Linéaire\\\\EU-001 - Tuyau"});
    ASSERT_TRUE(WriteScheduleFile(bdr));
    const std::string content = dir.Read("VelaBordereau.xml");
    dir.Write("velabordereau.xml", content);
    dir.Write("reel/commun/Prix.xml", content);
    std::filesystem::create_directories(dir.path / "reel" / "chantier");
    std::filesystem::create_directory_symlink(dir.path / "reel" / "chantier", dir.path / "chantier");
    // Each case pairs the path typed at the prompt with the path the page must hold afterwards.
    struct Case {
        std::string typed;
        std::string chosen;
    } cases[] = {
        {dir.File("velabordereau.xml"), dir.File("velabordereau.xml")},
        {dir.File("chantier/../commun/Prix.xml"), dir.File("reel/commun/Prix.xml")},
        {dir.File("VelaBordereau.xml"), dir.File("VelaBordereau.xml")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        DlgChildCfgUser page(&bdr);
        // The previous case's read may have left the stream at end of input with eof set; str()
        // alone does not reset those flags, so clear() comes first.
        script.clear();
        script.str(c.typed + "\n");
        // Every typed path names a readable copy, so no unreadable-schedule message may appear in
        // the output, which accumulates over all cases.
        page.OnBrowse();
        EXPECT_EQ(output.str().find(kCfgUnreadableSchedule), std::string::npos) << output.str();
        EXPECT_EQ(page.m_strPath, c.chosen);
    }
}

TEST_F(MetreModule, CurrencyAndEstimates)
{
    std::string currency;
    // With no Monnaie entry in the module's ini file, the symbol must be "€"; both calls must
    // return 0.
    ASSERT_EQ(sibling::VtMetre_SymbMonetaire(&currency), 0);
    EXPECT_EQ(currency, "€");
    // The ini file sits in the profile folder set in SetUp, and the next call must already return
    // the new symbol, with no reload of the module.
    ASSERT_TRUE(velWritePrivateProfileString("Metre", "Monnaie", "CHF", dir.File("VelMetre.ini")));
    ASSERT_EQ(sibling::VtMetre_SymbMonetaire(&currency), 0);
    EXPECT_EQ(currency, "CHF");

    // No schedule remembered by the module: the estimate looks for one itself.
    acDocManager->createDocument(nullptr, dir.File("plan.dxf"));
    // A single line priced 250 under the "**Forfait" projects value; the CSV total is expected as
    // "250,00", with a decimal comma.
    CZodEVIAssocLine line{.label = "Essais",
                          .lineKind = 5,
                          .projects = "**Forfait",
                          .treePath = "Divers\\\\DV-001 - Essais",
                          .unitPrice = 250};
    std::vector<CZodEVIAssocLine*> lines{&line};
    // The estimate named "Devis" must then appear in the module's list of estimates and be saved
    // as both Devis.xlsx and Devis.csv in the temporary folder.
    EXPECT_EQ(CallMetre(VEL_SYMBOL(VtMetre_AfficherAssoc), std::string("Devis"), &lines, 1, 0), 0) << output.str();
    std::vector<std::string> names;
    // The list call's second output is not checked.
    std::int32_t ignored = 0;
    ASSERT_EQ(sibling::VtMetre_ListeDesMetres(&names, &ignored), 0);
    EXPECT_EQ(names, std::vector<std::string>{"Devis"});
    EXPECT_TRUE(std::filesystem::exists(dir.File("Devis.xlsx")));
    EXPECT_NE(dir.Read("Devis.csv").find(";;Total HT;;;;250,00;"), std::string::npos);
}

} // namespace
