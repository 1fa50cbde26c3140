// Applying take-off rules to a drawing: matching every model-space entity against the
// rules, measuring it, then writing the network XData and the road and platform records
// (or only reporting them in a preview).
#include "takeoff.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "drawing_units.hpp"
#include "network_model.hpp"
#include "takeoff_geometry.hpp"
#include "text/text.hpp"
#include "velhost/drawing_tables.h"
#include "velhost/entities.h"
#include "velhost/opened.h"
#include "velsiblings/project_records.h"

namespace network::takeoff {

namespace {

// Most handles kept as examples per list. Examples::Add counts every entity but keeps only the
// first this many.
constexpr std::size_t kExamples = 5;

// Words that name networks, their elements, roads and their parts in layer names, in
// their normal spelling (no case, no accents).
constexpr const char* kTradeWords[] = {
    // networks and their elements
    "ep", "eu", "ev", "epl", "aep", "eau", "eaux", "ass", "assainissement", "pluvial", "pluviales", "usees",
    "gaz", "bt", "bta", "btb", "hta", "htb", "elec", "electricite", "telecom", "tel", "telephone", "ptt", "ft",
    "fibre", "tv", "video", "ecl", "eclairage", "chauf", "chauffage", "reseau", "reseaux", "rsx", "cana", "canal",
    "canalisation", "canalisations", "conduite", "conduites", "fourreau", "fourreaux", "regard", "regards", "avaloir",
    "avaloirs", "grille", "grilles", "tampon", "tampons", "branchement", "branchements", "brt", "cable", "cables",
    "drain", "drains", "collecteur", "collecteurs", "vanne", "vannes", "poteau", "borne", "bornes", "candelabre",
    "candelabres",
    // roads and platforms
    "voirie", "voie", "voies", "route", "chaussee", "chaussees", "trottoir", "trottoirs", "bordure", "bordures",
    "caniveau", "caniveaux", "parking", "parkings", "stationnement", "plateforme", "plateformes", "enrobe", "enrobes",
    "dallage", "pave", "paves", "ilot", "ilots", "terrassement", "terrassements", "deblai", "deblais", "remblai",
    "remblais", "decapage", "structure", "allee", "allees", "piste", "pistes", "rampe", "giratoire",
};

// Entities that only annotate a plan: never taken, never listed.
bool IsAnnotation(const std::string& type)
{
    // Compared exactly against the DXF name, so the names must be written in capitals as the
    // entities carry them.
    static const char* const kTypes[] = {"TEXT",      "MTEXT",    "DIMENSION", "LEADER", "MULTILEADER", "MLEADER",
                                         "ATTDEF",    "VIEWPORT", "TOLERANCE", "IMAGE",  "WIPEOUT",     "ARCALIGNEDTEXT",
                                         "RTEXT"};
    for (const char* t : kTypes)
        if (type == t)
            return true;
    return false;
}

// Whether a nature takes an entity type.
bool TypeFits(Nature nature, const std::string& type)
{
    // Linear natures are tested first, so a nature that is both linear and a network nature takes
    // lines and polylines, not blocks. A nature in none of the three groups takes the open and
    // closed curves whose length can be measured.
    if (IsLinearNature(nature))
        return type == "LINE" || type == "LWPOLYLINE" || type == "POLYLINE";
    if (IsNetworkNature(nature))
        return type == "INSERT" || type == "CIRCLE" || type == "POINT";
    if (IsAreaNature(nature))
        return type == "LWPOLYLINE" || type == "POLYLINE" || type == "CIRCLE" || type == "ELLIPSE" || type == "HATCH";
    return type == "LINE" || type == "LWPOLYLINE" || type == "POLYLINE" || type == "ARC" || type == "CIRCLE" ||
           type == "ELLIPSE";
}

// Why a nature does not take an entity type (French).
std::string TypeRefusal(Nature nature, const std::string& type)
{
    // Follows the branch order of TypeFits, so the reason always names the test that refused.
    if (IsLinearNature(nature))
        return "type " + type + " : une " + NatureName(nature) + " se dessine en ligne ou polyligne";
    if (IsNetworkNature(nature))
        return "type " + type + " : un " + NatureName(nature) + " se dessine en bloc, cercle ou point";
    if (IsAreaNature(nature))
        return "type " + type + " : une surface se dessine en polyligne fermée, cercle, ellipse ou hachure";
    return "type " + type + " : une longueur se mesure sur une ligne, polyligne, arc, cercle ou ellipse";
}

std::string HandleText(AcDbHandle handle)
{
    // Upper-case hexadecimal without leading zeros, as handles are usually shown.
    return FormatString("%llX", static_cast<unsigned long long>(handle));
}

// Millimetres are enough for lengths, surfaces and volumes.
double Rounded(double value)
{
    return std::round(value * 1000.0) / 1000.0;
}

// Only a block reference has attributes. Its children are read with the first code 2 as tag and
// the first code 1 as value. The tag is compared trimmed and without regard to case. An attribute
// that is present but has no value answers an empty string, which tells it apart from an absent
// one (nullopt).
std::optional<std::string> Attribute(const VelEntity& entity, const std::string& tag)
{
    if (entity.dxfName != "INSERT")
        return std::nullopt;
    for (const auto& child : entity.children) {
        std::optional<std::string> name, value;
        for (const VelDxfValue& v : child) {
            if (v.code == 2 && !name)
                name = v.text;
            else if (v.code == 1 && !value)
                value = v.text;
        }
        if (name && EqualsNoCase(TrimBlanks(*name), tag))
            return TrimBlanks(value.value_or(""));
    }
    return std::nullopt;
}

// The drawing's texts, found by position through a grid of square cells.
class TextIndex {
public:
    // layer is a position in layers_, so each layer name is stored once however many texts lie on
    // it.
    struct Item {
        std::string text;
        std::size_t layer; // index in layers_
        Vec2 at;
    };

