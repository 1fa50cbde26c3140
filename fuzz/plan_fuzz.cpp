// Fuzz target of the plans: a drawing read, its geometry read once, its sheet laid out and
// drawn into a small image. Whatever the bytes, no crash and no drawing without end.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/dxf/drawing.hpp"
#include "host/plan/render.hpp"
#include "host/plan/scene.hpp"
#include "host/plan/sheet.hpp"
#include "velhost/dbase.h"

namespace {

// Draws a drawing's sheet into a small image.
void Draw(AcDbDatabase& db)
{
    const vel::plan::Scene scene = vel::plan::ReadScene(db.file());
    const vel::plan::SheetLayout sheet = vel::plan::LayOut(scene, VelPlanPaper::kA4, 0);
    const double pixelsPerMm = 0.5;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 149, 105);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, pixelsPerMm, pixelsPerMm);
    {
        vel::plan::Fonts fonts(cr);
        vel::plan::RenderStats stats;
        vel::plan::SheetContent content;
        vel::plan::DrawSheet(cr, fonts, sheet, scene, {}, content, pixelsPerMm, stats);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // The fonts pango keeps go with each input, so that what one input loads is not
    // taken for a leak.
    pango_cairo_font_map_set_default(nullptr);
}

} // namespace

// Loads the fonts and fontconfig's configuration once, before the inputs.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::unique_ptr<AcDbDatabase> db;
    const std::string text = "0\nSECTION\n2\nENTITIES\n0\nTEXT\n8\n0\n10\n0\n20\n0\n40\n1\n1\nA\n0\nENDSEC\n0\nEOF\n";
    if (velReadDrawing(text, "fuzz.dxf", db))
        Draw(*db);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<AcDbDatabase> db;
    if (velReadDrawing(std::string(reinterpret_cast<const char*>(data), size), "fuzz.dxf", db))
        Draw(*db);
    return 0;
}
