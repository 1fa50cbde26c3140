// Project discovery on drawings built in memory: record layouts, the walk order, the four
// groups' places, and malformed records.
#include "ui/project_discovery.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/drawing.hpp"
#include "support/session.hpp"
#include "velhost/dbase.h"

using namespace zodevi;

namespace {

using Items = std::vector<std::function<resbuf*()>>;

// Each factory returns a closure holding its own copy of the value and making a new buffer on
// every call, so one Items list can be filed more than once.
std::function<resbuf*()> Text(std::string text)
{
    return [text] { return velRbString(kXdAsciiString, text); };
}
std::function<resbuf*()> Real(double value)
{
    return [value] { return velRbReal(kXdReal, value); };
}
std::function<resbuf*()> Short(short value)
{
    return [value] { return velRbShort(kXdInteger16, value); };
}
std::function<resbuf*()> Long(std::int32_t value)
{
    return [value] { return velRbLong(kXdInteger32, value); };
}
// The handle text is fixed; only the type code matters, and the reader refuses it as a quantity
// code.
std::function<resbuf*()> Handle()
{
    return [] { return velRbString(kXdHandle, "1F"); };
}

// Files one record under first/second/key, its XData made of the items.
void File(AcDbDatabase& db, const char* first, const char* second, const std::string& key, const Items& items)
{
    std::vector<resbuf*> made;
    for (const auto& item : items)
        made.push_back(item());
    FileProjectRecord(db, first, second, key, made);
}

// Road records live under the VELANTO_ROUT2_DICT / VELANTO_ROUT2_PROJ pair; the other groups'
// places are shown in the last test.
void FileRoad(AcDbDatabase& db, const std::string& key, const Items& items)
{
    File(db, "VELANTO_ROUT2_DICT", "VELANTO_ROUT2_PROJ", key, items);
}

using Found = std::map<std::string, std::vector<std::pair<std::string, double>>>;

// Flattens a project map into name → (key, quantity) pairs in the order Entries() gives them, so
// the comparisons check key order as well as values.
Found Contents(const CZodEVIProjectMap& map)
{
    Found found;
    for (const auto& [name, table] : map)
        for (const auto& [key, quantity] : table->Entries())
            found[name].emplace_back(key, quantity);
    return found;
}

// The references are bound in declaration order after all, so all must stay the first member.
struct Maps {
    CZodEVIProjectMaps all;
    CZodEVIProjectMap& networks = *all.OfKind(velproj::kKindNetwork);
    CZodEVIProjectMap& roads = *all.OfKind(velproj::kKindRoad);
    CZodEVIProjectMap& korvane = *all.OfKind(velproj::kKindKorvane);
    CZodEVIProjectMap& platforms = *all.OfKind(velproj::kKindPlatform);
    void Discover(AcDbDatabase* db) { DiscoverProjectsIn(db, all); }
};

struct RecordCase {
    const char* name;
    Items items;
    Found roads;
    std::vector<std::string> doubtful; // keys of the quantities that read as no certain figure
};

// A record of more keys than a table compares one by one: 300 keys, then every seventh
// again with a new quantity, the 105th as a text that reads as no certain figure.
RecordCase ManyKeys()
{
    RecordCase c{"many keys, some met again", {Text("PRJ_NOM"), Text("P")}, {{"P", {}}}, {"K105"}};
    auto& expected = c.roads["P"];
    for (int k = 0; k < 300; ++k) {
        const std::string key = FormatString("K%03d", k);
        c.items.push_back(Text(key));
        c.items.push_back(Real(k));
        expected.emplace_back(key, k);
    }
    for (int k = 0; k < 300; k += 7) {
        const std::string key = FormatString("K%03d", k);
        c.items.push_back(Text(key));
        c.items.push_back(k == 105 ? Text("1,234.5") : Real(k + 0.5));
        expected[static_cast<std::size_t>(k)].second = k == 105 ? 1.234 : k + 0.5;
    }
    return c;
}

// A text quantity reads as a French figure: comma decimals, spaces or no-break spaces between
// thousands, a trailing unit and an exponent are accepted, so "1 234,5 m³" gives 1234.5 and
// "2,5e3" gives 2500. A text that reads two ways, or not at all, counts as its leading figure or 0
// and is listed as doubtful: "12 5" gives 12, and "- 3" gives 0.
TEST(DiscoverProjects, ReadsEachRecordAsItIsLaidOut)
{
    const std::string longName(10000, 'n');
    const RecordCase cases[] = {
        ManyKeys(),
        {"four quantity codes",
         {Text("PRJ_NOM"), Text("P"), Text("T"), Text("12.5"), Text("R"), Real(12.5), Text("S"), Short(12), Text("L"),
          Long(12)},
         {{"P", {{"T", 12.5}, {"R", 12.5}, {"S", 12.0}, {"L", 12.0}}}}},
        {"texts without a number",
         {Text("PRJ_NOM"), Text("P"), Text("A"), Text("abc"), Text("E"), Text(""), Text("S"), Text("- 3")},
         {{"P", {{"A", 0.0}, {"E", 0.0}, {"S", 0.0}}}},
         {"A", "E", "S"}},
        {"texts as French figures",
         {Text("PRJ_NOM"), Text("P"), Text("C"), Text("12,5"), Text("G"), Text("1 234,5 m³"), Text("N"),
          Text("-1\u00A0500"), Text("U"), Text(" 12.5 ml"), Text("X"), Text("2,5e3")},
         {{"P", {{"C", 12.5}, {"G", 1234.5}, {"N", -1500.0}, {"U", 12.5}, {"X", 2500.0}}}}},
        {"texts read two ways",
         {Text("PRJ_NOM"), Text("P"), Text("A"), Text("1,234.5"), Text("B"), Text("1.234,5"), Text("C"), Text("12 5"),
          Text("D"), Text("1 23"), Text("K"), Text("1,5x"), Text("K"), Text("7")},
         {{"P", {{"A", 1.234}, {"B", 1.234}, {"C", 12.0}, {"D", 1.0}, {"K", 7.0}}}},
         {"A", "B", "C", "D"}},
        {"16-bit limits",
         {Text("PRJ_NOM"), Text("P"), Text("MIN"), Short(-32768), Text("MAX"), Short(32767)},
         {{"P", {{"MIN", -32768.0}, {"MAX", 32767.0}}}}},
        {"marker in lower case", {Text("prj_nom"), Text("P"), Text("K"), Real(1)}, {}},
        {"no name", {Text("PRJ_NOM")}, {}},
        {"name that is not a text", {Text("PRJ_NOM"), Real(4), Text("K"), Real(1)}, {}},
        {"real where a key is expected",
         {Text("PRJ_NOM"), Text("P"), Text("K1"), Long(3), Real(2), Text("K2"), Real(5)},
         {{"P", {{"K1", 3.0}}}}},
        {"unknown quantity code",
         {Text("PRJ_NOM"), Text("P"), Text("K1"), Long(3), Text("K2"), Handle(), Text("K3"), Real(5)},
         {{"P", {{"K1", 3.0}}}}},
        {"key without quantity", {Text("PRJ_NOM"), Text("P"), Text("K1"), Long(3), Text("K2")}, {{"P", {{"K1", 3.0}}}}},
        {"key met again",
         {Text("PRJ_NOM"), Text("P"), Text("K"), Real(1), Text("J"), Real(2), Text("K"), Real(3)},
         {{"P", {{"K", 3.0}, {"J", 2.0}}}}},
        {"names and keys with printf and path characters",
         {Text("PRJ_NOM"), Text("100% \"voie\" \\\\ %s%n"), Text("\"%d\\x\""), Real(2)},
         {{"100% \"voie\" \\\\ %s%n", {{"\"%d\\x\"", 2.0}}}}},
        {"very long name", {Text("PRJ_NOM"), Text(longName), Text("K"), Real(1)}, {{longName, {{"K", 1.0}}}}},
    };
    // Each case gets a fresh database holding one road record under "entry". A lower-case marker,
    // no name, or a name that is not text yields no project. An out-of-place item or unknown code
    // ends the reading but keeps what came before. A key without a quantity is dropped. A key met
    // again keeps its first place with its last value.
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        AcDbDatabase db;
        FileRoad(db, "entry", c.items);
        Maps maps;
        maps.Discover(&db);
        EXPECT_EQ(Contents(maps.roads), c.roads);
        std::vector<std::string> doubtful;
        for (const auto& entry : maps.roads)
            for (const velproj::DoubtfulQuantity& d : entry.second->Doubtful())
                doubtful.push_back(d.key);
        EXPECT_EQ(doubtful, c.doubtful);
        // Only the road map may be filled, since the record sits in the road group's place.
        EXPECT_TRUE(maps.networks.Empty() && maps.korvane.Empty() && maps.platforms.Empty());
    }
}