    // Only appends; the grid is built on the first Nearest. Every text must therefore be added
    // before the first query, because Build keeps a grid whose cell size still fits without
    // looking for new items.
    void Add(std::string text, const std::string& layer, Vec2 at)
    {
        const auto [it, added] = layerIds_.try_emplace(layer, layers_.size());
        if (added)
            layers_.push_back(layer);
        items_.push_back({std::move(text), it->second, at});
    }

    // The text nearest to a place within `radius` (drawing units), on a layer the
    // pattern takes (any when null); the first in the drawing among equals.
    const Item* Nearest(const Place& place, const Pattern* layer, double radius)
    {
        // The search box is the place's bounding box, taken over all its paths and its point.
        if (items_.empty())
            return nullptr;
        Build(radius);
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        const auto extend = [&](Vec2 p) {
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        };
        for (const auto& path : place.paths)
            for (Vec2 p : path)
                extend(p);
        if (place.point)
            extend(*place.point);
        // A place with no point at all, or only non-finite coordinates, leaves the box empty and
        // finds nothing.
        if (!(minX <= maxX) || !(minY <= maxY))
            return nullptr;
        // Per pattern, per layer: -1 not yet tested, 1 taken, 0 refused. The entry is resized on
        // each call because layers_ can have grown since the pattern was last used.
        std::vector<signed char>* takes = nullptr;
        if (layer != nullptr) {
            takes = &layerTakes_[layer];
            takes->resize(layers_.size(), -1);
        }
        const Item* best = nullptr;
        std::size_t bestIndex = 0;
        double bestDistance = 0;
        const auto consider = [&](std::size_t index) {
            const Item& item = items_[index];
            if (takes != nullptr) {
                signed char& known = (*takes)[item.layer];
                if (known < 0)
                    known = layer->Match(layers_[item.layer]) ? 1 : 0;
                if (known == 0)
                    return;
            }
            const auto d = DistanceTo(place, item.at);
            if (!d || !(*d <= radius))
                return;
            // The nearer text wins. At equal distance the lower index, that is the earlier text in
            // the drawing, wins, whichever order the cells are visited in.
            if (best == nullptr || *d < bestDistance || (*d == bestDistance && index < bestIndex)) {
                best = &item;
                bestIndex = index;
                bestDistance = *d;
            }
        };
        // Estimates the cells the widened box covers. When they are at least four times the texts,
        // every text is checked directly instead. Example: a radius and cell of 1 over a 10 by 10
        // box gives 13 × 13 = 169 cells; with 40 texts, 169 ≥ 160, so all 40 are checked.
        const double cells = ((maxX - minX + 2 * radius) / cell_ + 1) * ((maxY - minY + 2 * radius) / cell_ + 1);
        if (!(cells < 4.0 * static_cast<double>(items_.size()))) {
            for (std::size_t i = 0; i < items_.size(); ++i)
                consider(i);
            return best;
        }
        // Visits every cell the box widened by the radius touches, so any text within the radius
        // of the place's box lies in one of them.
        for (long long cx = Cell(minX - radius); cx <= Cell(maxX + radius); ++cx)
            for (long long cy = Cell(minY - radius); cy <= Cell(maxY + radius); ++cy) {
                const auto found = grid_.find(Key(cx, cy));
                if (found != grid_.end())
                    for (std::size_t index : found->second)
                        consider(index);
            }
        return best;
    }

private:
    void Build(double radius)
    {
        // The cell size is the radius, floored to 1e-9 so that a zero radius cannot divide by
        // zero. A grid is kept while its cell is within a factor of four of that size. Example:
        // built for 2, a query of 6 keeps it (2 ≤ 24 and 2 ≥ 1.5); a query of 10 rebuilds it with
        // a cell of 10.
        const double wanted = std::max(radius, 1e-9);
        if (!grid_.empty() && cell_ <= wanted * 4 && cell_ >= wanted / 4)
            return;
        cell_ = wanted;
        grid_.clear();
        for (std::size_t i = 0; i < items_.size(); ++i)
            grid_[Key(Cell(items_[i].at.x), Cell(items_[i].at.y))].push_back(i);
    }
    long long Cell(double v) const
    {
        // A non-finite quotient falls in cell 0. The clamp keeps the value inside the range of
        // long long before the cast.
        const double c = std::floor(v / cell_);
        return static_cast<long long>(std::clamp(std::isfinite(c) ? c : 0.0, -1e15, 1e15));
    }
    static std::uint64_t Key(long long x, long long y)
    {
        // Two cells that share a key share a bucket. Nearest still measures each text's distance,
        // so such a clash costs time, not a wrong answer.
        return static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(y);
    }

