// Tests of the plan's geometry, read from small drawings and drawn: where ink falls for
// the shapes that are easy to get wrong (bulges, nested mirrored references, text
// alignment, object coordinate systems, hidden layers), the extents, and drawings that
// must not be drawn as they stand.
#include <gtest/gtest.h>

#include <vector>

#include "host/dxf/drawing.hpp"
#include "plan_fixture.hpp"
#include "velhost/plan.h"

using vel::plan::ReadScene;
using vel::plan::Scene;

namespace {

// A box of model space and whether ink must fall in it.
struct Probe {
    // Corners of the box in model units. ink says whether some drawn pixel must fall inside the
    // box, or none may.
    double x0, y0, x1, y1;
    bool ink;
};

// One drawing built from layer, block and entity tags and rastered over window (x0, y0, x1, y1 in
// model units), with each probe checked against the image.
struct GeometryCase {
    const char* name;
    const char* layers;
    const char* blocks;
    const char* entities;
    double window[4];
    std::vector<Probe> probes;
};

// Hatch boundary of four vertices; the 10/20 pairs are the corners of a 10 by 10 square from the
// origin.
const char* const kSquare = "93|4|10|0|20|0|10|10|20|0|10|10|20|10|10|0|20|10";

std::string SolidHatch(const std::string& boundary)
{
    // Wraps one boundary loop (91 is 1) in a HATCH with the SOLID pattern and the solid fill flag,
    // so the loop's inside must be filled.
    return "0|HATCH|8|0|10|0|20|0|30|0|2|SOLID|70|1|71|0|91|1|" + boundary + "|97|0|75|0|76|1|98|0";
}

// Boundary type 2 is a polyline path, here without bulges (72 is 0) and closed (73 is 1), around
// kSquare.
const std::string kHatchSquare = SolidHatch(std::string("92|2|72|0|73|1|") + kSquare);
// One edge of type 2: an arc centred at the origin, of radius 5, from 0 to 360 degrees, which
// fills a disc.
const std::string kHatchDisc = SolidHatch("92|1|93|1|72|2|10|0|20|0|40|5|50|0|51|360|73|1");

// Worked cases: a bulge of 1 from (0,0) to (10,0) is a half circle of radius 5 about (5,0)
// reaching (5,-5), and a bulge of −1 reaches (5,5). A bulge of 0.5 is 0.5 × 5 = 2.5 deep, so ink
// falls near (5,-2.5). In the nested case, INNER mirrored in x at (1,0) runs from (1,0) to (−3,0).
// OUTER, turned 90° at (10,10), sends that to (10,11)–(10,7), so the circle lands at (10,7), not
// at (10,15) as it would without the mirror.
const std::vector<GeometryCase> kCases = {
    {"positive bulge: half circle below the chord",
     "",
     "",
     "0|LWPOLYLINE|8|0|90|2|70|0|10|0|20|0|42|1|10|10|20|0",
     {-2, -8, 12, 8},
     {{4.5, -5.5, 5.5, -4.6, true}, {4.5, 4.6, 5.5, 5.5, false}}},
    {"negative bulge: half circle above",
     "",
     "",
     "0|LWPOLYLINE|8|0|90|2|70|0|10|0|20|0|42|-1|10|10|20|0",
     {-2, -8, 12, 8},
     {{4.5, 4.6, 5.5, 5.5, true}, {4.5, -5.5, 5.5, -4.6, false}}},
    {"bulge of the closing segment",
     "",
     "",
     "0|LWPOLYLINE|8|0|90|2|70|1|10|0|20|0|10|10|20|0|42|1",
     {-2, -8, 12, 8},
     {{4.5, 4.6, 5.5, 5.5, true}, {4.5, -5.5, 5.5, -4.6, false}, {4, -0.2, 6, 0.2, true}}},
    {"bulge on a POLYLINE vertex",
     "",
     "",
     "0|POLYLINE|8|0|66|1|70|0|0|VERTEX|8|0|10|0|20|0|42|-1|0|VERTEX|8|0|10|10|20|0|0|SEQEND|8|0",
     {-2, -8, 12, 8},
     {{4.5, 4.6, 5.5, 5.5, true}, {4.5, -5.5, 5.5, -4.6, false}}},
    {"bulge 0.5: a quarter of the chord deep",
     "",
     "",
     "0|LWPOLYLINE|8|0|90|2|70|0|10|0|20|0|42|0.5|10|10|20|0",
     {-2, -8, 12, 8},
     {{4.7, -2.8, 5.3, -2.2, true}, {4.5, -5.5, 5.5, -4.6, false}}},
    {"mirrored reference inside a turned one",
     "",
     "0|BLOCK|8|0|2|INNER|70|0|10|0|20|0|0|LINE|8|0|10|0|20|0|11|4|21|0|0|CIRCLE|8|0|10|4|20|0|40|0.5|0|ENDBLK|8|0|"
     "0|BLOCK|8|0|2|OUTER|70|0|10|0|20|0|0|INSERT|8|0|2|INNER|10|1|20|0|41|-1|0|ENDBLK|8|0",
     "0|INSERT|8|0|2|OUTER|10|10|20|10|50|90",
     {5, 2, 15, 18},
     {{9.8, 8.8, 10.2, 9.2, true},
      {10.35, 6.8, 10.65, 7.2, true},
      {9.8, 12.5, 10.2, 14, false},
      {10.35, 14.8, 10.65, 15.2, false}}},
    {"block base point moved to the insertion point",
     "",
     "0|BLOCK|8|0|2|B|70|0|10|5|20|5|0|CIRCLE|8|0|10|5|20|5|40|1|0|ENDBLK|8|0",
     "0|INSERT|8|0|2|B|10|0|20|0",
     {-3, -3, 8, 8},
     {{0.8, -0.2, 1.2, 0.2, true}, {5.8, 4.8, 6.2, 5.2, false}}},
    {"array of references",
     "",
     "0|BLOCK|8|0|2|B|70|0|10|0|20|0|0|CIRCLE|8|0|10|0|20|0|40|0.5|0|ENDBLK|8|0",
     "0|INSERT|8|0|2|B|10|0|20|0|70|3|71|2|44|10|45|5",
     {-2, -2, 32, 8},
     {{20.3, -0.2, 20.7, 0.2, true}, {10.3, 4.8, 10.7, 5.2, true}, {29.3, -0.2, 30.7, 0.2, false}}},
    {"MTEXT attached top left",
     "",
     "",
     "0|MTEXT|8|0|10|0|20|0|40|2|71|1|1|HHHH",
     {-10, -10, 20, 10},
     {{0.2, -1.8, 6, -0.2, true}, {-5, -3, -0.5, 3, false}, {0, 0.5, 8, 3, false}}},
    {"MTEXT attached bottom right",
     "",
     "",
     "0|MTEXT|8|0|10|0|20|0|40|2|71|9|1|HHHH",
     {-10, -10, 10, 10},
     {{-6, 0.2, -0.2, 1.8, true}, {0.5, -3, 5, 3, false}, {-8, -3, 0, -0.7, false}}},
    {"MTEXT of two lines attached in the middle",
     "",
     "",
     "0|MTEXT|8|0|10|0|20|0|40|2|71|5|1|AAAA\\PBBBB",
     {-10, -10, 10, 10},
     {{-4, -3, -1, 3, true},
      {1, -3, 4, 3, true},
      {7, -5, 10, 5, false},
      {-10, -5, -7, 5, false},
      {-5, 3.6, 5, 6, false},
      {-5, -6, 5, -3.4, false}}},
    {"TEXT centred on its alignment point",
     "",
     "",
     "0|TEXT|8|0|10|0|20|0|11|0|21|0|40|2|1|HHHH|72|1",
     {-10, -5, 10, 5},
     {{-4, 0.2, -1, 1.8, true}, {1, 0.2, 4, 1.8, true}, {5, 0, 9, 2, false}, {-9, 0, -5, 2, false}}},
    {"frozen and off layers hide, a reference's layer passes to layer 0",
     "0|LAYER|2|GELE|70|1|62|1|6|CONTINUOUS|0|LAYER|2|ETEINT|70|0|62|-3|6|CONTINUOUS|0|LAYER|2|V|70|0|62|5|6|"
     "CONTINUOUS",
     "0|BLOCK|8|0|2|B0|70|0|10|0|20|0|0|LINE|8|0|10|0|20|0|11|10|21|0|0|ENDBLK|8|0|"
     "0|BLOCK|8|0|2|BV|70|0|10|0|20|0|0|LINE|8|V|10|0|20|0|11|10|21|0|0|ENDBLK|8|0",
     "0|LINE|8|GELE|10|0|20|0|11|10|21|0|0|LINE|8|ETEINT|10|0|20|5|11|10|21|5|0|LINE|8|0|10|0|20|10|11|10|21|10|"
     "0|INSERT|8|GELE|2|BV|10|0|20|15|0|INSERT|8|ETEINT|2|B0|10|0|20|17|0|INSERT|8|ETEINT|2|BV|10|0|20|20",
     {-2, -2, 12, 22},
     {{4, -0.3, 6, 0.3, false},
      {4, 4.7, 6, 5.3, false},
      {4, 9.7, 6, 10.3, true},
      {4, 14.7, 6, 15.3, false},
      {4, 16.7, 6, 17.3, false},
      {4, 19.7, 6, 20.3, true}}},
    {"arc in a mirrored object coordinate system",
     "",
     "",
     "0|ARC|8|0|10|0|20|0|40|10|50|0|51|90|230|-1",
     {-12, -12, 12, 12},
     {{-7.3, 6.85, -6.85, 7.3, true}, {6.85, 6.85, 7.3, 7.3, false}}},
    {"quadratic spline through its middle",
     "",
     "",
     "0|SPLINE|8|0|70|8|71|2|72|6|73|3|40|0|40|0|40|0|40|1|40|1|40|1|10|0|20|0|30|0|10|5|20|10|30|0|10|10|20|0|30|0",
     {-2, -2, 12, 12},
     {{4.7, 4.7, 5.3, 5.3, true}, {4.7, 8, 5.3, 10.5, false}}},
    {"ellipse by its axes",
     "",
     "",
     "0|ELLIPSE|8|0|10|0|20|0|30|0|11|10|21|0|31|0|40|0.5|41|0|42|6.283185307",
     {-12, -8, 12, 8},
     {{-0.2, 4.8, 0.2, 5.2, true}, {9.8, -0.2, 10.2, 0.2, true}, {-0.5, 6.5, 0.5, 7.5, false}}},
    {"solid hatch of a polyline boundary",
     "",
     "",
     kHatchSquare.c_str(),
     {-2, -2, 14, 12},
     {{4, 4, 6, 6, true}, {12, 4, 13.5, 6, false}}},
    {"solid hatch of an arc edge",
     "",
     "",
     kHatchDisc.c_str(),
     {-7, -7, 7, 7},
     {{-1, -1, 1, 1, true}, {5.5, 5.5, 6.5, 6.5, false}}},
    {"polyline of constant width",
     "",
     "",
     "0|LWPOLYLINE|8|0|90|2|70|0|43|4|10|0|20|0|10|10|20|0",
     {-2, -5, 12, 5},
     {{4.8, 1.4, 5.2, 1.8, true}, {4.8, 2.5, 5.2, 3, false}}},
};

} // namespace

