// Tests of the network quantities and their project records: values by key, the record
// read back item by item, replacement and removal of records, and the projects of a network.
#include "network_records.hpp"

#include <gtest/gtest.h>

#include "support/result.hpp"

#include <algorithm>
#include <random>

#include "network_fixture.hpp"
#include "text/text.hpp"

using namespace network;
using namespace network_test;

namespace {

// Same 3D and 2D length; a missing depth at either end is an empty optional; useful length and
// trench width default to 6 and 0.8.
Element Pipe(const char* model, double length, std::optional<double> d1, std::optional<double> d2, double useful = 6,
             double width = 0.8)
{
    Element e;
    e.kind = ElementKind::Pipe;
    e.model = model;
    e.length3d = length;
    e.length2d = length;
    e.depthStart = d1;
    e.depthEnd = d2;
    e.usefulLength = useful;
    e.trenchWidth = width;
    return e;
}

// Kind and model only, no length: an element that is only counted.
Element Counted(ElementKind kind, const char* model)
{
    Element e;
    e.kind = kind;
    e.model = model;
    return e;
}

// " # " marks a counted quantity and " = " a measured one, with three decimals, so key, kind and
// value are compared as one string.
std::vector<std::string> Texts(const std::vector<Quantity>& quantities)
{
    std::vector<std::string> out;
    for (const Quantity& q : quantities)
        out.push_back(q.key + (q.count ? " # " : " = ") + FormatReal(q.value, 3));
    return out;
}

// The record of one project, read back from the drawing; null when absent.
VelRbPtr RecordOf(AcDbDatabase& database, const std::string& project)
{
    AcDbDictionary* named = nullptr;
    if (database.getNamedObjectsDictionary(named, AcDb::kForRead) != Acad::eOk)
        return nullptr;
    AcDbObject* networks = nullptr;
    AcDbObject* projects = nullptr;
    AcDbObject* record = nullptr;
    VelRbPtr data;
    if (named->getAt(kNetworksDictionary, networks, AcDb::kForRead) == Acad::eOk) {
        if (static_cast<AcDbDictionary*>(networks)->getAt(kProjectsDictionary, projects, AcDb::kForRead) == Acad::eOk) {
            if (static_cast<AcDbDictionary*>(projects)->getAt(project, record, AcDb::kForRead) == Acad::eOk) {
                EXPECT_EQ(record->dxfName(), "XRECORD");
                // The record's kRecordApp list is taken before the record closes.
                data.reset(record->xData(kRecordApp));
                record->close();
            }
            projects->close();
        }
        networks->close();
    }
    named->close();
    return data;
}

// Counts project records of network kind; the comparison adds 0 or 1.
std::uint32_t ProjectCount(AcDbDatabase& database)
{
    std::uint32_t count = 0;
    velproj::ForEachProjectRecord(&database, [&](auto kind, auto&&...) { count += kind == velproj::kKindNetwork; });
    return count;
}

// Network XData with a project, for the records' tests.
std::string Tagged(const char* network, int index, const char* project, const char* kind, const char* model)
{
    return XData{.network = network, .index = index, .project = project, .kind = kind, .model = model}.Text();
}

} // namespace