    std::vector<Item> items_;
    std::vector<std::string> layers_;
    std::unordered_map<std::string, std::size_t> layerIds_;
    // Match results are cached by the pattern's address, so the pattern objects must stay put for
    // the lifetime of the index.
    std::unordered_map<const Pattern*, std::vector<signed char>> layerTakes_;
    double cell_ = 0;
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> grid_;
};

// What a rule needs to fill its texts for one entity.
struct Context {
    // The entity and rule being applied, the rule's pattern captures (layer captures then block
    // captures), the trimmed block name and the shared text index.
    const VelEntity& entity;
    const Rule& rule;
    const std::vector<std::string>& captures;
    const std::string& block;
    TextIndex& texts;
    // Metres per drawing unit. Distances in metres are divided by it to get drawing units: with
    // 0.001, a text distance of 2 m searches 2000 units.
    double metres;
};

// Fills `out` part by part and stops at the first part it cannot fill, setting `why` with the
// field's name. Captures are numbered from 1, so {1} is the first capture. The result is trimmed,
// and any line break or tab inside it becomes a blank. A result that is empty even so is refused,
// so the caller never files an unnamed network, model or project.
bool Expand(const Template& t, const char* what, const Context& c, std::string& out, std::string& why)
{
    out.clear();
    for (const TemplatePart& part : t.parts) {
        switch (part.kind) {
        case TemplatePart::Kind::Literal:
            out += part.text;
            break;
        case TemplatePart::Kind::Layer:
            out += c.entity.layer;
            break;
        case TemplatePart::Kind::Block:
            if (c.entity.dxfName != "INSERT") {
                why = FormatString("%s : {bloc} sur une entité qui n'est pas un bloc", what);
                return false;
            }
            out += c.block;
            break;
        case TemplatePart::Kind::Capture:
            if (part.capture < 1 || static_cast<std::size_t>(part.capture) > c.captures.size()) {
                why = FormatString("%s : {%d} sans joker correspondant", what, part.capture);
                return false;
            }
            out += c.captures[static_cast<std::size_t>(part.capture) - 1];
            break;
        case TemplatePart::Kind::Attribute: {
            const auto value = Attribute(c.entity, part.text);
            if (!value || value->empty()) {
                why = FormatString("%s : attribut « %s » %s", what, part.text.c_str(),
                                   c.entity.dxfName != "INSERT" ? "sur une entité qui n'est pas un bloc"
                                                                : (value ? "vide" : "absent"));
                return false;
            }
            out += *value;
            break;
        }
        case TemplatePart::Kind::NearText: {
            const Place place = PlaceOf(c.entity);
            // The rule's text distance is given in metres and converted to drawing units for the
            // search.
            const TextIndex::Item* text = c.texts.Nearest(place, c.rule.textLayer ? &*c.rule.textLayer : nullptr,
                                                          c.rule.textDistance / c.metres);
            if (text == nullptr) {
                why = FormatString("%s : aucun texte à moins de %s m", what,
                                   FormatRealShortest(c.rule.textDistance).c_str());
                return false;
            }
            out += text->text;
            break;
        }
        }
    }
    out = TrimBlanks(out);
    for (char& ch : out)
        if (ch == '\r' || ch == '\n' || ch == '\t')
            ch = ' ';
    if (out.empty()) {
        why = FormatString("%s vide", what);
        return false;
    }
    return true;
}

bool Depths(const Expression& e, const VelEntity& entity, double metres, double& first, double& last,
            std::string& why)
{
    first = last = 0;
    std::optional<std::pair<double, double>> z;
    for (const Expression::Term& term : e.terms) {
        double a = 0, b = 0;
        switch (term.kind) {
        case Expression::Term::Kind::Number:
            a = b = term.number;
            break;
        case Expression::Term::Kind::Z:
            // The elevations are read once per call, however many z terms the expression has.
            if (!z)
                z = EntityElevations(entity);
            if (!z) {
                why = "profondeur : pas d'altitude z sur l'entité";
                return false;
            }
            a = z->first * metres;
            b = z->second * metres;
            break;
        case Expression::Term::Kind::Attribute: {
            const auto value = Attribute(entity, term.attribute);
            const auto number = value ? ReadDecimal(*value) : std::nullopt;
            if (!number) {
                why = value ? FormatString("profondeur : attribut « %s » = « %s », pas un nombre", term.attribute.c_str(),
                                           value->c_str())
                            : FormatString("profondeur : attribut « %s » absent", term.attribute.c_str());
                return false;
            }
            a = b = *number;
            break;
        }
        }
        first += term.sign * a;
        last += term.sign * b;
    }
    // A NaN fails the test as well, since it is not finite.
    for (double d : {first, last})
        if (!std::isfinite(d) || d < 0 || d > 100) {
            why = FormatString("profondeur %s m hors de 0 à 100 m", FormatReal(d, 2).c_str());
            return false;
        }
    return true;
}

// One road or platform project's quantities; an entity counts once per quantity.
struct ProjectAcc {
    // Identified by kind and name. quantities keeps the order of first appearance, and counted
    // holds, per quantity, the handles already added to it.
    int kind = 0;
    std::string name;
    std::vector<Quantity> quantities;
    std::vector<std::unordered_set<AcDbHandle>> counted; // per quantity
    // A key is looked up as written first. A new spelling whose folded form is already known maps
    // to the same position, and the first spelling stays as the filed key.
    std::unordered_map<std::string, std::size_t> exact;  // key as written -> position
    std::unordered_map<std::string, std::size_t> folded; // folded key -> position

