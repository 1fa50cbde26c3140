// Tests of the take-off by layer and block: the rules reader and its refusals, name
// patterns, attributes as models and depths, and what a second run, data from another
// module and changed rules do to the drawing. Measures are checked against ezdxf in
// takeoff_ezdxf.py.
#include "takeoff.hpp"

#include <gtest/gtest.h>

#include "support/result.hpp"

#include "drawing_units.hpp"
#include "network_fixture.hpp"
#include "network_model.hpp"
#include "text/text.hpp"
#include "velsiblings/project_records.h"

using namespace network;
using namespace network::takeoff;

namespace {

// Builds one DXF group as two text lines, the code then the value, each ended by a newline; Tag(8,
// "EU") gives "8\nEU\n", so strings built from it join straight into an entities section.
std::string Tag(int code, const std::string& value)
{
    return FormatString("%d\n%s\n", code, value.c_str());
}

std::string Head(const char* type, const std::string& handle, const std::string& layer)
{
    // Every entity here opens the same way: its type, its hexadecimal handle (the tests later look
    // it up as 0xA1 and so on), the AcDbEntity marker and its layer.
    return Tag(0, type) + Tag(5, handle) + Tag(100, "AcDbEntity") + Tag(8, layer);
}

// A LINE from the origin along x, so its length equals the x of its end point; the xdata goes last
// so that it belongs to this entity rather than the next.
std::string Line(const std::string& handle, const std::string& layer, double length, const std::string& xdata = "")
{
    // Groups 10/20/30 hold the start point and 11/21/31 the end point; with length 12 the end is
    // (12, 0, 0).
    return Head("LINE", handle, layer) + Tag(100, "AcDbLine") + "10\n0\n20\n0\n30\n0\n" +
           Tag(11, FormatRealShortest(length)) + "21\n0\n31\n0\n" + xdata;
}

// A closed lightweight polyline square with one corner at the origin, so its area is the side
// squared: side 10 gives 100.
std::string Square(const std::string& handle, const std::string& layer, double side)
{
    const std::string s = FormatRealShortest(side);
    // Group 90 gives the vertex count 4 and 70 = 1 closes it; the vertices run (0,0), (s,0),
    // (s,s), (0,s).
    return Head("LWPOLYLINE", handle, layer) + Tag(100, "AcDbPolyline") + "90\n4\n70\n1\n10\n0\n20\n0\n" +
           Tag(10, s) + "20\n0\n" + Tag(10, s) + Tag(20, s) + "10\n0\n" + Tag(20, s);
}

// A block reference with its attributes (tag, value), then its SEQEND.
std::string Insert(const std::string& handle, const std::string& layer, const std::string& block,
                   const std::vector<std::pair<std::string, std::string>>& attributes)
{
    // Group 66 = 1 announces that attribute entities follow the reference, ended by the SEQEND
    // below; the insertion point is (5, 5, 101.5).
    std::string text = Head("INSERT", handle, layer) + Tag(100, "AcDbBlockReference") + Tag(66, "1") +
                       Tag(2, block) + "10\n5\n20\n5\n30\n101.5\n";
    int n = 0;
    // Each attribute's handle is the parent handle followed by a hexadecimal counter, so A1's
    // three attributes are A11, A12 and A13, and its SEQEND is A1F.
    for (const auto& [tag, value] : attributes)
        text += Head("ATTRIB", handle + FormatString("%X", ++n), layer) + Tag(100, "AcDbText") +
                "10\n5\n20\n5\n30\n0\n40\n0.2\n" + Tag(1, value) + Tag(100, "AcDbAttribute") + Tag(2, tag) +
                Tag(70, "0");
    return text + Head("SEQEND", handle + "F", layer);
}

// On a refusal it records a non-fatal failure carrying the reader's message and still returns the
// rules it holds, so the test goes on and reports further mismatches.
Rules Parse(const std::string& text)
{
    Rules rules;
    std::string error;
    // The file name given here is the one the reader quotes at the head of its messages.
    EXPECT_TRUE(ParseRules(text, "essai.regles", rules, error)) << error;
    return rules;
}

// Renders the entity's extended data for the network application as one "|"-separated string,
// skipping the list's first record; strings stay text, shorts print as integers and any other kind
// as a shortest real. An entity with no such data gives "", which the tests use to assert that
// nothing was written.
std::string NetworkXData(const VelEntity& entity)
{
    const VelRbPtr list(entity.xData(kNetworkApp));
    std::vector<std::string> items;
    for (const resbuf* rb = list ? list->rbnext : nullptr; rb != nullptr; rb = rb->rbnext)
        items.push_back(velRbKind(rb->restype) == VelRbKind::String ? velRbText(rb)
                        : velRbKind(rb->restype) == VelRbKind::Short ? FormatInt(rb->resval.rint)
                                                                     : FormatRealShortest(rb->resval.rreal));
    return JoinStrings(items, "|");
}

// Linear search by handle; returns null when the handle is absent, and callers dereference the
// result directly.
const VelEntity* Find(const std::vector<VelEntity>& entities, AcDbHandle handle)
{
    for (const VelEntity& e : entities)
        if (e.handle == handle)
            return &e;
    return nullptr;
}

// Writes the drawing back to DXF text, so two states of a database can be compared as strings.
std::string Saved(AcDbDatabase& database)
{
    std::string text;
    EXPECT_TRUE(Succeeded(velWriteDrawing(database, text)));
    return text;
}

} // namespace

