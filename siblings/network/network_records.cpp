// Computing the quantities of network projects and filing them in the drawing as the
// project records that the estimate reads.
#include "network_records.hpp"

#include <cmath>
#include <climits>
#include <memory>
#include <string_view>
#include <utility>

#include "text/key_index.hpp"
#include "text/text.hpp"
#include "velhost/opened.h"

namespace network {

namespace {

// Millimetres are enough for lengths and volumes; fewer digits than the sums carry.
double Rounded(double value)
{
    // Rounds to the nearest thousandth, with halves going away from zero as std::round does:
    // 12.3456 gives 12.346 and 0.0004 gives 0. ProjectQuantities applies it only to lengths and
    // volumes and leaves counts whole.
    return std::round(value * 1000.0) / 1000.0;
}

// Quantities of one family by model, in the order the models first appear. A project
// uses a few models: they are compared one by one until there are many.
struct ByModel {
    // Up to this many models are found by scanning. The scan compares exactly, then without regard
    // to case. From the seventeenth model on, every model is also in the index, and lookups go
    // through it.
    static constexpr std::size_t kScanned = 16;
    std::vector<std::string> models;
    std::vector<double> lengths;
    std::vector<double> counts;
    NameIndex index;

    // Answers a model's position in the three parallel vectors, appending a zeroed position when
    // the model is not found. Trace: with 16 models the scan still runs. A miss appends the 17th,
    // and because the size is then kScanned + 1, all 17 models are added to the index at their
    // positions. Every later call finds through the index, and each new model after that is added
    // to it alone.
    std::size_t Slot(const std::string& model)
    {
        if (models.size() > kScanned) {
            if (const std::size_t* slot = index.Find(model))
                return *slot;
        } else {
            for (std::size_t i = 0; i < models.size(); ++i)
                if (models[i] == model || EqualsNoCase(models[i], model))
                    return i;
        }
        // The three vectors always grow together, so a slot answered here is valid in each of
        // them.
        models.push_back(model);
        lengths.push_back(0);
        counts.push_back(0);
        if (models.size() == kScanned + 1)
            for (std::size_t i = 0; i < models.size(); ++i)
                index.Add(models[i], i);
        else if (models.size() > kScanned + 1)
            index.Add(model, models.size() - 1);
        return models.size() - 1;
    }
};

// The projects of each network as the last reading of a drawing found them, good for as
// long as the drawing keeps the revision noted: the questions asked about one drawing
// during one command read it once.
struct NetworkProjects {
    // Which drawing, at which revision, the lists below describe. A null database means nothing
    // has been read yet.
    const AcDbDatabase* database = nullptr;
    std::uint64_t revision = 0;
    // Maps a network's name to the position of its project list in projects.
    NameIndex networks;                             // network -> its projects
    std::vector<std::vector<std::string>> projects; // sorted
};

// One reading for the whole process, held in a function-local static. A question about another
// drawing, or about the same drawing after its revision changed, replaces it.
NetworkProjects& LastReading()
{
    static NetworkProjects reading;
    return reading;
}

// Takes the project names from the reading, which is done with.
void NoteReading(const AcDbDatabase& database, NetworkDrawing&& drawing)
{
    NetworkProjects& reading = LastReading();
    // Both are cleared first, so the index and the lists stay aligned: each network is added under
    // the size projects has just before its list is pushed.
    reading.networks.Clear();
    reading.projects.clear();
    reading.projects.reserve(drawing.networks.size());
    for (Network& network : drawing.networks) {
        std::vector<std::string> names;
        names.reserve(network.projects.size());
        // Names are moved, not copied, out of the drawing, whose projects are left with emptied
        // names.
        for (Project& project : network.projects)
            names.push_back(std::move(project.name));
        SortStrings(names, false);
        reading.networks.Add(network.name, reading.projects.size());
        reading.projects.push_back(std::move(names));
    }
    // The drawing and its revision are noted only after the lists are complete.
    reading.database = &database;
    reading.revision = database.revision();
}

double ElementCount(const Element& element)
{
    // A fitting or any other non-linear element counts as one.
    if (!IsLinear(element.kind))
        return 1;
    // A run that exceeds whole elements by less than a centimetre (a slope, a rounded
    // coordinate) is taken up in the manholes' walls, not by one more element.
    return std::max(1.0, std::ceil((element.length3d - 0.01) / element.usefulLength));
}

} // namespace

// Line breaks become blanks, so "A\nB" and "A B" file under the same key. Every other character,
// case included, is kept as written.
std::string RecordKey(const std::string& projectName)
{
    std::string key = projectName;
    for (char& c : key)
        if (c == '\r' || c == '\n')
            c = ' ';
    return key;
}

// Builds, in order, the application name, the name marker, the project name, then one key followed
// by one value per quantity. For example, a pipe length of 12.35 and a count of 3 give key, real
// 12.35, key, 32-bit integer 3. The list answered lives in `into`.
const resbuf* RecordData(const std::string& projectName, const std::vector<Quantity>& quantities,
                         VelRbScratch& into)
{
    into.clear();
    into.addText(kXdRegAppName, kRecordApp);
    into.addText(kXdAsciiString, velproj::kNameMarker);
    into.addText(kXdAsciiString, projectName);
    for (const Quantity& q : quantities) {
        into.addText(kXdAsciiString, q.key);
        // A count up to INT32_MAX goes as a 32-bit integer, cast to its whole part. A larger
        // count, and every non-count, goes as a real.
        if (q.count && q.value <= INT32_MAX)
            into.addLong(kXdInteger32, static_cast<std::int32_t>(q.value));
        else
            into.addReal(kXdReal, q.value);
    }
    return into.head();
}

// The sub-dictionary under key, opened for write; created when missing.
bool OpenOrCreate(AcDbDictionary* parent, const char* key, AcDbDictionary*& out, std::string& error)
{
    // Out is null on every failure path, so the caller never closes a dictionary it did not get.
    out = nullptr;
    AcDbObject* object = nullptr;
    if (parent->has(key)) {
        const Acad::ErrorStatus status = parent->getAt(key, object, AcDb::kForWrite);
        if (status != Acad::eOk) {
            error = FormatString("dictionnaire %s inaccessible (%s)", key, acadErrorStatusText(status));
            return false;
        }
        out = dynamic_cast<AcDbDictionary*>(object);
        if (out == nullptr) {
            // The object that is not a dictionary is closed here, since the caller receives
            // nothing to close.
            object->close();
            error = FormatString("l'entrée %s du dessin n'est pas un dictionnaire", key);
            return false;
        }
        return true;
    }
    // If setAt fails, the unique_ptr deletes the new dictionary, which the drawing never took.
    auto created = std::make_unique<AcDbDictionary>();
    AcDbObjectId id;
    const Acad::ErrorStatus status = parent->setAt(key, created.get(), id);
    if (status != Acad::eOk) {
        error = FormatString("dictionnaire %s impossible à créer (%s)", key, acadErrorStatusText(status));
        return false;
    }
    out = created.release(); // the drawing owns it now, open for write
    return true;
}

bool WriteRecord(AcDbDictionary* projects, const std::string& name, const std::vector<Quantity>& quantities,
                 std::string& error)
{
    const std::string key = RecordKey(name);
    // Records are written by the thousand: their lists are built in storage kept.
    thread_local VelRbScratch scratch;
    // data points into the thread's scratch and stays good only until the next RecordData on that
    // thread. It is consumed before this function returns.
    const resbuf* data = RecordData(name, quantities, scratch);
    AcDbObject* record = nullptr;
    // A missing key gets a new XRECORD filed under it. Any other failure of getAt, or a failing
    // setAt, ends in the error below.
    Acad::ErrorStatus status = projects->getAt(key, record, AcDb::kForWrite);
    if (status == Acad::eKeyNotFound) {
        auto created = std::make_unique<AcDbXrecord>();
        AcDbObjectId id;
        status = projects->setAt(key, created.get(), id);
        if (status == Acad::eOk)
            record = created.release();
    }
    if (status != Acad::eOk) {
        error =
            FormatString("enregistrement du projet « %s » impossible (%s)", name.c_str(), acadErrorStatusText(status));
        return false;
    }
    // The record is closed on both the failure and the success path of setXData.
    const VelOpened<> closer(record);
    // setXData replaces the data of the application named in the list, so a rewritten project
    // keeps none of its former quantities.
    status = record->setXData(data);
    if (status != Acad::eOk) {
        error = FormatString("quantités du projet « %s » refusées par le dessin (%s)", name.c_str(),
                             acadErrorStatusText(status));
        return false;
    }
    return true;
}

// Trace: ("RSX_TUY_NB_", "PVC200") gives "\"RSX_TUY_NB_PVC200\"". The two extra reserved
// characters are the quotes.
std::string QuantityKey(std::string_view name, std::string_view model)
{
    std::string key;
    key.reserve(name.size() + model.size() + 2);
    key += '"';
    key += name;
    key += model;
    key += '"';
    return key;
}

std::vector<Quantity> ProjectQuantities(const Project& project, const std::vector<double>& depthBounds)
{
    // One accumulator per element family, each keeping its models in order of first appearance.
    // Only pipes also feed the total length and the depth classes.
    ByModel pipes, ducts, pipeSupplies, fittings, fittingSupplies;
    double totalLength = 0, trenchVolume = 0;
    bool anyDepth = false;
    // There are as many classes as bounds. With kDepthBounds {0, 1.30, 2.00, 3.50} that makes four
    // classes: 0–1.30, 1.30–2.00, 2.00–3.50 and over 3.50.
    const std::size_t classes = depthBounds.empty() ? 0 : depthBounds.size(); // pairs, then "over the last"
    std::vector<double> classLength(classes, 0.0), classVolume(classes, 0.0);
    for (const Element& element : project.elements) {
        ByModel* family = nullptr;
        switch (element.kind) {
        case ElementKind::Pipe:
            family = &pipes;
            break;
        case ElementKind::Duct:
            family = &ducts;
            break;
        case ElementKind::PipeSupply:
            family = &pipeSupplies;
            break;
        case ElementKind::Fitting:
            family = &fittings;
            break;
        case ElementKind::FittingSupply:
            family = &fittingSupplies;
            break;
        }
        const std::size_t slot = family->Slot(element.model);
        family->lengths[slot] += element.length3d;
        // Counts add whole elements per drawn element, so two 4 m runs of 6 m pipes count 2, not
        // 1.
        family->counts[slot] += ElementCount(element);
        if (element.kind != ElementKind::Pipe)
            continue;
        totalLength += element.length3d;
        // A pipe without a start depth, or any pipe when no bounds are given, adds to the lengths
        // but not to the trench volume or the classes.
        if (!element.depthStart || classes == 0)
            continue;
        anyDepth = true;
        // Mean of the two end depths, with a missing end taken as the start: 1.20 and 1.60 give
        // 1.40, and 1.20 alone gives 1.20.
        const double depth = (*element.depthStart + element.depthEnd.value_or(*element.depthStart)) / 2.0;
        // The trench is measured on the plan length: 10 m at 1.40 m deep and 0.60 m wide gives 8.4
        // m³.
        const double volume = element.length2d * depth * element.trenchWidth;
        trenchVolume += volume;
        // Class i < last: bounds i and i+1; the last class is "over the last bound". A depth
        // below the first bound counts in the first class; one on a bound in the lower class.
        std::size_t cls = classes - 1;
        // Trace with kDepthBounds: a depth of 1.40 fails against 1.30, then passes against 2.00,
        // so it falls in class 1. A depth of exactly 1.30 stops at i = 1, class 0. A depth of 4.00
        // passes no bound and stays in the last class, 3.
        for (std::size_t i = 1; i < depthBounds.size(); ++i)
            if (depth <= depthBounds[i]) {
                cls = i - 1;
                break;
            }
        classLength[cls] += element.length2d;
        classVolume[cls] += volume;
    }

    std::vector<Quantity> out;
    // Reserves exactly what the adds below can push: the total, two quantities per pipe or duct
    // model, one per other model, and the volume plus two per class.
    out.reserve(1 + 2 * pipes.models.size() + 2 * ducts.models.size() + pipeSupplies.models.size() +
                fittings.models.size() + fittingSupplies.models.size() + (anyDepth ? 1 + 2 * classes : 0));
    // Counts go unrounded; every other value is rounded to the thousandth.
    const auto add = [&](std::string_view prefix, std::string_view model, double value, bool count) {
        out.push_back({QuantityKey(prefix, model), count ? value : Rounded(value), count});
    };
    // The total is written only when the project has pipes, so a project of fittings alone carries
    // no zero total.
    if (!pipes.models.empty())
        add("RSX_LIN_TOT_3D", {}, totalLength, false);
    for (std::size_t i = 0; i < pipes.models.size(); ++i) {
        add("RSX_TUY_LIN_3D_", pipes.models[i], pipes.lengths[i], false);
        add("RSX_TUY_NB_", pipes.models[i], pipes.counts[i], true);
    }
    for (std::size_t i = 0; i < ducts.models.size(); ++i) {
        add("RSX_FRX_LIN_3D_", ducts.models[i], ducts.lengths[i], false);
        add("RSX_FRX_NB_", ducts.models[i], ducts.counts[i], true);
    }
    for (std::size_t i = 0; i < pipeSupplies.models.size(); ++i)
        add("RSX_TUY_FRNT_LIN_3D_", pipeSupplies.models[i], pipeSupplies.lengths[i], false);
    for (std::size_t i = 0; i < fittings.models.size(); ++i)
        add("RSX_SBL_NB_", fittings.models[i], fittings.counts[i], true);
    for (std::size_t i = 0; i < fittingSupplies.models.size(); ++i)
        add("RSX_SBL_FRNT_NB_", fittingSupplies.models[i], fittingSupplies.counts[i], true);
    if (anyDepth) {
        add("RSX_VOL_FOU", {}, trenchVolume, false);
        for (std::size_t i = 0; i < classes; ++i) {
            // A class no pipe fell in is left out of the record entirely.
            if (classLength[i] <= 0)
                continue;
            const bool last = i + 1 == classes;
            // The range is the class's bounds formatted to two decimals and joined by an
            // underscore. The last class is named by its lower bound alone.
            const std::string range = last ? FormatReal(depthBounds[i], 2)
                                           : FormatReal(depthBounds[i], 2) + "_" + FormatReal(depthBounds[i + 1], 2);
            add("RSX_LIN_", range + "_2D", classLength[i], false);
            add("RSX_VOL_", range, classVolume[i], false);
        }
    }
    return out;
}

bool WriteProjectRecords(AcDbDatabase& database, const NetworkDrawing& drawing, RecordReport& report)
{
    const auto fail = [&](const std::string& what) {
        report.error = FormatString("Métré des réseaux non enregistré dans le dessin : %s.", what.c_str());
        return false;
    };
    AcDbDictionary* named = nullptr;
    // The named objects dictionary is opened for write up front, since either dictionary below may
    // have to be created in it.
    Acad::ErrorStatus status = database.getNamedObjectsDictionary(named, AcDb::kForWrite);
    if (status != Acad::eOk)
        return fail(FormatString("dictionnaire des objets nommés inaccessible (%s)", acadErrorStatusText(status)));
    const VelOpened<> namedCloser(named);
    // Nothing to file and nothing filed before: the drawing stays as it is.
    if (drawing.networks.empty() && !named->has(kNetworksDictionary))
        return true;
    // Both levels are opened or created in turn. Each one is closed by its own closer when the
    // function returns, on every path.
    std::string error;
    AcDbDictionary* networks = nullptr;
    if (!OpenOrCreate(named, kNetworksDictionary, networks, error))
        return fail(error);
    const VelOpened<> networksCloser(networks);
    AcDbDictionary* projects = nullptr;
    if (!OpenOrCreate(networks, kProjectsDictionary, projects, error))
        return fail(error);
    const VelOpened<> projectsCloser(projects);
    // The application is registered before any record carries its name in XData.
    if (!database.isRegApp(kRecordApp) && (status = database.addRegApp(kRecordApp)) != Acad::eOk)
        return fail(FormatString("application %s non enregistrée (%s)", kRecordApp, acadErrorStatusText(status)));

    KeyIndex<bool> current; // folded, as the dictionary compares keys
    std::size_t projectCount = 0;
    // Counts every project so that the key set and the report grow only once.
    for (const Network& network : drawing.networks)
        projectCount += network.projects.size();
    current.Reserve(projectCount);
    report.written.reserve(report.written.size() + projectCount);
    for (const Network& network : drawing.networks)
        for (const Project& project : network.projects) {
            // The quantities are computed per project and written at once. A refusal stops here,
            // and the records already written stay in the drawing.
            const std::vector<Quantity> quantities = ProjectQuantities(project, kDepthBounds);
            if (!WriteRecord(projects, project.name, quantities, error))
                return fail(error);
            // The key as the dictionary compares it, so a stale test below never mistakes a case
            // variant for a gone project.
            current.Insert(FoldCase(RecordKey(project.name)), true);
            // The report's pipe length and fitting count are summed from the elements themselves,
            // as the plan's notes sum them.
            RecordReport::Written written{network.name, project.name, quantities.size(), 0, 0};
            for (const Element& element : project.elements) {
                if (element.kind == ElementKind::Pipe)
                    written.pipeLength += element.length3d;
                if (element.kind == ElementKind::Fitting)
                    ++written.fittings;
            }
            report.written.push_back(std::move(written));
        }

    // Gone projects in the dictionary's sorted order: few of them, sorted alone.
    std::vector<std::string> stale;
    // The gone keys are gathered first and removed only after the iteration ends, so the iterator
    // never walks a dictionary that is being changed.
    std::unique_ptr<AcDbDictionaryIterator> it(projects->newIterator(AcRx::kDictCollated));
    for (; !it->done(); it->next())
        if (current.Find(FoldCase(it->name())) == nullptr)
            stale.push_back(it->name());
    SortStrings(stale, true);
    for (const std::string& key : stale) {
        // A failed removal stops here. The keys already removed stay listed in report.removed.
        if ((status = projects->remove(key)) != Acad::eOk)
            return fail(FormatString("ancien projet « %s » impossible à retirer (%s)", key.c_str(),
                                     acadErrorStatusText(status)));
        report.removed.push_back(key);
    }
    return true;
}

int WriteNetworkQuantities(AcDbDatabase& database, RecordReport& report, std::vector<std::string>& warnings)
{
    NetworkDrawing drawing = NetworkDrawing::Read(database);
    // The caller's warnings are replaced, not appended to, and are set even when the writes fail.
    warnings = drawing.warnings;
    // The reading is noted after the writes, so it carries the revision the drawing has once they
    // are done. A later ProjectsOfNetwork on the unchanged drawing then reuses it without reading
    // again.
    const bool written = WriteProjectRecords(database, drawing, report);
    // The records are not what the networks are read from: what was read stays good.
    NoteReading(database, std::move(drawing));
    return written ? 0 : 2;
}

int ProjectsOfNetwork(AcDbDatabase* database, const std::string* networkName, std::vector<std::string>* projects)
{
    // Checked before the list is cleared, so a null argument leaves the caller's list untouched.
    if (networkName == nullptr || projects == nullptr)
        return 2;
    projects->clear();
    // A null drawing answers 1, with the list already emptied.
    if (database == nullptr)
        return 1;
    const NetworkProjects& reading = LastReading();
    // The drawing is read again only when it differs from the one noted, or has changed since.
    // reading then refers to the replaced static.
    if (reading.database != database || reading.revision != database->revision())
        NoteReading(*database, NetworkDrawing::Read(*database));
    const std::size_t* network = reading.networks.Find(*networkName);
    // A network that is absent, or has no projects, answers 1 with an empty list.
    if (network == nullptr || reading.projects[*network].empty())
        return 1;
    *projects = reading.projects[*network];
    return 0;
}

} // namespace network
