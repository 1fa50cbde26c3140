// Reading the network entities of a drawing: their XData, their lengths (straight and
// bulged segments, 2D and 3D polylines), grouped by network and project.
#include "network_model.hpp"

#include <cmath>
#include <utility>

#include "drawing_units.hpp"
#include "text/text.hpp"

namespace network {

namespace {

// Both KindCode and KindFromCode scan this table, in opposite directions.
struct KindName {
    ElementKind kind;
    const char* code;
};

// Each kind and each code appears once, so either scan finds at most one match. Codes are compared
// whole, so "TUY" never matches "TUY_FRNT".
constexpr KindName kKinds[] = {
    {ElementKind::Pipe, "TUY"},
    {ElementKind::Duct, "FRX"},
    {ElementKind::PipeSupply, "TUY_FRNT"},
    {ElementKind::Fitting, "SBL"},
    {ElementKind::FittingSupply, "SBL_FRNT"},
};

// The bulge belongs to the segment that starts at this vertex.
struct Vertex {
    double x = 0, y = 0, z = 0;
    double bulge = 0;
};

// With withZ false, only the plan distance is measured. For example, (0,0,0) to (3,4,12) gives 5
// flat and 13 with Z.
double Distance(const Vertex& a, const Vertex& b, bool withZ)
{
    const double dz = withZ ? b.z - a.z : 0.0;
    return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + dz * dz);
}

// Length of the arc that a bulge (tangent of a quarter of the included angle) draws on a chord.
double ArcLength(double chord, double bulge)
{
    // A near-zero bulge or a zero chord is a straight segment, which also avoids dividing by
    // sin(0).
    if (std::fabs(bulge) < 1e-12 || chord == 0)
        return chord;
    // The bulge sign only gives the turning direction, so its absolute value is used. With bulge
    // 1, angle = 4·atan(1) = π; a chord of 2 then gives radius 2/(2·sin(π/2)) = 1 and an arc of π
    // ≈ 3.1416.
    const double angle = 4.0 * std::atan(std::fabs(bulge));
    return chord / (2.0 * std::sin(angle / 2.0)) * angle;
}

// Walks the segments of a polyline; a closed one has a segment back to its first vertex.
Lengths PolylineLengths(const std::vector<Vertex>& vertices, bool closed, bool threeD)
{
    Lengths lengths;
    const std::size_t n = vertices.size();
    // Fewer than two vertices give no segment. A closed polyline with n vertices has n segments,
    // and the last one uses vertex (n−1+1) % n = 0.
    const std::size_t segments = n < 2 ? 0 : (closed ? n : n - 1);
    for (std::size_t i = 0; i < segments; ++i) {
        const Vertex& a = vertices[i];
        const Vertex& b = vertices[(i + 1) % n];
        // 3D polylines get no bulge, and their 3D length is the straight distance with Z. For 2D
        // ones, length3d equals the flat length, so their vertex Z values count for nothing.
        const double flat = ArcLength(Distance(a, b, false), threeD ? 0.0 : a.bulge);
        lengths.length2d += flat;
        lengths.length3d += threeD ? Distance(a, b, true) : flat;
    }
    return lengths;
}

bool Number(const std::string& text, double& value)
{
    // Only spaces are trimmed. A non-finite parse is refused like unreadable text.
    std::string_view view = text;
    while (!view.empty() && view.front() == ' ')
        view.remove_prefix(1);
    while (!view.empty() && view.back() == ' ')
        view.remove_suffix(1);
    const auto parsed = ParseReal(view);
    if (!parsed || !std::isfinite(*parsed))
        return false;
    value = *parsed;
    return true;
}

// Vertices of an LWPOLYLINE: each 10 starts a vertex, 20 and 42 complete it.
bool LightweightVertices(const std::vector<VelDxfValue>& values, std::vector<Vertex>& vertices)
{
    // Other codes are skipped, and a 20 or 42 met before any 10 is dropped. One unreadable 10, 20
    // or 42 fails the whole polyline. Z stays 0.
    for (const VelDxfValue& value : values) {
        double number = 0;
        if (value.code != 10 && value.code != 20 && value.code != 42)
            continue;
        if (!Number(value.text, number))
            return false;
        if (value.code == 10) {
            vertices.push_back({number, 0, 0, 0});
        } else if (!vertices.empty()) {
            (value.code == 20 ? vertices.back().y : vertices.back().bulge) = number;
        }
    }
    return true;
}

int Flags(const std::vector<VelDxfValue>& values)
{
    // Group 70 is read as a real and truncated. An absent group gives 0, meaning no flag.
    const auto flags = velDxfReal(values, 70);
    return flags ? static_cast<int>(*flags) : 0;
}

std::string Handle(AcDbHandle handle)
{
    // Handles are printed in upper-case hexadecimal, so 255 becomes "FF".
    return FormatString("%llX", static_cast<unsigned long long>(handle));
}

std::string Where(const VelEntity& entity)
{
    return FormatString("Entité %s (%s)", Handle(entity.handle).c_str(), entity.dxfName.c_str());
}

// Accepts only finite values strictly between 0 and 1000. Zero, negatives and 1000 itself are
// refused.
bool ValidLength(double value)
{
    return std::isfinite(value) && value > 0 && value < 1000;
}

} // namespace