// For each case the scene must read with no problems and nothing left undrawn, and each probe must
// find ink exactly as listed.
TEST(PlanScene, DrawsWhereTheDrawingSays)
{
    for (const GeometryCase& c : kCases) {
        SCOPED_TRACE(c.name);
        auto db = OpenDrawing(Drawing(c.layers, c.blocks, c.entities));
        ASSERT_TRUE(db);
        const Scene scene = ReadScene(db->file());
        // gtest evaluates the streamed message only when the expectation fails, so front() is
        // reached only when the list is not empty.
        EXPECT_TRUE(scene.problems.empty()) << scene.problems.front().reason;
        EXPECT_TRUE(scene.notDrawn.empty());
        // Probes worked through: the quadratic spline with clamped knots passes its middle at
        // 0.25·(0,0) + 0.5·(5,10) + 0.25·(10,0) = (5,5), well below its control point. The array
        // of 3 columns 10 apart and 2 rows 5 apart puts circles up to x = 20 and none at 30. The
        // ellipse's ratio of 0.5 on a major axis of 10 gives ink at (0,5) but none at (0,7).
        const Raster image(scene, c.window[0], c.window[1], c.window[2], c.window[3]);
        // In the layer case, GELE is frozen (70 is 1) and ETEINT is off (colour −3), so their
        // lines hide. B0's line on layer 0 takes the reference's layer ETEINT and hides, while
        // BV's line on V at y = 20 shows. The reference on frozen GELE hides BV as well. The
        // mirrored arc (extrusion 0,0,−1) of radius 10 from 0° to 90° falls near (−7.07, 7.07),
        // not (7.07, 7.07). A constant width of 4 reaches y = ±2.
        for (const Probe& p : c.probes)
            EXPECT_EQ(image.Ink(p.x0, p.y0, p.x1, p.y1), p.ink) << p.x0 << " " << p.y0 << " " << p.x1 << " " << p.y1;
    }
}

