// A generated VRD project for the benchmarks of the estimate command: a drawing whose
// projects are half network projects drawn as entities (pipes and manholes carrying the
// network module's XData), a quarter road projects and a quarter platforms (their
// quantity records filed as the road modules file them), and a schedule whose articles
// count the quantities those projects produce.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "schedule/schedule_store.hpp"
#include "text/text.hpp"
#include "velhost/dbase.h"
#include "velsiblings/project_records.h"

namespace vrd_bench {

// Pairs a network's name with the integer written as its 1070 group in each element's XData; that
// integer is not the entry's position in kNetworks.
struct NetworkPlan {
    const char* name;
    int index;
};

// Ten networks, as a housing estate of some size has them.
inline constexpr NetworkPlan kNetworks[] = {{"EP", 0},  {"EU", 1},  {"AEP", 2}, {"GAZ", 3}, {"BTA", 4},
                                            {"BTB", 5}, {"HTA", 6}, {"HTB", 7}, {"TEL", 8}, {"ECL", 10}};
// Both the schedule and the drawing take networks in kNetworks order, the drawing cycling through
// them modulo this count.
inline constexpr int kNetworkCount = static_cast<int>(std::size(kNetworks));
// Keys that every road project and platform counts (surfacing, kerbs...); the others are
// each project's own.
inline constexpr int kSharedRoadKeys = 5;
// Each road or platform record lists this many keys, the first kSharedRoadKeys being the same for
// every record.
inline constexpr int kRoadKeysPerProject = 20;

// How a schedule of `articles` articles is shared out.
struct SchedulePlan {
    explicit SchedulePlan(int articles)
    {
        // Takes out the fixed articles: 5 lump sums in group "0" and 3 in the road group, then 13
        // per network (3 lump sums, 2 totals, and 4 depth ranges with two articles each). Half of
        // what remains goes to the networks and the other half to road articles.
        const int rest = std::max(0, articles - 8 - 13 * kNetworkCount);
        // For 10,000 articles: rest = 10,000 - 8 - 130 = 9,862, so perNetwork = 9,862 / 20 = 493.
        const int perNetwork = rest / (2 * kNetworkCount);
        // Each pipe model yields two articles and each fitting model one, so 493 gives 164 pipe
        // models and 493 - 328 = 165 fitting models, which is 493 articles per network.
        pipeModels = std::max(1, perNetwork / 3);
        fittingModels = std::max(1, perNetwork - 2 * pipeModels);
        // 9,862 - 4,930 = 4,932 road articles, making the total exactly 10,000. The floor of 25
        // keeps FileRoadRecord's modulus, roadArticles - kSharedRoadKeys, at 20 or more.
        roadArticles = std::max(kSharedRoadKeys + kRoadKeysPerProject, rest - kNetworkCount * perNetwork);
    }
    int pipeModels;
    int fittingModels;
    int roadArticles;
};

inline std::string PipeModel(int i)
{
    return FormatString("PVC DN%d", 100 + i);
}

inline std::string FittingModel(int i)
{
    return FormatString("Regard %d", 600 + i);
}

inline std::string RoadKey(int i)
{
    return zodevi::MakeQuantityKey(FormatString("PRJ_VOL_%05d", i));
}

// The schedule, group after group, each in the order of its chapters.
inline void FillSchedule(zodevi::CZodEVIBdr& bdr, const SchedulePlan& plan)
{
    using namespace zodevi;
    // Numbers run from 1 across all groups in insertion order; nextNumber continues after the last
    // one.
    int number = 0;
    const auto add = [&](const std::string& groupKey, const std::string& category, int nature,
                         const std::string& code, const std::string& designation, const std::string& unit,
                         const std::string& key, double price) {
        auto article = std::make_unique<CZodEVIArticle>();
        article->number = ++number;
        article->nature = nature;
        article->code = code;
        article->designation = designation;
        article->unit = unit;
        article->unitPrice = price;
        article->quantityKey = key;
        article->groupKey = groupKey;
        // The tree path is the category with the nature's level appended, then the code and the
        // designation.
        article->treePath = MakeTreePath(category + MakeNatureLevel(nature), code, designation);
        bdr.GroupOf(groupKey, true)->push_back(bdr.AddArticle(std::move(article)));
    };
    const char* lumpSums[] = {"Installation du chantier", "Piquetage, implantation", "Dossier de récolement"};
    for (int i = 0; i < 5; ++i)
        add("0", "Divers", kNatureNonGraphic, FormatString("F-%03d", i + 1), FormatString("Prestation %d", i + 1), "",
            "", 500.0 + 100 * i);
    const std::string road = MakeRoadGroupKey();
    for (int i = 0; i < 3; ++i)
        add(road, "Voirie\\\\Travaux préparatoires", kNatureNonGraphic, FormatString("VP-%03d", i + 1), lumpSums[i],
            "", "\"\"", 1500.0 + 200 * i);
    // Chapters hold 2,000 articles and sections 50, with the section counter wrapping at 40:
    // article 4,931 falls in chapter 02, section 18.
    for (int i = 0; i < plan.roadArticles; ++i)
        add(road, FormatString("Voirie\\\\Chapitre %02d\\\\Section %02d", i / 2000, i / 50 % 40), kNatureVolume,
            FormatString("GC-%05d", i + 1), FormatString("Matériau %05d mis en œuvre", i), "m³", RoadKey(i),
            10 + i % 90);
    for (const NetworkPlan& net : kNetworks) {
        const std::string group = MakeNetworkGroupKey(net.name);
        const std::string root = net.name;
        int code = 0;
        // Codes restart for each network: EP-0001, EP-0002 and so on, in the order the articles
        // are added.
        const auto next = [&] { return FormatString("%s-%04d", net.name, ++code); };
        for (int i = 0; i < 3; ++i)
            add(group, root + "\\\\Travaux préparatoires", kNatureNonGraphic, next(), lumpSums[i], "", "\"\"",
                1200.0 + 100 * i);
        const std::string pipes = root + "\\\\Canalisation " + root;
        for (int i = 0; i < plan.pipeModels; ++i) {
            // These keys are built from the same PipeModel names the drawing's pipes carry, so
            // every model drawn has its articles here.
            add(group, pipes, kNatureLinear, next(), "Fourniture et pose " + PipeModel(i), "ml",
                MakeQuantityKey("RSX_TUY_LIN_3D_" + PipeModel(i)), 40 + i % 60);
            add(group, pipes, kNaturePoint, next(), "Nombre de tuyaux " + PipeModel(i), "",
                MakeQuantityKey("RSX_TUY_NB_" + PipeModel(i)), 0);
        }
        for (int i = 0; i < plan.fittingModels; ++i)
            add(group, root + "\\\\Regards " + root, kNaturePoint, next(), FittingModel(i), "",
                MakeQuantityKey("RSX_SBL_NB_" + FittingModel(i)), 900 + i % 700);
        const std::string works = root + "\\\\Travaux de génie civil\\\\Terrassements";
        add(group, works, kNatureLinear, next(), "Longueur 3D des canalisations", "ml",
            MakeQuantityKey("RSX_LIN_TOT_3D"), 0);
        add(group, works, kNatureVolume, next(), "Volume des fouilles", "m³", MakeQuantityKey("RSX_VOL_FOU"), 18);
        for (const char* range : {"0.00_1.30", "1.30_2.00", "2.00_3.50", "3.50"}) {
            add(group, works, kNatureLinear, next(), FormatString("Tranchée %s", range), "ml",
                MakeQuantityKey(FormatString("RSX_LIN_%s_2D", range)), 25);
            add(group, works, kNatureVolume, next(), FormatString("Déblais %s", range), "m³",
                MakeQuantityKey(FormatString("RSX_VOL_%s", range)), 14);
        }
    }
    bdr.nextNumber = number + 1;
}

// The DXF text of a network project's elements: three pipes and two manholes.
inline void AppendNetworkProject(std::string& out, unsigned& handle, const NetworkPlan& net, int project,
                                 int serial, const SchedulePlan& plan)
{
    const std::string name = FormatString("%s Tranche %05d", net.name, project);
    // Projects are laid on a 100-unit grid of 100 per row: serial 250 sits at (5000, 200).
    const double x0 = (serial % 100) * 100.0;
    const double y0 = (serial / 100) * 100.0;
    const auto head = [&](const char* type, const char* subclass) {
        // The handle is written in hexadecimal under group 5 and is advanced after each entity;
        // the layer is RESEAU_ followed by the network name.
        out += FormatString("0\n%s\n5\n%X\n100\nAcDbEntity\n8\nRESEAU_%s\n100\n%s\n", type, handle++, net.name,
                            subclass);
    };
    const auto xdata = [&](const char* kind, const std::string& model) {
        // Application name, network name, network integer, project name, element kind (TUY or SBL)
        // and model, in that order.
        out += FormatString("1001\nVELANTO_RSX\n1000\n%s\n1070\n%d\n1000\n%s\n1000\n%s\n1000\n%s\n", net.name,
                            net.index, name.c_str(), kind, model.c_str());
    };
    for (int t = 0; t < 3; ++t) {
        head("LINE", "AcDbLine");
        // Three lines, 30 units apart along x, each 28.5 by 3.5 in plan and dropping 0.4 in z;
        // each further line starts one unit lower.
        out += FormatString("10\n%.3f\n20\n%.3f\n30\n%.3f\n11\n%.3f\n21\n%.3f\n31\n%.3f\n", x0 + 30 * t, y0, 100.0 - t,
                            x0 + 30 * t + 28.5, y0 + 3.5, 99.6 - t);
        // Models cycle modulo pipeModels, so the index always stays below the count the schedule
        // was filled with.
        xdata("TUY", PipeModel((project * 3 + t) % plan.pipeModels));
        out += FormatString("1040\n%.2f\n1040\n%.2f\n", 1.1 + 0.4 * t, 1.3 + 0.5 * t);
    }
    for (int f = 0; f < 2; ++f) {
        head("POINT", "AcDbPoint");
        out += FormatString("10\n%.3f\n20\n%.3f\n30\n0.0\n", x0 + 45 * f, y0);
        xdata("SBL", FittingModel((project * 2 + f) % plan.fittingModels));
        out += "1040\n1.80\n";
    }
}

// A road project's or a platform's record, as the road modules file it.
inline bool FileRoadRecord(AcDbDictionary* projects, const std::string& name, int serial, const SchedulePlan& plan)
{
    VelRbBuilder data;
    data.add(velRbString(kXdRegAppName, velproj::kRecordApp));
    data.add(velRbString(kXdAsciiString, velproj::kNameMarker));
    data.add(velRbString(kXdAsciiString, name));
    for (int k = 0; k < kRoadKeysPerProject; ++k) {
        // Shared keys are 0 to 4; the others spread over the own keys. With 4,932 road articles,
        // serial 0 and k = 5 give 39,595 % 4,927 = 179, so key 184.
        const int key = k < kSharedRoadKeys
                            ? k
                            : kSharedRoadKeys + (serial * 15 + k * 7919) % (plan.roadArticles - kSharedRoadKeys);
        data.add(velRbString(kXdAsciiString, RoadKey(key)));
        data.add(velRbReal(kXdReal, 2.5 + (serial + k) % 37));
    }
    const VelRbPtr list(data.release());
    auto record = std::make_unique<AcDbXrecord>();
    AcDbObjectId id;
    // setAt hands the record to the dictionary, and its XData is set from the list built above.
    if (projects->setAt(name, record.get(), id) != Acad::eOk || record->setXData(list.get()) != Acad::eOk)
        return false;
    // Once both calls succeed, the database owns the record, so the pointer is released rather
    // than deleted and the record is closed.
    record.release()->close();
    return true;
}

// The second-level dictionary of a project group, created, open for write.
inline AcDbDictionary* ProjectDictionary(AcDbDictionary* named, const char* first, const char* second)
{
    const auto sub = [](AcDbDictionary* parent, const char* key) -> AcDbDictionary* {
        AcDbObject* object = nullptr;
        // An existing entry is opened for write and cast to a dictionary without a type check.
        if (parent->getAt(key, object, AcDb::kForWrite) == Acad::eOk)
            return static_cast<AcDbDictionary*>(object);
        auto created = std::make_unique<AcDbDictionary>();
        AcDbObjectId id;
        if (parent->setAt(key, created.get(), id) != Acad::eOk)
            return nullptr;
        // A newly added dictionary is returned still open, just as a fetched one is.
        return created.release();
    };
    AcDbDictionary* level1 = sub(named, first);
    if (level1 == nullptr)
        return nullptr;
    AcDbDictionary* level2 = sub(level1, second);
    // The first level is closed here; the second is returned open, and the caller must close it.
    level1->close();
    return level2;
}

// The drawing of `projects` projects; null with `error` set when it does not read.
inline std::unique_ptr<AcDbDatabase> MakeDrawing(int projects, const SchedulePlan& plan, std::string& error)
{
    AcDbDatabase blank;
    std::string text;
    // A blank database's DXF text serves as the frame into which the generated entities are
    // spliced.
    if (const VelResult written = velWriteDrawing(blank, text); !written) {
        error = written.description();
        return nullptr;
    }
    std::string entities;
    // Handles start at 0x10000 and go up by one for each entity.
    unsigned handle = 0x10000;
    const int networkProjects = projects / 2;
    for (int i = 0; i < networkProjects; ++i)
        AppendNetworkProject(entities, handle, kNetworks[i % kNetworkCount], i / kNetworkCount, i, plan);
    const std::size_t at = text.find("ENTITIES\n");
    if (at == std::string::npos) {
        error = "pas de section ENTITIES dans un dessin neuf";
        return nullptr;
    }
    // Adding 9, the length of "ENTITIES\n", inserts the entities right after that line.
    text.insert(at + 9, entities);
    std::unique_ptr<AcDbDatabase> db;
    if (const VelResult read = velReadDrawing(std::move(text), "vrd.dxf", db); !read) {
        error = read.description();
        return nullptr;
    }
    db->addRegApp(velproj::kRecordApp);
    AcDbDictionary* named = nullptr;
    if (db->getNamedObjectsDictionary(named, AcDb::kForWrite) != Acad::eOk) {
        error = "dictionnaire des objets nommés inaccessible";
        return nullptr;
    }
    // For 1,000 projects: 500 network projects, 250 roads and 250 platforms; any odd remainder
    // goes to the platforms.
    const int roads = (projects - networkProjects) / 2;
    const struct {
        const velproj::ProjectGroupPlace& place;
        const char* label;
        int count;
    } groups[] = {{velproj::kProjectGroups[1], "Voie", roads},
                  {velproj::kProjectGroups[3], "Plate-forme", projects - networkProjects - roads}};
    // The serial carries on from roads to platforms, so the two groups draw different own keys.
    int serial = 0;
    for (const auto& group : groups) {
        AcDbDictionary* dictionary = ProjectDictionary(named, group.place.first, group.place.second);
        if (dictionary == nullptr) {
            error = "dictionnaire de projets impossible à créer";
            named->close();
            return nullptr;
        }
        for (int i = 0; i < group.count; ++i)
            if (!FileRoadRecord(dictionary, FormatString("%s %05d", group.label, i), serial++, plan)) {
                error = "projet routier impossible à enregistrer";
                // After a failure the loop stops, but the dictionaries are still closed before the
                // function returns.
                break;
            }
        dictionary->close();
    }
    named->close();
    // Success is judged by error being empty, so error must be empty on entry for a drawing to be
    // returned.
    return error.empty() ? std::move(db) : nullptr;
}

} // namespace vrd_bench