const char* KindCode(ElementKind kind)
{
    for (const KindName& k : kKinds)
        if (k.kind == kind)
            return k.code;
    // A kind missing from kKinds gets an empty code.
    return "";
}

std::optional<ElementKind> KindFromCode(const std::string& code)
{
    // The match ignores case, so "tuy" reads as Pipe.
    for (const KindName& k : kKinds)
        if (EqualsNoCase(code, k.code))
            return k.kind;
    return std::nullopt;
}

bool IsLinear(ElementKind kind)
{
    // Only these kinds are measured and take two depths and two sizes. The other kinds are counted
    // one per entity.
    return kind == ElementKind::Pipe || kind == ElementKind::Duct || kind == ElementKind::PipeSupply;
}

const std::size_t* NameIndex::Find(const std::string& name) const
{
    // Fast path: the exact spelling of the last successful lookup. Only Clear resets lastFound_.
    // The pointer returned refers to lastValue_, so it is valid only until the next call.
    if (lastFound_ && name == lastName_)
        return &lastValue_;
    // The exact spelling is tried first, which avoids folding. On a miss, the folded form is
    // looked up and this spelling is stored in spelled_, so it is found unfolded next time. A name
    // found nowhere leaves the last-found cache as it was.
    if (const std::size_t* spelled = spelled_.Find(name)) {
        lastValue_ = *spelled;
    } else {
        FoldCaseInto(name, folding_);
        const std::size_t* folded = folded_.Find(folding_);
        if (folded == nullptr)
            return nullptr;
        lastValue_ = *folded;
        spelled_.Insert(name, lastValue_);
    }
    lastName_ = name;
    lastFound_ = true;
    return &lastValue_;
}

void NameIndex::Add(const std::string& name, std::size_t value)
{
    // The name added is the one looked for next (the other elements of a new project),
    // so it becomes the last found rather than a spelling of its own.
    FoldCaseInto(name, folding_);
    // When Insert reports the folded name as already taken, the earlier value is kept and becomes
    // lastValue_. Add never writes to spelled_; Find fills it on later lookups.
    lastValue_ = folded_.Insert(folding_, value) ? value : *folded_.Find(folding_);
    lastName_ = name;
    lastFound_ = true;
}

void NameIndex::Clear()
{
    // lastName_ and folding_ keep their text, but with lastFound_ false the cache is never used.
    folded_.Clear();
    spelled_.Clear();
    lastFound_ = false;
}

std::vector<std::string> Network::Models(ElementKind kind) const
{
    std::vector<std::string> models;
    // The index is local to each call, so the first spelling wins: "PVC 200" then "pvc 200" gives
    // the single entry "PVC 200".
    NameIndex known;
    for (const Project& project : projects)
        for (const Element& element : project.elements)
            if (element.kind == kind && known.Find(element.model) == nullptr) {
                known.Add(element.model, models.size());
                models.push_back(element.model);
            }
    return models;
}