    void Add(const std::string& name, double value, AcDbHandle handle)
    {
        std::string key = QuantityKey(name);
        auto found = exact.find(key);
        if (found == exact.end()) {
            const auto [slot, added] = folded.try_emplace(FoldCase(key), quantities.size());
            if (added) {
                quantities.push_back({key, 0, false});
                counted.emplace_back();
            }
            found = exact.emplace(std::move(key), slot->second).first;
        }
        // An entity adds to a quantity at most once: a second rule that takes the same entity into
        // the same quantity adds nothing.
        if (counted[found->second].insert(handle).second)
            quantities[found->second].value += value;
    }
};

// Lists by (name, reason) in order of first appearance.
template <class T, class Same>
T& Slot(std::vector<T>& list, Same same)
{
    // Finds the first item the predicate accepts, or appends a default one for the caller to fill.
    // The reference answered is good only until the list next grows.
    for (T& item : list)
        if (same(item))
            return item;
    return list.emplace_back();
}

// Walks both lists together. Strings and integers must be equal, and reals must agree within 1e-9
// relative (absolute below 1). A value of any other kind counts as different, so a list holding
// one is never taken as unchanged. Both lists must end together.
bool SameValue(const resbuf* a, const resbuf* b)
{
    for (; a != nullptr && b != nullptr; a = a->rbnext, b = b->rbnext) {
        if (a->restype != b->restype)
            return false;
        switch (velRbKind(a->restype)) {
        case VelRbKind::String:
            if (velRbText(a) != velRbText(b))
                return false;
            break;
        case VelRbKind::Real: {
            const double x = a->resval.rreal, y = b->resval.rreal;
            if (!(std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(x))))
                return false;
            break;
        }
        case VelRbKind::Short:
            if (a->resval.rint != b->resval.rint)
                return false;
            break;
        case VelRbKind::Long:
            if (a->resval.rlong != b->resval.rlong)
                return false;
            break;
        default:
            return false;
        }
    }
    return a == nullptr && b == nullptr;
}

bool SetXData(AcDbDatabase& database, AcDbObjectId id, const resbuf* list, std::string& error)
{
    AcDbObject* object = nullptr;
    // A failed open leaves nothing to close. After a good open the closer closes the object on
    // both paths below.
    Acad::ErrorStatus status = database.openObject(object, id, AcDb::kForWrite);
    if (status != Acad::eOk) {
        error = FormatString("entité %s inaccessible (%s)", HandleText(id.handle()).c_str(),
                             acadErrorStatusText(status));
        return false;
    }
    const VelOpened<> closer(object);
    status = object->setXData(list);
    if (status != Acad::eOk) {
        error = FormatString("données de l'entité %s refusées (%s)", HandleText(id.handle()).c_str(),
                             acadErrorStatusText(status));
        return false;
    }
    return true;
}

bool RegisterApp(AcDbDatabase& database, const char* app, std::string& error)
{
    // An application already registered is left as it is.
    if (database.isRegApp(app))
        return true;
    const Acad::ErrorStatus status = database.addRegApp(app);
    if (status != Acad::eOk) {
        error = FormatString("application %s non enregistrée (%s)", app, acadErrorStatusText(status));
        return false;
    }
    return true;
}

// The caller owns the list answered; every caller wraps it in a VelRbPtr.
resbuf* MarkData(const std::string& text)
{
    VelRbBuilder builder;
    builder.add(velRbString(kXdRegAppName, kMarkApp));
    builder.add(velRbString(kXdAsciiString, text));
    return builder.release();
}

// One entity's network XData as the rules give it, and the rule's mark after it.
struct NetworkRole {
    // Position of the rule that gave this role.
    std::size_t rule = 0;
    // The full network XData the rule gives the entity, and the mark list carrying the rule's
    // name.
    VelRbPtr network;
    VelRbPtr mark;
    bool carried = false; // the entity has both applications' XData already
};

// Writes the road or platform records of one group, keeps or removes those of an
// earlier take-off, and leaves those of other modules unless replacing.
bool WriteGroupRecords(AcDbDictionary* named, const velproj::ProjectGroupPlace& place,
                       std::vector<ProjectOutcome*>& projects, Mode mode, TakeoffReport& report)
{
    std::string error;
    const auto fail = [&](const std::string& what) {
        report.error = FormatString("Quantités des projets non enregistrées dans le dessin : %s.", what.c_str());
        return false;
    };
    // When there are no projects to file, a missing dictionary at either level is left missing
    // rather than created empty.
    if (projects.empty() && !named->has(place.first))
        return true;
    AcDbDictionary* first = nullptr;
    if (!OpenOrCreate(named, place.first, first, error))
        return fail(error);
    const VelOpened<> firstCloser(first);
    if (projects.empty() && !first->has(place.second))
        return true;
    AcDbDictionary* second = nullptr;
    if (!OpenOrCreate(first, place.second, second, error))
        return fail(error);
    const VelOpened<> secondCloser(second);

    // One entry per existing record. ours tells whether it carries the mark application; data
    // holds its record-application XData; wanted tells whether a current project maps to it.
    struct Existing {
        std::string key;
        bool ours = false;
        VelRbPtr data;
        bool wanted = false;
    };
    std::vector<Existing> existing;
    {
        std::unique_ptr<AcDbDictionaryIterator> it(second->newIterator(AcRx::kDictCollated));
        for (; !it->done(); it->next()) {
            AcDbObject* object = nullptr;
            Existing entry{it->name(), false, nullptr, false};
            // A record that cannot be opened is kept as not ours without data, so it is never
            // removed, and a project mapped to it is foreign unless replacing.
            if (it->getObject(object, AcDb::kForRead) == Acad::eOk && object != nullptr) {
                const VelOpened<> opened(object);
                const VelRbPtr mark(object->xData(kMarkApp));
                entry.ours = mark != nullptr;
                entry.data.reset(object->xData(velproj::kRecordApp));
            }
            existing.push_back(std::move(entry));
        }
    }
    for (ProjectOutcome* project : projects) {
        const std::string key = RecordKey(project->name);
        Existing* found = nullptr;
        // Keys are matched without regard to case, with the last match kept.
        for (Existing& e : existing)
            if (EqualsNoCase(e.key, key))
                found = &e;
        if (found != nullptr)
            found->wanted = true;
        // A record written by another module is left untouched and the project marked foreign,
        // unless the mode is Replace.
        if (found != nullptr && !found->ours && mode != Mode::Replace) {
            project->state = ProjectOutcome::State::Foreign;
            continue;
        }
        VelRbScratch data;
        // A record already ours whose data would be identical is not rewritten, so an unchanged
        // take-off does not modify the drawing.
        if (found != nullptr && found->ours &&
            SameValue(found->data.get(), RecordData(project->name, project->quantities, data))) {
            project->state = ProjectOutcome::State::Unchanged;
            continue;
        }
        if (!WriteRecord(second, project->name, project->quantities, error))
            return fail(error);
        AcDbObject* record = nullptr;
        // The record is opened again to add the mark. setXData with only the mark application
        // leaves the record application's data just written in place.
        Acad::ErrorStatus status = second->getAt(key, record, AcDb::kForWrite);
        if (status != Acad::eOk)
            return fail(FormatString("projet « %s » introuvable après son écriture (%s)", project->name.c_str(),
                                     acadErrorStatusText(status)));
        const VelOpened<> recordCloser(record);
        const VelRbPtr mark(MarkData("métré par calques"));
        if ((status = record->setXData(mark.get())) != Acad::eOk)
            return fail(FormatString("marque du projet « %s » refusée (%s)", project->name.c_str(),
                                     acadErrorStatusText(status)));
        project->state = ProjectOutcome::State::Written;
    }
    for (const Existing& e : existing) {
        // Only this take-off's own records that no current project wants are removed. Records of
        // other modules stay in every mode.
        if (!e.ours || e.wanted)
            continue;
        const Acad::ErrorStatus status = second->remove(e.key);
        if (status != Acad::eOk)
            return fail(FormatString("ancien projet « %s » impossible à retirer (%s)", e.key.c_str(),
                                     acadErrorStatusText(status)));
        report.removed.push_back(e.key);
    }
    return true;
}

} // namespace

