// The quantities dialog driven as its views drive it: script lines through the line
// view, and mouse presses and keys through the dialog base; the estimate's name.
#include "ui/quantities_dialog.hpp"

#include <random>
#include <set>

#include <gtest/gtest.h>

#include "support/drawing.hpp"
#include "support/schedule.hpp"
#include "support/session.hpp"
#include "module/module_object.hpp"
#include "velhost/commands.h"
#include "velhost/documents.h"

using namespace zodevi;

namespace {

// The network sizing module standing in: the EU network's projects.
CZodEVIDialogLinks Links()
{
    // Only the project lookup is filled in here; networkNames is left unset, and the network test
    // sets it only for its case where names are known.
    CZodEVIDialogLinks links;
    // Any network other than "EU" gets the non-zero answer 1 with the list untouched; a filled
    // list always comes with 0.
    links.projectsOfNetwork = [](std::string& network, std::vector<std::string>& projects) {
        if (network != "EU")
            return 1;
        // Unsorted, with a project the drawing does not hold.
        projects = {"EU 2", "Fantôme", "EU 1"};
        // The display test expects "EU 1" before "EU 2" and no "Fantôme" row, so the dialog must
        // order these names and drop any project that has no record in the drawing.
        return 0;
    };
    return links;
}

void FileRecord(AcDbDatabase& db, const char* first, const char* second, const std::string& name,
                const std::vector<std::pair<std::string, double>>& quantities)
{
    // The record opens with the project-name marker and the name, then alternates a quoted key
    // string and a real; R1, for example, gives marker, "R1", "\"K1\"", 3, "\"BT2\"", 10.
    std::vector<resbuf*> items{velRbString(kXdAsciiString, velproj::kNameMarker), velRbString(kXdAsciiString, name)};
    for (const auto& [key, quantity] : quantities) {
        items.push_back(velRbString(kXdAsciiString, key));
        items.push_back(velRbReal(kXdReal, quantity));
    }
    // first and second name the two levels the record is filed under: the road pair for road
    // projects and the network pair for network projects, as SetUp uses them.
    FileProjectRecord(db, first, second, name, items);
}

// A drawing with two road projects and two EU projects, a schedule whose two road
// articles "Bordure" land side by side, and the network sizing module standing in.
class QuantitiesDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string road = MakeRoadGroupKey();
        // Each article is filed with its group, tree path, nature, designation, unit, quoted
        // quantity key and unit price. The key is written with its quotes, as the project records
        // write it, so "\"K1\"" matches R1 (3) and R2 (4.5), and Déblais shows 7.50 m³.
        AddFiled(bdr, road, "Voirie\\\\Terrassements\\\\Volumique\\\\GC-001 - Déblais", 4, "Déblais", "m³", "\"K1\"",
                 9.5);
        // The two Bordure articles share a designation but not a key or a unit, so BT2 matches
        // only R1 (10 ml) and BTN matches only R2 (2 u).
        AddFiled(bdr, road, "Voirie\\\\Bordures\\\\Linéaire\\\\A-001 - Bordure", 2, "Bordure", "ml", "\"BT2\"", 32);
        AddFiled(bdr, road, "Voirie\\\\Bordures\\\\Ponctuel\\\\A-002 - Bordure", 1, "Bordure", "u", "\"BTN\"", 150);
        AddFiled(bdr, "PRJ_RES(EU)", "EU\\\\Canalisation\\\\Linéaire\\\\EU-001 - PVC 200", 2, "PVC 200", "ml",
                 "\"RSX_TUY\"", 48);
        // Piquetage has an empty quoted key that no record holds, yet the display shows it at
        // 1.00, as it does Assurance in group "0".
        AddFiled(bdr, "PRJ_RES(EU)", "EU\\\\Travaux\\\\Non Graphique\\\\TP-001 - Piquetage", 6, "Piquetage", "", "\"\"",
                 1200);
        AddFiled(bdr, "0", "Divers\\\\Non Graphique\\\\F-001 - Assurance", 6, "Assurance", "", "", 800);

