// Lengths and areas of the drawn shapes. Areas follow Green's theorem piece by piece, so
// that bulged segments, arcs and elliptic edges count exactly rather than as chords;
// only the searches for nearby texts use flattened outlines.
#include "takeoff_geometry.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "network_model.hpp"
#include "text/text.hpp"

namespace network::takeoff {

namespace {

constexpr double kPi = std::numbers::pi;
// A polyline whose ends are closer than this (drawing units) is closed.
constexpr double kClosing = 1e-6;

double Cross(Vec2 a, Vec2 b)
{
    return a.x * b.y - a.y * b.x;
}

// Evaluates the piece at parameter t. For a circle, major is (r, 0) and minor is (0, r), which
// gives centre + r (cos t, sin t).
Vec2 At(const Piece& p, double t)
{
    return {p.centre.x + p.major.x * std::cos(t) + p.minor.x * std::sin(t),
            p.centre.y + p.major.y * std::cos(t) + p.minor.y * std::sin(t)};
}

double Distance(Vec2 a, Vec2 b)
{
    return std::hypot(b.x - a.x, b.y - a.y);
}

// A straight piece: arc stays false, so centre, axes and parameters keep their zero defaults and
// nothing reads them.
Piece Line(Vec2 a, Vec2 b)
{
    Piece p;
    p.a = a;
    p.b = b;
    return p;
}

// A circular arc through a and b whose bulge (tangent of a quarter of the included angle,
// positive counter-clockwise) is given.
Piece Bulged(Vec2 a, Vec2 b, double bulge)
{
    // Chord length; it divides the normal below, so a zero chord has to be caught first.
    const double chord = Distance(a, b);
    // A zero, non-finite or negligible bulge, or a chord of no length, gives a straight segment
    // instead of an arc.
    if (std::fabs(bulge) < 1e-12 || chord == 0 || !std::isfinite(bulge))
        return Line(a, b);
    // The included angle is four times the arctangent of the bulge. Bulge 1 gives pi (a half
    // circle), and a negative bulge gives a negative, clockwise sweep.
    const double sweep = 4.0 * std::atan(bulge);
    // Half the chord over the sine of half the sweep. For a half circle on a chord of 2 this gives
    // a radius of 1.
    const double radius = chord / (2.0 * std::fabs(std::sin(sweep / 2.0)));
    // The centre lies on the chord's bisector, on its left for a counter-clockwise arc.
    const double offset = chord / 2.0 * (1.0 - bulge * bulge) / (2.0 * bulge);
    // Unit normal to the left of a→b: the chord's direction turned a quarter turn
    // counter-clockwise.
    const Vec2 normal{-(b.y - a.y) / chord, (b.x - a.x) / chord};
    Piece p;
    p.a = a;
    p.b = b;
    p.arc = true;
    p.centre = {(a.x + b.x) / 2 + normal.x * offset, (a.y + b.y) / 2 + normal.y * offset};
    p.major = {radius, 0};
    p.minor = {0, radius};
    // Parameters are angles about the centre: t0 points at a, and t0 + sweep lands on b. Example:
    // a (0,0), b (2,0), bulge 1 give centre (1,0), t0 = pi, t1 = 2 pi, passing through (1,-1).
    p.t0 = std::atan2(a.y - p.centre.y, a.x - p.centre.x);
    p.t1 = p.t0 + sweep;
    return p;
}

// Green's theorem: twice the signed area swept from the origin along the piece.
double TwiceArea(const Piece& p)
{
    // A segment contributes x dy - y dx integrated from a to b, which is a × b.
    if (!p.arc)
        return Cross(p.a, p.b);
    // For P(t) = C + M cos t + N sin t, the cross product P × P' equals C × P' + M × N.
    // Integrating gives C × (P(t1) - P(t0)) + (M × N)(t1 - t0), exact for any ellipse arc in
    // either direction.
    return Cross(p.centre, Vec2{At(p, p.t1).x - At(p, p.t0).x, At(p, p.t1).y - At(p, p.t0).y}) +
           Cross(p.major, p.minor) * (p.t1 - p.t0);
}

double PieceLength(const Piece& p)
{
    if (!p.arc)
        return Distance(p.a, p.b);
    // Lengths of the two semi-axes; equal lengths mean a circular arc.
    const double rm = std::hypot(p.major.x, p.major.y), rn = std::hypot(p.minor.x, p.minor.y);
    // Circle test with a tolerance relative to the radius (absolute below 1). Its length is r |t1
    // - t0|.
    if (std::fabs(rm - rn) <= 1e-12 * std::max(rm, 1.0))
        return rm * std::fabs(p.t1 - p.t0);
    // An elliptic arc has no closed form: Simpson's rule on the speed, fine enough for
    // a kerb drawn as an ellipse.
    const int n = 256;
    // The step is negative for a clockwise piece. The sum then comes out negative, and the fabs at
    // the end returns a positive length.
    const double h = (p.t1 - p.t0) / n;
    // Speed |P'(t)|, with P'(t) = -major sin t + minor cos t.
    const auto speed = [&](double t) {
        return std::hypot(-p.major.x * std::sin(t) + p.minor.x * std::cos(t),
                          -p.major.y * std::sin(t) + p.minor.y * std::cos(t));
    };
    double sum = speed(p.t0) + speed(p.t1);
    for (int i = 1; i < n; ++i)
        sum += speed(p.t0 + i * h) * (i % 2 == 1 ? 4 : 2);
    return std::fabs(sum * h / 3.0);
}

// A value that reads but is infinite or NaN counts as absent, so callers only see finite reals.
std::optional<double> Real(const std::vector<VelDxfValue>& values, int code)
{
    const auto value = velDxfReal(values, code);
    if (value && !std::isfinite(*value))
        return std::nullopt;
    return value;
}

int Int(const std::vector<VelDxfValue>& values, int code)
{
    const auto value = Real(values, code);
    // A missing value, or one of magnitude 1e9 or more, gives 0, which keeps the cast inside int
    // range. Others are truncated toward zero.
    return value && std::fabs(*value) < 1e9 ? static_cast<int>(*value) : 0;
}

// Entities written in their own coordinate system turned upside down (extrusion 0,0,-1)
// have their x mirrored in plan.
double MirrorOf(const std::vector<VelDxfValue>& values)
{
    // Only the sign of the extrusion's z (group 230) matters. When it is absent the entity is not
    // mirrored.
    const auto z = Real(values, 230);
    return z && *z < 0 ? -1.0 : 1.0;
}

// One polyline vertex in plan, with its elevation and the bulge of the piece that starts at it.
struct Vertex {
    Vec2 at;
    double z = 0;
    double bulge = 0;
};

// The vertices of a LWPOLYLINE or POLYLINE, mirrored to plan; false when one does not read.
bool Vertices(const VelEntity& entity, std::vector<Vertex>& out, bool& closed, std::string& why)
{
    // The mirror factor multiplies x and bulges, and is set once for the whole entity.
    const double mirror = MirrorOf(entity.values);
    // Bit 1 of group 70 marks a closed polyline; a missing group reads as 0, which means open.
    closed = (Int(entity.values, 70) & 1) != 0;
    // LWPOLYLINE keeps its vertices inline as repeated 10/20/42 values in file order.
    if (entity.dxfName == "LWPOLYLINE") {
        for (const VelDxfValue& value : entity.values) {
            if (value.code != 10 && value.code != 20 && value.code != 42)
                continue;
            // Any unreadable coordinate or bulge rejects the whole entity, rather than dropping
            // one vertex.
            const auto number = ParseReal(TrimBlanks(value.text));
            if (!number || !std::isfinite(*number)) {
                why = "sommet illisible";
                return false;
            }
            // Each 10 starts a new vertex. The 20 and 42 that follow set the y and bulge of the
            // last vertex started. Values met before the first 10 are ignored.
            if (value.code == 10)
                out.push_back({{*number * mirror, 0}, 0, 0});
            else if (!out.empty())
                (value.code == 20 ? out.back().at.y : out.back().bulge) = *number;
        }
        // An LWPOLYLINE has a single elevation (group 38, 0 when absent), shared by all its
        // vertices.
        const double elevation = Real(entity.values, 38).value_or(0.0);
        for (Vertex& v : out) {
            v.z = elevation;
            // A reflection reverses the turning direction, so each bulge changes sign along with
            // x.
            v.bulge *= mirror;
        }
        return true;
    }
    const int flags = Int(entity.values, 70);
    // Polygon meshes (flag 16) and polyface meshes (flag 64) are refused rather than read as
    // outlines.
    if (flags & (16 | 64)) {
        why = "maillage ou réseau de faces";
        return false;
    }
    // A 3D polyline (flag 8) has no extrusion and no bulges: x is not mirrored, arcs are ignored,
    // and each vertex keeps its own z.
    const bool threeD = (flags & 8) != 0;
    for (const auto& child : entity.children) {
        if (Int(child, 70) & 16) // frame point of a spline-fit polyline, not on the curve
            continue;
        const auto x = Real(child, 10), y = Real(child, 20);
        if (!x || !y) {
            why = "sommet illisible";
            return false;
        }
        // A vertex needs both 10 and 20. Its z comes from its own 30, or 0 when that is absent.
        Vertex v{{*x * (threeD ? 1 : mirror), *y}, Real(child, 30).value_or(0.0), 0};
        v.bulge = threeD ? 0 : Real(child, 42).value_or(0.0) * mirror;
        out.push_back(v);
    }
    // A 2D POLYLINE takes one elevation for every vertex from the z of its own group 30.
    if (!threeD)
        for (Vertex& v : out)
            v.z = Real(entity.values, 30).value_or(0.0);
    return true;
}

Loop PolylineLoop(const std::vector<Vertex>& vertices, bool closed)
{
    Loop loop;
    const std::size_t n = vertices.size();
    // Fewer than two vertices give an empty loop. A closed loop adds the piece from the last
    // vertex back to the first, using the last vertex's bulge. For example, 3 vertices give 3
    // pieces when closed and 2 when open.
    const std::size_t count = n < 2 ? 0 : (closed ? n : n - 1);
    for (std::size_t i = 0; i < count; ++i)
        loop.push_back(Bulged(vertices[i].at, vertices[(i + 1) % n].at, vertices[i].bulge));
    return loop;
}

// A circular arc from parameter `from` to `to`, with its ends computed from those parameters
// rather than passed in.
Piece CircleArc(Vec2 centre, double radius, double from, double to)
{
    Piece p;
    p.arc = true;
    p.centre = centre;
    p.major = {radius, 0};
    p.minor = {0, radius};
    p.t0 = from;
    p.t1 = to;
    p.a = At(p, from);
    p.b = At(p, to);
    return p;
}

// Included angle of an arc from `from` to `to` counter-clockwise, in (0, 2 pi].
double Sweep(double from, double to)
{
    // fmod keeps the sign of to - from, so a negative remainder gets one turn added. From 350° to
    // 10° the difference is -340°, which becomes 20°. Equal angles give a full turn.
    double sweep = std::fmod(to - from, 2 * kPi);
    if (sweep <= 1e-12)
        sweep += 2 * kPi;
    return sweep;
}

// Parameter of an ellipse point given by its angle (as hatch edges give it).
double ParamOfAngle(double angle, double ratio)
{
    // A point at polar angle θ on an ellipse of axis ratio r has parameter t with tan t = tan θ /
    // r. atan2 keeps the quadrant and returns t in (-pi, pi].
    return std::atan2(std::sin(angle) / ratio, std::cos(angle));
}

// Reads a HATCH's boundary paths from its values in file order.
bool ReadHatch(const VelEntity& hatch, std::vector<Loop>& loops, int& style, std::string& why,
               std::vector<AcDbHandle>* sources = nullptr)
{
    const std::vector<VelDxfValue>& v = hatch.values;
    // Each coordinate read below is multiplied by this mirror factor, except for elliptic edges,
    // which are reflected as a whole at the end.
    const double mirror = MirrorOf(v);
    // Cursor into the values. It only moves forward, and every path starts where the previous one
    // stopped.
    std::size_t i = 0;
    // Parses the value at an index without checking its code or moving the cursor.
    const auto number = [&](std::size_t at, double& out) {
        if (at >= v.size())
            return false;
        const auto parsed = ParseReal(TrimBlanks(v[at].text));
        if (!parsed || !std::isfinite(*parsed))
            return false;
        out = *parsed;
        return true;
    };
    // The boundary's values come in the order the format fixes: the next one must carry
    // the code, or the path is not read at all (rather than read from another's values).
    const auto next = [&](int code, double& out) {
        if (i >= v.size() || v[i].code != code || !number(i, out))
            return false;
        ++i;
        return true;
    };
    const auto fail = [&](const char* what) {
        why = what;
        return false;
    };
    // Everything before the first 91 (the number of boundary paths) is skipped as header values.
    while (i < v.size() && v[i].code != 91)
        ++i;
    double paths = 0;
    // The count is bounded before its int conversion, and a missing or unreadable count fails the
    // whole hatch.
    if (!next(91, paths) || paths < 0 || paths > 1e6)
        return fail("contour de hachure illisible");
    for (int path = 0; path < static_cast<int>(paths); ++path) {
        double flags = 0;
        // Group 92 holds the path's type flags; bit 2 marks a polyline path, and other paths are
        // lists of edges.
        if (!next(92, flags))
            return fail("contour de hachure illisible");
        Loop loop;
        // The flags are clamped before the conversion so that the cast stays defined for any value
        // read.
        if (static_cast<long long>(std::clamp(flags, 0.0, 1e9)) & 2) {
            double bulges = 0, closed = 0, count = 0;
            // Group 72 (has bulges) must come next; it decides whether 42 values can follow the
            // vertices.
            if (!number(i, bulges) || v[i].code != 72)
                return fail("contour de hachure illisible");
            ++i;
            // The optional 73 (closed) is consumed, but the loop below is always built closed.
            if (i < v.size() && v[i].code == 73) {
                number(i, closed);
                ++i;
            }
            if (!next(93, count) || count < 0 || count > 1e7)
                return fail("contour de hachure illisible");
            std::vector<Vertex> vertices;
            for (int k = 0; k < static_cast<int>(count); ++k) {
                Vertex vertex;
                // Each vertex must give its 10 then its 20, in that order, or the path fails.
                if (!next(10, vertex.at.x) || !next(20, vertex.at.y))
                    return fail("sommet de hachure illisible");
                vertex.at.x *= mirror;
                // A bulge is taken only when the path declares bulges and the very next value is a
                // 42.
                if (bulges != 0 && i < v.size() && v[i].code == 42) {
                    number(i, vertex.bulge);
                    vertex.bulge *= mirror;
                    ++i;
                }
                vertices.push_back(vertex);
            }
            loop = PolylineLoop(vertices, true);
        } else {
            double edges = 0;
            if (!next(93, edges) || edges < 0 || edges > 1e7)
                return fail("contour de hachure illisible");
            for (int k = 0; k < static_cast<int>(edges); ++k) {
                double type = 0;
                // Group 72 gives the edge type: 1 for a line, 2 for a circular arc, 3 for an
                // elliptic arc. Any other type (a spline) refuses the hatch.
                if (!next(72, type))
                    return fail("bord de hachure illisible");
                Piece piece;
                if (type == 1) {
                    if (!next(10, piece.a.x) || !next(20, piece.a.y) || !next(11, piece.b.x) || !next(21, piece.b.y))
                        return fail("bord de hachure illisible");
                    piece.a.x *= mirror;
                    piece.b.x *= mirror;
                } else if (type == 2 || type == 3) {
                    Vec2 centre, axis{1, 0};
                    double radius = 1, ratio = 1, start = 0, end = 0, ccw = 1;
                    if (!next(10, centre.x) || !next(20, centre.y))
                        return fail("bord de hachure illisible");
                    // An elliptic edge gives its major axis endpoint relative to the centre
                    // (11/21) and its minor-to-major ratio (40) before its angles.
                    if (type == 3 && (!next(11, axis.x) || !next(21, axis.y) || !next(40, ratio)))
                        return fail("bord de hachure illisible");
                    if ((type == 2 && !next(40, radius)) || !next(50, start) || !next(51, end) || !next(73, ccw))
                        return fail("bord de hachure illisible");
                    // A circular edge is stored as an ellipse with axis (r, 0) and ratio 1, so its
                    // minor axis becomes (0, r).
                    if (type == 2)
                        axis = {radius, 0};
                    // A clockwise edge keeps its angles as 360 less the angle: its start
                    // lies at minus the start angle and it turns the other way.
                    const double dir = ccw == 0 ? -1 : 1;
                    // Angles are in degrees, converted to radians and negated for a clockwise
                    // edge.
                    const double a0 = dir * start * kPi / 180, a1 = dir * end * kPi / 180;
                    // The full-turn test uses the counter-clockwise span of the raw angles: 0 to
                    // 360, or equal angles, give a whole circle.
                    const bool full = std::fabs(Sweep(start * kPi / 180, end * kPi / 180) - 2 * kPi) < 1e-9;
                    piece.arc = true;
                    piece.centre = centre;
                    piece.major = axis;
                    // The minor axis is the major axis turned a quarter turn counter-clockwise and
                    // scaled by the ratio.
                    piece.minor = {-axis.y * ratio, axis.x * ratio};
                    const double t0 = type == 3 ? ParamOfAngle(a0, ratio) : a0;
                    const double t1 = type == 3 ? ParamOfAngle(a1, ratio) : a1;
                    piece.t0 = t0;
                    // A clockwise edge measures its span from t1 to t0 counter-clockwise and then
                    // goes backward. Example: clockwise from 0° to 90° gives t0 = 0, t1 = -pi/2
                    // and a sweep of -pi/2.
                    piece.t1 = t0 + dir * (full ? 2 * kPi : (dir > 0 ? Sweep(t0, t1) : Sweep(t1, t0)));
                    // Mirroring comes after the parameters are fixed. Negating the x of the centre
                    // and of both axes reflects every point of the arc, which also reverses its
                    // direction in plan.
                    if (mirror < 0) {
                        piece.centre.x = -piece.centre.x;
                        piece.major.x = -piece.major.x;
                        piece.minor.x = -piece.minor.x;
                    }
                    // The ends are computed from the final, mirrored geometry, so they meet the
                    // neighbouring edges.
                    piece.a = At(piece, piece.t0);
                    piece.b = At(piece, piece.t1);
                } else {
                    return fail("bord de hachure en spline, non mesuré");
                }
                loop.push_back(piece);
            }
        }
        // The objects the path was made from follow; their handles are not needed here.
        double count = 0;
        // After a 97, the run of consecutive 330 values is read as base-16 handles. A handle is
        // kept only when the whole text parses, it is not 0, and the caller asked for sources.
        if (i < v.size() && v[i].code == 97 && next(97, count))
            for (; i < v.size() && v[i].code == 330; ++i) {
                AcDbHandle handle = 0;
                const std::string text = TrimBlanks(v[i].text);
                const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), handle, 16);
                if (sources != nullptr && ec == std::errc() && end == text.data() + text.size() && handle != 0)
                    sources->push_back(handle);
            }
        // A path with no vertex or edge adds no loop, so there may be fewer loops than paths.
        if (!loop.empty())
            loops.push_back(std::move(loop));
    }
    double hatchStyle = 0;
    // The style (group 75) is searched after the paths. When it is absent the style stays 0.
    while (i < v.size() && v[i].code != 75)
        ++i;
    if (i < v.size())
        number(i, hatchStyle);
    // The style is clamped to -1..3 before the cast, so any reading gives a defined int.
    style = static_cast<int>(std::clamp(hatchStyle, -1.0, 3.0));
    return true;
}