// A quantity that reads as no certain figure is said, with what was counted and what to
// do, never counted silently.
TEST(DiscoverProjects, DoubtfulQuantitiesAreSaid)
{
    // Only the two doubtful quantities are reported, because "12,5" reads cleanly. The road
    // project's line comes before the network's although the network record was filed first, and
    // each line gives the text found and the value counted.
    AcDbDatabase db;
    File(db, "VELANTO_RSX_VRD", "PROJECTS", "n",
         {Text("PRJ_NOM"), Text("EU 1"), Text("\"RSX_VOL\""), Text("1,234.5"), Text("\"RSX_LIN\""), Text("12,5")});
    FileRoad(db, "r", {Text("PRJ_NOM"), Text("Voie"), Text("\"PRJ_SURF\""), Text("environ")});
    Maps maps;
    maps.Discover(&db);
    ScriptedSession session;
    ReportDoubtfulQuantities(maps.all);
    EXPECT_EQ(session.Output(),
              "Projet routier « Voie » : la quantité \"PRJ_SURF\" est écrite « environ » dans le dessin, ce qui n'est "
              "pas un nombre sûr ; elle est comptée 0. Corrigez-la dans le module qui l'a écrite, puis recommencez.\n"
              "Projet de réseau « EU 1 » : la quantité \"RSX_VOL\" est écrite « 1,234.5 » dans le dessin, ce qui "
              "n'est pas un nombre sûr ; elle est comptée 1.234. Corrigez-la dans le module qui l'a écrite, puis "
              "recommencez.\n");
}

