// Laying out a plan's sheet (the panel along the bottom or down the side, whichever lets
// the drawing show larger) and drawing its panel: the legend, the north arrow and the
// graphic scale, the title block.
#include "host/plan/sheet.hpp"

#include <algorithm>
#include <cmath>

#include "text/text.hpp"

namespace vel::plan {

namespace {

// Main ink for frames, symbols and primary text; kGrey below is used for secondary text such as
// placeholders, overflow notes and legend details.
constexpr std::uint32_t kInk = 0x000000;
constexpr std::uint32_t kGrey = 0x505050;

// Sizes of the panel on an A3 sheet; an A4 one takes them smaller.
struct Measures {
    // Millimetre sizes: margin insets the frame from the paper edge, band is the panel's height
    // when it runs along the bottom, column is its width when it runs down the side, orientation
    // and titleBlock are box widths in the band layout, and k scales every text size and spacing
    // drawn in the panel.
    double margin, band, column, orientation, titleBlock, k;
};

Measures MeasuresOf(VelPlanPaper paper)
{
    // An A4 sheet uses 0.8 of the A3 sizes, so its band is 44.8 mm tall and its title block 100 mm
    // wide.
    const double k = paper == VelPlanPaper::kA3 ? 1.0 : 0.8;
    return {paper == VelPlanPaper::kA3 ? 10.0 : 8.0, 56 * k, 100 * k, 50 * k, 125 * k, k};
}

// The next scale of the series 1, 2, 2.5, 5 times a power of ten at or after `least`.
double SeriesScale(double least)
{
    // The listed standard scales are tried first; the decade loop below only runs when none of
    // them reaches `least`.
    for (double s : kStandardScales)
        if (s >= least)
            return s;
    // Candidates run 2500, 5000, 10000, 20000, then 25000, 50000 and so on, so a `least` of 32000
    // gives 50000.
    for (double decade = 1000; decade < 1e12; decade *= 10)
        for (double f : {2.5, 5.0, 10.0, 20.0})
            if (f * decade >= least)
                return f * decade;
    // Past 2e12, or for a NaN, `least` comes back unchanged.
    return least;
}

// Draws a line of the sheet's text with its top-left at (x, y), shrunk to `width` when
// longer; answers the height it took.
double SheetText(cairo_t* cr, Fonts& fonts, const std::string& text, double x, double y, double size, bool bold,
                 double width, std::uint32_t rgb = kInk)
{
    PangoLayout* layout = fonts.Sheet(text, size, bold);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    // Pango extents are in Pango units; dividing by PANGO_SCALE gives the user-space units the
    // page is drawn in.
    const double w = logical.width / static_cast<double>(PANGO_SCALE);
    const double h = logical.height / static_cast<double>(PANGO_SCALE);
    // Both axes shrink by the same factor so the text keeps its proportions: a 60-wide line in a
    // 40 width is drawn at 2/3 and its returned height shrinks to match. The w > 0 test guards
    // empty text from a division by zero.
    const double shrink = w > width && w > 0 ? width / w : 1;
    // Save and restore keep the translate and scale from leaking into later drawing on the same
    // context.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, shrink, shrink);
    cairo_move_to(cr, 0, 0);
    SetColor(cr, rgb);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
    return h * shrink;
}

void Rectangle(cairo_t* cr, const Box& b, double width)
{
    cairo_rectangle(cr, b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0);
    SetColor(cr, kInk);
    cairo_set_line_width(cr, width);
    // The dash is cleared so a pattern left by earlier drawing cannot make the border dashed.
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_stroke(cr);
}

std::uint32_t Rgb(const VelPlanColor& c)
{
    // Packs the channels into the 0xRRGGBB form that SetColor takes, matching kInk and kGrey.
    return (static_cast<std::uint32_t>(c.r) << 16) | (static_cast<std::uint32_t>(c.g) << 8) | c.b;
}

std::string Length(double metres)
{
    // From a kilometre upward the value is divided by 1000, so 2500 m is labelled in km.
    if (metres >= 1000)
        return FormatRealShortest(metres / 1000) + " km";
    return FormatRealShortest(metres) + " m";
}

void DrawLegend(cairo_t* cr, Fonts& fonts, const Box& box, const std::vector<VelPlanLegendRow>& rows, double k)
{
    const double pad = 2.5 * k;
    double y = box.y0 + pad;
    // The heading's drawn height plus a gap moves y down to where the rows start.
    y += SheetText(cr, fonts, "Légende", box.x0 + pad, y, 3.2 * k, true, box.x1 - box.x0 - 2 * pad) + 1.2 * k;
    if (rows.empty()) {
        SheetText(cr, fonts, "Couleurs des calques du dessin.", box.x0 + pad, y, 2.4 * k, false,
                  box.x1 - box.x0 - 2 * pad, kGrey);
        return;
    }
    const double rowHeight = 8.0 * k;
    const double columnWidth = 78 * k;
    // At least one column and one row are kept even when the box is too small. On an A3 band the
    // legend box is 225 mm wide, which gives (225 - 2.5) / 78 = 2 columns, each 108.75 mm wide by
    // the formula below.
    const int columns = std::max(1, static_cast<int>((box.x1 - box.x0 - pad) / columnWidth));
    const int perColumn = std::max(1, static_cast<int>((box.y1 - pad - y) / rowHeight));
    const std::size_t capacity = static_cast<std::size_t>(columns) * static_cast<std::size_t>(perColumn);
    const double width = (box.x1 - box.x0 - pad) / columns - pad;
    for (std::size_t i = 0; i < rows.size() && i < capacity; ++i) {
        // Rows fill the columns top to bottom: i / perColumn picks the column and i % perColumn
        // the row within it.
        const double x = box.x0 + pad + static_cast<double>(i / static_cast<std::size_t>(perColumn)) * (width + pad);
        const double top = y + static_cast<double>(i % static_cast<std::size_t>(perColumn)) * rowHeight;
        // When rows overflow, the last slot shows a count instead; the count includes the row that
        // slot would have held, so 14 rows in 10 slots reads "… et 5 autres".
        if (i + 1 == capacity && rows.size() > capacity) {
            SheetText(cr, fonts, FormatString("… et %zu autres", rows.size() - i), x, top, 2.4 * k, false, width,
                      kGrey);
            break;
        }
        const VelPlanLegendRow& row = rows[i];
        const double swatch = 11 * k;
        const double mid = top + 1.7 * k;
        // Area rows show a rectangle filled at 35% opacity with a solid outline; other rows show a
        // line stroked with the row's dash pattern.
        if (row.area) {
            cairo_rectangle(cr, x, mid - 1.4 * k, swatch, 2.8 * k);
            SetColor(cr, Rgb(row.color), 0.35);
            cairo_fill_preserve(cr);
            SetColor(cr, Rgb(row.color));
            cairo_set_line_width(cr, 0.25);
            cairo_set_dash(cr, nullptr, 0, 0);
            cairo_stroke(cr);
        } else {
            cairo_move_to(cr, x, mid);
            cairo_line_to(cr, x + swatch, mid);
            SetColor(cr, Rgb(row.color));
            cairo_set_line_width(cr, 0.6);
            std::vector<double> dashes;
            double period = 0;
            // Non-finite entries are dropped and negative lengths made positive, since cairo
            // rejects negative dash lengths.
            for (double d : row.dashes)
                if (std::isfinite(d)) {
                    dashes.push_back(std::fabs(d));
                    period += std::fabs(d);
                }
            // An odd count is made even by repeating the last entry, so {3} becomes {3, 3} and on
            // and off keep their places on every repeat.
            if (dashes.size() % 2 == 1)
                dashes.push_back(dashes.back());
            // A pattern totalling under 0.1 mm is drawn solid; this also avoids an all-zero array,
            // which would put the cairo context into an error state.
            if (period < 0.1)
                dashes.clear();
            cairo_set_dash(cr, dashes.empty() ? nullptr : dashes.data(), static_cast<int>(dashes.size()), 0);
            cairo_stroke(cr);
            // Resets the dash so later strokes are solid.
            cairo_set_dash(cr, nullptr, 0, 0);
        }
        const double tx = x + swatch + 2 * k;
        // The detail line is placed just below the label, using the height SheetText returns.
        const double h = SheetText(cr, fonts, row.text, tx, top, 2.5 * k, false, width - swatch - 2 * k);
        if (!row.detail.empty())
            SheetText(cr, fonts, row.detail, tx, top + h, 2.1 * k, false, width - swatch - 2 * k, kGrey);
    }
}

void DrawOrientation(cairo_t* cr, Fonts& fonts, const Box& box, double scale, double k)
{
    const double pad = 2.5 * k;
    const double cx = (box.x0 + box.x1) / 2;
    // North arrow: the drawing's y axis points north.
    const double r = 6 * k;
    // The circle's centre sits below the "N" letter drawn at the top of the box.
    const double cy = box.y0 + pad + 5 * k + r;
    SheetText(cr, fonts, "N", cx - 1.3 * k, box.y0 + pad - 1 * k, 3.5 * k, true, 10 * k);
    cairo_set_line_width(cr, 0.3);
    cairo_set_dash(cr, nullptr, 0, 0);
    SetColor(cr, kInk);
    cairo_arc(cr, cx, cy, r, 0, 2 * 3.14159265358979323846);
    cairo_stroke(cr);
    // Page y grows downward, so the tip at cy - 1.15r points up; the left half of the arrow is
    // filled and the right half below is only outlined.
    cairo_move_to(cr, cx, cy - r * 1.15);
    cairo_line_to(cr, cx - r * 0.45, cy + r * 0.7);
    cairo_line_to(cr, cx, cy + r * 0.35);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_move_to(cr, cx, cy - r * 1.15);
    cairo_line_to(cr, cx + r * 0.45, cy + r * 0.7);
    cairo_line_to(cr, cx, cy + r * 0.35);
    cairo_close_path(cr);
    cairo_stroke(cr);
    // Graphic scale: the longest of 1, 2 or 5 times a power of ten that takes at most
    // 44 millimetres at this scale, in four parts.
    const double mmPerMetre = 1000 / scale;
    double metres = 1e-3;
    // Candidates rise in size, so the last one that fits is kept. At 1:500 with k = 1, 20 m takes
    // 40 mm while 50 m would take 100 mm, so the bar shows 20 m. If nothing fits, it stays at 1
    // mm.
    for (double decade = 1e-3; decade < 1e10; decade *= 10)
        for (double f : {1.0, 2.0, 5.0})
            if (f * decade * mmPerMetre <= 44 * k)
                metres = f * decade;
    const double length = metres * mmPerMetre;
    // Centres the bar horizontally in the box.
    const double bx = cx - length / 2;
    double by = cy + r + 4 * k;
    by += SheetText(cr, fonts, "Échelle " + ScaleText(scale), box.x0 + pad, by, 2.6 * k, true,
                    box.x1 - box.x0 - 2 * pad) +
          1.2 * k;
    const double part = length / 4;
    // Four equal segments alternate black and white, each 10 mm in the 1:500 example.
    for (int i = 0; i < 4; ++i) {
        cairo_rectangle(cr, bx + i * part, by, part, 1.6 * k);
        SetColor(cr, i % 2 == 0 ? kInk : 0xFFFFFF);
        cairo_fill_preserve(cr);
        SetColor(cr, kInk);
        cairo_set_line_width(cr, 0.2);
        cairo_stroke(cr);
    }
    const double ty = by + 2.2 * k;
    // Each label is measured at the size it is drawn, so half its width can be taken off x to
    // centre it under its tick.
    const auto label = [&](const std::string& text, double x) {
        PangoLayout* layout = fonts.Sheet(text, 2.1 * k, false);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        SheetText(cr, fonts, text, x - logical.width / static_cast<double>(PANGO_SCALE) / 2, ty, 2.1 * k, false,
                  box.x1 - box.x0);
    };
    label("0", bx);
    // Ticks sit at 0, half and full length, which read 0, 10 m and 20 m in the example.
    label(Length(metres / 2), bx + length / 2);
    label(Length(metres), bx + length);
}

void DrawTitleBlock(cairo_t* cr, Fonts& fonts, const Box& box, const SheetLayout& sheet, const SheetContent& content,
                    double k)
{
    struct Row {
        std::string text;
        double size;
        bool bold;
        std::uint32_t rgb;
    };
    std::vector<Row> rows;
    // Title first, then the drawing name, any label/value lines, and a last row with date, scale
    // and format.
    rows.push_back({content.title, 4.4 * k, true, kInk});
    rows.push_back({"Plan du dessin " + content.drawing, 2.8 * k, false, kInk});
    for (const auto& [label, value] : content.lines)
        rows.push_back({label + " : " + value, 2.4 * k, false, kInk});
    rows.push_back({"Date : " + content.date + "    Échelle : " + ScaleText(sheet.scale) +
                        "    Format : " + PaperName(sheet.paper) + " paysage",
                    2.4 * k, false, kInk});
    const double pad = 2.5 * k;
    double needed = 0;
    for (const Row& row : rows)
        needed += row.size * 1.45;
    const double available = box.y1 - box.y0 - 2 * pad;
    // All rows shrink by one factor when they do not fit: needing 40 mm with 32 mm available draws
    // every row at 0.8.
    const double shrink = needed > available ? available / needed : 1;
    double y = box.y0 + pad;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // The last row is pinned to the bottom of the box unless the rows above already reach past
        // that point.
        if (i + 1 == rows.size())
            y = std::max(y, box.y1 - pad - row.size * 1.45 * shrink);
        SheetText(cr, fonts, row.text, box.x0 + pad, y, row.size * shrink, row.bold, box.x1 - box.x0 - 2 * pad,
                  row.rgb);
        y += row.size * 1.45 * shrink;
        // A rule under the second row separates the title and drawing name from the details, and
        // adds a small gap after it.
        if (i == 1) {
            cairo_move_to(cr, box.x0, y + 0.5 * k);
            cairo_line_to(cr, box.x1, y + 0.5 * k);
            SetColor(cr, kInk);
            cairo_set_line_width(cr, 0.25);
            cairo_stroke(cr);
            y += 1.5 * k;
        }
    }
}

} // namespace