// Even-odd test: a ray from the point toward +x crosses the outline an odd number of times when
// the point is inside.
bool Inside(const std::vector<Vec2>& polygon, Vec2 point)
{
    bool in = false;
    // j trails i, so the first pass tests the closing edge from the last vertex to the first. An
    // empty polygon runs no pass at all.
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Vec2 a = polygon[i], b = polygon[j];
        // The straddle test ensures a.y ≠ b.y, so the division never meets a horizontal edge.
        if ((a.y > point.y) != (b.y > point.y) && point.x < (b.x - a.x) * (point.y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return !polygon.empty() && in;
}

double SegmentDistance(Vec2 a, Vec2 b, Vec2 p)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // Projection of p onto the segment's line, clamped to the segment. A zero-length segment
    // measures from a.
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return Distance({a.x + t * dx, a.y + t * dy}, p);
}

// MTEXT content without its formatting: paragraphs, fonts, heights, stacking...
std::string PlainMText(const std::string& raw)
{
    std::string out;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // Braces only group formatting and are dropped.
        if (c == '{' || c == '}')
            continue;
        // Plain characters, and a backslash that ends the text, are copied as they are.
        if (c != '\\' || i + 1 >= raw.size()) {
            out += c;
            continue;
        }
        const char code = raw[++i];
        switch (code) {
        // Paragraph breaks (\P), \X and non-breaking spaces (\~) become plain spaces.
        case 'P':
        case 'X':
        case '~':
            out += ' ';
            break;
        case '\\':
        case '{':
        case '}':
            out += code;
            break;
        // Underline, overline and strike toggles take no argument, so only the code itself is
        // removed.
        case 'L': case 'l': case 'O': case 'o': case 'K': case 'k':
            break;
        case 'S': {
            // Stacked text: "\S1/2;" shows as 1/2.
            const std::size_t end = raw.find(';', i);
            // The stack's content is kept as written up to the ';', including its separator. An
            // unterminated \S takes the rest of the text.
            out += raw.substr(i + 1, (end == std::string::npos ? raw.size() : end) - i - 1);
            i = end == std::string::npos ? raw.size() : end;
            break;
        }
        default: {
            // Any other code takes an argument up to ';', and the argument is dropped with it:
            // "\fArial|b0;Nom" leaves "Nom".
            const std::size_t end = raw.find(';', i);
            i = end == std::string::npos ? raw.size() : end;
        }
        }
    }
    return TrimBlanks(out);
}

} // namespace

