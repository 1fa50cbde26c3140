// The article filter: which articles the checked projects bring, with which quantities
// and lines, the levels of a tree path, the order of entries and the column texts.
#include "ui/article_filter.hpp"

#include <gtest/gtest.h>

#include "support/schedule.hpp"
#include "text/text.hpp"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace zodevi;

namespace {

// A small schedule: road articles (one lump sum), an EU network group with its lump sum,
// the general network, and a lump sum of no project group.
struct Schedule {
    // Six articles are filed under four group keys: the road group, the EU network, the general
    // network and "0". Each quoted last argument is the key that project quantities must name. The
    // lists are read back first, because the key indexes are built from them.
    Schedule()
    {
        const std::string road = MakeRoadGroupKey();
        AddFiled(bdr, road, "Voirie\\\\Déblais\\\\Volumique\\\\GC-001 - Déblais", kNatureVolume, "Déblais", "m³",
                 "\"K1\"");
        AddFiled(bdr, road, "Voirie\\\\Travaux\\\\Non Graphique\\\\TP-001 - Installation", kNatureNonGraphic,
                 "Installation", "", "\"\"");
        AddFiled(bdr, "PRJ_RES(EU)", "EU\\\\Tuyaux\\\\Linéaire\\\\EU-001 - PVC", kNatureLinear, "PVC", "m³",
                 "\"RSX_X\"");
        AddFiled(bdr, "PRJ_RES(EU)", "EU\\\\Travaux\\\\Non Graphique\\\\TP-001 - Piquetage", kNatureNonGraphic,
                 "Piquetage", "", "\"\"");
        AddFiled(bdr, "PRJ_RES(RSX_GENERAL)", "Général\\\\Linéaire\\\\G-001 - Réseaux", kNatureLinear, "Réseaux", "m³",
                 "\"RSX_G\"");
        AddFiled(bdr, "0", "Divers\\\\Non Graphique\\\\F-001 - Forfait", kNatureNonGraphic, "Forfait");
        bdr.NetworkGroups(networkGroups);
        bdr.RoadProjectArticles(roadArticles);
        bdr.NonGraphicArticles(lumpSums, true);
        roadKeys.Build(roadArticles);
        // networkKeys gets one index per network group, in the same order and under the same name
        // as networkGroups.
        for (const auto& [name, group] : networkGroups) {
            networkKeys.emplace_back(name, CZodEVIArticleKeyIndex());
            networkKeys.back().second.Build(*group);
        }
    }
    CZodEVIBdr bdr;
    // Filter hands out pointers to these members, so the Schedule must stay alive and in place
    // while a filter runs.
    std::vector<std::pair<std::string, CZodEVIGroup*>> networkGroups;
    std::vector<std::pair<std::string, CZodEVIArticleKeyIndex>> networkKeys;
    CZodEVIArticleList roadArticles, lumpSums;
    CZodEVIArticleKeyIndex roadKeys;
};

// In the cases below, kind 2 is used for road projects, 1 for platforms and 3 for networks. The
// quantities are filed in order into the project's table.
struct Project {
    int kind;
    std::string name;
    std::vector<std::pair<std::string, double>> quantities;
    std::string checkedAs; // "" unchecked; the network's name for a network project
};

// What one article shows: its total and its lines' labels, projects and kinds.
struct Shown {
    double total;
    std::vector<std::string> labels;
    std::vector<std::string> projects;
    std::vector<std::string> carried; // assocText1
};

// perProject true gives one line per project, labeled with the name in brackets; false gives one
// line listing every project.
struct FilterCase {
    const char* name;
    std::vector<Project> projects;
    bool perProject;
    std::map<std::string, Shown> expected; // by designation
};

// Fills a quantity table per project, marks the checked ones and points the inputs at the
// schedule. It then collects the entries, turns each into lines and gathers what they show by
// designation.
std::map<std::string, Shown> Filter(const Schedule& s, const std::vector<Project>& projects, bool perProject)
{
    CZodEVIProjectMaps maps;
    CZodEVICheckedProjects checked;
    for (const Project& p : projects) {
        velproj::QuantityTable& table = maps.OfKind(p.kind)->Get(p.name);
        for (const auto& [key, quantity] : p.quantities)
            table.Set(key, quantity);
        // Unchecked projects still get their table filled, so only the checked map decides whether
        // a project counts, the general network aside.
        if (!p.checkedAs.empty())
            checked[p.kind][p.name] = p.checkedAs;
    }
    CZodEVIFilterInputs in;
    in.networkGroups = &s.networkGroups;
    in.networkKeys = &s.networkKeys;
    in.roadArticles = &s.roadArticles;
    in.roadKeys = &s.roadKeys;
    in.lumpSumArticles = &s.lumpSums;
    in.projects = &maps;
    in.checked = &checked;
    CZodEVIFilterEntryArray entries;
    CollectEntries(in, entries);
    std::map<std::string, Shown> shown;
    for (std::size_t i = 0; i < entries.GetSize(); ++i) {
        std::vector<std::unique_ptr<CZodEVIAssocLine>> lines;
        double total = 0;
        const CZodEVIArticle* article = nullptr;
        EXPECT_TRUE(BuildLines(entries[i], lines, total, article, perProject));
        // BuildLines must set article, because it is dereferenced right away. Results are keyed by
        // designation, which is unique in this schedule.
        Shown& out = shown[article->designation];
        out.total = total;
        for (const auto& line : lines) {
            out.labels.push_back(line->label);
            out.projects.push_back(line->projects + "/" + std::to_string(line->projectKind));
            out.carried.push_back(line->assocText1);
            // Lump-sum articles give lines of kind 5 and the others kind 3. Every line carries its
            // article's tree path.
            EXPECT_EQ(line->lineKind, article->nature == kNatureNonGraphic ? 5 : 3);
            EXPECT_EQ(line->treePath, article->treePath);
            EXPECT_EQ(line->assocReal1, article->taxRate) << "the rate of the schedule in use";
        }
    }
    return shown;
}

TEST(ArticleFilter, CheckedProjectsBringTheirArticles)
{
    // The lump sum of no project group appears in every case, as project "**Forfait" of kind 0.
    const Shown forfait{1.0, {"Forfait"}, {"**Forfait/0"}, {"0\t**Forfait"}};
    const Shown voirie{1.0, {"Installation"}, {"**Voirie/1"}, {"1\t**Voirie"}};
    // Keys match regardless of case, so "\"K1\"" at 3 and "\"k1\"" at 4.5 sum to 7.5. Within one
    // table, a second key that folds alike replaces the first: 2 then 5 gives 5. A network lump
    // sum counts once and shows the checked name "EU". The road lump sum shows kind 1 whichever
    // project brought it. The general network counts although unchecked and spelled rsx_General.
    const FilterCase cases[] = {
        {"nothing checked: the lump sums alone",
         {{2, "R1", {{"\"K1\"", 3}}, ""}},
         true,
         {{"Forfait", {1.0, {"Forfait (**Forfait)"}, {"**Forfait/0"}, {"0\t**Forfait"}}}}},
        {"two road projects summed",
         {{2, "R1", {{"\"K1\"", 3}}, "R1"}, {2, "R2", {{"\"k1\"", 4.5}}, "R2"}},
         false,
         {{"Déblais", {7.5, {"Déblais"}, {"R1,R2/2"}, {"2\tR1\n2\tR2"}}},
          {"Installation", voirie},
          {"Forfait", forfait}}},
        {"two road projects in detail",
         {{2, "R1", {{"\"K1\"", 3}}, "R1"}, {2, "R2", {{"\"K1\"", 4.5}}, "R2"}},
         true,
         {{"Déblais", {7.5, {"Déblais (R1)", "Déblais (R2)"}, {"R1/2", "R2/2"}, {"2\tR1", "2\tR2"}}},
          {"Installation", {1.0, {"Installation (**Voirie)"}, {"**Voirie/1"}, {"1\t**Voirie"}}},
          {"Forfait", {1.0, {"Forfait (**Forfait)"}, {"**Forfait/0"}, {"0\t**Forfait"}}}}},
        {"a second key of one table replaces, not adds",
         {{2, "R1", {{"\"K1\"", 2}, {"\"k1\"", 5}}, "R1"}},
         false,
         {{"Déblais", {5.0, {"Déblais"}, {"R1/2"}, {"2\tR1"}}}, {"Installation", voirie}, {"Forfait", forfait}}},
        {"a platform alone brings the road lump sums",
         {{1, "Parking", {}, "Parking"}},
         false,
         {{"Installation", voirie}, {"Forfait", forfait}}},
        {"network lump sums counted once for two projects",
         {{3, "EU 1", {{"\"RSX_X\"", 10}}, "EU"}, {3, "EU 2", {{"\"RSX_X\"", 2.5}}, "EU"}},
         false,
         {{"PVC", {12.5, {"PVC"}, {"EU 1,EU 2/3"}, {"3\tEU 1\n3\tEU 2"}}},
          {"Piquetage", {1.0, {"Piquetage"}, {"EU/3"}, {"3\tEU"}}},
          {"Forfait", forfait}}},
        {"the general network counts unchecked, in any case",
         {{3, "rsx_General", {{"\"RSX_G\"", 4}}, ""}},
         false,
         {{"Réseaux", {4.0, {"Réseaux"}, {"rsx_General/3"}, {"3\trsx_General"}}}, {"Forfait", forfait}}},
        {"a road and a platform of one name both count",
         {{2, "Parking", {{"\"K1\"", 3}}, "Parking"}, {1, "Parking", {{"\"K1\"", 4}}, "Parking"}},
         false,
         {{"Déblais", {7.0, {"Déblais"}, {"Parking,Parking/1"}, {"2\tParking\n1\tParking"}}},
          {"Installation", voirie},
          {"Forfait", forfait}}},
    };
    // One schedule serves every case, since Filter takes it by const reference.
    const Schedule schedule;
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shown = Filter(schedule, c.projects, c.perProject);
        // The size is asserted first, so an article too many or too few ends the case before the
        // per-designation checks.
        ASSERT_EQ(shown.size(), c.expected.size());
        for (const auto& [designation, expected] : c.expected) {
            SCOPED_TRACE(designation);
            ASSERT_EQ(shown.count(designation), 1u);
            const Shown& got = shown.at(designation);
            // EXPECT_DOUBLE_EQ allows a few units in the last place for sums such as 3 + 4.5.
            EXPECT_DOUBLE_EQ(got.total, expected.total);
            EXPECT_EQ(got.labels, expected.labels);
            EXPECT_EQ(got.projects, expected.projects);
            EXPECT_EQ(got.carried, expected.carried);
        }
    }
}

