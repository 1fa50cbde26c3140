// The geometry of a drawing's model space as its plan draws it, read once from the DXF
// layer: shapes of model space and of the block definitions (paths of lines, elliptic
// arcs and splines, fills, texts, points, block references, hatch patterns), the layers
// they lie on, and what was left out and why.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace vel::dxf {
class DrawingFile;
}

namespace vel::plan {

struct Point {
    double x = 0;
    double y = 0;
};

// An axis-aligned box; empty when nothing was added.
struct Box {
    double x0 = std::numeric_limits<double>::infinity();
    double y0 = std::numeric_limits<double>::infinity();
    double x1 = -std::numeric_limits<double>::infinity();
    double y1 = -std::numeric_limits<double>::infinity();

    bool empty() const { return !(x0 <= x1 && y0 <= y1); }
    void Add(Point p);
    void Add(const Box& other);
    bool Overlaps(const Box& other) const;
};

// A plane affine map in cairo's order: x' = xx x + xy y + x0, y' = yx x + yy y + y0.
struct Affine {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;

    Point operator()(Point p) const { return {xx * p.x + xy * p.y + x0, yx * p.x + yy * p.y + y0}; }
    // This map after `inner`.
    Affine operator*(const Affine& inner) const;
    double Det() const { return xx * yy - xy * yx; }
    // The largest stretch it gives a unit length.
    double Stretch() const;
    // The box of the image of a box.
    Box Map(const Box& box) const;

    static Affine Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Affine Rotate(double radians);
};

// Path operations; each takes its numbers from the shape's run of numbers, in order:
// kMove and kLine x y; kArc cx cy ux uy vx vy t0 t1, the elliptic arc c + u cos t + v sin t
// from t0 to t1 (backwards when t1 < t0); kSpline the index of a Spline; kClose none.
enum class Op : std::uint8_t { kMove, kLine, kArc, kSpline, kClose };

// A B-spline in plan coordinates (a parallel projection keeps a spline a spline).
struct Spline {
    int degree = 3;
    std::vector<double> knots;
    std::vector<Point> controls;
    std::vector<double> weights; // empty: every weight 1
};

// A colour as the entity gives it: its own, its layer's, or its block reference's.
struct Color {
    enum Kind : std::uint8_t { kRgb, kByLayer, kByBlock };
    Kind kind = kByLayer;
    std::uint32_t rgb = 0;
};

// Lineweights in hundredths of a millimetre, or one of these.
inline constexpr std::int16_t kWeightByLayer = -1;
inline constexpr std::int16_t kWeightByBlock = -2;
inline constexpr std::int16_t kWeightDefault = -3;

enum class ShapeKind : std::uint8_t {
    kStroke,  // the path's outline
    kFill,    // the path's inside, holes by the even-odd rule
    kText,    // texts[extra]
    kPoint,   // a dot at numbers[first], numbers[first + 1]
    kInsert,  // inserts[extra]
    kPattern, // patterns[extra] clipped to the path
};

struct Shape {
    ShapeKind kind = ShapeKind::kStroke;
    Color color;
    std::int16_t lineweight = kWeightByLayer;
    std::uint32_t layer = 0;   // index into Scene::layers; 0 is layer "0"
    std::uint64_t entity = 0;  // handle of the entity of the container it comes from
    std::uint32_t firstOp = 0; // path: ops[firstOp, firstOp + opCount)
    std::uint32_t opCount = 0;
    std::uint32_t first = 0; // path and point: first number
    std::uint32_t extra = 0; // text, insert or pattern index
    Box box;                 // in the coordinates of its container
};

// A TEXT, ATTRIB or MTEXT. Text coordinates have x along the baseline and y up, in
// drawing units; `place` maps them to the container.
struct Text {
    std::string content; // TEXT: its characters; MTEXT: with its formatting codes
    bool multiline = false;
    Affine place;
    double height = 1;       // capital height, drawing units
    std::uint8_t halign = 0; // TEXT: 0 left, 1 centre, 2 right, 3 aligned, 4 middle, 5 fit
    std::uint8_t valign = 0; // TEXT: 0 baseline, 1 bottom, 2 middle, 3 top; MTEXT: attachment 1-9
    double width = 0;        // MTEXT: column width (0: no wrapping); aligned or fit TEXT: its length
    double lineSpacing = 1;  // MTEXT: line spacing factor
};

// A block reference: the block's shapes, moved from its base point, mapped by `place` and
// repeated over an array.
struct Insert {
    static constexpr std::uint32_t kBroken = UINT32_MAX; // a reference left out
    std::uint32_t block = 0;
    Affine place;
    std::uint32_t columns = 1;
    std::uint32_t rows = 1;
    Point columnStep; // in the container
    Point rowStep;
};

// One line family of a hatch pattern, as the drawing stores it (already scaled and turned).
struct PatternLine {
    double angle = 0; // radians
    Point base;
    Point offset;
    std::vector<double> dashes; // > 0 dash, < 0 gap, 0 dot
};

struct Pattern {
    std::vector<PatternLine> lines;
};

struct Layer {
    std::string name;
    std::uint32_t rgb = 0;
    std::int16_t lineweight = kWeightDefault;
    bool frozen = false;
    bool off = false;
    bool unplotted = false; // never plotted (plot flag off, or the layer of definition points)
    bool hidden() const { return frozen || off || unplotted; }
};

struct Block {
    std::string name;
    std::uint32_t first = 0; // shapes[first, last)
    std::uint32_t last = 0;
    bool defined = false;
    bool external = false; // a reference to another drawing, whose content is not here
    Point base;            // the block's base point, which a reference puts at its insertion point
    Box box;               // extents of what it draws, nested blocks included
    double cost = 0;       // shapes drawn by one reference, nested ones included
    int depth = 0;         // levels of references below it
};

// An entity left out, and why (French).
struct Problem {
    std::uint64_t handle = 0;
    std::string type;
    std::string reason;
};

// The drawing's geometry. Shapes of each block, then those of model space, lie in one
// run each.
struct Scene {
    std::vector<Layer> layers;
    std::vector<Block> blocks;
    std::vector<Shape> shapes;
    std::vector<Op> ops;
    std::vector<double> numbers;
    std::vector<Text> texts;
    std::vector<Insert> inserts;
    std::vector<Spline> splines;
    std::vector<Pattern> patterns;
    std::uint32_t modelFirst = 0;
    std::uint32_t modelLast = 0;

