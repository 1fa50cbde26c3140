// Measures of the entities a take-off rule takes, in drawing units: lengths of lines,
// polylines (bulges as arcs), arcs, circles and ellipses; plan areas of closed polylines,
// circles, ellipses and hatches with their islands; the places used to find the text
// nearest to an entity.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "velhost/entities.h"

namespace network::takeoff {

struct Vec2 {
    double x = 0, y = 0;
};

// One piece of a boundary: a straight segment, or an arc of ellipse (a circle when both
// axes have one length) swept from t0 to t1, negative for clockwise.
struct Piece {
    Vec2 a, b; // ends
    bool arc = false;
    Vec2 centre, major, minor; // point(t) = centre + major cos t + minor sin t
    double t0 = 0, t1 = 0;
};

using Loop = std::vector<Piece>;

// Length of an entity that has one (LINE and 3D POLYLINE along their slope, LWPOLYLINE,
// 2D POLYLINE, ARC, CIRCLE, ELLIPSE in plan); nullopt with `why` (French) otherwise.
std::optional<double> EntityLength(const VelEntity& entity, std::string& why);

// Plan area of an entity that closes a surface (closed LWPOLYLINE or POLYLINE, CIRCLE,
// whole ELLIPSE, HATCH less its islands); nullopt with `why` otherwise. A polyline whose
// last vertex lies on its first closes too.
std::optional<double> EntityArea(const VelEntity& entity, std::string& why);

// Handles of the objects an associative HATCH's boundary was made from.
std::vector<AcDbHandle> HatchSources(const VelEntity& hatch);

// Signed area of a closed loop (counter-clockwise positive).
double SignedArea(const Loop& loop);

// The loop as a polygon, arcs cut into chords of at most 10 degrees.
std::vector<Vec2> Flatten(const Loop& loop);

// Where an entity lies, to find the text nearest to it: its outline (possibly closed) and
// its reference point (insertion or centre). Empty for what has neither.
struct Place {
    std::vector<std::vector<Vec2>> paths; // flattened
    bool closed = false;                  // a text inside counts as nearest
    std::optional<Vec2> point;
};
Place PlaceOf(const VelEntity& entity);

// Distance from a point to a place (0 inside a closed one); nullopt for an empty place.
std::optional<double> DistanceTo(const Place& place, Vec2 point);

// Elevations of the first and last point of an entity (the insertion or centre for the
// others); nullopt when it has none.
std::optional<std::pair<double, double>> EntityElevations(const VelEntity& entity);

// Plain content of a TEXT or MTEXT (MTEXT formatting codes removed) and its insertion.
struct TextItem {
    std::string text;
    Vec2 at;
};
std::optional<TextItem> TextOf(const VelEntity& entity);

} // namespace network::takeoff