        auto db = std::make_unique<AcDbDatabase>();
        // R1 and R2 hold road quantities; EU 1 and EU 2 bring 20 and 5 of RSX_TUY, which is where
        // the 25.00 ml of PVC 200 comes from.
        FileRecord(*db, "VELANTO_ROUT2_DICT", "VELANTO_ROUT2_PROJ", "R1", {{"\"K1\"", 3}, {"\"BT2\"", 10}});
        FileRecord(*db, "VELANTO_ROUT2_DICT", "VELANTO_ROUT2_PROJ", "R2", {{"\"K1\"", 4.5}, {"\"BTN\"", 2}});
        FileRecord(*db, "VELANTO_RSX_VRD", "PROJECTS", "EU 1", {{"\"RSX_TUY\"", 20}});
        FileRecord(*db, "VELANTO_RSX_VRD", "PROJECTS", "EU 2", {{"\"RSX_TUY\"", 5}});
        // The document takes the database, so later tests can add records through
        // document->database(); TearDown closes it.
        document = acDocManagerPtr()->createDocument(std::move(db), "");
    }

    // Closing the document after each test means every test starts from the records SetUp files.
    void TearDown() override { acDocManagerPtr()->closeDocument(document); }

    // Runs the dialog on script lines; answers how it ended.
    int Run(const std::string& script, DlgMetExpArt& dialog)
    {
        // The session must exist before DoModal, which reads the script through it; the output is
        // copied out before the session goes out of scope.
        ScriptedSession session(script);
        const int result = dialog.DoModal();
        output = session.Output();
        return result;
    }

    std::vector<std::string> Keys(const DlgMetExpArt& dialog) const
    {
        std::vector<std::unique_ptr<CZodEVIAssocLine>> lines;
        // Each selected line is reduced to its quantity key and project text, so a case can
        // expect, for example, "\"BT2\" R1".
        dialog.CopySelectedLines(lines);
        std::vector<std::string> keys;
        for (const auto& line : lines)
            keys.push_back(line->quantityKey + " " + line->projects);
        return keys;
    }

    CZodEVIBdr bdr;
    AcApDocument* document = nullptr;
    std::string output;
};

TEST_F(QuantitiesDialog, ShowsTheProjectsAndTheirArticles)
{
    DlgMetExpArt dialog(nullptr, &bdr, Links());
    // "afficher" prints both trees and "quitter" ends the dialog with IDCANCEL.
    EXPECT_EQ(Run("afficher\nquitter\n", dialog), IDCANCEL);
    // Projects start checked and articles unchecked; the road records are grouped under "Projets
    // routiers", and each sum covers the checked projects.
    const std::string expected = "Projets\n"
                                 "[x] Projets routiers\n"
                                 "    [x] R1\n"
                                 "    [x] R2\n"
                                 "[x] EU\n"
                                 "    [x] EU 1\n"
                                 "    [x] EU 2\n"
                                 "Articles (somme)\n"
                                 "[ ] Voirie\n"
                                 "    [ ] Terrassements\n"
                                 "        [ ] Volumique\n"
                                 "            [ ] Déblais | 9.50 €/m³ | 7.50 m³\n"
                                 "    [ ] Bordures\n"
                                 "        [ ] Bordure | 32.00 €/ml | 10.00 ml\n"
                                 "        [ ] Bordure | 150.00 €/u | 2.00 u\n"
                                 "[ ] EU\n"
                                 "    [ ] Canalisation\n"
                                 "        [ ] PVC 200 | 48.00 €/ml | 25.00 ml\n"
                                 "    [ ] Travaux\n"
                                 "        [ ] Piquetage | 1200.00 € | 1.00\n"
                                 "[ ] Divers\n"
                                 "    [ ] Assurance | 800.00 € | 1.00\n";
    EXPECT_NE(output.find(expected), std::string::npos) << output;
    // Quitting without checking any article leaves no selected lines.
    EXPECT_TRUE(dialog.m_selectedLines.empty());
}

// Projects of networks the schedule has no group for cannot be offered: the dialog says
// so, naming the network (or the projects, when the network module cannot name it).
TEST_F(QuantitiesDialog, NetworksTheScheduleLacksAreSaid)
{
    // Two records belong to EP, which the schedule has no group for. The RSX_GENERAL record has a
    // key, PGN, that no article carries until the second case adds the general group.
    FileRecord(*document->database(), "VELANTO_RSX_VRD", "PROJECTS", "EP Nord", {{"\"RSX_TUY\"", 12}});
    FileRecord(*document->database(), "VELANTO_RSX_VRD", "PROJECTS", "EP Sud", {{"\"RSX_TUY\"", 3}});
    FileRecord(*document->database(), "VELANTO_RSX_VRD", "PROJECTS", "RSX_GENERAL", {{"\"PGN\"", 3}});
    // Builds links that also answer for EP, and that name the networks only when namesKnown is
    // true.
    const auto withNames = [](bool namesKnown) {
        CZodEVIDialogLinks links = Links();
        // The EU lookup is captured by value, so every network other than EP still goes through
        // it.
        const auto eu = links.projectsOfNetwork;
        links.projectsOfNetwork = [eu](std::string& network, std::vector<std::string>& projects) {
            if (network != "EP")
                return eu(network, projects);
            projects = {"EP Nord", "EP Sud"};
            return 0;
        };
        if (namesKnown)
            links.networkNames = [](std::vector<std::string>& networks) {
                networks = {"EP", "EU"};
                return 0;
            };
        return links;
    };
    const struct {
        const char* name;
        bool namesKnown;
        bool generalGroup;
        std::vector<std::string> said;
    } cases[] = {
        {"network module without names, nor a general group",
         false,
         false,
         {"Projet(s) de réseau « EP Nord », « EP Sud », « RSX_GENERAL » : aucun réseau du bordereau des prix"}},
        {"network named, general group added",
         true,
         true,
         {"Réseau « EP » : le bordereau des prix « " + bdr.path +
          " » n'a pas de groupe pour ce réseau ; les quantités de « EP Nord », « EP Sud » ne sont pas proposées et "
          "n'iront dans aucun devis. Mettez le bordereau à jour depuis le module de réseaux, puis recommencez.\n"}},
    };
    // The group added by the second case stays in bdr, so the cases run in this order and the
    // first one sees no general group.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.generalGroup)
            AddFiled(bdr, "PRJ_RES(RSX_GENERAL)", "Général\\Linéaire\\G-001 - Peigne", 2, "Peigne", "ml", "\"PGN\"",
                     10);
        DlgMetExpArt dialog(nullptr, &bdr, withNames(c.namesKnown));
        EXPECT_EQ(Run("afficher\nquitter\n", dialog), IDCANCEL);
        for (const std::string& said : c.said)
            EXPECT_NE(output.find(said), std::string::npos) << output;
        // In both cases exactly one entry ends up in m_unlistedNetworks.
        EXPECT_EQ(dialog.m_unlistedNetworks.size(), 1u);
        // Finding no "[x] EP" row shows that the EP projects get no place in the projects tree.
        EXPECT_EQ(output.find("[x] EP"), std::string::npos) << "not offered";
        EXPECT_NE(output.find("[x] EU\n    [x] EU 1"), std::string::npos) << output;
    }
}