// Each piece's term is measured from the origin. The origin's share cancels only when the pieces
// chain end to start. Example: the unit square (0,0), (1,0), (1,1), (0,1) gives cross products 0,
// 1, 1, 0, for an area of 1.
double SignedArea(const Loop& loop)
{
    double twice = 0;
    for (const Piece& piece : loop)
        twice += TwiceArea(piece);
    return twice / 2.0;
}

std::vector<Vec2> Flatten(const Loop& loop)
{
    std::vector<Vec2> points;
    for (const Piece& piece : loop) {
        // Only each piece's start point is pushed. The next piece supplies its end, and the loop
        // is taken as closed back to the first point.
        points.push_back(piece.a);
        if (!piece.arc)
            continue;
        const double span = std::fabs(piece.t1 - piece.t0);
        // One chord per 10° (pi/18) or part of it, between 1 and 720 chords. A half circle gets 18
        // chords, adding 17 inner points. A non-finite span keeps only the chord.
        const int steps = std::isfinite(span) ? static_cast<int>(std::clamp(std::ceil(span / (kPi / 18)), 1.0, 720.0)) : 1;
        for (int k = 1; k < steps; ++k)
            points.push_back(At(piece, piece.t0 + (piece.t1 - piece.t0) * k / steps));
    }
    return points;
}