// An empty drawing has empty extents. A single point gives a box of zero size at (3,4) rather than
// an empty one.
TEST(PlanScene, ExtentsOfEmptyAndOnePointDrawings)
{
    auto empty = OpenDrawing(Drawing("", "", ""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(ReadScene(empty->file()).Extents().empty());
    auto point = OpenDrawing(Drawing("", "", "0|POINT|8|0|10|3|20|4|30|0"));
    ASSERT_TRUE(point);
    const vel::plan::Box box = ReadScene(point->file()).Extents();
    EXPECT_EQ(box.x0, 3);
    EXPECT_EQ(box.x1, 3);
    EXPECT_EQ(box.y0, 4);
    EXPECT_EQ(box.y1, 4);
    // A frozen layer's entity is not part of the extents.
    auto frozen = OpenDrawing(Drawing("0|LAYER|2|GELE|70|1|62|1|6|CONTINUOUS", "",
                                      "0|POINT|8|0|10|3|20|4|30|0|0|LINE|8|GELE|10|100|20|100|11|200|21|200"));
    ASSERT_TRUE(frozen);
    // The frozen layer's line reaching 200 is left out, so the right edge stays at the point's x
    // of 3.
    EXPECT_EQ(ReadScene(frozen->file()).Extents().x1, 3);
}

namespace {

// A drawing with one faulty entity, and the reason text its message must contain.
struct BadCase {
    const char* name;
    const char* blocks;
    const char* entities;
    const char* reason; // what the message says of the entity left out
};

// Worked cases: 1e15 is taken as invalid even though it is finite, and 1e400 is beyond a double. A
// self-inserting block is named by its inner INSERT 2B, not the outer 2A. For A and B, the chain
// 2A→A→2B→B→2C→A closes at 2C, which is reported with block A. An array of 100000 × 100000 copies
// is refused as too large. The knots 0, 0, 1, 0 go back.
const std::vector<BadCase> kBadCases = {
    {"coordinate that is not a number", "", "0|LINE|5|2A|8|0|10|nan|20|0|11|1|21|1",
     "2A (LINE) : coordonnées invalides"},
    {"infinite coordinate", "", "0|LINE|5|2A|8|0|10|inf|20|0|11|1|21|1", "2A (LINE) : coordonnées invalides"},
    {"huge coordinate", "", "0|CIRCLE|5|2A|8|0|10|1e15|20|0|40|1", "2A (CIRCLE) : coordonnées invalides"},
    {"coordinate beyond a double", "", "0|LWPOLYLINE|5|2A|8|0|90|2|10|0|20|0|10|1e400|20|0",
     "2A (LWPOLYLINE) : coordonnées invalides"},
    {"block that inserts itself", "0|BLOCK|8|0|2|SOI|70|0|10|0|20|0|0|INSERT|5|2B|8|0|2|SOI|10|1|20|0|0|ENDBLK|8|0",
     "0|INSERT|5|2A|8|0|2|SOI|10|0|20|0", "2B (INSERT) : le bloc « SOI » s'insère lui-même"},
    {"two blocks that insert each other",
     "0|BLOCK|8|0|2|A|70|0|10|0|20|0|0|INSERT|5|2B|8|0|2|B|0|ENDBLK|8|0|"
     "0|BLOCK|8|0|2|B|70|0|10|0|20|0|0|INSERT|5|2C|8|0|2|A|0|ENDBLK|8|0",
     "0|INSERT|5|2A|8|0|2|A|10|0|20|0", "2C (INSERT) : le bloc « A » s'insère lui-même"},
    {"text of no height", "", "0|TEXT|5|2A|8|0|10|0|20|0|40|0|1|Rien", "2A (TEXT) : texte de hauteur nulle"},
    {"MTEXT of no height", "", "0|MTEXT|5|2A|8|0|10|0|20|0|40|0|1|Rien", "2A (MTEXT) : texte de hauteur nulle"},
    {"reference scaled to nothing", "0|BLOCK|8|0|2|B|70|0|10|0|20|0|0|POINT|8|0|10|0|20|0|0|ENDBLK|8|0",
     "0|INSERT|5|2A|8|0|2|B|10|0|20|0|41|0", "2A (INSERT) : référence de bloc à l'échelle nulle"},
    {"reference to a missing block", "", "0|INSERT|5|2A|8|0|2|ABSENT|10|0|20|0",
     "2A (INSERT) : bloc « ABSENT » absent du dessin"},
    {"array too large to draw", "0|BLOCK|8|0|2|B|70|0|10|0|20|0|0|POINT|8|0|10|0|20|0|0|ENDBLK|8|0",
     "0|INSERT|5|2A|8|0|2|B|10|0|20|0|70|100000|71|100000|44|1|45|1", "2A (INSERT) : réseau de blocs trop grand"},
    {"spline whose knots go back", "",
     "0|SPLINE|5|2A|8|0|71|2|72|6|73|3|40|0|40|0|40|1|40|0|40|1|40|1|10|0|20|0|10|5|20|10|10|10|20|0",
     "2A (SPLINE) : spline mal formée"},
    {"circle of no radius", "", "0|CIRCLE|5|2A|8|0|10|0|20|0|40|0", "2A (CIRCLE) : rayon nul"},
};

} // namespace

// A faulty entity is left out with its reason, the rest is drawn, and the whole sheet is
// made in bounded time.
TEST(PlanScene, FaultyEntitiesAreLeftOutAndSaid)
{
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.name);
        // A point at (5,5) follows the faulty entity, so each run also checks that the rest is
        // still drawn.
        auto db = OpenDrawing(Drawing("", c.blocks, std::string(c.entities) + "|0|POINT|8|0|10|5|20|5"));
        ASSERT_TRUE(db);
        VelPlanOptions options;
        // A low resolution keeps each of the many runs short.
        options.dpi = 30;
        std::string png;
        VelPlanReport report;
        const VelResult done = velPlanPng(*db, options, png, &report);
        ASSERT_TRUE(done) << done.description();
        // Bytes 1 to 3 of a PNG's signature spell "PNG".
        EXPECT_EQ(png.substr(1, 3), "PNG");
        std::string all;
        for (const std::string& message : report.messages)
            all += message + "\n";
        EXPECT_NE(all.find(c.reason), std::string::npos) << all;
        EXPECT_NE(all.find("le dessin est à corriger"), std::string::npos) << all;
        // With the faulty entity left out, the point alone sets extents of zero size, which take
        // 1:100 as in the one-point layout.
        EXPECT_EQ(report.scale, 100) << "the point alone sets the extents";
    }
}