TEST_F(QuantitiesDialog, EachLeafCarriesItsOwnArticle)
{
    const struct {
        const char* script;
        std::vector<std::string> keys;
    } cases[] = {
        // Both "Bordure" leaves checked through their category: each brings its own line.
        {"article Voirie\\Bordures\nmode détail\nvalider\n", {"\"BT2\" R1", "\"BTN\" R2"}},
        // The first alone, and still alone once the mode rebuilds the tree.
        {"article Voirie\\Bordures\\Bordure\nmode détail\nvalider\n", {"\"BT2\" R1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Each case gets a new dialog, so no check carries over from the previous script.
        DlgMetExpArt dialog(nullptr, &bdr, Links());
        // "valider" ends with IDOK and keeps a line for each checked leaf and each of its
        // projects.
        EXPECT_EQ(Run(c.script, dialog), IDOK);
        EXPECT_EQ(Keys(dialog), c.keys);
    }
}

TEST_F(QuantitiesDialog, ChecksFollowTheProjectsAcrossRebuilds)
{
    DlgMetExpArt dialog(nullptr, &bdr, Links());
    // After R1 goes off, Déblais keeps only R2's 4.5. When R2 goes off, Déblais loses its last
    // project, and when R2 comes back the leaf is rebuilt unchecked.
    const std::string script = "article Voirie\\Terrassements\\Volumique\\Déblais\n"
                               "article EU\\Canalisation\\PVC 200\n"
                               // R1 off: Déblais stays (R2 has it), still checked.
                               "projet Projets routiers\\R1\n"
                               "afficher\n"
                               // R2 off too: Déblais leaves; back on: it comes back unchecked.
                               "projet Projets routiers\\R2\n"
                               "projet Projets routiers\\R2\n"
                               "mode détail\n"
                               "afficher\n"
                               "valider\n";
    EXPECT_EQ(Run(script, dialog), IDOK);
    const std::size_t first = output.find("Articles (somme)");
    const std::size_t second = output.find("Articles (détail)");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    // "[~]" marks a group that is only partly checked. The search starts 60 characters before the
    // first article header, so it looks at the first display's projects tree.
    EXPECT_NE(output.find("[~] Projets routiers\n    [ ] R1\n    [x] R2", first - 60), std::string::npos) << output;
    EXPECT_NE(output.find("[x] Déblais | 9.50 €/m³ | 4.50 m³", first), std::string::npos) << output;
    EXPECT_NE(output.find("[ ] Déblais | 9.50 €/m³ | 4.50 m³", second), std::string::npos) << output;
    EXPECT_NE(output.find("[x] PVC 200 | 48.00 €/ml | 25.00 ml", second), std::string::npos) << output;
    // PVC 200 gives one line per EU project. Déblais, now unchecked, gives none.
    EXPECT_EQ(Keys(dialog), (std::vector<std::string>{"\"RSX_TUY\" EU 1", "\"RSX_TUY\" EU 2"}));
}

// A category spelled otherwise once its first article goes keeps the checks under it.
TEST_F(QuantitiesDialog, ChecksOutliveACategorysSpelling)
{
    // The Pavé category is spelled "VOIRIE" and filed after the Voirie articles, so the earlier
    // spelling "Voirie" names the category while those articles are shown.
    AddFiled(bdr, MakeRoadGroupKey(), "VOIRIE\\\\Pavés\\\\Linéaire\\\\P-001 - Pavé", 2, "Pavé", "ml", "\"PV\"", 21);
    // Only R3 holds PV. Once R1 and R2 are off, Pavé is the only road article left, and its
    // spelling takes over the category.
    FileRecord(*document->database(), "VELANTO_ROUT2_DICT", "VELANTO_ROUT2_PROJ", "R3", {{"\"PV\"", 6}});
    DlgMetExpArt dialog(nullptr, &bdr, Links());
    EXPECT_EQ(Run("article Voirie\\Pavés\\Pavé\n"
                  "projet Projets routiers\\R1\n"
                  "projet Projets routiers\\R2\n"
                  "afficher\n"
                  "valider\n",
                  dialog),
              IDOK);
    EXPECT_NE(output.find("[x] VOIRIE\n    [x] Pavés\n        [x] Pavé | 21.00 €/ml | 6.00 ml\n"), std::string::npos)
        << output;
    // A single line remains: PV from R3.
    EXPECT_EQ(Keys(dialog), (std::vector<std::string>{"\"PV\" R3"}));
}

TEST_F(QuantitiesDialog, ClicksCountOnlyOnTheCheckBox)
{
    DlgMetExpArt dialog(nullptr, &bdr, Links());
    ScriptedSession session;
    // StartModal returns at once instead of running a loop, so the test drives the dialog itself
    // with Click and KeyDown; the session has no script.
    ASSERT_TRUE(dialog.StartModal());
    SECTreeCtrl& tree = dialog.m_treeProjects;
    // The first root is the road group, and its first child is R1.
    HTREEITEM group = tree.GetRootItem();
    HTREEITEM r1 = tree.GetChildItem(group);
    CRect image, label;
    // The image rect is the check box and the label rect is the text; only a click inside the
    // image toggles the item.
    ASSERT_TRUE(tree.GetItemRect(r1, image, VelTreePart::kImage));
    ASSERT_TRUE(tree.GetItemRect(r1, label, VelTreePart::kLabel));

    // On the text: selected, nothing else.
    dialog.Click(IDC_TREE_PROJECTS, {label.x + 1, label.y});
    EXPECT_EQ(tree.GetSelectedItem(), r1);
    // The item data holds the check state, going by these expectations: 1 for checked, 0 for off,
    // 2 for partly checked.
    EXPECT_EQ(tree.GetItemData(r1), 1u);
    // On the box: R1 off, its group partly checked, a partial group checks all again.
    dialog.Click(IDC_TREE_PROJECTS, {image.x + 1, image.y});
    EXPECT_EQ(tree.GetItemData(r1), 0u);
    EXPECT_EQ(tree.GetItemData(group), 2u);
    EXPECT_EQ(dialog.m_checkedProjects[velproj::kKindRoad].count("R1"), 0u);
    ASSERT_TRUE(tree.GetItemRect(group, image, VelTreePart::kImage));
    // Clicking a partly checked group checks all its projects, and clicking a fully checked one
    // clears them all.
    dialog.Click(IDC_TREE_PROJECTS, {image.x, image.y});
    EXPECT_EQ(tree.GetItemData(r1), 1u);
    EXPECT_EQ(tree.GetItemData(group), 1u);
    EXPECT_EQ(dialog.m_checkedProjects[velproj::kKindRoad].count("R1"), 1u);
    dialog.Click(IDC_TREE_PROJECTS, {image.x, image.y});
    EXPECT_EQ(tree.GetItemData(r1), 0u);
    EXPECT_TRUE(dialog.m_checkedProjects[velproj::kKindRoad].empty());
    // Six items are still there, two groups and four projects, so the clicks changed check states
    // and not items.
    EXPECT_EQ(tree.GetCount(), 6u);

    // Enter moves the focus and never validates; Escape is "Quitter".
    const int focus = dialog.GetFocusId();
    dialog.KeyDown(VK_RETURN);
    EXPECT_FALSE(dialog.IsEnded());
    EXPECT_NE(dialog.GetFocusId(), focus);
    dialog.KeyDown(VK_ESCAPE);
    EXPECT_TRUE(dialog.IsEnded());
    EXPECT_EQ(dialog.GetResult(), IDCANCEL);
}

TEST_F(QuantitiesDialog, ARebuildKeepsWhereThePersonStood)
{
    DlgMetExpArt dialog(nullptr, &bdr, Links());
    ScriptedSession session;
    ASSERT_TRUE(dialog.StartModal());
    SECTreeCtrl& articles = dialog.m_treeArticles;
    // With only three rows visible, the scroll position becomes part of what a rebuild must keep.
    articles.SetVisibleCount(3);
    // Joins the item texts from the root down, with backslashes, to give the path a script would
    // use.
    const auto path = [&](HTREEITEM item) {
        std::string text;
        for (; item != nullptr; item = articles.GetParentItem(item))
            text = articles.GetItemText(item) + (text.empty() ? "" : "\\" + text);
        return text;
    };
    // Scans every group's children and clicks the box of each project whose text matches.
    const auto click = [&](const char* project) {
        SECTreeCtrl& projects = dialog.m_treeProjects;
        for (HTREEITEM group = projects.GetRootItem(); group != nullptr; group = projects.GetNextSiblingItem(group))
            for (HTREEITEM item = projects.GetChildItem(group); item != nullptr;
                 item = projects.GetNextSiblingItem(item))
                if (projects.GetItemText(item) == project) {
                    CRect box;
                    ASSERT_TRUE(projects.GetItemRect(item, box, VelTreePart::kImage));
                    dialog.Click(IDC_TREE_PROJECTS, {box.x, box.y});
                }
    };
    // Voirie closed, "PVC 200" chosen at the bottom of three rows; R1 off rebuilds.
    articles.Expand(articles.GetRootItem(), TVE_COLLAPSE);
    // The second root is EU, its first child is Canalisation, and that category's first child is
    // PVC 200.
    HTREEITEM pvc = articles.GetChildItem(articles.GetChildItem(articles.GetNextSiblingItem(articles.GetRootItem())));
    articles.SelectItem(pvc);
    // With Voirie closed, the rows run Voirie, EU, Canalisation, PVC 200, so scrolling down to PVC
    // 200 leaves it on the last of the three rows.
    articles.EnsureVisible(pvc);
    ASSERT_EQ(path(pvc), "EU\\Canalisation\\PVC 200");
    // Unchecking R1 rebuilds the article tree; the selection, the closed Voirie and the row
    // position must come through the rebuild.
    click("R1");
    HTREEITEM selected = articles.GetSelectedItem();
    EXPECT_EQ(path(selected), "EU\\Canalisation\\PVC 200");
    EXPECT_FALSE(articles.IsExpanded(articles.GetRootItem()));
    EXPECT_EQ(articles.GetVisibleItems().back(), selected);

    // Nothing is left chosen where the whole path has gone.
    click("EU 1");
    // With both EU projects off, PVC 200 and its categories leave the tree, and the selection
    // leaves with them.
    click("EU 2");
    EXPECT_EQ(articles.GetSelectedItem(), nullptr);

    // The very article chosen, not the first one of its designation.
    click("R1");
    // bordures is Voirie's second child. Its second child is the BTN Bordure, filed after the BT2
    // one.
    HTREEITEM bordures = articles.GetNextSiblingItem(articles.GetChildItem(articles.GetRootItem()));
    articles.SelectItem(articles.GetNextSiblingItem(articles.GetChildItem(bordures)));
    // Detail mode rebuilds the tree. Both Bordure leaves have the same path, so only the key in
    // m_itemLines tells which one stayed selected.
    dialog.Click(IDC_RADIO_DETAIL, {});
    ASSERT_EQ(path(articles.GetSelectedItem()), "Voirie\\Bordures\\Bordure");
    EXPECT_EQ(dialog.m_itemLines.at(articles.GetSelectedItem()).entry->article->quantityKey, "\"BTN\"");
}

TEST_F(QuantitiesDialog, EmptyScheduleClosesAtOnce)
{
    CZodEVIBdr empty;
    DlgMetExpArt dialog(nullptr, &empty);
    // With an empty schedule, the dialog ends with IDCANCEL before it reads or prints anything.
    EXPECT_EQ(Run("afficher\n", dialog), IDCANCEL);
    EXPECT_EQ(output, "");
    // No road project table is filled, even though the drawing holds R1 and R2.
    EXPECT_TRUE(dialog.m_projects.OfKind(velproj::kKindRoad)->Empty());
}

// The command callback takes no arguments, so the schedule reaches it through this global, which
// the test sets before it registers the command.
CZodEVIBdr* g_bdr = nullptr;

void RunDialogCommand()
{
    DlgMetExpArt dialog(nullptr, g_bdr, Links());
    dialog.DoModal();
}

TEST_F(QuantitiesDialog, AMisnamedItemStopsTheScript)
{
    g_bdr = &bdr;
    // The command is registered under group ESSAI_DIALOGUE and removed with that group at the end.
    acedRegCmds()->addCommand("ESSAI_DIALOGUE", "ESSAIDLG", "ESSAIDLG", 0, &RunDialogCommand);
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"projet EU\\EU 3\nvalider\n", "ligne 1 du script : aucun élément « EU\\EU 3 » dans l'arbre « Projets »"},
        {"mode somme\ncocher tout\nvalider\n", "ligne 2 du script : « cocher tout » n'est pas une action"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        ScriptedSession session(c.script);
        // velRunCommand runs RunDialogCommand, whose DoModal reads the script through the session.
        const VelResult ran = velRunCommand("ESSAIDLG");
        EXPECT_EQ(ran.status, VelStatus::kFailed);
        const std::string error = ran.description();
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Besides naming the script line, the message says the dialog ended as "Quitter" ends it.
        EXPECT_NE(error.find("comme par « Quitter »"), std::string::npos);
        // The rest of the script is left to the host, which stops there.
        EXPECT_NE(session.input.peek(), EOF);
    }
    acedRegCmds()->removeGroup("ESSAI_DIALOGUE");
}

// The article filter as its description walks the projects, scanning every list.
struct PlainEntry {
    // The article pointer identifies an entry; it is compared, never dereferenced, by the filter.
    const CZodEVIArticle* article;
    // Each tuple holds a project name, kind and quantity, in the order the walk first meets them.
    std::vector<std::tuple<std::string, int, double>> projects;
};

// Rebuilds each shown article's project list by brute force, so the random test can compare it
// with the dialog's own filter entries.
std::vector<PlainEntry> PlainFilter(const DlgMetExpArt& d)
{
    std::vector<PlainEntry> entries;
    // Keeps one entry per article, in first-seen order. A repeated name and kind replaces the
    // quantity instead of adding to it, so a later key match of the same project overwrites the
    // earlier one.
    const auto add = [&](const CZodEVIArticle* article, const std::string& project, double quantity, int kind) {
        auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.article == article; });
        if (entry == entries.end())
            entry = entries.insert(entries.end(), {article, {}});
        for (auto& [name, k, q] : entry->projects)
            if (name == project && k == kind) {
                q = quantity;
                return;
            }
        entry->projects.emplace_back(project, kind, quantity);
    };
    // Keys are compared without regard to case, so "\"k1\"" in a record matches an article keyed
    // "\"K1\"".
    const auto matching = [](const auto& articles, std::string_view key, const auto& fn) {
        for (CZodEVIArticle* article : articles)
            if (EqualsNoCase(article->quantityKey, key))
                fn(article);
    };
    bool roadChecked = false;
    // Kinds 2, 4 and 1 are walked in this order. The order fixes the order of projects inside each
    // entry, which the test compares index by index.
    for (const int kind : {2, 4, 1})
        for (const auto& [name, table] : *d.m_projects.OfKind(kind)) {
            if (d.m_checkedProjects[kind].count(name) == 0)
                continue;
            // Any checked project of these kinds sets the flag, even one whose keys match no
            // article.
            roadChecked = true;
            for (const auto& [key, quantity] : table->Entries())
                matching(d.m_roadArticles, key, [&](auto* a) { add(a, name, quantity, kind); });
        }
    // Each non-graphic road article gets "**Voirie" with kind 1 and quantity 1. A checked road
    // project of kind 1 that is itself named "**Voirie" is the same pair, so add sets its quantity
    // to 1.
    if (roadChecked)
        for (CZodEVIArticle* article : d.m_roadArticles)
            if (article->nature == kNatureNonGraphic)
                add(article, "**Voirie", 1.0, 1);
    for (const auto& [project, table] : *d.m_projects.OfKind(3)) {
        std::string network = "RSX_GENERAL";
        // A project named RSX_GENERAL, in any case, is always walked under that network. Any other
        // network project must be checked, and the value stored for it names its network.
        if (!EqualsNoCase(project, network)) {
            const auto checked = d.m_checkedProjects[3].find(project);
            if (checked == d.m_checkedProjects[3].end())
                continue;
            network = checked->second;
        }
        const auto group = std::find_if(d.m_networkGroups.begin(), d.m_networkGroups.end(),
                                        [&](const auto& g) { return g.first == network; });
        // Projects whose network has no group in the schedule add nothing.
        if (group == d.m_networkGroups.end())
            continue;
        const CZodEVIArticleList articles(group->second->begin(), group->second->end());
        for (const auto& [key, quantity] : table->Entries())
            matching(articles, key, [&](auto* a) { add(a, project, quantity, 3); });
        // Non-graphic network articles get the network's name with kind 3 and quantity 1. add
        // finds that pair again for each later project of the same network, so it is entered once.
        for (CZodEVIArticle* article : articles)
            if (article->nature == kNatureNonGraphic)
                add(article, network, 1.0, 3);
    }
    // Lump-sum articles always get "**Forfait" with kind 0, whatever is checked.
    for (CZodEVIArticle* article : d.m_lumpSumArticles)
        add(article, "**Forfait", 1.0, 0);
    return entries;
}