bool Network::HasDepths() const
{
    // Only pipes count. Depths on ducts or supplies do not bring in the depth bounds.
    for (const Project& project : projects)
        for (const Element& element : project.elements)
            if (element.kind == ElementKind::Pipe && element.depthStart)
                return true;
    return false;
}

bool MeasureEntity(const VelEntity& entity, Lengths& lengths, std::string& why)
{
    // The lengths are reset first, so every failure leaves them at zero.
    lengths = {};
    if (entity.dxfName == "LINE") {
        Vertex a, b;
        // A missing X or Y fails. A missing Z (30 or 31) is allowed and stays 0. A present but
        // non-finite value counts as present and leaves its coordinate at 0.
        const auto get = [&](int code, double& out) {
            const auto value = entity.real(code);
            if (value && std::isfinite(*value))
                out = *value;
            return value.has_value() || code == 30 || code == 31;
        };
        if (!get(10, a.x) || !get(20, a.y) || !get(30, a.z) || !get(11, b.x) || !get(21, b.y) || !get(31, b.z)) {
            why = "ligne sans ses deux points";
            return false;
        }
        lengths.length2d = Distance(a, b, false);
        lengths.length3d = Distance(a, b, true);
        return true;
    }
    if (entity.dxfName == "LWPOLYLINE") {
        std::vector<Vertex> vertices;
        if (!LightweightVertices(entity.values, vertices)) {
            why = "sommet illisible";
            return false;
        }
        lengths = PolylineLengths(vertices, (Flags(entity.values) & 1) != 0, false);
        return true;
    }
    if (entity.dxfName == "POLYLINE") {
        const int flags = Flags(entity.values);
        // Flag 16 marks a polygon mesh and 64 a polyface mesh. Flag 8 marks a 3D polyline and flag
        // 1 a closed one.
        if (flags & (16 | 64)) {
            why = "maillage ou réseau de faces, pas une canalisation";
            return false;
        }
        const bool threeD = (flags & 8) != 0;
        std::vector<Vertex> vertices;
        for (const auto& child : entity.children) {
            if (Flags(child) & 16) // frame point of a spline-fit polyline, not on the curve
                continue;
            Vertex v;
            const auto x = velDxfReal(child, 10), y = velDxfReal(child, 20);
            if (!x || !y) {
                why = "sommet illisible";
                return false;
            }
            v.x = *x;
            v.y = *y;
            // A vertex without Z or bulge takes 0 for it.
            v.z = velDxfReal(child, 30).value_or(0.0);
            v.bulge = velDxfReal(child, 42).value_or(0.0);
            vertices.push_back(v);
        }
        lengths = PolylineLengths(vertices, (flags & 1) != 0, threeD);
        return true;
    }
    why = "type d'entité sans longueur (LINE, LWPOLYLINE ou POLYLINE attendu)";
    return false;
}