// Eight bringers hold fixed quantity lists. Over 40 steps a random bringer is switched on or off,
// inserting or erasing its whole list with each quantity's rank. Whatever the history, each
// article's projects must equal a fresh walk of the counted bringers in number order. For example,
// if bringer 2 gives P3 10 and bringer 5 gives P3 4 on one article, P3 appears once, at bringer
// 2's place, with 4.
TEST(ArticleFilter, BringersTakenOutAndPutBackGiveTheWalkInOrder)
{
    struct Quantity {
        int article;
        int project;
        double value;
    };
    for (unsigned seed = 1; seed <= 30; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        CZodEVIArticle articles[6];
        for (CZodEVIArticle& article : articles)
            article.treePath = "X\\\\A - Z";
        CZodEVIFilterEntryArray entries;
        // Projects 0-2 are each one bringer's own; 3-5 may come from any bringer.
        std::vector<std::size_t> ids;
        // ids[p] is the id of project p, obtained with p % 3, its name and whether p is 3 or more.
        for (int p = 0; p < 6; ++p)
            ids.push_back(entries.ProjectId(p % 3, FormatString("P%d", p), p >= 3));
        // Index 0 stays empty, so a bringer's number is its index.
        std::vector<std::vector<Quantity>> brought(9);
        for (int b = 1; b <= 8; ++b)
            for (int k = static_cast<int>(random() % 6); k > 0; --k) {
                // The conditional binds after &&, so only bringers 1 to 3 may, half the time, use
                // their own project b - 1. All other quantities go to shared projects 3 to 5, and
                // the coin is drawn only when b <= 3.
                const int project = b <= 3 && random() % 2 ? b - 1 : 3 + static_cast<int>(random() % 3);
                const int article = static_cast<int>(random() % 6);
                // A bringer never files the same article and project twice, so its rank order
                // alone places its quantities.
                if (std::none_of(brought[b].begin(), brought[b].end(),
                                 [&](const Quantity& q) { return q.article == article && q.project == project; }))
                    brought[b].push_back({article, project, static_cast<double>(random() % 50)});
            }
        std::vector<bool> counted(9, false);
        std::vector<std::pair<CZodEVIFilterEntry*, bool>> changes;
        for (int step = 0; step < 40; ++step) {
            const int b = 1 + static_cast<int>(random() % 8);
            counted[b] = !counted[b];
            for (std::uint32_t rank = 0; rank < brought[b].size(); ++rank) {
                const Quantity& q = brought[b][rank];
                CZodEVIFilterEntry& entry = entries.EntryOf(&articles[q.article]);
                if (counted[b])
                    entries.Insert(entry, static_cast<std::uint32_t>(b), rank, ids[q.project], q.value);
                else
                    entries.Erase(entry, static_cast<std::uint32_t>(b), rank, ids[q.project]);
            }
            // TakeChanges fills changes, and below, each entry the toggled bringer touched must be
            // found in it.
            entries.TakeChanges(changes);
            // The walk in order: each project placed by its first quantity, valued by its last.
            std::vector<std::pair<std::size_t, double>> expected[6];
            for (int w = 1; w <= 8; ++w)
                for (const Quantity& q : counted[w] ? brought[w] : std::vector<Quantity>{}) {
                    auto& list = expected[q.article];
                    const auto found = std::find_if(list.begin(), list.end(),
                                                    [&](const auto& e) { return e.first == ids[q.project]; });
                    if (found == list.end())
                        list.emplace_back(ids[q.project], q.value);
                    else
                        found->second = q.value;
                }
            for (int a = 0; a < 6; ++a) {
                const CZodEVIFilterEntry* entry = entries.FindByArticle(&articles[a]);
                std::vector<std::pair<std::size_t, double>> got;
                // An article no counted bringer brings may have no entry at all, and that is read
                // as an empty list.
                for (const CZodEVIEntryProject& p : entry ? entry->projects : std::vector<CZodEVIEntryProject>{})
                    got.emplace_back(p.id, p.quantity);
                ASSERT_EQ(got, expected[a]) << "step " << step << ", article " << a;
            }
            for (const auto& q : brought[b]) {
                const CZodEVIFilterEntry* entry = entries.FindByArticle(&articles[q.article]);
                EXPECT_TRUE(
                    std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return c.first == entry; }));
            }
        }
    }
}