// Everything the article tree shows, and the lines and quantities behind each leaf.
std::string Snapshot(const DlgMetExpArt& d)
{
    const SECTreeCtrl& tree = d.m_treeArticles;
    // The scroll position comes first, so a rebuild that moves the view makes the snapshots
    // differ.
    std::string out = FormatString("haut %d\n", tree.GetScrollPos());
    std::vector<std::pair<HTREEITEM, int>> pending;
    for (HTREEITEM root = tree.GetChildItem(TVI_ROOT); root != nullptr; root = tree.GetNextSiblingItem(root))
        pending.emplace_back(root, 0);
    // pending is a stack; reversing the roots makes the first root pop first, giving a top-down
    // walk in display order.
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const auto [item, depth] = pending.back();
        pending.pop_back();
        // Each row is indented two spaces per level and shows the item data, '-' for an expanded
        // item or '+' otherwise, and '*' for the selected item.
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ') +
               FormatString("%d%c%c ", tree.GetItemData(item), tree.IsExpanded(item) ? '-' : '+',
                            tree.GetSelectedItem() == item ? '*' : ' ');
        out += tree.GetItemText(item) + " | " + tree.GetItemText(item, 1) + " | " + tree.GetItemText(item, 2) + "\n";
        if (const auto leaf = d.m_itemLines.find(item); leaf != d.m_itemLines.end()) {
            for (const CZodEVIEntryProject& p : leaf->second.entry->projects)
                out += FormatString("    %s/%d=%.17g\n", std::string(p.name).c_str(), p.kind, p.quantity);
            // The const_cast is there because Lines() is called on a const leaf.
            for (const auto& line : const_cast<CZodEVILeafLines&>(leaf->second).Lines())
                out += "    > " + line->label + " / " + line->projects + FormatString(" / %d / ", line->projectKind) +
                       line->assocText1 + "\n";
        }
        std::vector<HTREEITEM> children;
        for (HTREEITEM child = tree.GetChildItem(item); child != nullptr; child = tree.GetNextSiblingItem(child))
            children.push_back(child);
        // Children are pushed last to first, so the first child pops next.
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.emplace_back(*child, depth + 1);
    }
    return out;
}