const char* PaperName(VelPlanPaper paper)
{
    return paper == VelPlanPaper::kA3 ? "A3" : "A4";
}

std::string ScaleText(double scale)
{
    // The scale is rounded to a whole number before grouping.
    std::string digits = FormatString("%.0f", scale);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A narrow no-break space is put before every group of three digits counted from the
        // right, so 25000 becomes "1:25 000".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += "\u202F";
        grouped += digits[i];
    }
    return "1:" + grouped;
}

SheetLayout LayOut(const Scene& scene, VelPlanPaper paper, double scale)
{
    const Measures m = MeasuresOf(paper);
    SheetLayout sheet;
    sheet.paper = paper;
    // Landscape sheet sizes in millimetres.
    sheet.width = paper == VelPlanPaper::kA3 ? 420 : 297;
    sheet.height = paper == VelPlanPaper::kA3 ? 297 : 210;
    sheet.frame = {m.margin, m.margin, sheet.width - m.margin, sheet.height - m.margin};
    const Box& f = sheet.frame;
    const double gap = 3;
    // Two layouts are prepared: a band across the bottom of the frame, or a column down its right
    // side. Each drawing area is inset 3 mm from the frame and from its panel.
    const Box bandPanel{f.x0, f.y1 - m.band, f.x1, f.y1};
    const Box bandDrawing{f.x0 + gap, f.y0 + gap, f.x1 - gap, bandPanel.y0 - gap};
    const Box columnPanel{f.x1 - m.column, f.y0, f.x1, f.y1};
    const Box columnDrawing{f.x0 + gap, f.y0 + gap, columnPanel.x0 - gap, f.y1 - gap};

    const Box extents = scene.Extents();
    sheet.empty = extents.empty();
    // An empty scene is centred on the model origin.
    const double cx = sheet.empty ? 0 : (extents.x0 + extents.x1) / 2;
    const double cy = sheet.empty ? 0 : (extents.y0 + extents.y1) / 2;
    // The smallest scale denominator at which the extents fit a frame, with a small margin.
    const auto least = [&](const Box& frame) {
        if (sheet.empty)
            return 0.0;
        // Model extents are turned into millimetres at 1:1, with a 4% margin. Dividing by the
        // frame's millimetres gives the denominator, so 200 m across a 394 mm frame needs about
        // 1:528.
        const double w = (extents.x1 - extents.x0) * scene.metresPerUnit * 1000 * 1.04;
        const double h = (extents.y1 - extents.y0) * scene.metresPerUnit * 1000 * 1.04;
        return std::max(w / (frame.x1 - frame.x0), h / (frame.y1 - frame.y0));
    };
    const double bandLeast = least(bandDrawing), columnLeast = least(columnDrawing);
    if (scale > 0) {
        sheet.scale = scale;
        // With a fixed scale, the band is used when it fits at that scale or needs no larger
        // denominator than the column. `fits` records whether either layout fits.
        sheet.band = bandLeast <= scale || bandLeast <= columnLeast;
        sheet.fits = std::min(bandLeast, columnLeast) <= scale;
    } else {
        // Without a scale, each layout's need is rounded up to the series and the smaller result
        // wins; a tie goes to the band.
        const double bandScale = SeriesScale(bandLeast), columnScale = SeriesScale(columnLeast);
        sheet.band = bandScale <= columnScale;
        sheet.scale = std::min(bandScale, columnScale);
    }
    sheet.panel = sheet.band ? bandPanel : columnPanel;
    sheet.drawing = sheet.band ? bandDrawing : columnDrawing;
    // Page millimetres per model unit: one metre per unit at 1:500 gives 2.
    const double k = scene.metresPerUnit * 1000 / sheet.scale;
    const double vx = (sheet.drawing.x0 + sheet.drawing.x1) / 2, vy = (sheet.drawing.y0 + sheet.drawing.y1) / 2;
    // Maps the model centre (cx, cy) to the drawing centre (vx, vy). The y scale is negative
    // because page y runs downward while model y points north.
    sheet.modelToPage = {k, 0, 0, -k, vx - k * cx, vy + k * cy};
    return sheet;
}

