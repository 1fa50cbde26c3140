// Plans of a drawing's model space on a sheet (A3 or A4 landscape, to a standard scale)
// as PDF, SVG and PNG, with a title block, a north arrow, a scale bar and a legend, and
// what loaded modules add to them: their own look for some entities, labels, shaded
// outlines, legend rows and title-block lines.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "velhost/dbase.h"
#include "velhost/result.h"

#pragma GCC visibility push(default)

// Sheet sizes, in landscape.
enum class VelPlanPaper { kA3, kA4 };

struct VelPlanOptions {
    VelPlanPaper paper = VelPlanPaper::kA3;
    // The scale 1:scale; 0 takes the first standard scale at which the drawing fits, from
    // 1:100 to 1:2000 (then 1:2500, 1:5000, 1:10000...).
    double scale = 0;
    // Resolution of the PNG, in dots per inch (kMinDpi to kMaxDpi).
    double dpi = 150;
    // Width of the PNG in pixels (100 to 10000), its height following the sheet's; 0 takes
    // the resolution.
    int pixelWidth = 0;

    static constexpr double kMinDpi = 30;
    static constexpr double kMaxDpi = 600;
};

struct VelPlanColor {
    std::uint8_t r = 0, g = 0, b = 0;
};

// How a module wants one entity of model space drawn.
struct VelPlanEntityStyle {
    AcDbHandle handle = 0;
    VelPlanColor color;
    double lineweight = 0;      // millimetres on the sheet; 0 keeps the entity's own
    std::vector<double> dashes; // dash and gap lengths in millimetres on the sheet; empty: continuous
    // Written beside the entity: along its longest straight piece, at the corner of a
    // symbol, in the middle of a filled outline.
    std::string label;
    double fill = 0; // opacity (0 to 1) of a fill of the entity's outline, under everything
};

// One row of the legend: a line (or a shaded box), a name and what it counts.
struct VelPlanLegendRow {
    VelPlanColor color;
    std::vector<double> dashes;
    bool area = false;
    std::string text;   // "EP : eaux pluviales"
    std::string detail; // "165,70 m de canalisations, 8 regards ou accessoires"
};

// What the modules add to a plan.
struct VelPlanOverlay {
    std::vector<VelPlanEntityStyle> entities;
    std::vector<VelPlanLegendRow> legend;
    // The title block's heading (the operation) and its lines (label, value); the
    // drawing's name when no module gives a heading.
    std::string title;
    std::vector<std::pair<std::string, std::string>> titleLines;
    // French sentences said with the plan (what a module could not show, and why).
    std::vector<std::string> notes;
};

// A module's part of every plan, called with the drawing before it is drawn. Decorators
// run in the order they were added; a later style of the same entity wins.
using VelPlanDecorator = void (*)(AcDbDatabase& database, VelPlanOverlay& overlay);

// Adds a decorator under a name (the running module's; it goes when the module is
// unloaded); false when the name is taken or the function null.
bool velAddPlanDecorator(const char* name, VelPlanDecorator decorator);
// Removes a decorator; false when none has that name.
bool velRemovePlanDecorator(const char* name);

// What a plan showed, and where it went.
struct VelPlanReport {
    double scale = 0;          // 1:scale
    bool fits = true;          // the whole drawing is on the sheet
    std::string pdf, svg, png; // the files written, absolute paths
    int pixelWidth = 0, pixelHeight = 0;
    std::size_t entities = 0; // entities of model space read
    // French sentences: entities not drawn by type, those left out and why, the modules'
    // notes, a cut plan, the scale when outside 1:100 to 1:2000.
    std::vector<std::string> messages;
};

// Writes the plan of the drawing beside `drawingPath` (the database's file when empty;
// the current folder for a drawing never saved): "<name> plan.pdf", ".svg" and ".png",
// or "<name> plan 2.*"... the first number free for all three. Each file is written whole
// or not at all.
VelResult velWritePlan(AcDbDatabase& database, const std::string& drawingPath, const VelPlanOptions& options,
                       VelPlanReport& report);

// The same sheet as a PNG, in memory or written (whole or not at all) to `path`.
VelResult velPlanPng(AcDbDatabase& database, const VelPlanOptions& options, std::string& png,
                     VelPlanReport* report = nullptr);
VelResult velPlanPngFile(AcDbDatabase& database, const VelPlanOptions& options, const std::string& path,
                         VelPlanReport* report = nullptr);

#pragma GCC visibility pop