TEST(DiscoverProjects, LastEntryInByteOrderWinsAName)
{
    // "B" comes before "a" in byte order (not without regard to case): "a" wins.
    AcDbDatabase db;
    // Reading goes B, then a, then c, so a's table for P replaces B's whole table: J, which only B
    // had, is gone.
    FileRoad(db, "a", {Text("PRJ_NOM"), Text("P"), Text("K"), Real(1)});
    FileRoad(db, "B", {Text("PRJ_NOM"), Text("P"), Text("K"), Real(2), Text("J"), Real(7)});
    FileRoad(db, "c", {Text("PRJ_NOM"), Text("Q"), Text("K"), Real(3)});
    Maps maps;
    maps.Discover(&db);
    EXPECT_EQ(Contents(maps.roads), (Found{{"P", {{"K", 1.0}}}, {"Q", {{"K", 3.0}}}}));
}

TEST(DiscoverProjects, FindsEachGroupInItsOwnPlace)
{
    // Each group is read only from its own dictionary pair, so the name "Parking" stays apart in
    // the platform, korvane and road maps.
    AcDbDatabase db;
    File(db, "VELANTO_RSX_VRD", "PROJECTS", "n", {Text("PRJ_NOM"), Text("EU 1"), Text("K"), Real(1)});
    File(db, "VELANTO_PFM_VRD", "PROJECTS", "p", {Text("PRJ_NOM"), Text("Parking"), Text("K"), Real(2)});
    File(db, "KORVANE", "KORVANE_PROJET", "k", {Text("PRJ_NOM"), Text("Parking"), Text("K"), Real(3)});
    FileRoad(db, "r", {Text("PRJ_NOM"), Text("Parking"), Text("K"), Real(4)});
    // A dictionary of the right name in the wrong place holds nothing discovery reads.
    File(db, "AUTRE", "PROJECTS", "x", {Text("PRJ_NOM"), Text("X"), Text("K"), Real(5)});
    // Discovery must not change the drawing's modified flag.
    const bool modifiedBefore = db.isModified();
    Maps maps;
    maps.Discover(&db);
    EXPECT_EQ(Contents(maps.networks), (Found{{"EU 1", {{"K", 1.0}}}}));
    EXPECT_EQ(Contents(maps.platforms), (Found{{"Parking", {{"K", 2.0}}}}));
    EXPECT_EQ(Contents(maps.korvane), (Found{{"Parking", {{"K", 3.0}}}}));
    EXPECT_EQ(Contents(maps.roads), (Found{{"Parking", {{"K", 4.0}}}}));
    EXPECT_EQ(db.isModified(), modifiedBefore);

    // An empty database and a null pointer must both leave every map empty without failing.
    Maps none;
    AcDbDatabase empty;
    none.Discover(&empty);
    none.Discover(nullptr);
    EXPECT_TRUE(none.networks.Empty() && none.roads.Empty() && none.korvane.Empty() && none.platforms.Empty());
}

} // namespace