void DrawSheet(cairo_t* cr, Fonts& fonts, const SheetLayout& sheet, const Scene& scene, const Looks& looks,
               const SheetContent& content, double pixelsPerMm, RenderStats& stats)
{
    const Measures m = MeasuresOf(sheet.paper);
    View view;
    view.modelToPage = sheet.modelToPage;
    view.frame = sheet.drawing;
    view.pixelsPerMm = pixelsPerMm;
    // The scene is drawn first so the frame and panel boxes are stroked over it.
    DrawScene(cr, fonts, scene, view, looks, stats);

    Rectangle(cr, sheet.frame, 0.5);
    const Box& p = sheet.panel;
    Box legend, orientation, title;
    if (sheet.band) {
        // In the band layout, the orientation box is on the left, the title block on the right,
        // and the legend fills the space between.
        orientation = {p.x0, p.y0, p.x0 + m.orientation, p.y1};
        title = {p.x1 - m.titleBlock, p.y0, p.x1, p.y1};
        legend = {orientation.x1, p.y0, title.x0, p.y1};
    } else {
        // In the column layout, the title block takes the bottom 80k, the orientation box the 44k
        // above it, and the legend the rest. On A3 this leaves 277 - 124 = 153 mm for the legend.
        title = {p.x0, p.y1 - 80 * m.k, p.x1, p.y1};
        orientation = {p.x0, title.y0 - 44 * m.k, p.x1, title.y0};
        legend = {p.x0, p.y0, p.x1, orientation.y0};
    }
    for (const Box* b : {&legend, &orientation, &title})
        Rectangle(cr, *b, 0.35);
    DrawLegend(cr, fonts, legend, content.legend, m.k);
    DrawOrientation(cr, fonts, orientation, sheet.scale, m.k);
    DrawTitleBlock(cr, fonts, title, sheet, content, m.k);
}

} // namespace vel::plan