TEST(ProjectQuantities, LengthsCountsAndTrenchClasses)
{
    Project project{"EP Lot 1", {}};
    project.elements = {
        Pipe("PVC 200", 13.0, 1.0, 1.4),                  // mean 1.20: class 0.00-1.30, 3 pipes
        Pipe("Béton 400", 10.0, 3.6, 4.0, 2.5, 1.0),      // mean 3.80: over 3.50, 4 pipes
        Pipe("pvc 200", 12.005, 1.3, 1.3),                // on the bound: lower class; 2 pipes, not 3
        Pipe("PVC 200", 5.0, std::nullopt, std::nullopt), // no depth: no trench
        Counted(ElementKind::Fitting, "Regard 1000"),
        Counted(ElementKind::Fitting, "Avaloir"),
        Counted(ElementKind::Fitting, "Regard 1000"),
        Counted(ElementKind::FittingSupply, "Tampon D400"),
    };
    Element duct = Pipe("TPC 90", 50.0, 0.8, 0.8, 25);
    duct.kind = ElementKind::Duct;
    project.elements.push_back(duct);
    Element supply = Pipe("Grillage avertisseur", 30.0, std::nullopt, std::nullopt);
    supply.kind = ElementKind::PipeSupply;
    project.elements.push_back(supply);

    // Trench volume is 2D length × mean depth × trench width: 13.0 × 1.2 × 0.8 and 12.005 × 1.3 ×
    // 0.8 in the lower class, 10.0 × 3.8 × 1.0 above 3.50; the pipe without depths adds none.
    const double lowVolume = 13.0 * 1.2 * 0.8 + 12.005 * 1.3 * 0.8;
    const double highVolume = 10.0 * 3.8 * 1.0;
    // The grand total 40.005 is 13 + 10 + 12.005 + 5, pipes only, without the duct or the supply.
    // Models come in first-met order with pvc 200 folded into PVC 200 (30.005 m, 3 + 2 + 1 pipes);
    // the supply has no count; the lower class holds 13 + 12.005 = 25.005 m.
    EXPECT_EQ(Texts(ProjectQuantities(project, kDepthBounds)),
              (std::vector<std::string>{
                  "\"RSX_LIN_TOT_3D\" = 40.005",
                  "\"RSX_TUY_LIN_3D_PVC 200\" = 30.005",
                  "\"RSX_TUY_NB_PVC 200\" # 6.000",
                  "\"RSX_TUY_LIN_3D_Béton 400\" = 10.000",
                  "\"RSX_TUY_NB_Béton 400\" # 4.000",
                  "\"RSX_FRX_LIN_3D_TPC 90\" = 50.000",
                  "\"RSX_FRX_NB_TPC 90\" # 2.000",
                  "\"RSX_TUY_FRNT_LIN_3D_Grillage avertisseur\" = 30.000",
                  "\"RSX_SBL_NB_Regard 1000\" # 2.000",
                  "\"RSX_SBL_NB_Avaloir\" # 1.000",
                  "\"RSX_SBL_FRNT_NB_Tampon D400\" # 1.000",
                  "\"RSX_VOL_FOU\" = " + FormatReal(lowVolume + highVolume, 3),
                  "\"RSX_LIN_0.00_1.30_2D\" = 25.005",
                  "\"RSX_VOL_0.00_1.30\" = " + FormatReal(lowVolume, 3),
                  "\"RSX_LIN_3.50_2D\" = 10.000",
                  "\"RSX_VOL_3.50\" = " + FormatReal(highVolume, 3),
              }));
}

TEST(ProjectQuantities, DepthBelowTheFirstBoundCountsInTheFirstClass)
{
    const Project project{"EU", {Pipe("PVC 200", 10.0, 0.5, 0.5)}};
    // With bounds {1.30, 2.00}, a mean depth of 0.5 lands in the first class, keyed from 1.30: 10
    // × 0.5 × 0.8 = 4.000.
    const auto quantities = Texts(ProjectQuantities(project, {1.30, 2.00}));
    EXPECT_EQ(quantities.back(), "\"RSX_VOL_1.30_2.00\" = 4.000");
    // Without bounds there are no classes, and without pipes no total.
    EXPECT_EQ(Texts(ProjectQuantities(project, {})).back(), "\"RSX_TUY_NB_PVC 200\" # 2.000");
    const Project fittings{"EU", {Counted(ElementKind::Fitting, "Regard 1000")}};
    // Fittings alone give a single count: no length total and no volume.
    EXPECT_EQ(Texts(ProjectQuantities(fittings, kDepthBounds)),
              (std::vector<std::string>{"\"RSX_SBL_NB_Regard 1000\" # 1.000"}));
}