void Examples::Add(AcDbHandle handle)
{
    // Every entity is counted, but only the first kExamples handles are kept.
    ++count;
    if (handles.size() < kExamples)
        handles.push_back(handle);
}

// Splits the layer name into runs of letters, where a letter is an ASCII letter or any code point
// from 0xC0 up, and looks each run up in normal spelling. Example: "RSX_EP200" gives "RSX" and
// "EP", and "rsx" is known. Extra words are compared as given, so they must already be in normal
// spelling.
bool LooksLikeNetworkOrRoad(const std::string& layer, const std::vector<std::string>& extra)
{
    std::string word;
    const auto known = [&](const std::string& w) {
        if (w.empty())
            return false;
        const std::string normal = NormalSpelling(w);
        for (const char* t : kTradeWords)
            if (normal == t)
                return true;
        return std::find(extra.begin(), extra.end(), normal) != extra.end();
    };
    for (char32_t c : DecodeUtf8(layer)) {
        const bool letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c >= 0xC0;
        if (letter) {
            word += EncodeUtf8(std::u32string(1, c));
            continue;
        }
        if (known(word))
            return true;
        word.clear();
    }
    return known(word);
}

bool RunTakeoff(AcDbDatabase& database, const Rules& rules, Mode mode, TakeoffReport& report)
{
    // The report is reset first, so nothing from an earlier run remains in it.
    report = {};
    const DrawingUnits units = UnitsOf(database);
    report.metres = units.metres;
    report.units = units.name;
    report.unitsAssumed = units.assumed;
    report.rules.resize(rules.rules.size());
    // Metres per drawing unit. Lengths are multiplied by it once and areas by its square.
    const double metres = units.metres;

    // Frozen layers are kept folded and compared folded, so a difference in case does not matter.
    std::unordered_set<std::string> frozen;
    for (const VelLayerState& layer : velReadLayers(database))
        if (layer.frozen)
            frozen.insert(FoldCase(layer.name));

    std::size_t skipped = 0;
    const std::vector<VelEntity> entities = velReadEntities(database, &skipped);
    if (skipped > 0)
        report.warnings.push_back(FormatString("%zu entité(s) illisible(s) dans le dessin, non lue(s).", skipped));

    TextIndex texts;
    // Texts are gathered only when some rule's template asks for a nearby text, and only from
    // model space.
    bool wantTexts = false;
    for (const Rule& rule : rules.rules)
        for (const Template* t : {&rule.networkName, &rule.project, &rule.model, &rule.material})
            wantTexts = wantTexts || t->Uses(TemplatePart::Kind::NearText);
    if (wantTexts)
        for (const VelEntity& entity : entities)
            if (!entity.paperSpace)
                if (auto text = TextOf(entity))
                    texts.Add(std::move(text->text), entity.layer, text->at);

    // Pattern results by name: a drawing has few layers and blocks, and many entities.
    using Captures = std::optional<std::vector<std::string>>;
    // Per rule, the pattern result for each layer or block name, computed once. nullopt means no
    // match; otherwise it holds the captures.
    std::vector<std::unordered_map<std::string, Captures>> layerMatches(rules.rules.size()),
        blockMatches(rules.rules.size());
    const auto matches = [](const Pattern& pattern, const std::string& name,
                            std::unordered_map<std::string, Captures>& cache) -> const Captures& {
        const auto [it, added] = cache.try_emplace(name);
        if (added) {
            std::vector<std::string> captures;
            if (pattern.Match(name, &captures))
                it->second = std::move(captures);
        }
        return it->second;
    };
    // Which rules take a name: the patterns of a rule match, and its nature takes the type.
    const auto ruleTakes = [&](std::size_t i, const std::string& layer, const std::string* block,
                               const std::string& type, std::vector<std::string>* captures) {
        // Layer captures come first and block captures are appended after them, which fixes the
        // numbering templates use. A rule with a block pattern never takes an entity that is not a
        // block reference. An empty type skips the type test.
        const Rule& rule = rules.rules[i];
        if (rule.layer) {
            const Captures& m = matches(*rule.layer, layer, layerMatches[i]);
            if (!m)
                return false;
            if (captures != nullptr)
                *captures = *m;
        }
        if (rule.block) {
            if (block == nullptr)
                return false;
            const Captures& m = matches(*rule.block, *block, blockMatches[i]);
            if (!m)
                return false;
            if (captures != nullptr)
                captures->insert(captures->end(), m->begin(), m->end());
        }
        return type.empty() || TypeFits(rule.nature, type);
    };

    // The outlines an associative hatch was made from, by the surface rules that take the
    // hatch: the hatch counts (it knows its islands), the outline not again.
    std::unordered_set<std::string> hatchOutlines;
    // Keys are "rule:HANDLE", so an outline is set aside only for the surface rule that took its
    // hatch, not for every rule.
    const auto outlineKey = [](std::size_t rule, AcDbHandle handle) {
        return FormatString("%zu:%llX", rule, static_cast<unsigned long long>(handle));
    };
    for (const VelEntity& entity : entities) {
        if (entity.paperSpace || entity.dxfName != "HATCH")
            continue;
        std::vector<AcDbHandle> sources;
        for (std::size_t i = 0; i < rules.rules.size(); ++i) {
            if (!IsAreaNature(rules.rules[i].nature) || !ruleTakes(i, entity.layer, nullptr, entity.dxfName, nullptr))
                continue;
            // A hatch's sources are read once, on the first surface rule that takes it.
            if (sources.empty())
                sources = HatchSources(entity);
            for (AcDbHandle source : sources)
                hatchOutlines.insert(outlineKey(i, source));
        }
    }

    std::vector<std::unique_ptr<ProjectAcc>> projects;
    // Projects are matched by kind and by name without regard to case. Each is held by pointer, so
    // a reference stays good while the list grows.
    const auto projectOf = [&](int kind, const std::string& name) -> ProjectAcc& {
        for (auto& p : projects)
            if (p->kind == kind && EqualsNoCase(p->name, name))
                return *p;
        projects.push_back(std::make_unique<ProjectAcc>());
        projects.back()->kind = kind;
        projects.back()->name = name;
        return *projects.back();
    };

    std::vector<std::pair<const VelEntity*, NetworkRole>> roles;
    std::vector<const VelEntity*> toClear;
    std::vector<const VelEntity*> untakenInserts;
    std::unordered_set<std::string> layersTaken;
    std::vector<const VelEntity*> candidates; // untaken, unrefused: listed if their layer looks like it matters

    for (const VelEntity& entity : entities) {
        if (entity.paperSpace)
            continue;
        const std::string& type = entity.dxfName;
        const bool annotation = IsAnnotation(type);
        // The applications whose XData the entity already carries decide below what is kept,
        // compared or cleared.
        const std::vector<std::string> apps = velXDataApplications(database, entity.handle);
        bool hasNetwork = false, hasMark = false;
        for (const std::string& app : apps) {
            hasNetwork = hasNetwork || EqualsNoCase(app, kNetworkApp);
            hasMark = hasMark || EqualsNoCase(app, kMarkApp);
        }
        const bool isFrozen = !frozen.empty() && frozen.count(FoldCase(entity.layer)) > 0;
        const bool isInsert = type == "INSERT";
        // The trimmed name of the referenced block, empty for any other entity.
        const std::string block = isInsert ? TrimBlanks(entity.text(2).value_or("")) : std::string();

        bool taken = false, networkDone = false;
        std::optional<NetworkRole> role;
        std::optional<std::pair<std::size_t, std::string>> refusal;
        // Only the first refusal is kept, so an untaken entity is reported once, under the first
        // rule that refused it.
        const auto refuse = [&](std::size_t rule, std::string why) {
            if (!refusal)
                refusal.emplace(rule, std::move(why));
        };
        // Area and length are measured at most once per entity and shared across rules. A failure
        // is remembered through its reason, so it is not measured again.
        std::optional<double> area, length;
        std::string areaWhy, lengthWhy;
        std::vector<std::string> captures;

        for (std::size_t i = 0; i < rules.rules.size(); ++i) {
            const Rule& rule = rules.rules[i];
            captures.clear();
            // Patterns are tested without the type, so a rule whose patterns match an entity of
            // the wrong type records a refusal instead of passing over it silently.
            if (!ruleTakes(i, entity.layer, isInsert ? &block : nullptr, "", &captures))
                continue;
            if (!TypeFits(rule.nature, type)) {
                if (!annotation && !refusal)
                    refuse(i, TypeRefusal(rule.nature, type));
                continue;
            }
            if (isFrozen && !rules.takeFrozen) {
                refuse(i, "calque gelé (écrire « calques_geles = prendre » pour le prendre)");
                continue;
            }
            RuleOutcome& outcome = report.rules[i];
            const Context context{entity, rule, captures, block, texts, metres};
            std::string why, project;
            if (IsNetworkNature(rule.nature)) {
                // Only the first network rule that gets this far applies; later network rules on
                // the same entity are skipped.
                if (networkDone)
                    continue;
                // Network data from elsewhere, with no mark of a take-off, is kept and counts as
                // taken unless the mode is Replace.
                if (hasNetwork && !hasMark && mode != Mode::Replace) {
                    outcome.kept.Add(entity.handle);
                    networkDone = taken = true;
                    continue;
                }
                std::string name, model;
                // A rule with no network name template uses the default name of its network index.
                if (rule.networkName.empty())
                    name = DefaultNetworkName(rule.networkIndex);
                else if (!Expand(rule.networkName, "nom du réseau", context, name, why)) {
                    refuse(i, why);
                    continue;
                }
                if (!rule.project.empty() && !Expand(rule.project, "projet", context, project, why)) {
                    refuse(i, why);
                    continue;
                }
                if (!Expand(rule.model, "modèle", context, model, why)) {
                    refuse(i, why);
                    continue;
                }
                double first = 0, last = 0;
                if (rule.depth && !Depths(*rule.depth, entity, metres, first, last, why)) {
                    refuse(i, why);
                    continue;
                }
                const bool linear = IsLinearNature(rule.nature);
                Lengths lengths;
                if (linear) {
                    if (!MeasureEntity(entity, lengths, why) || !std::isfinite(lengths.length3d)) {
                        refuse(i, why.empty() ? "longueur non calculable" : why);
                        continue;
                    }
                }
                // Indexed by the nature's value, so the first five natures map to these kinds in
                // this order.
                const ElementKind kinds[] = {ElementKind::Pipe, ElementKind::Duct, ElementKind::PipeSupply,
                                             ElementKind::Fitting, ElementKind::FittingSupply};
                // Layout: application, network name, index, project (possibly empty), kind code,
                // model. Then come the start depth, and the end depth for linear elements only,
                // when the rule gives a depth. The useful length and trench width follow last.
                VelRbBuilder data;
                data.add(velRbString(kXdRegAppName, kNetworkApp));
                data.add(velRbString(kXdAsciiString, name));
                data.add(velRbShort(kXdInteger16, static_cast<short>(rule.networkIndex)));
                data.add(velRbString(kXdAsciiString, project));
                data.add(velRbString(kXdAsciiString, KindCode(kinds[static_cast<int>(rule.nature)])));
                data.add(velRbString(kXdAsciiString, model));
                if (rule.depth) {
                    data.add(velRbReal(kXdReal, Rounded(first)));
                    if (linear)
                        data.add(velRbReal(kXdReal, Rounded(last)));
                }
                // The useful length is written, defaulted if need be, whenever either value is
                // set, so the width always lands in the same position after it.
                if (linear && (rule.usefulLength || rule.trenchWidth)) {
                    data.add(velRbReal(kXdDist, rule.usefulLength.value_or(kDefaultUsefulLength)));
                    if (rule.trenchWidth)
                        data.add(velRbReal(kXdDist, *rule.trenchWidth));
                }
                // carried means both applications' data are present, the only case compared
                // against before any write.
                role = NetworkRole{i, VelRbPtr(data.release()), VelRbPtr(MarkData(rule.name)), hasNetwork && hasMark};
                networkDone = taken = true;
                ++outcome.taken;
                // The length is converted to metres; a point element adds zero.
                outcome.length += lengths.length3d * metres;
                layersTaken.insert(entity.layer);
                continue;
            }

            // Roads and platforms.
            if (IsAreaNature(rule.nature) && entity.dxfName != "HATCH" && !hatchOutlines.empty() &&
                hatchOutlines.count(outlineKey(i, entity.handle)) > 0) {
                outcome.boundaries.Add(entity.handle);
                taken = true;
                continue;
            }
            // A road or platform rule always needs a project name, so an empty or failing template
            // refuses the entity.
            if (!Expand(rule.project, "projet", context, project, why)) {
                refuse(i, why);
                continue;
            }
            std::string material;
            if (!rule.material.empty() && !Expand(rule.material, "matériau", context, material, why)) {
                refuse(i, why);
                continue;
            }
            double measure = 0;
            if (IsAreaNature(rule.nature)) {
                if (!area && areaWhy.empty()) {
                    // Converted to square metres with the square of the unit: 2,000,000 mm² at
                    // 0.001 gives 2 m².
                    area = EntityArea(entity, areaWhy);
                    if (area)
                        *area *= metres * metres;
                }
                if (!area) {
                    refuse(i, areaWhy);
                    continue;
                }
                measure = *area;
            } else {
                if (!length && lengthWhy.empty()) {
                    length = EntityLength(entity, lengthWhy);
                    if (length)
                        *length *= metres;
                }
                if (!length) {
                    refuse(i, lengthWhy);
                    continue;
                }
                measure = *length;
            }
            ProjectAcc& acc = projectOf(rule.projectKind, project);
            const auto add = [&](const std::string& name, double value) { acc.Add(name, value, entity.handle); };
            const double thickness = rule.thickness.value_or(0);
            // The thickness is written into the key with three decimals, so layers stripped at
            // different thicknesses stay separate quantities.
            const std::string t3 = FormatReal(thickness, 3);
            switch (rule.nature) {
            case Nature::Surface:
                add("PRJ_SFC_MAT_" + material, measure);
                break;
            case Nature::Border:
                add("PRJ_LIN_MAT_" + material, measure);
                break;
            case Nature::Course:
                // Example: 120 m² at 0.05 m gives 6 m³, and with a density of 2.4 it gives 14.4 t.
                add("PRJ_VOL_MAT_" + material, measure * thickness);
                if (rule.density)
                    add("PRJ_TON_MAT_" + material, measure * thickness * *rule.density);
                break;
            case Nature::Stripping:
                add("PRJ_VOL_TOT_DEC_" + t3, measure * thickness);
                add("PRJ_SFC_DEC_3D_" + t3, measure);
                break;
            case Nature::Vegetation:
                add("PRJ_VOL_TOT_VEG_" + t3, measure * thickness);
                add("PRJ_SFC_TOT_VEG_" + t3, measure);
                break;
            case Nature::Cut:
                add("PRJ_VOL_TOT_DBL", measure * thickness);
                break;
            case Nature::Fill:
                add("PRJ_VOL_TOT_RBL", measure * thickness);
                break;
            case Nature::Sawing:
                add("PRJ_SCI_LIN_3D", measure);
                break;
            default:
                break;
            }
            // The rule's summary adds volume and mass only for area natures that give a thickness
            // or a density.
            ++outcome.taken;
            if (IsAreaNature(rule.nature)) {
                outcome.area += measure;
                if (rule.thickness)
                    outcome.volume += measure * thickness;
                if (rule.density)
                    outcome.mass += measure * thickness * *rule.density;
            } else {
                outcome.length += measure;
            }
            taken = true;
            layersTaken.insert(entity.layer);
        }

        // An entity that received a role is written or compared below. One that carries a take-off
        // mark but was taken by no network rule now has its XData cleared.
        if (role)
            roles.emplace_back(&entity, std::move(*role));
        else if (hasMark)
            toClear.push_back(&entity);
        if (taken)
            continue;
        // Refusals are grouped under the refusing rule by identical reason, in order of first
        // appearance.
        if (refusal) {
            Refusal& r = Slot(report.rules[refusal->first].refusals,
                              [&](const Refusal& x) { return x.reason == refusal->second; });
            r.reason = refusal->second;
            r.entities.Add(entity.handle);
        } else if (!annotation) {
            candidates.push_back(&entity);
        }
        // A block reference that was neither taken nor refused is checked below for taken contents
        // inside its definition.
        if (isInsert && !refusal)
            untakenInserts.push_back(&entity);
    }

    // References of blocks nobody took whose definitions hold what the rules take.
    if (!untakenInserts.empty()) {
        const std::vector<VelBlock> blocks = velReadBlocks(database);
        std::unordered_map<std::string, const VelBlock*> byName;
        for (const VelBlock& b : blocks)
            byName.emplace(FoldCase(b.name), &b);
        std::map<std::pair<std::string, std::string>, std::size_t> memo;
        const auto hits = [&](auto&& self, const std::string& name, const std::string& layer,
                              int depth) -> std::size_t {
            // Memoized on folded block name and effective layer, because layer-0 contents depend
            // on the reference's layer.
            const auto key = std::make_pair(FoldCase(name), FoldCase(layer));
            if (const auto known = memo.find(key); known != memo.end())
                return known->second;
            // Seeding 0 before descending makes a block that reaches itself again count nothing
            // through that path.
            memo[key] = 0; // a block that holds itself counts nothing
            const auto found = byName.find(FoldCase(name));
            // An unknown block, one whose flags have the value 4 set, or nesting deeper than 16
            // levels counts nothing.
            if (found == byName.end() || (found->second->flags & 4) != 0 || depth > 16)
                return 0;
            std::size_t count = 0;
            for (const VelEntity& inner : found->second->entities) {
                if (IsAnnotation(inner.dxfName))
                    continue;
                // What lies on layer 0 in a block takes the layer of its reference.
                const std::string& effective = inner.layer == "0" ? layer : inner.layer;
                const bool insert = inner.dxfName == "INSERT";
                const std::string innerBlock = insert ? TrimBlanks(inner.text(2).value_or("")) : std::string();
                bool any = false;
                // An inner entity a rule takes counts once and is not descended into. An untaken
                // inner reference adds what its own block holds.
                for (std::size_t i = 0; i < rules.rules.size() && !any; ++i)
                    any = ruleTakes(i, effective, insert ? &innerBlock : nullptr, inner.dxfName, nullptr);
                if (any)
                    ++count;
                else if (insert)
                    count += self(self, innerBlock, effective, depth + 1);
            }
            memo[key] = count;
            return count;
        };
        for (const VelEntity* insert : untakenInserts) {
            const std::string name = TrimBlanks(insert->text(2).value_or(""));
            const std::size_t count = hits(hits, name, insert->layer, 0);
            if (count == 0)
                continue;
            // Grouped by block name without regard to case, keeping the count of the last
            // reference seen.
            NestedBlock& nested =
                Slot(report.nested, [&](const NestedBlock& n) { return EqualsNoCase(n.block, name); });
            nested.block = name;
            nested.entitiesPerInsert = count;
            nested.inserts.Add(insert->handle);
        }
    }
    std::unordered_set<std::string> foldedTaken;
    for (const std::string& layer : layersTaken)
        foldedTaken.insert(FoldCase(layer));
    for (const VelEntity* candidate : candidates) {
        const VelEntity& e = *candidate;
        // References of blocks already reported as nested are not listed again as untaken.
        if (e.dxfName == "INSERT") {
            const std::string name = TrimBlanks(e.text(2).value_or(""));
            bool nested = false;
            for (const NestedBlock& n : report.nested)
                nested = nested || EqualsNoCase(n.block, name);
            if (nested)
                continue;
        }
        // An untaken entity is listed only when its layer had something taken or its name looks
        // like a network or a road.
        if (foldedTaken.count(FoldCase(e.layer)) == 0 && !LooksLikeNetworkOrRoad(e.layer, rules.words))
            continue;
        Untaken& u = Slot(report.untaken, [&](const Untaken& x) {
            return EqualsNoCase(x.layer, e.layer) && x.type == e.dxfName;
        });
        u.layer = e.layer;
        u.type = e.dxfName;
        u.entities.Add(e.handle);
    }

    for (const auto& p : projects) {
        ProjectOutcome outcome;
        outcome.kind = p->kind;
        outcome.name = p->name;
        outcome.quantities = p->quantities;
        // Values are rounded only here, after all the entities have been added, so rounding never
        // builds up across additions.
        for (Quantity& q : outcome.quantities)
            q.value = Rounded(q.value);
        report.projects.push_back(std::move(outcome));
    }

    // What would change, counted the same in a preview.
    std::vector<std::pair<const VelEntity*, VelRbPtr>> writes;
    for (const auto& [entity, role] : roles) {
        // Only an entity that carries both can be up to date: the others need no reading.
        const VelRbPtr network(role.carried ? entity->xData(kNetworkApp) : nullptr);
        const VelRbPtr mark(role.carried ? entity->xData(kMarkApp) : nullptr);
        if (role.carried && SameValue(network.get(), role.network.get()) && SameValue(mark.get(), role.mark.get())) {
            ++report.unchanged;
            continue;
        }
        ++report.tagged;
        // The network list and the mark list are copied and chained, so one setXData writes both
        // applications.
        VelRbPtr both(acutDupRb(role.network.get()));
        resbuf* tail = both.get();
        while (tail->rbnext != nullptr)
            tail = tail->rbnext;
        tail->rbnext = acutDupRb(role.mark.get());
        writes.emplace_back(entity, std::move(both));
    }
    // Everything is counted before the preview returns, so a preview reports the same figures a
    // real run writes.
    report.cleared = toClear.size();
    if (mode == Mode::Preview)
        return true;

    const auto fail = [&](const std::string& what) {
        report.error = FormatString("Métré par calques interrompu : %s. Le dessin garde en mémoire ce qui était déjà "
                                    "écrit ; ne l'enregistrez pas pour revenir au fichier d'avant.",
                                    what.c_str());
        return false;
    };
    std::string error;
    // The applications are registered only when some entity is written or cleared.
    if (!writes.empty() || !toClear.empty())
        if (!RegisterApp(database, kNetworkApp, error) || !RegisterApp(database, kMarkApp, error))
            return fail(error);
    for (const auto& [entity, data] : writes)
        if (!SetXData(database, entity->id, data.get(), error))
            return fail(error);
    if (!toClear.empty()) {
        // A list of application names with no data after them removes those applications' XData
        // from each entity.
        VelRbBuilder clear;
        clear.add(velRbString(kXdRegAppName, kNetworkApp));
        clear.add(velRbString(kXdRegAppName, kMarkApp));
        const VelRbPtr list(clear.release());
        for (const VelEntity* entity : toClear)
            if (!SetXData(database, entity->id, list.get(), error))
                return fail(error);
    }

    AcDbDictionary* named = nullptr;
    Acad::ErrorStatus status = database.getNamedObjectsDictionary(named, AcDb::kForWrite);
    if (status != Acad::eOk)
        return fail(FormatString("dictionnaire des objets nommés inaccessible (%s)", acadErrorStatusText(status)));
    const VelOpened<> namedCloser(named);
    // Records carry the record application's data plus the mark, so both are registered before any
    // group is written.
    if (!report.projects.empty() &&
        (!RegisterApp(database, velproj::kRecordApp, error) || !RegisterApp(database, kMarkApp, error)))
        return fail(error);
    for (const velproj::ProjectGroupPlace& place : velproj::kProjectGroups) {
        // Only the road and platform groups are filed here; network records are not written by
        // this take-off.
        if (place.kind != velproj::kKindRoad && place.kind != velproj::kKindPlatform)
            continue;
        std::vector<ProjectOutcome*> group;
        for (ProjectOutcome& p : report.projects)
            if (p.kind == place.kind)
                group.push_back(&p);
        if (!WriteGroupRecords(named, place, group, mode, report))
            return false;
    }
    return true;
}

} // namespace network::takeoff
