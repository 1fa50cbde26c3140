// Reading a plan's geometry from the DXF layer: the layers, the block definitions, then
// model space, each entity's tags parsed once into paths, fills, texts and references in
// plan coordinates (object coordinate systems projected on the XY plane). An entity that
// cannot be drawn is counted by type, or left out with the reason.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "host/dxf/drawing.hpp"
#include "host/plan/scene.hpp"
#include "text/text.hpp"

namespace vel::plan {

namespace {

using dxf::ObjectBody;
using dxf::Section;
using dxf::Tag;

// π and its multiples: angles are kept in radians, and DXF degrees are turned into radians through
// kDegree.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
// NaN marks a value that is missing or unreadable; the checks below reject it through comparisons
// that are false for NaN, such as !(r > 0).
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegree = kPi / 180;

// The reason Settle records whenever bad_ is set, in place of any problem_ text; users are shown
// it as it stands.
const char* const kBadCoordinates =
    "coordonnées invalides (non numériques, infinies ou au-delà d'un milliard d'unités)";

// Trims spaces and tabs at both ends, a trailing carriage return and one leading plus sign, which
// std::from_chars does not accept, then parses a double. An empty value, a range error or trailing
// characters give NaN. Example: " 12.5\r" gives 12.5, while "12,5" stops at the comma and gives
// NaN.
double Number(std::string_view v)
{
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r'))
        v.remove_suffix(1);
    if (!v.empty() && v.front() == '+')
        v.remove_prefix(1);
    double out = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (v.empty() || ec != std::errc() || end != v.data() + v.size())
        return kNaN;
    return out;
}

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

Vec3 Cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double Length(Vec3 v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A zero, NaN or infinite length gives the zero vector, which callers detect with Length(...) ==
// 0.
Vec3 Unit(Vec3 v)
{
    const double l = Length(v);
    if (!(l > 0) || !std::isfinite(l))
        return {0, 0, 0};
    return {v.x / l, v.y / l, v.z / l};
}

// The plan map of an object coordinate system: (x, y) of the plane at height `elevation`
// along the normal, to the x and y of the world, by the arbitrary axis rule.
Affine OcsToPlan(Vec3 normal, double elevation)
{
    Vec3 n = Unit(normal);
    // A zero or unreadable normal falls back to the world Z axis.
    if (Length(n) == 0)
        n = {0, 0, 1};
    // The plain upward normal takes the early return with a default-constructed map, so the usual
    // 2D entity goes through no arithmetic.
    if (n.x == 0 && n.y == 0 && n.z > 0)
        return {};
    // Threshold of the arbitrary axis rule: a normal within 1/64 of Z in both x and y takes its x
    // axis from world Y × N, and any other normal from world Z × N. The axis ay = N × ax completes
    // the pair.
    const double limit = 1.0 / 64;
    const Vec3 ax = Unit(std::fabs(n.x) < limit && std::fabs(n.y) < limit ? Cross({0, 1, 0}, n) : Cross({0, 0, 1}, n));
    const Vec3 ay = Cross(n, ax);
    // Only the x and y parts of the OCS axes are kept, so points are projected on the world XY
    // plane, and the offset is the elevation point along the normal, projected the same way.
    // Example: normal (0,0,-1) gives ax = (-1,0,0) and ay = (0,1,0), so OCS (2,3) lands at plan
    // (-2,3).
    return {ax.x, ax.y, ay.x, ay.y, elevation * n.x, elevation * n.y};
}

// The same map with its translation dropped, for directions and lengths such as array steps, arc
// axes and pattern offsets.
Affine Linear(const Affine& m)
{
    return {m.xx, m.yx, m.xy, m.yy, 0, 0};
}

// A count read from the drawing, as a loop may take it: 0 for what is not a number or
// negative, at most `most`.
int Count(double v, double most)
{
    return v >= 0 ? static_cast<int>(std::min(v, most)) : 0;
}

// Finite and within kMaxCoordinate in size. Entity readers fold this test into bad_, so one
// out-of-range value leaves the whole entity out.
bool Sound(double v)
{
    return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate;
}

bool Sound(Point p)
{
    return Sound(p.x) && Sound(p.y);
}

// The text cut to the longest laid out, at a character's start.
std::string Capped(std::string text)
{
    if (text.size() <= kMaxTextBytes)
        return text;
    std::size_t end = kMaxTextBytes;
    // Backs up over UTF-8 continuation bytes (10xxxxxx) so that the cut falls on a lead byte.
    // text[end] is in range because the size exceeds kMaxTextBytes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

bool SoundMap(const Affine& m)
{
    return Sound(m.xx) && Sound(m.yx) && Sound(m.xy) && Sound(m.yy) && Sound(m.x0) && Sound(m.y0);
}

// The tags of one entity after its type (XData left out), searched by group code.
class Tags {
public:
    void Load(const ObjectBody& body)
    {
        // Skips the first tag of body.tags and appends body.tail after the rest, so every lookup
        // searches both in order.
        all_.clear();
        for (std::size_t i = 1; i < body.tags.size(); ++i)
            all_.push_back(body.tags[i]);
        all_.insert(all_.end(), body.tail.begin(), body.tail.end());
    }
    const std::vector<Tag>& all() const { return all_; }
    // A linear search that returns the first tag with the code. Codes that repeat, such as vertex
    // coordinates, are read by walking all() in order instead.
    const Tag* Find(int code) const
    {
        for (const Tag& t : all_)
            if (t.code == code)
                return &t;
        return nullptr;
    }
    bool Has(int code) const { return Find(code) != nullptr; }
    double Real(int code, double fallback = 0) const
    {
        const Tag* t = Find(code);
        return t != nullptr ? Number(t->value) : fallback;
    }
    // Values that are not finite or are beyond ±2e9 give the fallback, so the cast stays defined;
    // fractions truncate toward zero, e.g. "7.9" gives 7.
    int Int(int code, int fallback) const
    {
        const double r = Real(code, kNaN);
        if (!std::isfinite(r) || std::fabs(r) > 2e9)
            return fallback;
        return static_cast<int>(r);
    }
    std::string_view Raw(int code) const
    {
        const Tag* t = Find(code);
        return t != nullptr ? t->value : std::string_view();
    }
    // A DXF point keeps x, y and z under code, code+10 and code+20; Triple(10) reads 10, 20 and
    // 30. Each missing part falls back on its own, so a 2D point takes only the fallback's z.
    Vec3 Triple(int code, Vec3 fallback = {}) const
    {
        return {Real(code, fallback.x), Real(code + 10, fallback.y), Real(code + 20, fallback.z)};
    }
    // The extrusion direction under 210, 220 and 230, which defaults to +Z when absent.
    Vec3 Normal() const { return Triple(210, {0, 0, 1}); }

private:
    std::vector<Tag> all_;
};

// Reads tags in order, for the entities whose groups repeat (hatch boundaries).
class Cursor {
public:
    // Holds a reference: the tag vector must outlive the cursor and stay unchanged while it is
    // read.
    Cursor(const std::vector<Tag>& tags, std::size_t at) : tags_(tags), at_(at) {}
    bool Is(int code) const { return at_ < tags_.size() && tags_[at_].code == code; }
    bool done() const { return at_ >= tags_.size(); }
    // The value of the next tag when it has the code (and moves on); NaN otherwise.
    double Take(int code)
    {
        if (!Is(code))
            return kNaN;
        return Number(tags_[at_++].value);
    }
    // Moves to the next tag of the code, skipping others; false at the end.
    bool SkipTo(int code)
    {
        while (at_ < tags_.size() && tags_[at_].code != code)
            ++at_;
        return at_ < tags_.size();
    }
    // Steps past one tag whatever its code; every reader tests at_ against the size, so moving
    // past the end does no harm.
    void Next() { ++at_; }
    // Past the end it gives -1, a code no tag carries, so comparisons against real codes fail.
    int code() const { return at_ < tags_.size() ? tags_[at_].code : -1; }

private:
    const std::vector<Tag>& tags_;
    std::size_t at_;
};

// A vertex of a polyline in its own coordinates.
struct Vertex {
    Point p;
    // Zero means a straight segment; otherwise it holds the tangent of a quarter of the arc's
    // included angle, as Bulge reads it.
    double bulge = 0;
    double startWidth = 0;
    double endWidth = 0;
};

// Walks the drawing's records once and fills scene_ in place. Each entity reader appends ops,
// numbers and entries to the side tables; Settle then keeps them or rolls them back, and Resolve
// measures the blocks after the walk.
class Reader {
public:
    Reader(dxf::DrawingFile& file, Scene& scene) : file_(file), scene_(scene) {}
    void Run();

private:
    // What every entity carries.
    struct Common {
        // Index into scene_.layers, given by LayerIndex.
        std::uint32_t layer = 0;
        Color color;
        // Code 370 when it is in -3..211; any other value means by layer.
        std::int16_t lineweight = kWeightByLayer;
        // Code 67 equal to 1: the entity lies in paper space.
        bool paper = false;
        // Code 60 equal to 1; such entities are counted but not drawn.
        bool invisible = false;
        Vec3 normal{0, 0, 1};
    };
    // Sizes of the scene's tables, to take back what a faulty entity added.
    struct Mark {
        std::size_t shapes, ops, numbers, texts, inserts, splines, patterns;
    };
    // A POLYLINE whose VERTEX records are still arriving. FinishPending draws it at SEQEND or at
    // the first record of another kind.
    struct PendingPolyline {
        bool active = false;
        Common common;
        std::uint64_t handle = 0;
        // Code 70 of the POLYLINE: bit 1 closes it, bit 8 makes it 3D, and bits 16 and 64 make it
        // a mesh.
        int flags = 0;
        // Default widths from 40 and 41, taken by every vertex that has no widths of its own.
        double startWidth = 0;
        double endWidth = 0;
        double elevation = 0;
        std::vector<Vertex> vertices;
    };

    std::string Decode(std::string_view raw) const { return dxf::DecodeText(raw, file_.encoding()); }
    void ReadLayers();
    void ReadUnits();
    std::uint32_t LayerIndex(std::string_view raw);
    std::uint32_t BlockIndex(std::string_view raw);
    Common ReadCommon(const Tags& tags);

    void StartBlock(const ObjectBody& body);
    void EndContainer();
    void Record(std::string_view type, const ObjectBody& body);
    void Entity(std::string_view type, std::uint64_t handle);
    void FinishPending();

    Mark MarkNow() const;
    void Rollback(const Mark& mark);
    // Ends an entity: what it added stays, or goes with a problem said.
    void Settle(const Mark& mark, std::uint64_t handle, std::string_view type);

    // Paths.
    void Move(Point p);
    void Line(Point p);
    void Arc(Point c, Point u, Point v, double t0, double t1);
    void Close();
    Shape& Push(ShapeKind kind, const Common& common, std::uint64_t handle);
    void Bulge(const Affine& map, Point a, Point b, double bulge);
    void Polyline(const Common& common, std::uint64_t handle, const Affine& map, const std::vector<Vertex>& vertices,
                  bool closed);
    void AddSpline(Spline spline);

    // Entities.
    void ReadLine(const Common& c, std::uint64_t h);
    void ReadPoint(const Common& c, std::uint64_t h);
    void ReadCircle(const Common& c, std::uint64_t h, bool arc);
    void ReadEllipse(const Common& c, std::uint64_t h);
    void ReadLwPolyline(const Common& c, std::uint64_t h);
    void ReadSpline(const Common& c, std::uint64_t h);
    void ReadText(const Common& c, std::uint64_t h, bool attribute, bool definition);
    void ReadMText(const Common& c, std::uint64_t h);
    void ReadInsert(const Common& c, std::uint64_t h, std::string_view type);
    void ReadSolid(const Common& c, std::uint64_t h, bool face);
    void ReadHatch(const Common& c, std::uint64_t h);
    bool HatchBoundary(Cursor& at, const Affine& map);

    void Resolve();
    void Visit(std::uint32_t block, int depth);
    Box InsertBox(const Insert& insert) const;
    double InsertCost(const Insert& insert) const;

    dxf::DrawingFile& file_;
    Scene& scene_;
    Tags tags_;
    std::unordered_map<std::string, std::uint32_t> layerIndex_;
    std::unordered_map<std::string, std::uint32_t> blockIndex_;
    // Invariant: pathOps_ and pathNumbers_ point just past what the last pushed shape or settled
    // entity used, so the ops and numbers after them form the path being built.
    std::uint32_t pathOps_ = 0;     // first op of the path being built
    std::uint32_t pathNumbers_ = 0; // its first number
    // Sticky for one entity: Move, Line, Arc and Push only ever set it, and only Settle clears it.
    bool bad_ = false;              // a coordinate of the entity does not hold
    std::string problem_;           // another reason to leave the entity out
    PendingPolyline polyline_;
    bool attributes_ = false; // ATTRIB records that follow belong to a drawn reference
    // Handle of that reference. Each ATTRIB's text shape takes it as its entity, so the attribute
    // goes with its INSERT.
    std::uint64_t attributeOwner_ = 0;
    // kBlock collects into block_; kSkip ignores the records of layouts, external references and
    // repeated definitions; kModel collects model space; kNone lies between containers.
    enum class Where { kNone, kBlock, kSkip, kModel } where_ = Where::kNone;
    // Index of the block whose shapes are being collected; it is meaningful only while where_ is
    // kBlock.
    std::uint32_t block_ = 0;
    std::vector<std::uint8_t> visit_; // 0 not visited, 1 being visited, 2 done
};

// ---------------------------------------------------------------- tables

void Reader::ReadLayers()
{
    // Layer 0 always sits at index 0, black and shown, because LayerIndex maps an empty name
    // there. A table entry named 0 overwrites it through the duplicate path below.
    scene_.layers.push_back({"0", 0x000000, kWeightDefault, false, false, false});
    layerIndex_[FoldCase("0")] = 0;
    // Buffer that Peek may fill and point into; a body it returns is used before the next Peek.
    dxf::ObjectBody scratch;
    const std::vector<std::size_t> records = file_.records().layers();
    for (std::size_t record : records) {
        const ObjectBody* body = file_.Peek(record, scratch);
        if (body == nullptr)
            continue;
        tags_.Load(*body);
        Layer layer;
        layer.name = Decode(tags_.Raw(2));
        // Code 62 gives the colour index, default 7. A negative index turns the layer off and
        // gives its colour by absolute value: -3 means off, with colour 3.
        const int color = tags_.Int(62, 7);
        layer.off = color < 0;
        layer.rgb = IndexColor(std::abs(color));
        // A true colour in 420 replaces the index colour; only the low 24 bits are kept.
        if (tags_.Has(420))
            layer.rgb = static_cast<std::uint32_t>(tags_.Int(420, 0)) & 0xFFFFFF;
        layer.frozen = (tags_.Int(70, 0) & 1) != 0;
        layer.lineweight = static_cast<std::int16_t>(std::clamp(tags_.Int(370, kWeightDefault), -3, 211));
        // The plot flag 290 defaults to plotted. A layer named Defpoints, in any case, is never
        // plotted.
        layer.unplotted = tags_.Int(290, 1) == 0 || EqualsNoCase(layer.name, "Defpoints");
        const std::string key = FoldCase(layer.name);
        const auto found = layerIndex_.find(key);
        // A name repeated in any case replaces the earlier entry in place, so indexes already
        // handed out stay valid and the last definition wins.
        if (found != layerIndex_.end()) {
            scene_.layers[found->second] = layer;
            continue;
        }
        layerIndex_[key] = static_cast<std::uint32_t>(scene_.layers.size());
        scene_.layers.push_back(std::move(layer));
    }
}

void Reader::ReadUnits()
{
    // Metres per unit of $INSUNITS 1 to 16; a drawing without units is in metres, as
    // road and network drawings are.
    static constexpr double kUnits[] = {1,       0.0254, 0.3048, 1609.344, 0.001, 0.01, 1,  1000, 2.54e-8,
                                        2.54e-5, 0.9144, 1e-10,  1e-9,     1e-6,  0.1,  10, 100};
    // A missing header yields an unparsable value and so NaN, which leaves scene_.metresPerUnit as
    // it was. Fractions are truncated when indexing, and index 0 of the table is never chosen
    // because units must be at least 1.
    const double units = Number(file_.HeaderValue("$INSUNITS").value_or(""));
    if (std::isfinite(units) && units >= 1 && units <= 16)
        scene_.metresPerUnit = kUnits[static_cast<int>(units)];
}

std::uint32_t Reader::LayerIndex(std::string_view raw)
{
    // Entities without code 8 go on layer 0.
    if (raw.empty())
        return 0;
    // Names are decoded and trimmed, then compared case-folded, so "Walls" and "WALLS " are the
    // same layer.
    std::string name = Decode(TrimBlanks(raw));
    std::string key = FoldCase(name);
    const auto found = layerIndex_.find(key);
    if (found != layerIndex_.end())
        return found->second;
    // A layer the table does not list is drawn as a new layer would be: colour 7, shown.
    const auto index = static_cast<std::uint32_t>(scene_.layers.size());
    scene_.layers.push_back({std::move(name), 0x000000, kWeightDefault, false, false, false});
    layerIndex_.emplace(std::move(key), index);
    return index;
}

std::uint32_t Reader::BlockIndex(std::string_view raw)
{
    // Creates an undefined block entry the first time a name is seen, so a reference may name a
    // block before its definition, or without one. StartBlock sets defined, and Resolve reports
    // references whose block never gets defined.
    std::string name = Decode(TrimBlanks(raw));
    std::string key = FoldCase(name);
    const auto found = blockIndex_.find(key);
    if (found != blockIndex_.end())
        return found->second;
    const auto index = static_cast<std::uint32_t>(scene_.blocks.size());
    Block block;
    block.name = std::move(name);
    scene_.blocks.push_back(std::move(block));
    blockIndex_.emplace(std::move(key), index);
    return index;
}

Reader::Common Reader::ReadCommon(const Tags& tags)
{
    Common c;
    c.layer = LayerIndex(tags.Raw(8));
    // Colour: a true colour in 420 wins; index 0 is by block; 256, 257 and out-of-range values are
    // by layer; any other index, taken by absolute value, is an index colour. The fallback of 256
    // makes a missing 62 by layer.
    const int color = tags.Int(62, 256);
    if (tags.Has(420)) {
        c.color = {Color::kRgb, static_cast<std::uint32_t>(tags.Int(420, 0)) & 0xFFFFFF};
    } else if (color == 0) {
        c.color = {Color::kByBlock, 0};
    } else if (color == 256 || color == 257 || std::abs(color) > 256) {
        c.color = {Color::kByLayer, 0};
    } else {
        c.color = {Color::kRgb, IndexColor(std::abs(color))};
    }
    const int weight = tags.Int(370, kWeightByLayer);
    // Out-of-range lineweights fall back to by layer rather than being clamped as layer
    // lineweights are.
    c.lineweight = static_cast<std::int16_t>(weight >= -3 && weight <= 211 ? weight : kWeightByLayer);
    c.paper = tags.Int(67, 0) == 1;
    c.invisible = tags.Int(60, 0) == 1;
    c.normal = tags.Normal();
    return c;
}

// ---------------------------------------------------------------- paths

Reader::Mark Reader::MarkNow() const
{
    return {scene_.shapes.size(),  scene_.ops.size(),     scene_.numbers.size(), scene_.texts.size(),
            scene_.inserts.size(), scene_.splines.size(), scene_.patterns.size()};
}

void Reader::Rollback(const Mark& mark)
{
    // Shrinks every table back to the marked size and resets the path start, which undoes all an
    // entity appended; what was there before the mark stays untouched.
    scene_.shapes.resize(mark.shapes);
    scene_.ops.resize(mark.ops);
    scene_.numbers.resize(mark.numbers);
    scene_.texts.resize(mark.texts);
    scene_.inserts.resize(mark.inserts);
    scene_.splines.resize(mark.splines);
    scene_.patterns.resize(mark.patterns);
    pathOps_ = static_cast<std::uint32_t>(mark.ops);
    pathNumbers_ = static_cast<std::uint32_t>(mark.numbers);
}

void Reader::Settle(const Mark& mark, std::uint64_t handle, std::string_view type)
{
    if (!bad_ && problem_.empty()) {
        // On success the path start moves past the entity, so any ops it appended without a Push
        // are never claimed by the next shape.
        pathOps_ = static_cast<std::uint32_t>(scene_.ops.size());
        pathNumbers_ = static_cast<std::uint32_t>(scene_.numbers.size());
        return;
    }
    Rollback(mark);
    // bad_ outranks problem_ for the message. Both are cleared so that the next entity starts
    // fresh.
    scene_.problems.push_back({handle, std::string(type), bad_ ? std::string(kBadCoordinates) : problem_});
    bad_ = false;
    problem_.clear();
}

void Reader::Move(Point p)
{
    // The point is appended even when unsound, which keeps ops and numbers paired until Settle
    // rolls the entity back.
    bad_ = bad_ || !Sound(p);
    scene_.ops.push_back(Op::kMove);
    scene_.numbers.push_back(p.x);
    scene_.numbers.push_back(p.y);
}

void Reader::Line(Point p)
{
    bad_ = bad_ || !Sound(p);
    scene_.ops.push_back(Op::kLine);
    scene_.numbers.push_back(p.x);
    scene_.numbers.push_back(p.y);
}

void Reader::Arc(Point c, Point u, Point v, double t0, double t1)
{
    // On bad input nothing is appended; Settle rolls back the whole entity anyway.
    bad_ = bad_ || !Sound(c) || !Sound(u) || !Sound(v) || !std::isfinite(t0) || !std::isfinite(t1);
    if (bad_)
        return;
    // At most one turn, from a start within one turn of zero.
    double sweep = t1 - t0;
    // Example: t0 = 7 and t1 = 14.5 give a sweep of 7.5, clamped to 2π ≈ 6.283, and t0 becomes
    // fmod(7, 2π) ≈ 0.717, so the op ends at about 7.0. fmod keeps the sign, so a negative start
    // stays in (-2π, 0].
    sweep = std::clamp(sweep, -kTwoPi, kTwoPi);
    t0 = std::fmod(t0, kTwoPi);
    scene_.ops.push_back(Op::kArc);
    // An arc takes eight numbers: the centre, the two axis vectors, then the start and end
    // parameters, which Push and AddArcBox read in that order. No Move is added, so the arc
    // continues the current path.
    for (double n : {c.x, c.y, u.x, u.y, v.x, v.y, t0, t0 + sweep})
        scene_.numbers.push_back(n);
}

void Reader::Close()
{
    scene_.ops.push_back(Op::kClose);
}

// The box of an elliptic arc c + u cos t + v sin t, t from t0 to t1.
void AddArcBox(Box& box, const double* n)
{
    const Point c{n[0], n[1]}, u{n[2], n[3]}, v{n[4], n[5]};
    const double lo = std::min(n[6], n[7]);
    const double hi = std::max(n[6], n[7]);
    const auto at = [&](double t) {
        return Point{c.x + u.x * std::cos(t) + v.x * std::sin(t), c.y + u.y * std::cos(t) + v.y * std::sin(t)};
    };
    box.Add(at(lo));
    box.Add(at(hi));
    // x is extreme where -u.x sin t + v.x cos t = 0, that is at t = atan2(v.x, u.x) and at that
    // angle plus π; y likewise. Only these four candidates and the two ends can bound the arc.
    for (double t : {std::atan2(v.x, u.x), std::atan2(v.y, u.y)})
        for (double k : {t, t + kPi}) {
            // A positive modulo moves each candidate into [lo, lo + 2π), and it counts only if it
            // does not pass hi. Example: lo = 1, hi = 2, k = 1.5 gives into = 1.5, which is kept;
            // k = -5.5 gives about 7.07, which is dropped.
            const double into = lo + std::fmod(std::fmod(k - lo, kTwoPi) + kTwoPi, kTwoPi);
            if (into <= hi)
                box.Add(at(into));
        }
}

// Makes a shape of the ops added since pathOps_, takes its box from their numbers, then moves the
// path start past them. The returned reference points into scene_.shapes and goes stale at the
// next push there.
Shape& Reader::Push(ShapeKind kind, const Common& common, std::uint64_t handle)
{
    Shape shape;
    shape.kind = kind;
    shape.color = common.color;
    shape.lineweight = common.lineweight;
    shape.layer = common.layer;
    shape.entity = handle;
    shape.firstOp = pathOps_;
    shape.opCount = static_cast<std::uint32_t>(scene_.ops.size()) - pathOps_;
    shape.first = pathNumbers_;
    std::size_t n = pathNumbers_;
    // Walks ops and numbers together. Each op kind uses a fixed count: two numbers for move and
    // line, eight for arc, one spline index, none for close.
    for (std::uint32_t i = shape.firstOp; i < shape.firstOp + shape.opCount; ++i) {
        switch (scene_.ops[i]) {
        case Op::kMove:
        case Op::kLine:
            shape.box.Add(Point{scene_.numbers[n], scene_.numbers[n + 1]});
            n += 2;
            break;
        case Op::kArc:
            AddArcBox(shape.box, &scene_.numbers[n]);
            n += 8;
            break;
        case Op::kSpline:
            // Boxes a spline by its control points; a B-spline with positive weights lies within
            // their convex hull.
            for (const Point& p : scene_.splines[static_cast<std::size_t>(scene_.numbers[n])].controls)
                shape.box.Add(p);
            n += 1;
            break;
        case Op::kClose:
            break;
        }
    }
    // The box is checked only when it holds a point; a path with no points adds nothing to test.
    bad_ = bad_ || (!shape.box.empty() &&
                    !(Sound(shape.box.x0) && Sound(shape.box.y0) && Sound(shape.box.x1) && Sound(shape.box.y1)));
    pathOps_ = static_cast<std::uint32_t>(scene_.ops.size());
    pathNumbers_ = static_cast<std::uint32_t>(scene_.numbers.size());
    scene_.shapes.push_back(shape);
    return scene_.shapes.back();
}

// One polyline segment with a bulge (the tangent of a quarter of its angle, positive
// counterclockwise), in the polyline's own coordinates mapped by `map`.
void Reader::Bulge(const Affine& map, Point a, Point b, double bulge)
{
    if (!std::isfinite(bulge)) {
        bad_ = true;
        return;
    }
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double chord = std::hypot(dx, dy);
    // A near-zero bulge or coincident ends give a straight line to b.
    if (std::fabs(bulge) < 1e-12 || chord == 0) {
        Line(map(b));
        return;
    }
    // The included angle is 4·atan(bulge), and k places the centre along the chord's left normal
    // from its midpoint. Example: a = (0,0), b = (2,0), bulge 1 gives angle π, k = 0, centre
    // (1,0), r = 1 and t0 = π, so the arc runs counterclockwise from π to 2π through (1,-1).
    const double angle = 4 * std::atan(bulge);
    const double k = (1 - bulge * bulge) / (4 * bulge);
    const Point c{(a.x + b.x) / 2 - dy * k, (a.y + b.y) / 2 + dx * k};
    const double r = std::hypot(a.x - c.x, a.y - c.y);
    const double t0 = std::atan2(a.y - c.y, a.x - c.x);
    // The circle's axes are the map's images of (r,0) and (0,r), so a tilted OCS turns it into the
    // ellipse it projects to in plan.
    Arc(map(c), {map.xx * r, map.yx * r}, {map.xy * r, map.yy * r}, t0, t0 + angle);
}

void Reader::Polyline(const Common& common, std::uint64_t handle, const Affine& map,
                      const std::vector<Vertex>& vertices, bool closed)
{
    const std::size_t n = vertices.size();
    if (n == 0)
        return;
    // A single vertex becomes a zero-length line, so it still has a point and a box.
    if (n == 1) {
        Move(map(vertices[0].p));
        Line(map(vertices[0].p));
        Push(ShapeKind::kStroke, common, handle);
        return;
    }
    // A closed polyline has one more segment, from the last vertex back to the first; (i + 1) % n
    // picks it.
    const std::size_t segments = closed ? n : n - 1;
    const bool wide = std::any_of(vertices.begin(), vertices.end(),
                                  [](const Vertex& v) { return v.startWidth != 0 || v.endWidth != 0; });
    if (!wide) {
        Move(map(vertices[0].p));
        for (std::size_t i = 0; i < segments; ++i)
            Bulge(map, vertices[i].p, vertices[(i + 1) % n].p, vertices[i].bulge);
        if (closed)
            Close();
        Push(ShapeKind::kStroke, common, handle);
        return;
    }
    // Wide segments are filled outlines, each its own piece; narrow ones stay lines.
    std::vector<std::size_t> narrow;
    for (std::size_t i = 0; i < segments; ++i) {
        const Vertex& a = vertices[i];
        const Vertex& b = vertices[(i + 1) % n];
        // Half-widths on each side; a segment's width runs from its start vertex's start width to
        // that same vertex's end width.
        const double w0 = std::fabs(a.startWidth) / 2, w1 = std::fabs(a.endWidth) / 2;
        // An unreadable width or bulge marks the entity bad and stops at once; Settle removes
        // whatever was appended.
        if (!std::isfinite(w0) || !std::isfinite(w1) || w0 > kMaxCoordinate || w1 > kMaxCoordinate ||
            !std::isfinite(a.bulge)) {
            bad_ = true;
            return;
        }
        if (w0 == 0 && w1 == 0) {
            narrow.push_back(i);
            continue;
        }
        std::vector<Point> left, right;
        const double dx = b.p.x - a.p.x, dy = b.p.y - a.p.y;
        const double chord = std::hypot(dx, dy);
        // A zero-length wide segment is dropped: it is neither filled nor stroked.
        if (chord == 0)
            continue;
        if (std::fabs(a.bulge) < 1e-12) {
            // A straight segment offsets both ends along the unit left normal, which gives a
            // quadrilateral, a trapezoid when the two widths differ.
            const Point nrm{-dy / chord, dx / chord};
            left = {{a.p.x + nrm.x * w0, a.p.y + nrm.y * w0}, {b.p.x + nrm.x * w1, b.p.y + nrm.y * w1}};
            right = {{a.p.x - nrm.x * w0, a.p.y - nrm.y * w0}, {b.p.x - nrm.x * w1, b.p.y - nrm.y * w1}};
        } else {
            const double angle = 4 * std::atan(a.bulge);
            const double k = (1 - a.bulge * a.bulge) / (4 * a.bulge);
            const Point c{(a.p.x + b.p.x) / 2 - dy * k, (a.p.y + b.p.y) / 2 + dx * k};
            const double r = std::hypot(a.p.x - c.x, a.p.y - c.y);
            const double t0 = std::atan2(a.p.y - c.y, a.p.x - c.x);
            // A curved segment samples the ring between radii r + w and r - w about every 5
            // degrees, in 2 to 72 steps, with the width interpolated along it. Example: bulge 1
            // (180°) gives 36 steps.
            const int steps = std::clamp(static_cast<int>(std::ceil(std::fabs(angle) / (5 * kDegree))), 2, 72);
            for (int s = 0; s <= steps; ++s) {
                const double f = static_cast<double>(s) / steps;
                const double t = t0 + angle * f;
                const double w = w0 + (w1 - w0) * f;
                left.push_back({c.x + (r + w) * std::cos(t), c.y + (r + w) * std::sin(t)});
                right.push_back({c.x + (r - w) * std::cos(t), c.y + (r - w) * std::sin(t)});
            }
        }
        // Each outline runs out along left, comes back along right reversed, and closes. All
        // outlines of the polyline go into a single fill shape.
        Move(map(left.front()));
        for (std::size_t k = 1; k < left.size(); ++k)
            Line(map(left[k]));
        for (std::size_t k = right.size(); k-- > 0;)
            Line(map(right[k]));
        Close();
    }
    // The fill is pushed only when some outline was made; if every wide segment had zero length
    // there is nothing to fill.
    if (scene_.ops.size() > pathOps_)
        Push(ShapeKind::kFill, common, handle);
    // Each narrow segment starts with its own Move, so the places where wide segments were stay
    // open in the stroke.
    if (!narrow.empty()) {
        for (std::size_t i : narrow) {
            Move(map(vertices[i].p));
            Bulge(map, vertices[i].p, vertices[(i + 1) % n].p, vertices[i].bulge);
        }
        Push(ShapeKind::kStroke, common, handle);
    }
}

// ---------------------------------------------------------------- entities

void Reader::ReadLine(const Common& c, std::uint64_t h)
{
    // Lines are read in world coordinates: z is dropped and no OCS map is applied.
    const Vec3 a = tags_.Triple(10), b = tags_.Triple(11);
    Move({a.x, a.y});
    Line({b.x, b.y});
    Push(ShapeKind::kStroke, c, h);
}

void Reader::ReadPoint(const Common& c, std::uint64_t h)
{
    // A point has no ops. Its two numbers go after the Push and are found through shape.first, and
    // pathNumbers_ then moves past them so that the next shape does not claim them.
    const Vec3 p = tags_.Triple(10);
    bad_ = bad_ || !Sound(Point{p.x, p.y});
    Shape& shape = Push(ShapeKind::kPoint, c, h);
    shape.first = static_cast<std::uint32_t>(scene_.numbers.size());
    scene_.numbers.push_back(p.x);
    scene_.numbers.push_back(p.y);
    shape.box.Add(Point{p.x, p.y});
    pathNumbers_ = static_cast<std::uint32_t>(scene_.numbers.size());
}

void Reader::ReadCircle(const Common& c, std::uint64_t h, bool arc)
{
    const Vec3 centre = tags_.Triple(10);
    const double r = tags_.Real(40, kNaN);
    // !(r > 0) also rejects the NaN that a missing 40 gives.
    if (!(r > 0) || !Sound(r)) {
        problem_ = "rayon nul, négatif ou illisible";
        return;
    }
    // The centre and the angles are in the OCS at height centre.z, then mapped to plan.
    const Affine map = OcsToPlan(c.normal, centre.z);
    double t0 = 0, t1 = kTwoPi;
    if (arc) {
        t0 = tags_.Real(50, 0) * kDegree;
        t1 = tags_.Real(51, 360) * kDegree;
        if (std::isfinite(t0) && std::isfinite(t1)) {
            // Both angles are reduced, and the end gains a turn when it is not past the start, so
            // the arc always runs counterclockwise. Example: 350° to 10° gives t0 ≈ 6.109 and t1 ≈
            // 0.175 + 2π ≈ 6.458. Non-finite angles pass through to Arc, which marks the entity
            // bad.
            t0 = std::fmod(t0, kTwoPi);
            t1 = std::fmod(t1, kTwoPi);
            if (t1 <= t0)
                t1 += kTwoPi;
        }
    }
    // An arc needs a Move to its start point. A circle has none: its path is the full arc op
    // followed by Close.
    if (arc)
        Move(map(Point{centre.x + r * std::cos(t0), centre.y + r * std::sin(t0)}));
    Arc(map({centre.x, centre.y}), {map.xx * r, map.yx * r}, {map.xy * r, map.yy * r}, t0, t1);
    if (!arc)
        Close();
    Push(ShapeKind::kStroke, c, h);
}

void Reader::ReadEllipse(const Common& c, std::uint64_t h)
{
    const Vec3 centre = tags_.Triple(10);
    const Vec3 major = tags_.Triple(11);
    const double ratio = tags_.Real(40, 1);
    // The minor-to-major ratio must be in (0, 1.0001], which allows a little rounding. The major
    // axis, relative to the centre, must be non-zero and finite.
    if (!(ratio > 0) || !(ratio <= 1.0001) || Length(major) == 0 || !std::isfinite(Length(major))) {
        problem_ = "ellipse sans axes valables";
        return;
    }
    // The centre and major axis are used as world coordinates projected by dropping z; the minor
    // axis is normal × major, scaled by the ratio below.
    const Vec3 minor = Cross(Unit(c.normal), major);
    // Parameters 41 and 42 are already in radians, unlike arc angles; the defaults give a full
    // turn, and the same reduction as for arcs makes the sweep counterclockwise.
    double t0 = tags_.Real(41, 0), t1 = tags_.Real(42, kTwoPi);
    if (std::isfinite(t0) && std::isfinite(t1)) {
        t0 = std::fmod(t0, kTwoPi);
        t1 = std::fmod(t1, kTwoPi);
        if (t1 <= t0)
            t1 += kTwoPi;
    }
    const Point u{major.x, major.y}, v{minor.x * ratio, minor.y * ratio};
    Move({centre.x + u.x * std::cos(t0) + v.x * std::sin(t0), centre.y + u.y * std::cos(t0) + v.y * std::sin(t0)});
    Arc({centre.x, centre.y}, u, v, t0, t1);
    Push(ShapeKind::kStroke, c, h);
}

void Reader::ReadLwPolyline(const Common& c, std::uint64_t h)
{
    std::vector<Vertex> vertices;
    // The constant width 43 applies to every vertex until a 40 or 41 tag appears.
    const double constant = tags_.Real(43, 0);
    bool widths = false;
    // Tags are walked in order: each 10 starts a vertex, and the 20, 40, 41 and 42 that follow
    // fill it in. Values met before the first 10 are ignored.
    for (const Tag& t : tags_.all()) {
        switch (t.code) {
        case 10:
            vertices.push_back({{Number(t.value), 0}, 0, constant, constant});
            break;
        case 20:
            if (!vertices.empty())
                vertices.back().p.y = Number(t.value);
            break;
        case 40:
        case 41:
            if (!vertices.empty()) {
                if (!widths) {
                    // Widths of the vertices replace the constant one.
                    for (Vertex& v : vertices)
                        v.startWidth = v.endWidth = 0;
                    widths = true;
                }
                (t.code == 40 ? vertices.back().startWidth : vertices.back().endWidth) = Number(t.value);
            }
            break;
        case 42:
            if (!vertices.empty())
                vertices.back().bulge = Number(t.value);
            break;
        default:
            break;
        }
    }
    // Elevation 38 and the normal give the OCS map; bit 1 of 70 closes the polyline.
    Polyline(c, h, OcsToPlan(c.normal, tags_.Real(38, 0)), vertices, (tags_.Int(70, 0) & 1) != 0);
}

void Reader::ReadSpline(const Common& c, std::uint64_t h)
{
    Spline spline;
    spline.degree = tags_.Int(71, 3);
    std::vector<Point> fits;
    // Bit 4 of flag 70 marks a rational spline.
    bool rational = (tags_.Int(70, 0) & 4) != 0;
    for (const Tag& t : tags_.all()) {
        switch (t.code) {
        case 40:
            spline.knots.push_back(Number(t.value));
            break;
        case 41:
            spline.weights.push_back(Number(t.value));
            break;
        case 10:
            spline.controls.push_back({Number(t.value), 0});
            break;
        case 20:
            if (!spline.controls.empty())
                spline.controls.back().y = Number(t.value);
            break;
        case 11:
            fits.push_back({Number(t.value), 0});
            break;
        case 21:
            if (!fits.empty())
                fits.back().y = Number(t.value);
            break;
        default:
            break;
        }
    }
    // When control points are present, fit points are ignored.
    if (spline.controls.empty() && fits.size() >= 2) {
        // Only fit points: the curve passes through them, drawn as straight pieces.
        Move(fits[0]);
        for (std::size_t i = 1; i < fits.size(); ++i)
            Line(fits[i]);
        Push(ShapeKind::kStroke, c, h);
        return;
    }
    const std::size_t n = spline.controls.size();
    const auto p = static_cast<std::size_t>(std::max(spline.degree, 0));
    // A B-spline needs a degree from 1 to 11, more control points than its degree, and n + p + 1
    // finite, non-decreasing knots. Example: 4 control points of degree 3 need 8 knots.
    bool sound = spline.degree >= 1 && spline.degree <= 11 && n > p && spline.knots.size() == n + p + 1;
    for (std::size_t i = 0; sound && i < spline.knots.size(); ++i)
        sound = std::isfinite(spline.knots[i]) && (i == 0 || spline.knots[i] >= spline.knots[i - 1]);
    // The domain knots[p]..knots[n] must not be empty. Short-circuiting reaches these indexes only
    // when the count check held.
    sound = sound && spline.knots[n] > spline.knots[p];
    // A non-rational spline, or one whose weights are all 1, drops its weights so it is drawn as
    // polynomial; otherwise it needs one positive, sound weight per control point.
    if (!rational || std::all_of(spline.weights.begin(), spline.weights.end(), [](double w) { return w == 1; }))
        spline.weights.clear();
    else
        sound = sound && spline.weights.size() == n &&
                std::all_of(spline.weights.begin(), spline.weights.end(), [](double w) { return w > 0 && Sound(w); });
    if (!sound) {
        problem_ = "spline mal formée (degré, nœuds, points de contrôle ou poids)";
        return;
    }
    // Control points are in world coordinates with only x and y kept; an unsound one marks the
    // entity bad but is still added before Settle.
    for (const Point& q : spline.controls)
        bad_ = bad_ || !Sound(q);
    AddSpline(std::move(spline));
    Push(ShapeKind::kStroke, c, h);
}

void Reader::AddSpline(Spline spline)
{
    // A spline op stores its spline's index as a single number, which Push reads back to box the
    // shape.
    scene_.ops.push_back(Op::kSpline);
    scene_.numbers.push_back(static_cast<double>(scene_.splines.size()));
    scene_.splines.push_back(std::move(spline));
}

// A TEXT, or an ATTRIB of a reference (vertical alignment in 74), or an ATTDEF of model
// space (its tag shows).
void Reader::ReadText(const Common& c, std::uint64_t h, bool attribute, bool definition)
{
    // An attribute with bit 1 of 70 set, which is invisible, is skipped without a problem.
    if (attribute && (tags_.Int(70, 0) & 1) != 0)
        return;
    Text text;
    // A definition shows its tag from code 2, any other text its value from code 1. Empty text is
    // dropped silently.
    text.content = Capped(Decode(tags_.Raw(definition ? 2 : 1)));
    if (text.content.empty())
        return;
    text.height = tags_.Real(40, kNaN);
    if (!(text.height > 0) || !Sound(text.height)) {
        problem_ = "texte de hauteur nulle, négative ou illisible";
        return;
    }
    const Vec3 first = tags_.Triple(10);
    // The second alignment point defaults to the first.
    const Vec3 second = tags_.Triple(11, first);
    text.halign = static_cast<std::uint8_t>(std::clamp(tags_.Int(72, 0), 0, 5));
    // Vertical alignment is code 73 for TEXT but 74 for ATTRIB and ATTDEF.
    text.valign = static_cast<std::uint8_t>(std::clamp(tags_.Int(attribute || definition ? 74 : 73, 0), 0, 3));
    double rotation = tags_.Real(50, 0) * kDegree;
    double widthFactor = tags_.Real(41, 1);
    if (!(widthFactor > 0) || !Sound(widthFactor))
        widthFactor = 1;
    const double oblique = std::clamp(tags_.Real(51, 0), -85.0, 85.0) * kDegree;
    const int flags = tags_.Int(71, 0);
    Point anchor{first.x, first.y};
    // Alignments 3 and 5 set the text between the two points: the width is their distance and the
    // rotation their direction, and coincident points fall back to left alignment. Any other
    // non-default alignment anchors the text at the second point.
    if (text.halign == 3 || text.halign == 5) {
        const double dx = second.x - first.x, dy = second.y - first.y;
        text.width = std::hypot(dx, dy);
        if (text.width > 0)
            rotation = std::atan2(dy, dx);
        else
            text.halign = 0;
    } else if (text.halign != 0 || text.valign != 0) {
        anchor = {second.x, second.y};
    }
    if (!std::isfinite(rotation) || !std::isfinite(oblique)) {
        bad_ = true;
        return;
    }
    // Read right to left: mirror by flag bits 2 (x) and 4 (y) while stretching by the width
    // factor, shear by the obliquing angle, rotate, move to the anchor, then map from OCS to plan.
    const Affine shear{1, 0, std::tan(oblique), 1, 0, 0};
    text.place = OcsToPlan(c.normal, first.z) * Affine::Translate(anchor.x, anchor.y) * Affine::Rotate(rotation) *
                 shear * Affine::Scale(widthFactor * ((flags & 2) ? -1 : 1), (flags & 4) ? -1 : 1);
    bad_ = bad_ || !SoundMap(text.place);
    // The box the text takes, from an average capital width of three quarters of its height.
    const double tall = text.height;
    const double w = text.width > 0 ? text.width : 0.75 * tall * static_cast<double>(CharCount(text.content));
    Box local;
    // Left edge by horizontal alignment: 0 starts at the anchor, 2 ends there, 3 and 5 start at
    // the first point, and the others are centred on it.
    const double x0 =
        text.halign == 0 ? 0 : (text.halign == 2 ? -w : (text.halign == 3 || text.halign == 5 ? 0 : -w / 2));
    // Bottom by vertical alignment: baseline 0 leaves a quarter height below for descenders, 1
    // sits on the anchor, 2 is centred, and 3 hangs below. Example: height 2 and valign 0 give a
    // box from y = -0.5 to y = 2.
    const double y0 =
        text.valign == 0 ? -0.25 * tall : (text.valign == 1 ? 0 : (text.valign == 2 ? -0.6 * tall : -1.25 * tall));
    local.Add(Point{x0, y0});
    local.Add(Point{x0 + w, y0 + 1.25 * tall});
    // An attribute's shape takes its reference's handle, so it goes with that INSERT.
    Shape& shape = Push(ShapeKind::kText, c, attribute ? attributeOwner_ : h);
    shape.extra = static_cast<std::uint32_t>(scene_.texts.size());
    // Replaces the empty box that Push made, since no ops were added, with the mapped local box.
    shape.box = text.place.Map(local);
    bad_ = bad_ || !(Sound(shape.box.x0) && Sound(shape.box.y0) && Sound(shape.box.x1) && Sound(shape.box.y1));
    scene_.texts.push_back(std::move(text));
}

void Reader::ReadMText(const Common& c, std::uint64_t h)
{
    Text text;
    text.multiline = true;
    for (const Tag& t : tags_.all())
        if ((t.code == 3 || t.code == 1) && text.content.size() <= kMaxTextBytes)
            text.content += Decode(t.value);
    text.content = Capped(std::move(text.content));
    if (text.content.empty())
        return;
    text.height = tags_.Real(40, kNaN);
    if (!(text.height > 0) || !Sound(text.height)) {
        problem_ = "texte de hauteur nulle, négative ou illisible";
        return;
    }
    // std::max returns 0 for a NaN width; an infinite width is caught by the next test.
    text.width = std::max(0.0, tags_.Real(41, 0));
    if (!std::isfinite(text.width))
        text.width = 0;
    // Attachment 71 runs from 1 to 9, in rows top, middle and bottom and columns left, centre and
    // right.
    text.valign = static_cast<std::uint8_t>(std::clamp(tags_.Int(71, 1), 1, 9));
    text.lineSpacing = std::clamp(tags_.Real(44, 1), 0.25, 4.0);
    // std::clamp passes NaN through, hence the finite test after it.
    if (!std::isfinite(text.lineSpacing))
        text.lineSpacing = 1;
    const Vec3 at = tags_.Triple(10);
    const Vec3 n = Unit(c.normal);
    // A direction in 11, in world coordinates, wins; when it is missing or zero, the rotation in
    // 50 turns the OCS x axis within the text's plane.
    Vec3 dir = tags_.Triple(11, {kNaN, kNaN, kNaN});
    if (!(Length(dir) > 0) || !std::isfinite(Length(dir))) {
        const double r = tags_.Real(50, 0) * kDegree;
        // The direction in the plane of the text: the OCS x axis turned by the rotation.
        const Vec3 ax =
            Unit(std::fabs(n.x) < 1.0 / 64 && std::fabs(n.y) < 1.0 / 64 ? Cross({0, 1, 0}, n) : Cross({0, 0, 1}, n));
        const Vec3 ay = Cross(n, ax);
        dir = {ax.x * std::cos(r) + ay.x * std::sin(r), ax.y * std::cos(r) + ay.y * std::sin(r),
               ax.z * std::cos(r) + ay.z * std::sin(r)};
        // For the plain upward normal, or none, the direction is just the rotation in the world
        // plane.
        if (Length(n) == 0 || (n.x == 0 && n.y == 0 && n.z > 0))
            dir = {std::cos(r), std::sin(r), 0};
    }
    dir = Unit(dir);
    // Up is normal × direction, so it stays in the text's plane; a zero normal takes the
    // direction's left perpendicular instead.
    const Vec3 up = Length(n) > 0 ? Cross(n, dir) : Vec3{-dir.y, dir.x, 0};
    text.place = {dir.x, dir.y, up.x, up.y, at.x, at.y};
    bad_ = bad_ || !SoundMap(text.place) || !std::isfinite(Length(dir));
    // The box, from the number of paragraphs and the longest of them.
    std::size_t lines = 1, longest = 0, current = 0;
    for (std::size_t i = 0; i < text.content.size(); ++i) {
        // Each \P starts a new paragraph. Other characters are counted by UTF-8 lead bytes, so
        // inline formatting codes count as characters too.
        if (text.content.compare(i, 2, "\\P") == 0) {
            ++lines;
            longest = std::max(longest, current);
            current = 0;
            ++i;
        } else if ((static_cast<unsigned char>(text.content[i]) & 0xC0) != 0x80) {
            ++current;
        }
    }
    longest = std::max(longest, current);
    const double hh = text.height;
    double w = 0.75 * hh * static_cast<double>(longest);
    // With a box width, overlong text is taken to wrap: one extra line per whole width it exceeds.
    // Example: height 1, 40 characters and width 10 give w = 30, so 3 more lines.
    if (text.width > 0) {
        lines += static_cast<std::size_t>(w / text.width);
        w = text.width;
    }
    const double tall = hh * (1 + 5.0 / 3 * text.lineSpacing * static_cast<double>(lines - 1)) + 0.3 * hh;
    // The attachment splits into column (v-1) % 3 and row (v-1) / 3. Example: 5 gives middle
    // centre, and row 0 (top) hangs the box below the point.
    const int column = (text.valign - 1) % 3, row = (text.valign - 1) / 3;
    const double x0 = column == 0 ? 0 : (column == 1 ? -w / 2 : -w);
    const double y0 = row == 0 ? -tall : (row == 1 ? -tall / 2 : 0);
    Box local;
    local.Add(Point{x0, y0});
    local.Add(Point{x0 + w, y0 + tall});
    Shape& shape = Push(ShapeKind::kText, c, h);
    shape.extra = static_cast<std::uint32_t>(scene_.texts.size());
    shape.box = text.place.Map(local);
    bad_ = bad_ || !(Sound(shape.box.x0) && Sound(shape.box.y0) && Sound(shape.box.x1) && Sound(shape.box.y1));
    scene_.texts.push_back(std::move(text));
}

void Reader::ReadInsert(const Common& c, std::uint64_t h, std::string_view type)
{
    Insert insert;
    if (type == "INSERT") {
        const std::string_view name = tags_.Raw(2);
        if (TrimBlanks(name).empty()) {
            problem_ = "référence sans nom de bloc";
            return;
        }
        // Finds the block by name, creating an undefined entry if the block was not seen yet.
        insert.block = BlockIndex(name);
        const Vec3 at = tags_.Triple(10);
        const double sx = tags_.Real(41, 1), sy = tags_.Real(42, 1);
        const double rotation = tags_.Real(50, 0) * kDegree;
        if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(rotation)) {
            bad_ = true;
            return;
        }
        if (sx == 0 || sy == 0) {
            problem_ = "référence de bloc à l'échelle nulle";
            return;
        }
        const Affine ocs = OcsToPlan(c.normal, at.z);
        // Maps block units to plan: scale, rotate, move to the insertion point, then apply the
        // OCS. The block's base point is taken off later in InsertBox.
        insert.place = ocs * Affine::Translate(at.x, at.y) * Affine::Rotate(rotation) * Affine::Scale(sx, sy);
        // The array counts 70 and 71 are at least 1, so a plain reference is one cell.
        insert.columns = static_cast<std::uint32_t>(std::clamp(tags_.Int(70, 1), 1, 1 << 30));
        insert.rows = static_cast<std::uint32_t>(std::clamp(tags_.Int(71, 1), 1, 1 << 30));
        // Column and row spacing run along the rotated OCS axes and are not scaled.
        const Affine turn = Linear(ocs) * Affine::Rotate(rotation);
        insert.columnStep = turn({tags_.Real(44, 0), 0});
        insert.rowStep = turn({0, tags_.Real(45, 0)});
        bad_ = bad_ || !Sound(insert.columnStep) || !Sound(insert.rowStep);
    } else {
        // A dimension draws the block of its picture, made where it stands.
        const std::string_view name = tags_.Raw(2);
        if (TrimBlanks(name).empty()) {
            // A dimension without a picture block is counted as not drawn rather than reported.
            // Its place is left default-constructed.
            ++scene_.notDrawn[std::string(type) + " (sans bloc de dessin)"];
            return;
        }
        insert.block = BlockIndex(name);
    }
    // A near-zero determinant makes the reference fail with the coordinates reason. Example:
    // normal (1,0,0) projects the block's y axis to nothing, so the determinant is 0.
    bad_ = bad_ || !SoundMap(insert.place) || std::fabs(insert.place.Det()) < 1e-300;
    Shape& shape = Push(ShapeKind::kInsert, c, h);
    shape.extra = static_cast<std::uint32_t>(scene_.inserts.size());
    scene_.inserts.push_back(insert);
}

// SOLID and TRACE: a filled quadrilateral (third and fourth corners in that order);
// 3DFACE: its visible edges.
void Reader::ReadSolid(const Common& c, std::uint64_t h, bool face)
{
    // The fourth corner defaults to the third, which makes a triangle.
    const Vec3 a = tags_.Triple(10), b = tags_.Triple(11), p = tags_.Triple(12), q = tags_.Triple(13, p);
    // 3DFACE corners are used as world x and y. Bit e of 70 hides the edge from corner e to the
    // next.
    if (face) {
        const int hiddenEdges = tags_.Int(70, 0);
        const Point corners[4] = {{a.x, a.y}, {b.x, b.y}, {p.x, p.y}, {q.x, q.y}};
        for (int e = 0; e < 4; ++e)
            if ((hiddenEdges & (1 << e)) == 0) {
                Move(corners[e]);
                Line(corners[(e + 1) % 4]);
            }
        if (scene_.ops.size() > pathOps_)
            Push(ShapeKind::kStroke, c, h);
        return;
    }
    const Affine map = OcsToPlan(c.normal, a.z);
    Move(map({a.x, a.y}));
    Line(map({b.x, b.y}));
    // Drawn in the order 1, 2, 4, 3, so the stored third and fourth corners make an outline that
    // does not cross itself.
    Line(map({q.x, q.y}));
    Line(map({p.x, p.y}));
    Close();
    Push(ShapeKind::kFill, c, h);
}

// One boundary loop of a hatch, in its own coordinates mapped by `map`.
bool Reader::HatchBoundary(Cursor& at, const Affine& map)
{
    // Boundary flags 92: bit 2 marks a polyline loop, any other value an edge loop.
    const int flags = Count(at.Take(92), 1 << 20);
    if (flags & 2) {
        // 72 says whether bulges follow the vertices. 73, the closed flag, is read and ignored,
        // since the loop is always closed.
        const bool bulges = at.Take(72) == 1;
        at.Take(73);
        const double count = at.Take(93);
        // A negative, NaN or huge count fails the whole hatch.
        if (!(count >= 0 && count < 1e7))
            return false;
        std::vector<Vertex> vertices;
        for (int i = 0; i < Count(count, 1e7); ++i) {
            Vertex v;
            v.p.x = at.Take(10);
            v.p.y = at.Take(20);
            // Even when announced, a bulge tag is optional for each vertex.
            if (bulges && at.Is(42))
                v.bulge = at.Take(42);
            if (!std::isfinite(v.p.x) || !std::isfinite(v.p.y))
                return false;
            vertices.push_back(v);
        }
        if (vertices.empty())
            return true;
        // The loop is closed: the last vertex joins back to the first.
        Move(map(vertices[0].p));
        for (std::size_t i = 0; i < vertices.size(); ++i)
            Bulge(map, vertices[i].p, vertices[(i + 1) % vertices.size()].p, vertices[i].bulge);
        Close();
    } else {
        const double count = at.Take(93);
        if (!(count >= 0 && count < 1e7))
            return false;
        bool first = true;
        // Starts the loop at an edge's first point, or joins it to the loop.
        const auto reach = [&](Point p) {
            if (first)
                Move(map(p));
            else
                Line(map(p));
            first = false;
        };
        for (int e = 0; e < Count(count, 1e7); ++e) {
            // Edge type 72 is 1 for a line, 2 for a circular arc, 3 for an elliptic arc and 4 for
            // a spline; any other type fails the hatch.
            const int type = Count(at.Take(72), 9);
            if (type == 1) {
                const Point a{at.Take(10), at.Take(20)};
                const Point b{at.Take(11), at.Take(21)};
                reach(a);
                // Each edge joins its start to the loop, so when one edge ends away from where the
                // next begins, a straight line bridges the gap.
                Line(map(b));
            } else if (type == 2 || type == 3) {
                const Point c{at.Take(10), at.Take(20)};
                Point u, v;
                if (type == 2) {
                    const double r = at.Take(40);
                    u = {r, 0};
                    v = {0, r};
                } else {
                    u = {at.Take(11), at.Take(21)};
                    const double ratio = at.Take(40);
                    // The minor axis is the major turned a quarter counterclockwise and scaled by
                    // the ratio.
                    v = {-u.y * ratio, u.x * ratio};
                }
                double a0 = at.Take(50) * kDegree, a1 = at.Take(51) * kDegree;
                const bool ccw = at.Take(73) != 0;
                if (type == 3) {
                    // Ellipse edges give angles; the curve is drawn by its parameter.
                    const double ratio = std::hypot(v.x, v.y) / std::max(std::hypot(u.x, u.y), 1e-300);
                    // Turns a polar angle on the ellipse into its parameter, since tan t = tan a /
                    // ratio. Example: ratio 0.5 and angle 45° give t = atan(2) ≈ 63.4°.
                    a0 = std::atan2(std::sin(a0) / ratio, std::cos(a0));
                    a1 = std::atan2(std::sin(a1) / ratio, std::cos(a1));
                }
                double t0, t1;
                // A counterclockwise edge runs from a0, with the end raised by whole turns until
                // it passes the start.
                if (ccw) {
                    t0 = a0;
                    t1 = a1;
                    while (t1 <= t0)
                        t1 += kTwoPi;
                } else {
                    // Clockwise edges are written with the complements of their angles.
                    t0 = -a0;
                    // Example: a clockwise edge from 30° to 300° gives t0 = -30° and t1 = -300°, a
                    // clockwise sweep of 270°.
                    t1 = -a1;
                    while (t1 >= t0)
                        t1 -= kTwoPi;
                }
                const Affine lin = Linear(map);
                const Point start{c.x + u.x * std::cos(t0) + v.x * std::sin(t0),
                                  c.y + u.y * std::cos(t0) + v.y * std::sin(t0)};
                reach(start);
                // The centre goes through the full map and the axes through its linear part.
                Arc(map(c), lin(u), lin(v), t0, t1);
            } else if (type == 4) {
                Spline spline;
                // Degree 94 and rational flag 73 are read; periodic flag 74 is read and ignored.
                spline.degree = Count(at.Take(94), 99);
                const bool rational = at.Take(73) == 1;
                at.Take(74);
                const double knots = at.Take(95), controls = at.Take(96);
                if (!(knots >= 0 && knots < 1e6 && controls >= 0 && controls < 1e6))
                    return false;
                for (int k = 0; k < Count(knots, 1e6); ++k)
                    spline.knots.push_back(at.Take(40));
                for (int k = 0; k < Count(controls, 1e6); ++k) {
                    const Point p{at.Take(10), at.Take(20)};
                    // Control points are mapped to plan here, unlike an entity spline's, because
                    // the spline op itself carries no map.
                    spline.controls.push_back(map(p));
                    if (rational)
                        spline.weights.push_back(at.Is(42) ? at.Take(42) : 1);
                }
                // Fit points, when present, are skipped, and so are the start and end tangents in
                // 12/22 and 13/23.
                if (at.Is(97)) {
                    const double fits = at.Take(97);
                    for (int k = 0; k < Count(fits, 1e6); ++k) {
                        at.Take(11);
                        at.Take(21);
                    }
                }
                for (int code : {12, 22, 13, 23})
                    if (at.Is(code))
                        at.Take(code);
                const std::size_t n = spline.controls.size();
                const auto p = static_cast<std::size_t>(std::max(spline.degree, 0));
                bool sound = spline.degree >= 1 && spline.degree <= 11 && n > p && spline.knots.size() == n + p + 1;
                for (std::size_t i = 0; sound && i < spline.knots.size(); ++i)
                    sound = std::isfinite(spline.knots[i]) && (i == 0 || spline.knots[i] >= spline.knots[i - 1]);
                // The same checks as for a SPLINE entity, but a failing edge fails the whole
                // hatch.
                sound = sound && spline.knots[n] > spline.knots[p];
                for (double w : spline.weights)
                    sound = sound && w > 0 && Sound(w);
                if (!sound)
                    return false;
                // Joins the loop at the first control point.
                reach(spline.controls.front());
                AddSpline(std::move(spline));
            } else {
                return false;
            }
        }
        // An edge loop with no edges adds no ops and no Close.
        if (!first)
            Close();
    }
    // The entities the boundary came from.
    if (at.Is(97)) {
        const double sources = at.Take(97);
        // Skips the source handles in 330, stopping early at a tag with any other code.
        for (int k = 0; k < Count(sources, 1e7) && at.Is(330); ++k)
            at.Next();
    }
    return true;
}

void Reader::ReadHatch(const Common& c, std::uint64_t h)
{
    const std::vector<Tag>& all = tags_.all();
    // The cursor starts after the last AcDbHatch marker, so earlier subclass data is not read as
    // boundary tags; without a marker it starts at the first tag.
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].code == 100 && TrimBlanks(all[i].value) == "AcDbHatch")
            start = i + 1;
    Cursor at(all, start);
    double elevation = 0;
    // The elevation point comes first, before the pattern's name.
    if (at.SkipTo(10)) {
        at.Take(10);
        at.Take(20);
        elevation = at.Is(30) ? at.Take(30) : 0;
    }
    const Affine map = OcsToPlan(c.normal, std::isfinite(elevation) ? elevation : 0);
    // Flag 70 equal to 1 means a solid fill.
    const bool solid = tags_.Int(70, 0) == 1;
    if (!at.SkipTo(91)) {
        problem_ = "hachure sans contour";
        return;
    }
    const double loops = at.Take(91);
    if (!(loops >= 0 && loops < 1e7)) {
        problem_ = "contour de hachure mal formé";
        return;
    }
    // Each loop must begin with its 92 flags; any failing loop drops the whole hatch with a single
    // reason.
    for (int i = 0; i < Count(loops, 1e7); ++i)
        if (!at.Is(92) || !HatchBoundary(at, map)) {
            problem_ = "contour de hachure mal formé";
            return;
        }
    // Loops that added no ops leave nothing to draw, and the hatch is dropped without a problem.
    if (scene_.ops.size() == pathOps_)
        return;
    // A gradient fills with its first colour.
    const Tag* gradient = tags_.Find(450);
    if (gradient != nullptr && Number(gradient->value) == 1) {
        Color color = c.color;
        for (const Tag& t : all)
            if (t.code == 421) {
                // The first 421 tag gives the first colour, clamped to a 24-bit RGB value.
                color = {Color::kRgb, static_cast<std::uint32_t>(Count(Number(t.value), 0xFFFFFF))};
                break;
            }
        Common filled = c;
        filled.color = color;
        Push(ShapeKind::kFill, filled, h);
        return;
    }
    if (solid) {
        Push(ShapeKind::kFill, c, h);
        return;
    }
    Pattern pattern;
    // Pattern data: the line count in 78, then for each line its angle 53, base point 43/44,
    // offset 45/46, dash count 79 and dash lengths 49.
    if (at.SkipTo(78)) {
        const double lines = at.Take(78);
        for (int i = 0; i < Count(lines, kMaxPatternLines); ++i) {
            if (!at.Is(53))
                break;
            const double angle = at.Take(53) * kDegree;
            const Point base{at.Take(43), at.Take(44)};
            const Point offset{at.Take(45), at.Take(46)};
            const double dashes = at.Take(79);
            PatternLine line;
            const Affine lin = Linear(map);
            // The line's direction goes through the OCS map to give its plan angle, and dash
            // lengths scale by how much the map stretches that direction.
            const Point dir = lin({std::cos(angle), std::sin(angle)});
            line.angle = std::atan2(dir.y, dir.x);
            line.base = map(base);
            line.offset = lin(offset);
            const double stretch = std::hypot(dir.x, dir.y);
            for (int k = 0; k < Count(dashes, 1e3); ++k)
                line.dashes.push_back(at.Take(49) * stretch);
            // An unsound pattern line is dropped on its own; the others stay.
            bool sound = std::isfinite(line.angle) && Sound(line.base) && Sound(line.offset);
            for (double d : line.dashes)
                sound = sound && Sound(d);
            if (sound)
                pattern.lines.push_back(std::move(line));
        }
    }
    // A hatch that is not solid and has no usable pattern line is drawn as its outline only.
    if (pattern.lines.empty()) {
        Push(ShapeKind::kStroke, c, h);
        return;
    }
    Shape& shape = Push(ShapeKind::kPattern, c, h);
    shape.extra = static_cast<std::uint32_t>(scene_.patterns.size());
    scene_.patterns.push_back(std::move(pattern));
}

// ---------------------------------------------------------------- walking the file

void Reader::StartBlock(const ObjectBody& body)
{
    tags_.Load(body);
    // Names are compared after decoding and case folding, and layout blocks are recognised by
    // their folded prefixes.
    const std::string raw = TrimBlanks(tags_.Raw(2));
    const std::string folded = FoldCase(Decode(raw));
    // The block's records are skipped until it proves to be a new, local block.
    where_ = Where::kSkip;
    // Layouts are not blocks that anything inserts.
    if (raw.empty() || folded.rfind("*model_space", 0) == 0 || folded.rfind("*paper_space", 0) == 0)
        return;
    const std::uint32_t index = BlockIndex(raw);
    Block& block = scene_.blocks[index];
    // A second definition with the same name is skipped, so the first one is kept.
    if (block.defined)
        return;
    block.defined = true;
    // Flags 4 and 8 mark an external or overlay reference: its entities are skipped, and Resolve
    // counts the references to it.
    block.external = (tags_.Int(70, 0) & (4 | 8)) != 0;
    const Vec3 base = tags_.Triple(10);
    block.base = {std::isfinite(base.x) ? base.x : 0, std::isfinite(base.y) ? base.y : 0};
    // The block's shapes are the range first..last, closed by EndContainer; they are contiguous
    // because nothing else pushes shapes while the block is read.
    block.first = static_cast<std::uint32_t>(scene_.shapes.size());
    block.last = block.first;
    block_ = index;
    if (!block.external)
        where_ = Where::kBlock;
}

void Reader::EndContainer()
{
    // Closes the shape range of the open block or of model space; a skipped block has no range to
    // close.
    if (where_ == Where::kBlock)
        scene_.blocks[block_].last = static_cast<std::uint32_t>(scene_.shapes.size());
    if (where_ == Where::kModel)
        scene_.modelLast = static_cast<std::uint32_t>(scene_.shapes.size());
    where_ = Where::kNone;
}

void Reader::FinishPending()
{
    // Any record other than VERTEX or ATTRIB also ends a run of attributes.
    attributes_ = false;
    if (!polyline_.active)
        return;
    polyline_.active = false;
    const Mark mark = MarkNow();
    const int flags = polyline_.flags;
    // Bits 16 and 64 mark polygon and polyface meshes, which are counted and not drawn.
    if (flags & (16 | 64)) {
        ++scene_.notDrawn["POLYLINE (maillage)"];
        return;
    }
    const bool threeD = (flags & 8) != 0;
    // A 3D polyline takes world x and y as they are; a 2D one lies in its OCS at elevation 30.
    const Affine map = threeD ? Affine{} : OcsToPlan(polyline_.common.normal, polyline_.elevation);
    Polyline(polyline_.common, polyline_.handle, map, polyline_.vertices, (flags & 1) != 0);
    Settle(mark, polyline_.handle, "POLYLINE");
}

void Reader::Record(std::string_view type, const ObjectBody& body)
{
    tags_.Load(body);
    if (type == "VERTEX") {
        // A VERTEX belongs to the pending polyline; with none pending it is ignored.
        if (!polyline_.active)
            return;
        const int flags = tags_.Int(70, 0);
        // Frame points of a fitted polyline are not on its curve.
        if (flags & 16)
            return;
        Vertex v;
        const Vec3 p = tags_.Triple(10);
        v.p = {p.x, p.y};
        v.bulge = tags_.Real(42, 0);
        // A vertex's widths default to the polyline's 40 and 41.
        v.startWidth = tags_.Real(40, polyline_.startWidth);
        v.endWidth = tags_.Real(41, polyline_.endWidth);
        polyline_.vertices.push_back(v);
        return;
    }
    if (type == "ATTRIB") {
        // An ATTRIB is read only right after a drawn INSERT with attributes, and it is not added
        // to the model-space counts.
        if (!attributes_)
            return;
        const Common c = ReadCommon(tags_);
        if (c.invisible)
            return;
        const Mark mark = MarkNow();
        ReadText(c, body.handle, true, false);
        Settle(mark, body.handle, type);
        return;
    }
    if (type == "SEQEND") {
        FinishPending();
        return;
    }
    // Any other record first closes a pending polyline and run of attributes.
    FinishPending();
    const Common c = ReadCommon(tags_);
    if (where_ == Where::kModel) {
        // In model space, paper-space entities are only counted, and entities counts every other
        // record, whether it gets drawn or not.
        if (c.paper) {
            ++scene_.paperSpace;
            return;
        }
        ++scene_.entities;
    }
    if (c.invisible)
        return;
    if (type == "POLYLINE") {
        // Its vertices arrive as the records that follow; FinishPending draws them.
        polyline_.active = true;
        polyline_.common = c;
        polyline_.handle = body.handle;
        polyline_.flags = tags_.Int(70, 0);
        polyline_.startWidth = tags_.Real(40, 0);
        polyline_.endWidth = tags_.Real(41, 0);
        polyline_.elevation = tags_.Real(30, 0);
        polyline_.vertices.clear();
        return;
    }
    const Mark mark = MarkNow();
    if (type == "LINE")
        ReadLine(c, body.handle);
    else if (type == "POINT")
        ReadPoint(c, body.handle);
    else if (type == "CIRCLE" || type == "ARC")
        ReadCircle(c, body.handle, type == "ARC");
    else if (type == "ELLIPSE")
        ReadEllipse(c, body.handle);
    else if (type == "LWPOLYLINE")
        ReadLwPolyline(c, body.handle);
    else if (type == "SPLINE")
        ReadSpline(c, body.handle);
    else if (type == "TEXT")
        ReadText(c, body.handle, false, false);
    else if (type == "ATTDEF" && where_ == Where::kModel)
        ReadText(c, body.handle, false, true);
    else if (type == "ATTDEF")
        return; // the definition of an attribute shows only through the references' values
    else if (type == "MTEXT")
        ReadMText(c, body.handle);
    else if (type == "INSERT" || type == "DIMENSION" || type == "ARC_DIMENSION" || type == "LARGE_RADIAL_DIMENSION")
        ReadInsert(c, body.handle, type);
    else if (type == "SOLID" || type == "TRACE" || type == "3DFACE")
        ReadSolid(c, body.handle, type == "3DFACE");
    else if (type == "HATCH")
        ReadHatch(c, body.handle);
    else {
        ++scene_.notDrawn[std::string(type)];
        return;
    }
    // Whether the entity was drawn must be read before Settle clears the flags.
    const bool drawn = !bad_ && problem_.empty();
    Settle(mark, body.handle, type);
    // Code 66 equal to 1 means ATTRIB records follow; only a reference that was kept takes them.
    if (type == "INSERT" && drawn && tags_.Int(66, 0) == 1) {
        attributes_ = true;
        attributeOwner_ = body.handle;
    }
}

// ---------------------------------------------------------------- references

double Reader::InsertCost(const Insert& insert) const
{
    if (insert.block == Insert::kBroken)
        return 0;
    // The number of shapes one reference draws: array cells times the block's cost from Visit.
    // Example: 3 columns, 2 rows and a cost of 10 give 60.
    return static_cast<double>(insert.columns) * insert.rows * scene_.blocks[insert.block].cost;
}

Box Reader::InsertBox(const Insert& insert) const
{
    Box box;
    if (insert.block == Insert::kBroken)
        return box;
    const Block& block = scene_.blocks[insert.block];
    // A block's contents are relative to its base point, which is taken off before the placement.
    const Affine local = insert.place * Affine::Translate(-block.base.x, -block.base.y);
    const Box inner = local.Map(block.box);
    // The corner cells are enough: cells differ only by translation, so the four boxes together
    // cover them all. With a single column or row, the same cell repeats.
    for (double c : {0.0, static_cast<double>(insert.columns - 1)})
        for (double r : {0.0, static_cast<double>(insert.rows - 1)}) {
            const double dx = c * insert.columnStep.x + r * insert.rowStep.x;
            const double dy = c * insert.columnStep.y + r * insert.rowStep.y;
            box.Add(Affine::Translate(dx, dy).Map(inner));
        }
    return box;
}

// Measures a block (what one reference draws, and where), its own references first; a
// reference that would insert a block inside itself, or go too deep, is left out.
void Reader::Visit(std::uint32_t index, int depth)
{
    // Marks the block as in progress, so a reference back to it is seen as a cycle.
    visit_[index] = 1;
    Block& block = scene_.blocks[index];
    double cost = 0;
    int deepest = 0;
    Box box;
    for (std::uint32_t i = block.first; i < block.last; ++i) {
        Shape& shape = scene_.shapes[i];
        if (shape.kind != ShapeKind::kInsert) {
            // Each shape other than a reference costs 1, and it adds to the block's box when it is
            // on layer 0 or scene_.Hidden is false for it.
            cost += 1;
            if (shape.layer == 0 || !scene_.Hidden(shape, 0))
                box.Add(shape.box);
            continue;
        }
        Insert& insert = scene_.inserts[shape.extra];
        // A reference already broken, in Resolve or here, adds neither cost nor box.
        if (insert.block == Insert::kBroken)
            continue;
        const std::uint32_t target = insert.block;
        const Block& inner = scene_.blocks[target];
        std::string reason;
        if (visit_[target] == 1)
            reason = "le bloc « " + inner.name + " » s'insère lui-même (directement ou par d'autres blocs)";
        else if (depth >= kMaxNesting)
            reason = FormatString("blocs imbriqués sur plus de %d niveaux", kMaxNesting);
        // An unvisited block is measured first, so its depth, cost and box are ready; a block
        // already done (state 2) is reused.
        if (reason.empty() && visit_[target] == 0 && inner.defined)
            Visit(target, depth + 1);
        // Tested after the visit, which catches a chain that is too deep below this reference.
        if (reason.empty() && inner.depth + 1 > kMaxNesting)
            reason = FormatString("blocs imbriqués sur plus de %d niveaux", kMaxNesting);
        if (reason.empty() && InsertCost(insert) > kMaxDrawnShapes)
            reason = FormatString("réseau de blocs trop grand (%.0f éléments à dessiner)", InsertCost(insert));
        if (!reason.empty()) {
            // A cut reference stays broken; it is reported once, naming the block it sits in.
            insert.block = Insert::kBroken;
            scene_.problems.push_back({shape.entity, "INSERT", reason + ", dans le bloc « " + block.name + " »"});
            continue;
        }
        shape.box = InsertBox(insert);
        // One for the reference itself, plus what it draws.
        cost += 1 + InsertCost(insert);
        deepest = std::max(deepest, inner.depth + 1);
        if (!scene_.Hidden(shape, 0) || shape.layer == 0)
            box.Add(shape.box);
    }
    block.depth = deepest;
    block.cost = cost;
    block.box = box;
    visit_[index] = 2;
}

void Reader::Resolve()
{
    visit_.assign(scene_.blocks.size(), 0);
    // References to blocks the drawing does not define, or that are another drawing's.
    for (Shape& shape : scene_.shapes) {
        if (shape.kind != ShapeKind::kInsert)
            continue;
        Insert& insert = scene_.inserts[shape.extra];
        // Runs before any Visit, so broken references never reach the measuring.
        const Block& block = scene_.blocks[insert.block];
        if (block.external) {
            insert.block = Insert::kBroken;
            ++scene_.notDrawn["INSERT (référence externe)"];
        } else if (!block.defined) {
            insert.block = Insert::kBroken;
            scene_.problems.push_back({shape.entity, "INSERT", "bloc « " + block.name + " » absent du dessin"});
        }
    }
    // Every defined block is measured, whether referenced or not.
    for (std::uint32_t b = 0; b < scene_.blocks.size(); ++b)
        if (visit_[b] == 0 && scene_.blocks[b].defined)
            Visit(b, 0);
    double cost = 0;
    // Model-space cost is summed as in Visit, and an oversized array is cut here with its own
    // problem.
    for (std::uint32_t i = scene_.modelFirst; i < scene_.modelLast; ++i) {
        Shape& shape = scene_.shapes[i];
        if (shape.kind != ShapeKind::kInsert) {
            cost += 1;
            continue;
        }
        Insert& insert = scene_.inserts[shape.extra];
        if (insert.block == Insert::kBroken)
            continue;
        if (InsertCost(insert) > kMaxDrawnShapes) {
            scene_.problems.push_back(
                {shape.entity, "INSERT",
                 FormatString("réseau de blocs trop grand (%.0f éléments à dessiner)", InsertCost(insert))});
            insert.block = Insert::kBroken;
            continue;
        }
        shape.box = InsertBox(insert);
        cost += 1 + InsertCost(insert);
    }
    scene_.cost = cost;
}

void Reader::Run()
{
    // Layers come first, so entity layer names resolve to the table's entries; the records are
    // then walked once in file order.
    ReadLayers();
    ReadUnits();
    const dxf::Sections& records = file_.records();
    ObjectBody scratch;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const dxf::Record& rec = records[r];
        // Only records of the BLOCKS and ENTITIES sections matter.
        if (rec.section != Section::Blocks && rec.section != Section::Entities)
            continue;
        const std::string_view type = records.Type(r);
        // Section markers close any pending polyline and any open container.
        if (type == "SECTION" || type == "ENDSEC" || type == "EOF") {
            FinishPending();
            EndContainer();
            continue;
        }
        if (rec.section == Section::Blocks) {
            if (type == "BLOCK" || type == "ENDBLK") {
                FinishPending();
                EndContainer();
                if (type == "BLOCK")
                    if (const ObjectBody* body = file_.Peek(r, scratch))
                        StartBlock(*body);
                continue;
            }
            // Records inside skipped blocks are ignored.
            if (where_ != Where::kBlock)
                continue;
        } else if (where_ != Where::kModel) {
            // The first record of ENTITIES opens model space, and its shape range starts there.
            EndContainer();
            where_ = Where::kModel;
            scene_.modelFirst = static_cast<std::uint32_t>(scene_.shapes.size());
            scene_.modelLast = scene_.modelFirst;
        }
        const ObjectBody* body = file_.Peek(r, scratch);
        if (body == nullptr) {
            FinishPending();
            // An unreadable record is reported under the handle kept in the record index.
            scene_.problems.push_back({rec.handle, std::string(type), "entité illisible dans le fichier"});
            continue;
        }
        Record(type, *body);
    }
    // Closes whatever is still open when the file ends without ENDSEC, then measures the blocks.
    FinishPending();
    EndContainer();
    Resolve();
}

} // namespace

Scene ReadScene(dxf::DrawingFile& file)
{
    Scene scene;
    // Runs one Reader over the file and returns the scene it filled.
    Reader(file, scene).Run();
    return scene;
}

} // namespace vel::plan