std::vector<AcDbHandle> HatchSources(const VelEntity& hatch)
{
    std::vector<Loop> loops;
    std::vector<AcDbHandle> sources;
    int style = 0;
    std::string why;
    // ReadHatch's result is ignored: the handles pushed before any failure are still returned.
    ReadHatch(hatch, loops, style, why, &sources);
    return sources;
}

std::optional<double> EntityLength(const VelEntity& entity, std::string& why)
{
    const std::string& type = entity.dxfName;
    if (type == "LINE" || type == "LWPOLYLINE" || type == "POLYLINE") {
        Lengths lengths;
        // LINE and polylines are measured by MeasureEntity, and their sloped length (length3d) is
        // the one kept.
        if (!MeasureEntity(entity, lengths, why))
            return std::nullopt;
        if (!std::isfinite(lengths.length3d)) {
            why = "longueur non calculable";
            return std::nullopt;
        }
        return lengths.length3d;
    }
    // Group 40 is read up front for circles and arcs; the ELLIPSE branch reads its own 40 as the
    // axis ratio.
    const auto radius = Real(entity.values, 40);
    if (type == "CIRCLE" || type == "ARC") {
        if (!radius || *radius <= 0) {
            why = "rayon illisible";
            return std::nullopt;
        }
        if (type == "CIRCLE")
            return 2 * kPi * *radius;
        const auto from = Real(entity.values, 50), to = Real(entity.values, 51);
        if (!from || !to) {
            why = "angles illisibles";
            return std::nullopt;
        }
        // Arc angles are in degrees and run counter-clockwise. From 350° to 10° with radius 5 the
        // sweep is 20°, for a length of about 1.745.
        return *radius * Sweep(*from * kPi / 180, *to * kPi / 180);
    }
    if (type == "ELLIPSE") {
        const auto mx = Real(entity.values, 11), my = Real(entity.values, 21), ratio = Real(entity.values, 40);
        // Group 40 of an ELLIPSE is the minor-to-major ratio and must lie in (0, 1].
        if (!mx || !my || !ratio || *ratio <= 0 || *ratio > 1) {
            why = "ellipse illisible";
            return std::nullopt;
        }
        Piece p;
        p.arc = true;
        // The major axis endpoint is relative to the centre, and length does not depend on the
        // centre, so the centre stays at zero.
        p.major = {*mx, *my};
        p.minor = {-*my * *ratio, *mx * *ratio};
        p.t0 = Real(entity.values, 41).value_or(0.0);
        // Parameters are in radians (41/42). Without them, or when they are equal, the whole
        // ellipse is measured.
        p.t1 = p.t0 + Sweep(p.t0, Real(entity.values, 42).value_or(2 * kPi));
        return PieceLength(p);
    }
    why = "type " + type + " sans longueur (ligne, polyligne, arc, cercle ou ellipse attendus)";
    return std::nullopt;
}