void NetworkDrawing::Add(const VelEntity& entity, const resbuf* xdata)
{
    // The first item is the application name and is skipped. A null list makes item null, so the
    // network name is refused first.
    const resbuf* item = xdata != nullptr ? xdata->rbnext : nullptr;
    // Each refusal records one warning and returns before anything is added.
    const auto refuse = [&](const char* what) {
        warnings.push_back(FormatString("%s : données %s incomplètes (%s attendu) ; ignorée.", Where(entity).c_str(),
                                        kNetworkApp, what));
    };
    // Only string items are accepted, and each accepted one moves item forward.
    const auto text = [&](std::string& out) {
        if (item == nullptr || item->restype != kXdAsciiString)
            return false;
        out.assign(velRbTextView(item));
        item = item->rbnext;
        return true;
    };
    // Names are read into the buffers of the entity before: most elements name the network
    // and project the one before named, and a copy is made only for a new one.
    std::string& networkName = networkRead_;
    std::string& projectName = projectRead_;
    std::string kindCode, model;
    if (!text(networkName) || networkName.empty())
        return refuse("nom du réseau");
    if (item == nullptr || (item->restype != kXdInteger16 && item->restype != kXdInteger32))
        return refuse("indice du réseau, entier de 0 à 12");
    // The index may come as a 16- or a 32-bit integer. Either way, it must lie between 0 and 12.
    const long index = item->restype == kXdInteger16 ? item->resval.rint : item->resval.rlong;
    if (index < 0 || index > 12)
        return refuse("indice du réseau, entier de 0 à 12");
    item = item->rbnext;
    if (!text(projectName))
        return refuse("nom du projet");
    // An empty project name takes the network's name.
    if (projectName.empty())
        projectName = networkName;
    if (!text(kindCode))
        return refuse("nature de l'élément");
    const auto kind = KindFromCode(kindCode);
    if (!kind)
        return refuse("nature TUY, FRX, TUY_FRNT, SBL ou SBL_FRNT");
    if (!text(model) || model.empty())
        return refuse("modèle");

    Element element;
    element.kind = *kind;
    element.model = std::move(model);
    element.handle = entity.handle;
    std::vector<double>& depths = depthsRead_;
    std::vector<double>& sizes = sizesRead_;
    depths.clear();
    sizes.clear();
    // Reals are read as depths and distances as sizes, each in the order met. Any other item draws
    // a warning but does not refuse the entity.
    for (; item != nullptr; item = item->rbnext) {
        if (item->restype == kXdReal)
            depths.push_back(item->resval.rreal);
        else if (item->restype == kXdDist)
            sizes.push_back(item->resval.rreal);
        else
            warnings.push_back(FormatString("%s : donnée %d inattendue après le modèle, non utilisée.",
                                            Where(entity).c_str(), item->restype));
    }
    const std::size_t maxDepths = IsLinear(*kind) ? 2 : 1;
    for (std::size_t i = 0; i < depths.size(); ++i) {
        // i counts every depth given, not only the accepted ones. A pipe with 1.2, −3, 1.5 keeps
        // 1.2 as its start; −3 is out of range and 1.5 is past the second place, so both are
        // warned and the end becomes 1.2.
        if (i >= maxDepths || !std::isfinite(depths[i]) || depths[i] < 0 || depths[i] > 100) {
            warnings.push_back(FormatString("%s : profondeur %s non utilisée (de 0 à 100 m, %zu au plus).",
                                            Where(entity).c_str(), FormatRealShortest(depths[i]).c_str(), maxDepths));
            continue;
        }
        (element.depthStart ? element.depthEnd : element.depthStart) = depths[i];
    }
    if (element.depthStart && !element.depthEnd)
        element.depthEnd = element.depthStart;
    if (IsLinear(*kind)) {
        // Sizes after the second are dropped without a warning, and sizes on counted kinds are
        // never read. A refused size keeps its default.
        for (std::size_t i = 0; i < sizes.size() && i < 2; ++i) {
            if (!ValidLength(sizes[i])) {
                warnings.push_back(FormatString(
                    "%s : %s %s non utilisée (nombre de mètres positif attendu).", Where(entity).c_str(),
                    i == 0 ? "longueur utile" : "largeur de tranchée", FormatRealShortest(sizes[i]).c_str()));
                continue;
            }
            (i == 0 ? element.usefulLength : element.trenchWidth) = sizes[i];
        }
        Lengths lengths;
        std::string why;
        // An unmeasurable linear entity is dropped whole, even after its depths were checked.
        if (!MeasureEntity(entity, lengths, why)) {
            warnings.push_back(FormatString("%s : %s ; ignorée.", Where(entity).c_str(), why.c_str()));
            return;
        }
        if (!std::isfinite(lengths.length3d) || !std::isfinite(lengths.length2d)) {
            warnings.push_back(FormatString("%s : longueur non calculable ; ignorée.", Where(entity).c_str()));
            return;
        }
        element.length3d = lengths.length3d;
        element.length2d = lengths.length2d;
    }

    // A network keeps the index of its first element. A conflicting later index is only warned
    // about, and the element is still added.
    Network* network = FindNetwork(networkName);
    if (network == nullptr) {
        networkIndex_.Add(networkName, networks.size());
        networks.push_back({networkName, static_cast<int>(index), {}});
        // Records how many networks Add has indexed, so FindNetwork can tell whether a caller
        // changed the vector.
        indexedNetworks_ = networks.size();
        network = &networks.back();
    } else if (network->index != index) {
        warnings.push_back(FormatString("%s : le réseau %s a déjà l'indice %d ; l'indice %ld n'est pas retenu.",
                                        Where(entity).c_str(), network->name.c_str(), network->index, index));
    }
    // A project belongs to one network: its record in the drawing is filed by name alone.
    const std::size_t networkPlace = static_cast<std::size_t>(network - networks.data());
    // Project names are looked up across all networks. A name already filed under another network
    // drops the entity.
    if (const std::size_t* place = projectIndex_.Find(projectName)) {
        const auto [owner, project] = projectPlaces_[*place];
        if (owner != networkPlace) {
            const Network& other = networks[owner];
            warnings.push_back(FormatString("%s : le projet « %s » appartient déjà au réseau %s ; ignorée.",
                                            Where(entity).c_str(), other.projects[project].name.c_str(),
                                            other.name.c_str()));
            return;
        }
        network->projects[project].elements.push_back(std::move(element));
        return;
    }
    // Each entry pairs the network's place and the project's place. Both stay valid while the
    // vectors only grow through Add.
    projectIndex_.Add(projectName, projectPlaces_.size());
    projectPlaces_.emplace_back(networkPlace, network->projects.size());
    Project& project = network->projects.emplace_back();
    project.name = projectName;
    // A project is a handful of pipes and manholes: room for them at once.
    project.elements.reserve(kElementsAtFirst);
    project.elements.push_back(std::move(element));
}