// Each case is one bad line after a valid rule, or a short file; the reader must refuse it, name
// the file and the line, and leave the caller's rules as they were.
TEST(TakeoffRules, RefusesAFileNamingItsLine)
{
    const std::string rule = "[Réseau]\ncalque = EU_*\nnature = canalisation\nreseau = EU\nmodele = PVC {1}\n";
    struct Case {
        const char* name;
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"unknown key", rule + "diametre = 200\n", "ligne 6 : clé « diametre » inconnue"},
        {"no equals sign", rule + "profondeur 1.20\n", "ligne 6 : « profondeur 1.20 » n'est ni « clé = valeur »"},
        {"unknown nature", "[A]\ncalque = X\nnature = tuyau\n", "ligne 3 : nature « tuyau » inconnue"},
        {"unknown network", "[A]\ncalque = X\nnature = regard\nreseau = XY\n", "ligne 4 : réseau « XY » inconnu"},
        {"negative thickness", "[A]\ncalque = X\nnature = couche\nepaisseur = -0.2\n",
         "ligne 4 : epaisseur = « -0.2 » : un nombre positif"},
        {"model missing", "[A]\ncalque = X\nnature = regard\nreseau = EP\n",
         "ligne 1 : la règle « A » n'a pas de « modele »"},
        {"no layer nor block", "[A]\nnature = regard\nreseau = EP\nmodele = R\n", "ligne 1 : la règle « A » n'a ni"},
        {"key of another nature", rule + "densite = 2\n", "ligne 6 : « densite » est sans objet"},
        {"capture without wildcard", "[A]\ncalque = X\nnature = regard\nreseau = EP\nmodele = R {2}\n",
         "ligne 1 : la règle « A » se sert de {2} mais ses noms n'ont que 0 joker"},
        {"unknown placeholder", rule + "projet = {dessin}\n", "ligne 6 : « {dessin} » inconnu"},
        {"unclosed brace", rule + "projet = {att:NOM\n", "ligne 6 : « { » sans « } »"},
        {"depth that does not read", rule + "profondeur = 1.2 * z\n", "ligne 6 : profondeur « 1.2 * z » illisible"},
        {"key given twice", rule + "modele = PVC\n", "ligne 6 : « modele » est déjà donnée ligne 5"},
        {"same rule name", rule + "[réseau]\n", "ligne 6 : une règle s'appelle déjà « Réseau »"},
        {"heading not closed", "[A\n", "ligne 1 : « [ » sans « ] »"},
        {"key before any rule", "calque = X\n", "ligne 1 : « calque » avant la première règle"},
        {"block for a surface", "[A]\nbloc = X\nnature = surface\nprojet = P\nmateriau = M\n",
         "ligne 2 : « bloc » ne va qu'aux regards"},
        {"no rule", "; rien\n", "ligne 2 : aucune règle"},
        {"not UTF-8", "[A\xE9]\n", "ligne 1 : texte qui n'est pas de l'UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rules rules;
        // A rule placed beforehand shows whether a refused file clears or adds to what the caller
        // already had: it must do neither.
        rules.rules.emplace_back().name = "gardée";
        std::string error;
        EXPECT_FALSE(ParseRules(c.text, "essai.regles", rules, error));
        // Only a substring is checked, since several messages continue past the quoted part.
        EXPECT_NE(error.find("Règles de métré « essai.regles », " + std::string(c.message)), std::string::npos)
            << error;
        ASSERT_EQ(rules.rules.size(), 1u);
        EXPECT_EQ(rules.rules[0].name, "gardée");
    }
}