TEST(ProjectRecords, RecordReadsBackItemByItem)
{
    const auto database = DrawingWith(Line("A01", 0, 0, 0, 30, 40, 0, Tagged("EP", 0, "EP Lot 1", "TUY", "PVC 315")) +
                                      Point("A02", 0, 0, Tagged("EP", 0, "EP Lot 1", "SBL", "Regard 1000")));
    ASSERT_TRUE(database);
    // The record application is registered only by writing records.
    EXPECT_FALSE(database->isRegApp(kRecordApp));
    RecordReport report;
    std::vector<std::string> warnings;
    ASSERT_EQ(WriteNetworkQuantities(*database, report, warnings), 0) << report.error;
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(database->isRegApp(kRecordApp));
    ASSERT_EQ(report.written.size(), 1u);
    EXPECT_EQ(report.written[0].network, "EP");
    // A01 runs from (0,0) to (30,40): 50 m.
    EXPECT_EQ(report.written[0].pipeLength, 50.0);
    EXPECT_EQ(report.written[0].fittings, 1u);

    const VelRbPtr record = RecordOf(*database, "EP Lot 1");
    ASSERT_TRUE(record);
    struct Item {
        short code;
        std::string text;
        double value;
    };
    // Layout: application name, PRJ_NOM and the project's name, then key and value pairs, lengths
    // as reals and counts as 32-bit integers. No depth is drawn, so no trench class follows.
    const Item expected[] = {
        {kXdRegAppName, "DAZUVUVUD", 0},
        {kXdAsciiString, "PRJ_NOM", 0},
        {kXdAsciiString, "EP Lot 1", 0},
        {kXdAsciiString, "\"RSX_LIN_TOT_3D\"", 0},
        {kXdReal, "", 50.0},
        {kXdAsciiString, "\"RSX_TUY_LIN_3D_PVC 315\"", 0},
        {kXdReal, "", 50.0},
        {kXdAsciiString, "\"RSX_TUY_NB_PVC 315\"", 0},
        {kXdInteger32, "", 9},
        {kXdAsciiString, "\"RSX_SBL_NB_Regard 1000\"", 0},
        {kXdInteger32, "", 1},
    };
    const resbuf* item = record.get();
    for (const Item& e : expected) {
        // The trace names each item by its text, or by its value when it has none.
        SCOPED_TRACE(e.text.empty() ? FormatRealShortest(e.value) : e.text);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->restype, e.code);
        if (e.code == kXdReal)
            EXPECT_EQ(item->resval.rreal, e.value);
        else if (e.code == kXdInteger32)
            EXPECT_EQ(item->resval.rlong, e.value);
        else
            EXPECT_EQ(velRbText(item), e.text);
        item = item->rbnext;
    }
    // Nothing may follow the last expected item.
    EXPECT_EQ(item, nullptr);
}

TEST(ProjectRecords, ReplacesRecordsAndRemovesThoseOfGoneProjects)
{
    const auto database = DrawingWith(Line("A01", 0, 0, 0, 10, 0, 0, Tagged("EU", 1, "Lot A", "TUY", "PVC 200")) +
                                      Line("A02", 0, 0, 0, 20, 0, 0, Tagged("EU", 1, "Lot B", "TUY", "PVC 200")));
    ASSERT_TRUE(database);
    RecordReport first;
    // Read once and then edited in memory, so WriteProjectRecords works from the edited networks,
    // not from the drawing.
    NetworkDrawing drawing = NetworkDrawing::Read(*database);
    ASSERT_TRUE(WriteProjectRecords(*database, drawing, first)) << first.error;
    EXPECT_EQ(ProjectCount(*database), 2u);

    // Lot B's pipe is gone and Lot A's grew: one record replaced, one removed.
    drawing.networks[0].projects.pop_back();
    drawing.networks[0].projects[0].elements[0].length3d = 12.5;
    RecordReport second;
    ASSERT_TRUE(WriteProjectRecords(*database, drawing, second)) << second.error;
    EXPECT_EQ(second.removed, (std::vector<std::string>{"Lot B"}));
    EXPECT_EQ(ProjectCount(*database), 1u);
    // Looking up "lot a" finds the record stored for "Lot A".
    const VelRbPtr record = RecordOf(*database, "lot a");
    ASSERT_TRUE(record);
    // Fifth item: after the application name, PRJ_NOM, the project's name and the total's key.
    const resbuf* total = record->rbnext->rbnext->rbnext->rbnext;
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(total->resval.rreal, 12.5);

    // The saved drawing holds the same record.
    std::string text;
    ASSERT_TRUE(Succeeded(velWriteDrawing(*database, text)));
    std::unique_ptr<AcDbDatabase> reread;
    ASSERT_EQ(velReadDrawing(text, "relu.dxf", reread).description(), "");
    const VelRbPtr saved = RecordOf(*reread, "Lot A");
    ASSERT_TRUE(saved);
    // The saved record keeps the project's spelling, Lot A, as its third item.
    EXPECT_EQ(velRbText(saved->rbnext->rbnext), "Lot A");
}