NetworkDrawing NetworkDrawing::Read(AcDbDatabase& database, std::vector<VelEntity>* entities)
{
    NetworkDrawing drawing;
    std::size_t skipped = 0;
    VelRbScratch scratch;
    velForEachEntity(
        database,
        [&](const VelEntity& entity) {
            // Paper-space entities and entities without this application's XData are skipped.
            if (entity.paperSpace)
                return;
            const resbuf* xdata = entity.xData(kNetworkApp, scratch);
            if (xdata == nullptr)
                return;
            drawing.Add(entity, xdata);
            if (entities != nullptr)
                entities->push_back(entity);
        },
        &skipped, kNetworkApp);
    if (skipped > 0)
        drawing.warnings.push_back(FormatString("%zu entité(s) illisible(s) dans le dessin, non lue(s).", skipped));
    // Lengths go to the estimate in metres, whatever unit the drawing is drawn in.
    if (const double metres = UnitsOf(database).metres; metres != 1.0)
        for (Network& network : drawing.networks)
            for (Project& project : network.projects)
                for (Element& element : project.elements) {
                    element.length3d *= metres;
                    element.length2d *= metres;
                }
    return drawing;
}

Network* NetworkDrawing::FindNetwork(const std::string& name)
{
    // The index is trusted only while the vector holds exactly what Add indexed. A miss there
    // returns null at once, and a name mismatch falls back to the scan.
    if (networks.size() == indexedNetworks_) {
        const std::size_t* place = networkIndex_.Find(name);
        if (place == nullptr)
            return nullptr;
        if (EqualsNoCase(networks[*place].name, name))
            return &networks[*place];
    }
    for (Network& network : networks)
        if (EqualsNoCase(network.name, name))
            return &network;
    return nullptr;
}

const Network* NetworkDrawing::FindNetwork(const std::string& name) const
{
    // Delegates to the non-const version, which changes only the mutable caches of NameIndex.
    return const_cast<NetworkDrawing*>(this)->FindNetwork(name);
}

} // namespace network