// Entities the plan does not draw are counted by type, and paper space apart.
TEST(PlanScene, CountsWhatItDoesNotDraw)
{
    // Two XLINEs and one IMAGE are types the plan does not draw, and the LINE with 67 set to 1
    // lies in paper space, so model space has nothing drawn.
    auto db = OpenDrawing(Drawing("", "",
                                  "0|XLINE|8|0|10|0|20|0|11|1|21|0|0|XLINE|8|0|10|0|20|0|11|0|21|1|0|IMAGE|8|0|"
                                  "0|LINE|8|0|67|1|10|0|20|0|11|1|21|1"));
    ASSERT_TRUE(db);
    VelPlanReport report;
    std::string png;
    ASSERT_TRUE(velPlanPng(*db, VelPlanOptions{}, png, &report));
    std::string all;
    for (const std::string& message : report.messages)
        all += message + "\n";
    // Skipped types are counted per type, with the paper-space line reported apart from them.
    EXPECT_NE(all.find("Entités que le plan ne dessine pas : 1 IMAGE, 2 XLINE."), std::string::npos) << all;
    EXPECT_NE(all.find("1 entité(s) de l'espace papier"), std::string::npos) << all;
    EXPECT_NE(all.find("Rien de visible dans l'espace objet"), std::string::npos) << all;
}