TEST(ProjectRecords, RecordsAsTheyStandLeaveTheSavedDrawingUnmodified)
{
    const auto database = DrawingWith(Line("A01", 0, 0, 0, 10, 0, 0, Tagged("EU", 1, "Lot A", "TUY", "PVC 200")) +
                                      Line("A02", 0, 0, 0, 20, 0, 0, Tagged("EU", 1, "Lot B", "TUY", "PVC 200")));
    ASSERT_TRUE(database);
    RecordReport report;
    std::vector<std::string> warnings;
    ASSERT_EQ(WriteNetworkQuantities(*database, report, warnings), 0) << report.error;
    std::string saved;
    ASSERT_TRUE(Succeeded(velWriteDrawing(*database, saved)));
    std::unique_ptr<AcDbDatabase> reread;
    ASSERT_EQ(velReadDrawing(saved, "relu.dxf", reread).description(), "");

    // The networks have not moved: the records are written again as they stand.
    RecordReport again;
    ASSERT_EQ(WriteNetworkQuantities(*reread, again, warnings), 0) << again.error;
    EXPECT_EQ(again.written.size(), 2u);
    // Identical records after a round trip leave the reread drawing unmodified, and saving it
    // gives the same text.
    EXPECT_FALSE(reread->isModified());
    std::string resaved;
    ASSERT_TRUE(Succeeded(velWriteDrawing(*reread, resaved)));
    EXPECT_EQ(resaved, saved);

    // One pipe longer: its project's record changes, and the drawing with it.
    NetworkDrawing drawing = NetworkDrawing::Read(*reread);
    drawing.networks[0].projects[0].elements[0].length3d = 12.5;
    RecordReport changed;
    ASSERT_TRUE(WriteProjectRecords(*reread, drawing, changed)) << changed.error;
    // A changed length changes the record, so the drawing becomes modified.
    EXPECT_TRUE(reread->isModified());
}

TEST(ProjectRecords, DrawingWithoutNetworksIsLeftAlone)
{
    const auto database = DrawingWith("");
    ASSERT_TRUE(database);
    RecordReport report;
    std::vector<std::string> warnings;
    EXPECT_EQ(WriteNetworkQuantities(*database, report, warnings), 0);
    EXPECT_TRUE(report.written.empty());
    // An empty drawing gets no records and not even the networks dictionary, so it stays
    // unmodified.
    EXPECT_FALSE(database->isModified());
    AcDbDictionary* named = nullptr;
    ASSERT_EQ(database->getNamedObjectsDictionary(named, AcDb::kForRead), Acad::eOk);
    EXPECT_FALSE(named->has(kNetworksDictionary));
    named->close();
}