// Written as by hand: a byte-order mark, CRLF endings, leading spaces, keys in any case and with
// or without accents, decimal commas and a lower-case network name.
TEST(TakeoffRules, ReadsWhatATechnicianWrites)
{
    const Rules rules = Parse("\xEF\xBB\xBF; commentaire\r\ncalques_geles = Prendre\r\nmots = FIBRE, Réseau_Chaleur\r\n"
                              "[Regards]\r\n  Calque = eu_reg*\r\nBLOC = regard_??\r\nNature = Regard\r\nRéseau = eu\r\n"
                              "modèle = Regard {att:DIAMETRE} {2}\r\nprofondeur = {att:TAMPON} - {att:RADIER} + 0,1\r\n"
                              "[Parking]\r\ncalque = PARK\r\nnature = couche\r\ntype_projet = Plate-forme\r\n"
                              "projet = {texte}\r\nmatériau = GNT\r\népaisseur = 0,30\r\ndensité = 2.1\r\n");
    ASSERT_EQ(rules.rules.size(), 2u);
    EXPECT_TRUE(rules.takeFrozen);
    // The words are lowered and stripped of accents and underscores: "Réseau_Chaleur" becomes
    // "reseauchaleur".
    EXPECT_EQ(rules.words, (std::vector<std::string>{"fibre", "reseauchaleur"}));
    const Rule& regard = rules.rules[0];
    EXPECT_EQ(regard.nature, Nature::Fitting);
    EXPECT_EQ(regard.networkIndex, 1);
    EXPECT_EQ(regard.line, 4);
    // "Regard {att:DIAMETRE} {2}" splits into the literal "Regard ", the attribute, the literal
    // space and capture 2.
    ASSERT_EQ(regard.model.parts.size(), 4u);
    EXPECT_EQ(regard.model.parts[1].kind, TemplatePart::Kind::Attribute);
    EXPECT_EQ(regard.model.parts[1].text, "DIAMETRE");
    EXPECT_EQ(regard.model.parts[3].capture, 2);
    ASSERT_TRUE(regard.depth);
    // The terms are TAMPON, RADIER with sign -1, and the number 0.1 read from "0,1".
    ASSERT_EQ(regard.depth->terms.size(), 3u);
    EXPECT_EQ(regard.depth->terms[1].sign, -1);
    EXPECT_DOUBLE_EQ(regard.depth->terms[2].number, 0.1);
    const Rule& parking = rules.rules[1];
    EXPECT_EQ(parking.projectKind, velproj::kKindPlatform);
    EXPECT_DOUBLE_EQ(*parking.thickness, 0.30);
    EXPECT_DOUBLE_EQ(*parking.density, 2.1);
    EXPECT_TRUE(parking.project.Uses(TemplatePart::Kind::NearText));
}