std::optional<double> EntityArea(const VelEntity& entity, std::string& why)
{
    const std::string& type = entity.dxfName;
    if (type == "LWPOLYLINE" || type == "POLYLINE") {
        std::vector<Vertex> vertices;
        bool closed = false;
        if (!Vertices(entity, vertices, closed, why))
            return std::nullopt;
        // An open polyline with more than two vertices whose last vertex lies on its first closes.
        // The duplicate is dropped, so the closing piece starts from the second-last vertex with
        // its bulge.
        if (!closed && vertices.size() > 2 && Distance(vertices.front().at, vertices.back().at) <= kClosing) {
            closed = true;
            vertices.pop_back();
        }
        // Even a closed polyline needs three vertices to bound a surface.
        if (!closed || vertices.size() < 3) {
            why = "polyligne ouverte, pas une surface";
            return std::nullopt;
        }
        // The absolute value makes the area independent of drawing direction and of mirroring.
        const double area = std::fabs(SignedArea(PolylineLoop(vertices, true)));
        if (!std::isfinite(area)) {
            why = "surface non calculable";
            return std::nullopt;
        }
        return area;
    }
    if (type == "CIRCLE") {
        const auto radius = Real(entity.values, 40);
        if (!radius || *radius <= 0) {
            why = "rayon illisible";
            return std::nullopt;
        }
        return kPi * *radius * *radius;
    }
    if (type == "ELLIPSE") {
        const auto mx = Real(entity.values, 11), my = Real(entity.values, 21), ratio = Real(entity.values, 40);
        const double from = Real(entity.values, 41).value_or(0.0), to = Real(entity.values, 42).value_or(2 * kPi);
        // Here the ratio only has to be positive; EntityLength also bounds it by 1.
        if (!mx || !my || !ratio || *ratio <= 0) {
            why = "ellipse illisible";
            return std::nullopt;
        }
        // Only a whole ellipse bounds a surface. Sweep returns exactly 2 pi for equal or unset
        // parameters.
        if (std::fabs(Sweep(from, to) - 2 * kPi) > 1e-9) {
            why = "ellipse ouverte, pas une surface";
            return std::nullopt;
        }
        // The area is pi a b with a = |major| and b = ratio·a. Major (3,4) with ratio 0.5 gives pi
        // · 25 · 0.5.
        return kPi * (*mx * *mx + *my * *my) * *ratio;
    }
    if (type == "HATCH") {
        std::vector<Loop> loops;
        int style = 0;
        if (!ReadHatch(entity, loops, style, why))
            return std::nullopt;
        if (loops.empty()) {
            why = "hachure sans contour";
            return std::nullopt;
        }
        // Islands by nesting, whatever the flags of the paths say: a loop inside an odd
        // number of others is a hole. Style 1 counts only the outer loops and their
        // first islands, style 2 the outer loops alone.
        std::vector<std::vector<Vec2>> polygons;
        // The flattened polygons serve only the inside tests; the areas stay exact from the loops.
        for (const Loop& loop : loops)
            polygons.push_back(Flatten(loop));
        double area = 0;
        for (std::size_t i = 0; i < loops.size(); ++i) {
            int depth = 0;
            // The loop's first vertex stands for the whole loop in the nesting test. An empty
            // polygon probes the origin.
            const Vec2 probe = polygons[i].empty() ? Vec2{} : polygons[i].front();
            // A loop is nested in j only when j has the larger area and contains the probe. This
            // keeps two equal or coincident loops from counting inside each other.
            for (std::size_t j = 0; j < loops.size(); ++j)
                if (j != i && std::fabs(SignedArea(loops[j])) > std::fabs(SignedArea(loops[i])) &&
                    Inside(polygons[j], probe))
                    ++depth;
            // Style 1 drops loops nested deeper than one level, and style 2 drops every nested
            // loop. Styles 0 and -1 keep all loops.
            if ((style == 1 && depth > 1) || (style == 2 && depth > 0))
                continue;
            // Signs alternate by depth. An outer loop of 100, a hole of 20 and an island of 5 in
            // that hole give 85; style 1 gives 80 and style 2 gives 100.
            area += (depth % 2 == 0 ? 1 : -1) * std::fabs(SignedArea(loops[i]));
        }
        // A negative total means the nesting did not hold, so the hatch is refused rather than
        // given a wrong area.
        if (!std::isfinite(area) || area < 0) {
            why = "contours de hachure illisibles ou qui se croisent";
            return std::nullopt;
        }
        return area;
    }
    why = "type " + type + " sans surface (polyligne fermée, cercle, ellipse ou hachure attendus)";
    return std::nullopt;
}