TEST(ProjectsOfNetwork, AnswersTheProjectsOfOneNetwork)
{
    const auto database = DrawingWith(Line("A01", 0, 0, 0, 1, 0, 0, Tagged("EP", 0, "Zone Sud", "TUY", "PVC 200")) +
                                      Line("A02", 0, 0, 0, 1, 0, 0, Tagged("EU", 1, "", "TUY", "PVC 200")) +
                                      Point("A03", 0, 0, Tagged("EP", 0, "Zone Nord", "SBL", "Regard 1000")));
    ASSERT_TRUE(database);
    // "ep" in lower case finds network EP.
    const std::string ep = "ep", eu = "EU", gaz = "GAZ";
    struct Case {
        const char* name;
        AcDbDatabase* database;
        const std::string* network;
        bool withList;
        int status;
        std::vector<std::string> projects;
    };
    // Status 0 fills the list sorted; 1, for no drawing or an absent network, leaves it empty; 2,
    // for a missing name or list, leaves "gardé" untouched. EU's empty project is answered under
    // its network's name.
    const Case cases[] = {
        {"two projects, sorted", database.get(), &ep, true, 0, {"Zone Nord", "Zone Sud"}},
        {"project named after its network", database.get(), &eu, true, 0, {"EU"}},
        {"network absent from the drawing", database.get(), &gaz, true, 1, {}},
        {"no drawing", nullptr, &ep, true, 1, {}},
        {"no network name", database.get(), nullptr, true, 2, {"gardé"}},
        {"no list", database.get(), &ep, false, 2, {"gardé"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // "gardé" shows whether a call touched the list.
        std::vector<std::string> projects{"gardé"};
        EXPECT_EQ(ProjectsOfNetwork(c.database, c.network, c.withList ? &projects : nullptr), c.status);
        EXPECT_EQ(projects, c.projects);
    }
}

// Random drawings: names of networks, projects and models in several cases, projects
// claimed by two networks. What the indexes find is what scanning every name finds.
TEST(NetworkDrawing, IndexesAgreeWithAPlainScanOfRandomDrawings)
{
    // Names differing only in case, accented capitals included, must fall together under
    // EqualsNoCase.
    const char* networks[] = {"EP", "ep", "Éclairage", "ÉCLAIRAGE", "EU", "AEP"};
    const char* projects[] = {"", "Lot A", "lot a", "LOT É", "lot é", "Nord", "EP", "eu"};
    const char* models[] = {"PVC 200", "pvc 200", "Béton 400", "BÉTON 400", "Fonte"};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto pick = [&](const auto& pool) { return pool[random() % std::size(pool)]; };
        struct Drawn {
            std::string handle, network, project, model;
            int index;
            bool pipe;
        };
        std::vector<Drawn> drawn;
        std::string entities;
        // Between 1 and 60 elements per seed, with handles from B100 up and line lengths of 1 + i.
        for (int i = static_cast<int>(random() % 60); i >= 0; --i) {
            Drawn d{FormatString("B%X", 0x100 + i), pick(networks),   pick(projects), pick(models),
                    static_cast<int>(random() % 3), random() % 2 == 0};
            const std::string xdata =
                Tagged(d.network.c_str(), d.index, d.project.c_str(), d.pipe ? "TUY" : "SBL", d.model.c_str());
            entities += d.pipe ? Line(d.handle, 0, 0, 0, 1 + i, 0, 0, xdata) : Point(d.handle, i, 0, xdata);
            drawn.push_back(d);
        }
        // Every name compared with every one met before, in drawing order.
        struct PlainNetwork {
            std::string name;
            int index;
            std::vector<std::pair<std::string, std::vector<std::string>>> projects; // name, pipes' models
        };
        // Plain model: a network keeps its first spelling and index, and a later other index
        // counts one warning; a project already held by another network is refused with a warning
        // and its element dropped; an empty project takes the network's name.
        std::vector<PlainNetwork> plain;
        std::size_t refused = 0, otherIndex = 0;
        for (const Drawn& d : drawn) {
            const std::string project = d.project.empty() ? d.network : d.project;
            auto net =
                std::find_if(plain.begin(), plain.end(), [&](auto& n) { return EqualsNoCase(n.name, d.network); });
            if (net == plain.end())
                net = plain.insert(plain.end(), {d.network, d.index, {}});
            else
                otherIndex += net->index != d.index;
            const bool elsewhere = std::any_of(plain.begin(), plain.end(), [&](const PlainNetwork& n) {
                return &n != &*net && std::any_of(n.projects.begin(), n.projects.end(),
                                                  [&](const auto& p) { return EqualsNoCase(p.first, project); });
            });
            if (elsewhere) {
                ++refused;
                continue;
            }
            auto own = std::find_if(net->projects.begin(), net->projects.end(),
                                    [&](const auto& p) { return EqualsNoCase(p.first, project); });
            if (own == net->projects.end())
                own = net->projects.insert(net->projects.end(), {project, {}});
            // Points record an empty model, so they count as elements but never reach the pipes'
            // model list.
            own->second.push_back(d.pipe ? d.model : "");
        }

        const auto database = DrawingWith(entities);
        ASSERT_TRUE(database);
        const NetworkDrawing drawing = NetworkDrawing::Read(*database);
        // One element may count twice, when refused and carrying another index.
        EXPECT_EQ(drawing.warnings.size(), refused + otherIndex);
        ASSERT_EQ(drawing.networks.size(), plain.size());
        for (std::size_t n = 0; n < plain.size(); ++n) {
            const Network& network = drawing.networks[n];
            EXPECT_EQ(network.name, plain[n].name);
            EXPECT_EQ(network.index, plain[n].index);
            ASSERT_EQ(network.projects.size(), plain[n].projects.size());
            std::vector<std::string> models; // first spellings, project after project
            for (std::size_t p = 0; p < network.projects.size(); ++p) {
                EXPECT_EQ(network.projects[p].name, plain[n].projects[p].first);
                EXPECT_EQ(network.projects[p].elements.size(), plain[n].projects[p].second.size());
                for (const std::string& model : plain[n].projects[p].second)
                    if (!model.empty() && std::none_of(models.begin(), models.end(),
                                                       [&](const auto& m) { return EqualsNoCase(m, model); }))
                        models.push_back(model);
            }
            // Models(Pipe) gives each model's first spelling once, case ignored, project after
            // project.
            EXPECT_EQ(network.Models(ElementKind::Pipe), models);
        }
        // Every name of the pool is asked, drawn or not: answers are sorted, and an absent network
        // gives status 1 and an empty list.
        for (const char* name : networks) {
            const auto net =
                std::find_if(plain.begin(), plain.end(), [&](auto& n) { return EqualsNoCase(n.name, name); });
            std::vector<std::string> expected;
            if (net != plain.end())
                for (const auto& p : net->projects)
                    expected.push_back(p.first);
            SortStrings(expected, false);
            const std::string asked = name;
            std::vector<std::string> answered;
            EXPECT_EQ(ProjectsOfNetwork(database.get(), &asked, &answered), expected.empty() ? 1 : 0);
            EXPECT_EQ(answered, expected);
            EXPECT_EQ(drawing.FindNetwork(name) != nullptr, net != plain.end());
        }
    }
}

// What a command read of a drawing serves the next questions only while the drawing
// stays as it was read.
TEST(ProjectsOfNetwork, AnswersWhatTheDrawingHoldsNow)
{
    const auto database = DrawingWith(Line("A01", 0, 0, 0, 1, 0, 0, Tagged("EP", 0, "Zone Sud", "TUY", "PVC 200")));
    ASSERT_TRUE(database);
    RecordReport report;
    std::vector<std::string> warnings;
    // The records command reads the drawing before the first question.
    ASSERT_EQ(WriteNetworkQuantities(*database, report, warnings), 0);
    const std::string ep = "EP";
    std::vector<std::string> projects;
    ASSERT_EQ(ProjectsOfNetwork(database.get(), &ep, &projects), 0);
    EXPECT_EQ(projects, std::vector<std::string>{"Zone Sud"});

    // The pipe moves to another project: the next answer reads the drawing again.
    AcDbObject* pipe = nullptr;
    // 0xA01 is A01's handle, the pipe drawn above.
    ASSERT_EQ(database->openObject(pipe, database->idFromHandle(0xA01), AcDb::kForWrite), Acad::eOk);
    VelRbBuilder xdata;
    // The same fields as the fixture's XData, with the index as a 16-bit integer and the project
    // now Zone Est.
    xdata.add(velRbString(kXdRegAppName, kNetworkApp)).add(velRbString(kXdAsciiString, "EP"));
    xdata.add(velRbShort(kXdInteger16, 0)).add(velRbString(kXdAsciiString, "Zone Est"));
    xdata.add(velRbString(kXdAsciiString, "TUY")).add(velRbString(kXdAsciiString, "PVC 200"));
    const VelRbPtr list(xdata.release());
    ASSERT_EQ(pipe->setXData(list.get()), Acad::eOk);
    pipe->close();
    // The answer follows the edited xdata, not the earlier reading.
    ASSERT_EQ(ProjectsOfNetwork(database.get(), &ep, &projects), 0);
    EXPECT_EQ(projects, std::vector<std::string>{"Zone Est"});

    // Another drawing is another reading.
    const auto other = DrawingWith(Line("A01", 0, 0, 0, 1, 0, 0, Tagged("EP", 0, "Ailleurs", "TUY", "PVC 200")));
    ASSERT_TRUE(other);
    // A second database with the same handle answers its own project.
    ASSERT_EQ(ProjectsOfNetwork(other.get(), &ep, &projects), 0);
    EXPECT_EQ(projects, std::vector<std::string>{"Ailleurs"});
}