// The cases show matching regardless of case, accented letters included, over the whole subject;
// each '*' captures a run, possibly empty, and each '?' exactly one character.
TEST(TakeoffPattern, MatchesWithoutRegardToCase)
{
    struct Case {
        const char* pattern;
        const char* subject;
        bool matches;
        std::vector<std::string> captures;
    };
    const Case cases[] = {
        {"EU_CANA_*", "eu_cana_PVC200", true, {"PVC200"}},
        {"eu_cana_pvc???", "EU_CANA_PVC200", true, {"2", "0", "0"}},
        {"*_CANA_*", "EP_CANA_BÉTON400", true, {"EP", "BÉTON400"}},
        {"voirie_chaussée", "VOIRIE_CHAUSSÉE", true, {}},
        {"EU_*", "EP_CANA", false, {}},
        {"EU_CANA_?", "EU_CANA_", false, {}},
        {"*", "", true, {""}},
        {"A*B*C", "AxxBxxBxC", true, {"xx", "xxBx"}},
        {"REGARD", "REGARD_1000", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.subject);
        std::vector<std::string> captures;
        EXPECT_EQ(Pattern(c.pattern).Match(c.subject, &captures), c.matches);
        if (c.matches) {
            EXPECT_EQ(captures, c.captures);
        }
    }
}