// FilterLevels keeps the levels before the article's own segment, splitting on the two-backslash
// separator. In these cases a last level reading linéaire, PONCTUEL or Non Graphique is dropped,
// while Volumique stays. An empty first level gives no levels, and a doubled separator ends the
// list after "A".
TEST(ArticleFilter, LevelsOfATreePath)
{
    const struct {
        const char* path;
        std::vector<std::string> levels;
    } cases[] = {
        {"Voirie\\\\Terrassements\\\\Déblais\\\\Volumique\\\\GC-001 - Volume des déblais",
         {"Voirie", "Terrassements", "Déblais", "Volumique"}},
        {"Voirie\\\\Terrassements\\\\Déblais\\\\linéaire\\\\GC-001 - X", {"Voirie", "Terrassements", "Déblais"}},
        {"EP\\\\Regard\\\\PONCTUEL\\\\EP-1 - X", {"EP", "Regard"}},
        {"EP\\\\Non Graphique\\\\TP-001 - X", {"EP"}},
        {"\\\\GC-001 - X", {}},
        {"GC-001 - X", {}},
        {"A\\\\\\\\B\\\\C - X", {"A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FilterLevels(c.path), c.levels);
    }
}

TEST(ArticleFilter, SortKeepsSchedulePositionsBeyondSixteenBits)
{
    CZodEVIArticle a, b, c, d;
    for (CZodEVIArticle* article : {&a, &b, &c, &d})
        article->treePath = "X\\\\Y - Z";
    CZodEVIFilterEntryArray entries;
    for (CZodEVIArticle* article : {&a, &b, &c, &d})
        AddArticleQuantity(entries, article, "P", 1, 2);
    // 65540 would wrap to 4 in 16 bits and go before 5; d is not in the schedule.
    SortEntries(entries, {{&a, 65540}, {&b, 5}, {&c, 5}});
    const std::vector<const CZodEVIArticle*> order = {entries[0].article, entries[1].article, entries[2].article,
                                                      entries[3].article};
    EXPECT_EQ(order, (std::vector<const CZodEVIArticle*>{&d, &b, &c, &a}));
}

// Levels are matched and merged regardless of case: a's "Voirie" and b's "voirie" make one level,
// listed as "Voirie", and the path {"VOIRIE"} finds it. Both Bordure articles sit at
// Voirie/Bordures because their last levels, Linéaire and Ponctuel, are dropped as in
// FilterLevels. Results come sorted, and each call returns the count it wrote.
TEST(ArticleFilter, LevelsAndArticlesOfAPath)
{
    CZodEVIArticle a, b, c, d;
    a.treePath = "Voirie\\\\Bordures\\\\Linéaire\\\\A-001 - Bordure";
    a.designation = "Bordure";
    b.treePath = "voirie\\\\Bordures\\\\Ponctuel\\\\A-002 - Bordure";
    b.designation = "Bordure";
    c.treePath = "Voirie\\\\Chaussée\\\\A-003 - Enrobé";
    c.designation = "Enrobé";
    d.treePath = "EP\\\\A-004 - Tuyau";
    d.designation = "Tuyau";
    CZodEVIFilterEntryArray entries;
    for (CZodEVIArticle* article : {&d, &a, &b, &c})
        AddArticleQuantity(entries, article, "P", 1, 2);
    // out is reused across calls, so each call must replace its contents rather than append to
    // them.
    std::vector<std::string> out;
    EXPECT_EQ(ListSubLevels(entries, {}, out, false), 2);
    EXPECT_EQ(out, (std::vector<std::string>{"EP", "Voirie"}));
    EXPECT_EQ(ListSubLevels(entries, {"VOIRIE"}, out, false), 2);
    EXPECT_EQ(out, (std::vector<std::string>{"Bordures", "Chaussée"}));
    EXPECT_EQ(ListArticlesAt(entries, {"Voirie", "bordures"}, out, false), 2);
    EXPECT_EQ(out, (std::vector<std::string>{"Bordure", "Bordure"}));
    // Here EntriesAt gives the entries in the order they were added, a before b.
    const auto& here = entries.EntriesAt({"Voirie", "Bordures"});
    ASSERT_EQ(here.size(), 2u);
    EXPECT_EQ(here[0]->article, &a);
    EXPECT_EQ(here[1]->article, &b);
}

// The price always has two decimals, followed by the currency and "/unit" when a unit is set. The
// currency text is copied as it is, so "%s%n" in it is not read as a pattern. A quantity with an
// empty unit gets no trailing space.
TEST(ArticleFilter, ColumnTexts)
{
    CZodEVIArticle article;
    article.unitPrice = 12.5;
    article.unit = "m³";
    EXPECT_EQ(PriceColumnText(article, "€"), "12.50 €/m³");
    EXPECT_EQ(QuantityColumnText(7.5, "m³"), "7.50 m³");
    article.unit.clear();
    EXPECT_EQ(PriceColumnText(article, "€"), "12.50 €");
    EXPECT_EQ(QuantityColumnText(1, ""), "1.00");
    EXPECT_EQ(PriceColumnText(article, "%s%n"), "12.50 %s%n");
}

} // namespace