TEST(QuantitiesDialogClicks, RandomClicksLeaveTheTreeARefillMakes)
{
    // Seeds 1 to 40 make every run repeat the same clicks.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // pick(n) gives an index from 0 to n - 1.
        const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        // Categories whose first article decides their spelling and place; keys in two cases.
        const char* categories[] = {"Voirie\\\\Terrassements",
                                    "VOIRIE\\\\Terrassements\\\\Volumique",
                                    "Voirie\\\\Bordures",
                                    "voirie\\\\bordures\\\\Linéaire",
                                    "Réseau\\\\Regards",
                                    "Divers",
                                    ""};
        // Some keys differ only in case, and "\"\"" is an empty quoted key.
        const char* keys[] = {"\"K1\"", "\"k1\"", "\"K2\"", "\"K3\"", "\"RSX_X\"", "\"rsx_x\"", "\"RSX_Y\"", "\"\""};
        const char* groups[] = {"PRJ_PFM(),PRJ_RTE(),PRJ_PCV()", "PRJ_RES(EU)", "PRJ_RES(EP)", "PRJ_RES(RSX_GENERAL)",
                                "0"};
        CZodEVIBdr bdr;
        // Each schedule gets between 12 and 41 articles.
        const int articles = 12 + static_cast<int>(pick(30));
        for (int i = 0; i < articles; ++i) {
            const std::string category = categories[pick(std::size(categories))];
            // About one article in eight is non-graphic; the rest take a nature from 1 to 4.
            const int nature = pick(8) == 0 ? kNatureNonGraphic : 1 + static_cast<int>(pick(4));
            // Some seeds give two articles one tree path, which a click may not change in place.
            const std::string code = FormatString("A-%03d", seed % 4 == 0 ? i % 10 : i);
            const std::string designation = FormatString("Article %d", seed % 4 == 0 ? i % 10 : i % 7);
            // An empty category gives a path that starts with the separator.
            AddFiled(bdr, groups[pick(std::size(groups))],
                     (category.empty() ? "" : category + MakeNatureLevel(nature)) + "\\\\" + code + " - " + designation,
                     nature, designation, pick(2) ? "m³" : "", keys[pick(std::size(keys))], 1.0 + pick(90));
        }
        auto db = std::make_unique<AcDbDatabase>();
        std::map<std::string, std::vector<std::string>> networkProjects;
        const auto table = [&] {
            std::vector<std::pair<std::string, double>> quantities;
            for (std::size_t k = pick(5); k > 0; --k)
                quantities.emplace_back(keys[pick(std::size(keys))], static_cast<double>(pick(1000)) / 8);
            return quantities;
        };
        const char* roadNames[] = {"R1", "R2", "Parking", "**Voirie", "R5"};
        // Road names are filed at three group places, each with a chance of two in three.
        const velproj::ProjectGroupPlace* places[] = {&velproj::kProjectGroups[1], &velproj::kProjectGroups[2],
                                                      &velproj::kProjectGroups[3]};
        for (const auto* place : places)
            for (const char* name : roadNames)
                if (pick(3) != 0)
                    FileRecord(*db, place->first, place->second, name, table());
        // The pairs include a project named like its network, an "EU"-named project under EP, and
        // a lowercase "rsx_general".
        const std::pair<const char*, const char*> networkNames[] = {{"EU", "EU 1"},
                                                                    {"EU", "EU"},
                                                                    {"EU", "EU 2"},
                                                                    {"EP", "EP 1"},
                                                                    {"EP", "EU 3"},
                                                                    {"EP", "EP"},
                                                                    {"RSX_GENERAL", "rsx_general"}};
        for (const auto& [network, name] : networkNames)
            if (pick(4) != 0) {
                FileRecord(*db, "VELANTO_RSX_VRD", "PROJECTS", name, table());
                networkProjects[network].push_back(name);
            }
        AcApDocument* document = acDocManagerPtr()->createDocument(std::move(db), "");
        CZodEVIDialogLinks links;
        // A network with no filed project gets 1; networkNames stays unset.
        links.projectsOfNetwork = [&](std::string& network, std::vector<std::string>& projects) {
            projects = networkProjects[network];
            return projects.empty() ? 1 : 0;
        };
        DlgMetExpArt dialog(nullptr, &bdr, links);
        ScriptedSession session;
        ASSERT_TRUE(dialog.StartModal());
        dialog.m_treeArticles.SetVisibleCount(6);
        const auto visible = [](SECTreeCtrl& tree) {
            const std::vector<HTREEITEM> rows = tree.GetVisibleItems(true);
            return rows;
        };
        for (int step = 0; step < 60; ++step) {
            SCOPED_TRACE(step);
            SECTreeCtrl& articles = dialog.m_treeArticles;
            const std::vector<HTREEITEM> rows = visible(articles);
            // pick(7) gives 0 or 1 for an article's box, 2 for a view change, 3 for a possible
            // mode switch, and 4 to 6 for a project's box.
            switch (pick(7)) {
            case 0: // an article's box
            case 1:
                if (!rows.empty()) {
                    HTREEITEM item = rows[pick(rows.size())];
                    articles.SetScrollPos(0);
                    CRect box;
                    articles.SetVisibleCount(0);
                    ASSERT_TRUE(articles.GetItemRect(item, box, VelTreePart::kImage));
                    dialog.Click(IDC_TREE_ARTICLES, {box.x, box.y});
                    articles.SetVisibleCount(6);
                }
                // continue skips the checks below, so only steps that click a project's box are
                // checked.
                continue;
            case 2: // a category closed or opened, an item chosen, the tree scrolled
                if (!rows.empty()) {
                    HTREEITEM item = rows[pick(rows.size())];
                    if (articles.ItemHasChildren(item) && pick(2))
                        articles.Expand(item, TVE_TOGGLE);
                    else
                        articles.SelectItem(item);
                    articles.SetScrollPos(static_cast<int>(pick(rows.size())));
                }
                continue;
            case 3:
                if (pick(4) == 0)
                    dialog.Click(pick(2) ? IDC_RADIO_SUM : IDC_RADIO_DETAIL, {});
                continue;
            default: { // a project's box, or a whole group's
                const std::vector<HTREEITEM> projects = visible(dialog.m_treeProjects);
                if (projects.empty())
                    continue;
                CRect box;
                ASSERT_TRUE(
                    dialog.m_treeProjects.GetItemRect(projects[pick(projects.size())], box, VelTreePart::kImage));
                dialog.Click(IDC_TREE_PROJECTS, {box.x, box.y});
            }
            }
            // A tree changed by a click must equal one refilled from scratch, including the
            // scroll, the expansion and the selection.
            const std::string clicked = Snapshot(dialog);
            dialog.RefillArticleTree();
            ASSERT_EQ(clicked, Snapshot(dialog));
            // Each leaf's projects as a plain walk counts them, and no other leaf.
            const std::vector<PlainEntry> plain = PlainFilter(dialog);
            std::map<const CZodEVIArticle*, const CZodEVIFilterEntry*> shown;
            for (const auto& [item, lines] : dialog.m_itemLines)
                shown[lines.entry->article] = lines.entry;
            // shown keeps one entry per article; equal sizes plus a match for every plain entry
            // mean both cover the same articles.
            ASSERT_EQ(shown.size(), plain.size());
            for (const PlainEntry& entry : plain) {
                ASSERT_EQ(shown.count(entry.article), 1u) << entry.article->treePath;
                const auto& projects = shown[entry.article]->projects;
                ASSERT_EQ(projects.size(), entry.projects.size()) << entry.article->treePath;
                for (std::size_t i = 0; i < projects.size(); ++i) {
                    // Names, kinds and exact quantities are compared position by position.
                    EXPECT_EQ(projects[i].name, std::get<0>(entry.projects[i]));
                    EXPECT_EQ(projects[i].kind, std::get<1>(entry.projects[i]));
                    EXPECT_EQ(projects[i].quantity, std::get<2>(entry.projects[i]));
                }
            }
        }
        acDocManagerPtr()->closeDocument(document);
    }
}

TEST(CreateEstimate, ChoosesAFreeName)
{
    // Each case gives the names already used, the files already in the folder, and the expected
    // answer.
    const struct {
        std::vector<std::string> existing;
        std::set<std::string> filesInFolder; // another drawing's, or a lost one's
        const char* name;
    } cases[] = {
        {{}, {}, "Devis"},
        {{"Devis", "DEVIS 2"}, {}, "Devis 3"},
        {{"Devis 3", "Devis", "Devis 2"}, {}, "Devis 4"},
        {{"Devis 2"}, {}, "Devis"},
        {{"devis", "Devis 3", "Devis 2"}, {}, "Devis 4"},
        {{}, {"Devis"}, "Devis 2"},
        {{"Devis"}, {"Devis 2", "Devis 4"}, "Devis 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            ChooseEstimateName(c.existing, [&](const std::string& name) { return c.filesInFolder.count(name) != 0; }),
            c.name);
    }
}

} // namespace