Place PlaceOf(const VelEntity& entity)
{
    Place place;
    const std::string& type = entity.dxfName;
    const double mirror = MirrorOf(entity.values);
    // Reads a point from a code and its code + 10, for example 10/20 or 11/21, with x mirrored to
    // plan.
    const auto point = [&](int code) -> std::optional<Vec2> {
        const auto x = Real(entity.values, code), y = Real(entity.values, code + 10);
        if (!x || !y)
            return std::nullopt;
        return Vec2{*x * mirror, *y};
    };
    std::string why;
    if (type == "LINE") {
        const auto a = point(10), b = point(11);
        if (a && b)
            place.paths.push_back({*a, *b});
    } else if (type == "LWPOLYLINE" || type == "POLYLINE") {
        std::vector<Vertex> vertices;
        bool closed = false;
        if (Vertices(entity, vertices, closed, why)) {
            // Polylines close by coincident ends as in EntityArea, but here the last vertex is
            // kept.
            if (!closed && vertices.size() > 2 && Distance(vertices.front().at, vertices.back().at) <= kClosing)
                closed = true;
            place.paths.push_back(Flatten(PolylineLoop(vertices, closed)));
            // Flatten omits the end of the last piece, so an open path needs its last vertex added
            // back.
            if (!vertices.empty() && !closed)
                place.paths.back().push_back(vertices.back().at);
            place.closed = closed;
        }
    } else if (type == "HATCH") {
        std::vector<Loop> loops;
        int style = 0;
        if (ReadHatch(entity, loops, style, why))
            for (const Loop& loop : loops)
                place.paths.push_back(Flatten(loop));
        // A hatch counts as closed even when its boundary does not read, in which case its paths
        // stay empty.
        place.closed = true;
    } else if (type == "CIRCLE" || type == "ARC" || type == "ELLIPSE") {
        place.point = point(10);
        if (type == "CIRCLE" && place.point) {
            const double radius = Real(entity.values, 40).value_or(0.0);
            place.paths.push_back(Flatten({CircleArc(*place.point, radius, 0, 2 * kPi)}));
            place.closed = true;
        }
    } else {
        // Every other type is placed by its point in 10/20, or not at all when that point does not
        // read.
        place.point = point(10);
    }
    return place;
}

