// The sheet a plan is drawn on: its size, the frame of the drawing and the panel below or
// beside it, the scale chosen to fit, and the panel's contents (legend, north arrow,
// graphic scale, title block).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/plan/render.hpp"
#include "velhost/plan.h"

namespace vel::plan {

// What the panel says.
struct SheetContent {
    std::string title;   // heading of the title block (the operation)
    std::string drawing; // the drawing's file name
    std::vector<std::pair<std::string, std::string>> lines;
    std::string date; // "12/03/2025"
    std::vector<VelPlanLegendRow> legend;
};

struct SheetLayout {
    VelPlanPaper paper = VelPlanPaper::kA3;
    double width = 420; // millimetres
    double height = 297;
    Box frame;          // the sheet's border
    Box drawing;        // where model space shows
    Box panel;          // legend, north arrow, graphic scale, title block
    bool band = true;   // the panel runs along the bottom (else down the right side)
    double scale = 100; // 1:scale
    bool fits = true;   // the whole drawing shows
    bool empty = false; // nothing visible to draw
    Affine modelToPage;
};

// The first scales tried, and the range called standard.
inline constexpr double kStandardScales[] = {100, 200, 250, 500, 1000, 2000};

// The sheet for a scene, at a scale (0: the first standard scale at which it fits, the
// series going on beyond 1:2000 for a drawing too large).
SheetLayout LayOut(const Scene& scene, VelPlanPaper paper, double scale);

// Draws the sheet: the drawing in its frame, then the panel.
void DrawSheet(cairo_t* cr, Fonts& fonts, const SheetLayout& sheet, const Scene& scene, const Looks& looks,
               const SheetContent& content, double pixelsPerMm, RenderStats& stats);

// "A3", "A4".
const char* PaperName(VelPlanPaper paper);

// "1:500" with a thin space for thousands ("1:10 000").
std::string ScaleText(double scale);

} // namespace vel::plan