// The word list passed in makes FIBRE_OPTIQUE count, while EUROPE shows that starting with a
// network code is not enough.
TEST(TakeoffPattern, TellsNetworkAndRoadLayers)
{
    struct Case {
        const char* layer;
        bool looks;
    };
    const Case cases[] = {{"EU_CANA_PVC200", true}, {"VOIRIE-Chaussée", true}, {"reseau aep", true},
                          {"Regards2", true},       {"COTATION", false},       {"EUROPE", false},
                          {"FIBRE_OPTIQUE", true},  {"0", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        EXPECT_EQ(LooksLikeNetworkOrRoad(c.layer, {"fibre"}), c.looks);
    }
}

// A1 takes the expected path; A2 shows that layer, block and attribute tags match regardless of
// case; A3 lacks the model's attribute and A4's depth does not read, so both are refused; A5's
// block matches no rule's name.
TEST(Takeoff, TakesBlocksByTheirAttributes)
{
    const auto database = network_test::DrawingWith(
        Insert("A1", "EU_REGARD", "REGARD_1000", {{"DIAMETRE", "1000"}, {"TAMPON", "101.50"}, {"RADIER", "99,30"}}) +
        Insert("A2", "eu_regard", "regard_1000", {{"diametre", "800"}, {"TAMPON", "101.50"}, {"RADIER", "100.20"}}) +
        Insert("A3", "EU_REGARD", "REGARD_1000", {{"TAMPON", "101.50"}, {"RADIER", "99.30"}}) +
        Insert("A4", "EU_REGARD", "REGARD_1000", {{"DIAMETRE", "1000"}, {"TAMPON", "cote ?"}, {"RADIER", "99"}}) +
        Insert("A5", "EU_REGARD", "LOGO", {}));
    ASSERT_TRUE(database);
    // The project uses the capture of bloc's star, so REGARD_1000 gives "EU 1000"; the attribute
    // "Diametre" finds DIAMETRE and diametre alike.
    const Rules rules = Parse("[Regards]\ncalque = EU_REGARD\nbloc = REGARD_*\nnature = regard\nreseau = EU\n"
                              "projet = EU {1}\nmodele = Regard {att:Diametre}\n"
                              "profondeur = {att:TAMPON} - {att:RADIER}\n");
    TakeoffReport report;
    ASSERT_TRUE(RunTakeoff(*database, rules, Mode::Apply, report)) << report.error;
    const std::vector<VelEntity> entities = velReadEntities(*database);
    // Depth 101.50 - 99,30 = 2.2, the comma read as a decimal point; for A2, 101.50 - 100.20 =
    // 1.3.
    EXPECT_EQ(NetworkXData(*Find(entities, 0xA1)), "EU|1|EU 1000|SBL|Regard 1000|2.2");
    EXPECT_EQ(NetworkXData(*Find(entities, 0xA2)), "EU|1|EU 1000|SBL|Regard 800|1.3");
    EXPECT_EQ(NetworkXData(*Find(entities, 0xA3)), "");
    ASSERT_EQ(report.rules[0].refusals.size(), 2u);
    EXPECT_EQ(report.rules[0].refusals[0].reason, "modèle : attribut « Diametre » absent");
    EXPECT_EQ(report.rules[0].refusals[1].reason, "profondeur : attribut « TAMPON » = « cote ? », pas un nombre");
    EXPECT_EQ(report.rules[0].taken, 2u);
    // A block that no rule names, on a layer that looks like a network's, is listed.
    ASSERT_EQ(report.untaken.size(), 1u);
    EXPECT_EQ(report.untaken[0].type, "INSERT");
    EXPECT_EQ(report.untaken[0].entities.handles, std::vector<AcDbHandle>{0xA5});
}

TEST(Takeoff, CountsOnceAndLeavesWhatOthersWrote)
{
    // Extended data already written by another module, with a model of its own.
    const std::string foreign = network_test::XData{.network = "EU", .index = 1, .model = "Fonte"}.Text();
    const auto database = network_test::DrawingWith(Line("B1", "EU_CANA", 12) + Line("B2", "EU_CANA", 5, foreign) +
                                                    Square("B3", "VOIRIE", 10) + Square("B4", "VOIRIE_BIS", 10));
    ASSERT_TRUE(database);
    const std::string network = "[Canalisations]\ncalque = EU_CANA\nnature = canalisation\nreseau = EU\nmodele = PVC\n";
    // Two rules take the same surface for one material: it counts once.
    const std::string road = "[Enrobé]\ncalque = VOIRIE*\nnature = surface\nprojet = Rue\nmateriau = BBSG\n"
                             "[Enrobé bis]\ncalque = VOIRIE\nnature = surface\nprojet = rue\nmateriau = bbsg\n";
    // Preview fills the report without touching the drawing: B1 counts as tagged, while B2,
    // carrying another module's data, does not.
    TakeoffReport preview;
    ASSERT_TRUE(RunTakeoff(*database, Parse(network + road), Mode::Preview, preview));
    EXPECT_FALSE(database->isModified());
    EXPECT_EQ(preview.tagged, 1u);

    TakeoffReport first;
    ASSERT_TRUE(RunTakeoff(*database, Parse(network + road), Mode::Apply, first)) << first.error;
    EXPECT_EQ(first.tagged, 1u);
    // A kept count of 1 matches B2 alone, left with the other module's model.
    EXPECT_EQ(first.rules[0].kept.count, 1u);
    ASSERT_EQ(first.projects.size(), 1u);
    EXPECT_EQ(first.projects[0].state, ProjectOutcome::State::Written);
    ASSERT_EQ(first.projects[0].quantities.size(), 1u);
    EXPECT_EQ(first.projects[0].quantities[0].key, "\"PRJ_SFC_MAT_BBSG\"");
    // B3 lies on VOIRIE, taken by both rules, and B4 on VOIRIE_BIS, taken by the first only;
    // project and material match regardless of case, so there is one quantity of 100 + 100 = 200,
    // not 300.
    EXPECT_DOUBLE_EQ(first.projects[0].quantities[0].value, 200);

    // A repeated run with the same rules must write nothing: the saved text stays identical, byte
    // for byte.
    const std::string before = Saved(*database);
    TakeoffReport second;
    ASSERT_TRUE(RunTakeoff(*database, Parse(network + road), Mode::Apply, second)) << second.error;
    EXPECT_EQ(second.tagged, 0u);
    EXPECT_EQ(second.unchanged, 1u);
    EXPECT_EQ(second.projects[0].state, ProjectOutcome::State::Unchanged);
    EXPECT_EQ(Saved(*database), before);
    // B2 still holds the other module's Fonte model after two Apply runs.
    EXPECT_EQ(NetworkXData(*Find(velReadEntities(*database), 0xB2)), "EU|1||TUY|Fonte");

    // Replacing takes what another module wrote; rules that no longer take an entity or
    // produce a project remove what the earlier run wrote, and only that.
    TakeoffReport replaced;
    // Replace overwrites B2's foreign data with this rule's PVC, and since no rule now produces
    // Rue, that project record goes.
    ASSERT_TRUE(RunTakeoff(*database, Parse(network), Mode::Replace, replaced)) << replaced.error;
    EXPECT_EQ(replaced.tagged, 1u);
    EXPECT_EQ(replaced.removed, std::vector<std::string>{"Rue"});
    EXPECT_EQ(NetworkXData(*Find(velReadEntities(*database), 0xB2)), "EU|1||TUY|PVC");
    TakeoffReport cleared;
    // With only the road rules, the run clears network data from two entities, B1 among them, and
    // produces Rue again.
    ASSERT_TRUE(RunTakeoff(*database, Parse(road), Mode::Apply, cleared)) << cleared.error;
    EXPECT_EQ(cleared.cleared, 2u);
    EXPECT_EQ(NetworkXData(*Find(velReadEntities(*database), 0xB1)), "");
    int records = 0;
    // Only the road project Rue remains among the project records.
    velproj::ForEachProjectRecord(database.get(), [&](int kind, const std::string& name, velproj::QuantityTable) {
        EXPECT_EQ(kind, velproj::kKindRoad);
        EXPECT_EQ(name, "Rue");
        ++records;
    });
    EXPECT_EQ(records, 1);
}

TEST(DrawingUnits, NetworkLengthsAreInMetres)
{
    struct Case {
        const char* header; // $INSUNITS ahead of the new drawing's own (metres)
        double length;      // of a line 1200 units long
        const char* name;
        bool assumed;
    };
    const Case cases[] = {
        {"", 1200, "mètres", false},         {"9\n$INSUNITS\n70\n4\n", 1.2, "millimètres", false},
        {"9\n$INSUNITS\n70\n0\n", 1200, "mètres", true},
        {"9\n$INSUNITS\n70\n5\n", 12, "centimètres", false}, {"9\n$INSUNITS\n70\n6\n", 1200, "mètres", false},
        {"9\n$INSUNITS\n70\n2\n", 365.76, "pieds", false},   {"9\n$INSUNITS\n70\n99\n", 1200, "mètres", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        AcDbDatabase blank;
        // An empty database saved as text gives a complete skeleton to edit.
        std::string text = Saved(blank);
        // The offsets 9 and 7 are the lengths of "ENTITIES\n" and "HEADER\n", so the new text goes
        // right after each section name; default network xdata makes the line a network element.
        text.insert(text.find("ENTITIES\n") + 9, Line("C1", "EU", 1200, network_test::XData{}.Text()));
        text.insert(text.find("HEADER\n") + 7, c.header);
        std::unique_ptr<AcDbDatabase> database;
        ASSERT_TRUE(velReadDrawing(text, "unites.dxf", database));
        const DrawingUnits units = UnitsOf(*database);
        EXPECT_EQ(units.name, c.name);
        EXPECT_EQ(units.assumed, c.assumed);
        const NetworkDrawing drawing = NetworkDrawing::Read(*database);
        ASSERT_EQ(drawing.networks.size(), 1u);
        // The one line is the only element of the only project, so its 3D length is its 1200 units
        // converted to metres.
        EXPECT_NEAR(drawing.networks[0].projects[0].elements[0].length3d, c.length, 1e-9);
    }
}