std::optional<double> DistanceTo(const Place& place, Vec2 point)
{
    std::optional<double> best;
    const auto keep = [&](double d) {
        if (!best || d < *best)
            best = d;
    };
    if (place.closed) {
        // Inside an odd number of the closed paths means inside an outer loop but not in one of
        // its holes.
        int inside = 0;
        for (const auto& path : place.paths)
            inside += Inside(path, point) ? 1 : 0;
        if (inside % 2 == 1)
            return 0.0;
    }
    for (const auto& path : place.paths) {
        // A path of a single point is measured as a point.
        if (path.size() == 1)
            keep(Distance(path[0], point));
        const std::size_t n = path.size();
        // Closed paths also measure the segment that wraps from the last point back to the first.
        const std::size_t count = n < 2 ? 0 : (place.closed ? n : n - 1);
        for (std::size_t i = 0; i < count; ++i)
            keep(SegmentDistance(path[i], path[(i + 1) % n], point));
    }
    if (place.point)
        keep(Distance(*place.point, point));
    return best;
}

std::optional<std::pair<double, double>> EntityElevations(const VelEntity& entity)
{
    // An elevation the file leaves out is no elevation: a depth "ground less z" on a flat
    // drawing would otherwise put the pipe a hundred metres down without a word.
    const std::string& type = entity.dxfName;
    if (type == "LINE") {
        // A LINE's ends carry z in groups 30 and 31. One missing z reads as 0 only when the other
        // is present.
        const auto z1 = Real(entity.values, 30), z2 = Real(entity.values, 31);
        if (!z1 && !z2)
            return std::nullopt;
        return std::make_pair(z1.value_or(0.0), z2.value_or(0.0));
    }
    // An LWPOLYLINE without group 38 has no elevation. Vertices would otherwise report 0 for it.
    if (type == "LWPOLYLINE" && !Real(entity.values, 38))
        return std::nullopt;
    if (type == "LWPOLYLINE" || type == "POLYLINE") {
        std::vector<Vertex> vertices;
        bool closed = false;
        std::string why;
        if (!Vertices(entity, vertices, closed, why) || vertices.empty())
            return std::nullopt;
        return std::make_pair(vertices.front().z, vertices.back().z);
    }
    // Every other type reports the z of its point, for both ends.
    const auto z = Real(entity.values, 30);
    if (!z)
        return std::nullopt;
    return std::make_pair(*z, *z);
}

std::optional<TextItem> TextOf(const VelEntity& entity)
{
    if (entity.dxfName != "TEXT" && entity.dxfName != "MTEXT")
        return std::nullopt;
    const auto x = Real(entity.values, 10), y = Real(entity.values, 20);
    if (!x || !y)
        return std::nullopt;
    TextItem item;
    // The insertion is mirrored to plan like the outlines, so distances compare like with like.
    item.at = {*x * MirrorOf(entity.values), *y};
    if (entity.dxfName == "TEXT") {
        item.text = TrimBlanks(entity.text(1).value_or(""));
    } else {
        std::string raw;
        // The MTEXT content is the group 3 chunks in file order, followed by the final group 1
        // chunk.
        for (const VelDxfValue& value : entity.values)
            if (value.code == 3)
                raw += value.text;
        raw += entity.text(1).value_or("");
        item.text = PlainMText(raw);
    }
    // Text that is empty once trimmed and stripped of formatting yields no item.
    if (item.text.empty())
        return std::nullopt;
    return item;
}

} // namespace network::takeoff