    std::size_t entities = 0;                    // entities of model space read
    std::size_t paperSpace = 0;                  // entities of paper space, not on the plan
    std::map<std::string, std::size_t> notDrawn; // types the plan does not draw, by count
    std::vector<Problem> problems;
    double metresPerUnit = 1; // from $INSUNITS; unitless drawings are taken in metres
    double cost = 0;          // shapes drawn for model space, block contents included

    // Extents of the visible shapes of model space; empty when nothing shows.
    Box Extents() const;
    // Whether a shape is on a layer that hides it (a block's layer-0 shapes follow their
    // reference's layer, `inherited`).
    bool Hidden(const Shape& shape, std::uint32_t inherited) const;
};

// Shapes drawn for one reference at most, and for a whole plan, so that nested arrays
// cannot make a plan that never ends; beyond, references are left out and said.
inline constexpr double kMaxDrawnShapes = 5e6;
inline constexpr double kMaxPlanShapes = 2e7;
// Longest text laid out; what follows is left out.
inline constexpr std::size_t kMaxTextBytes = 1 << 16;
// Line families of a hatch pattern drawn at most (common patterns have a handful).
inline constexpr int kMaxPatternLines = 64;
// Coordinates beyond this (in drawing units) are taken as a fault of the drawing.
inline constexpr double kMaxCoordinate = 1e9;
// Deepest nesting of block references drawn.
inline constexpr int kMaxNesting = 64;

// Reads the geometry of the drawing's model space and of its blocks.
Scene ReadScene(vel::dxf::DrawingFile& file);

// The RGB of a DXF colour index (ACI, 1-255); 7, white on a dark screen, is black on paper.
std::uint32_t IndexColor(int index);

} // namespace vel::plan
