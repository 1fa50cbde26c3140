// Drawing a scene on a cairo page in millimetres: lines of one look stroked together,
// arcs given to cairo as arcs, splines flattened to the page's tolerance, texts laid out
// by pango to the drawing's conventions (capital height, alignment points), block
// references unfolded with what their layer and colour pass on, hatch patterns clipped to
// their boundary, then the labels that modules ask for.
#include "host/plan/render.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "host/plan/text_codes.hpp"
#include "text/text.hpp"

namespace vel::plan {

namespace {

// π to double precision, used to turn label angles into the readable half-turn.
constexpr double kPi = 3.14159265358979323846;
// Used for reference inheritance and for any negative lineweight code other than ByLayer and
// ByBlock.
constexpr double kDefaultWeight = 0.25; // millimetres, as plotted
// A floor so that a lineweight of 0 still draws, as a 0.05 mm line.
constexpr double kThinnest = 0.05;
// Drawn as a zero-length stroke with round caps, which gives a round dot of this diameter.
constexpr double kPointWidth = 0.7; // a POINT's dot on the paper
constexpr double kLabelSize = 2.0;  // font size of the labels, millimetres
// Path pieces held before they are stroked.
constexpr std::size_t kBatch = 20000;

// Affine and cairo name the same coefficients, so x' = xx·x + xy·y + x0 and y' = yx·x + yy·y + y0.
cairo_matrix_t ToCairo(const Affine& a)
{
    cairo_matrix_t m;
    cairo_matrix_init(&m, a.xx, a.yx, a.xy, a.yy, a.x0, a.y0);
    return m;
}

// The look of a batch of lines.
struct Ink {
    std::uint32_t rgb = 0;
    double width = 0;
    const std::vector<double>* dashes = nullptr;
    bool operator==(const Ink& o) const
    {
        const bool noDashes = dashes == nullptr || dashes->empty();
        const bool otherNoDashes = o.dashes == nullptr || o.dashes->empty();
        return rgb == o.rgb && width == o.width &&
               (noDashes ? otherNoDashes : (!otherNoDashes && *dashes == *o.dashes));
    }
};

// A dash array as cairo takes it (on, off, on, off...) from one that marks gaps negative
// and dots as zero; empty when it has nothing to dash.
std::vector<double> CairoDashes(const std::vector<double>& dashes, double scale)
{
    std::vector<double> out;
    bool lastOn = false;
    for (double d : dashes) {
        const bool on = d >= 0;
        const double length = std::fabs(d) * scale;
        if (!out.empty() && on == lastOn)
            out.back() += length;
        else {
            if (out.empty() && !on)
                out.push_back(0);
            out.push_back(length);
        }
        lastOn = on;
    }
    if (out.size() % 2 == 1)
        out.push_back(0);
    double total = 0;
    for (double d : out)
        total += d;
    // A total of zero or NaN empties the list, which callers draw as a full line.
    if (!(total > 0))
        out.clear();
    return out;
}

// Walks the scene from the model's shapes down into blocks, keeping one pending cairo path of
// equal ink. It collects label anchors on the way, and Run draws the labels after everything else.
class Painter {
public:
    Painter(cairo_t* cr, Fonts& fonts, const Scene& scene, const View& view, const Looks& looks, RenderStats& stats)
        : cr_(cr), fonts_(fonts), scene_(scene), view_(view), looks_(looks), stats_(stats)
    {
        // The matrix from DrawOn, in millimetres. Arcs and texts multiply their own matrix onto it
        // and then restore it.
        cairo_get_matrix(cr_, &base_);
        // Splines are flattened to 0.3 pixel on raster pages, for example about 0.025 mm at 11.81
        // pixels per mm, and to 0.01 mm on vector pages.
        tolerance_ = view.pixelsPerMm > 0 ? 0.3 / view.pixelsPerMm : 0.01;
    }

    void Run();

private:
    // What a reference passes on to the shapes of its block.
    struct Inherit {
        // Used only by shapes on layer 0 inside a block; elsewhere the shape's own layer counts.
        std::uint32_t layer = 0;
        std::uint32_t rgb = 0;
        double weight = kDefaultWeight;
        // A module's look, taken at top level and passed into blocks. It overrides the colour of
        // everything the reference draws.
        const EntityLook* look = nullptr;
    };
    // The longest straight piece of an entity on the page, and its box, for its label.
    struct Anchor {
        Point a, b;
        // Starts at -1 so that the first line, even a zero-length one, replaces it. It stays -1
        // when the entity has no straight line, and Labels then places the label as a symbol.
        double length = -1;
        Box box;
    };

    const EntityLook* LookOf(std::uint64_t entity) const
    {
        const auto it = looks_.find(entity);
        return it == looks_.end() ? nullptr : &it->second;
    }
    std::uint32_t ColorOf(const Shape& s, const Inherit& in, std::uint32_t layer) const;
    double WeightOf(const Shape& s, const Inherit& in, std::uint32_t layer) const;
    // The box is mapped to the page first, so visibility follows the current block transform.
    bool Visible(const Box& box, const Affine& m) const { return m.Map(box).Overlaps(view_.frame); }

    void Container(std::uint32_t first, std::uint32_t last, const Affine& m, const Inherit& in, int depth);
    void Draw(const Shape& s, const Affine& m, const Inherit& in, int depth);
    void EmitPath(const Shape& s, const Affine& m, Anchor* anchor);
    void EmitArc(const double* n, const Affine& m, bool& current);
    void EmitSpline(const Spline& spline, const Affine& m, bool& current);
    void Use(const Ink& ink);
    void Flush();
    void DrawText(const Text& text, const Affine& m, std::uint32_t rgb);
    void DrawPattern(const Shape& s, const Affine& m, std::uint32_t rgb, double width);
    void Fills();
    void Labels();

    cairo_t* cr_;
    Fonts& fonts_;
    const Scene& scene_;
    const View& view_;
    const Looks& looks_;
    RenderStats& stats_;
    cairo_matrix_t base_;
    double tolerance_;
    // True while the current cairo path holds unstroked pieces of ink_.
    bool pending_ = false;
    Ink ink_;
    // Counted by EmitPath and by points, and compared with kBatch.
    std::size_t pendingPieces_ = 0;
    // One anchor per labelled top-level entity, built up over all its shapes. Labels removes each
    // entry as it uses it.
    std::unordered_map<std::uint64_t, Anchor> anchors_;
};

// The order of precedence is a module's look, then an explicit RGB, then the reference's colour
// for ByBlock, then the layer's colour. A layer index outside the table gives black.
std::uint32_t Painter::ColorOf(const Shape& s, const Inherit& in, std::uint32_t layer) const
{
    if (in.look != nullptr)
        return in.look->rgb;
    switch (s.color.kind) {
    case Color::kRgb:
        return s.color.rgb;
    case Color::kByBlock:
        return in.rgb;
    case Color::kByLayer:
        break;
    }
    return layer < scene_.layers.size() ? scene_.layers[layer].rgb : 0;
}

// Lineweights are in hundredths of a millimetre, so 35 gives 0.35 mm. ByLayer is resolved first,
// so a layer whose weight is ByBlock still takes the reference's weight. A look overrides the
// weight only when its lineweight is positive.
double Painter::WeightOf(const Shape& s, const Inherit& in, std::uint32_t layer) const
{
    if (in.look != nullptr && in.look->lineweight > 0)
        return in.look->lineweight;
    std::int16_t w = s.lineweight;
    if (w == kWeightByLayer)
        w = layer < scene_.layers.size() ? scene_.layers[layer].lineweight : kWeightDefault;
    if (w == kWeightByBlock)
        return in.weight;
    if (w < 0)
        return kDefaultWeight;
    return std::max(kThinnest, w / 100.0);
}

// Strokes the waiting path when the ink changes or more than kBatch pieces wait. The new shape
// then starts a fresh batch under the new ink.
void Painter::Use(const Ink& ink)
{
    if (pending_ && (!(ink == ink_) || pendingPieces_ > kBatch))
        Flush();
    ink_ = ink;
    pending_ = true;
}

// Strokes the waiting path with its ink. cairo_stroke also clears the path for the next batch.
void Painter::Flush()
{
    if (!pending_)
        return;
    pending_ = false;
    pendingPieces_ = 0;
    SetColor(cr_, ink_.rgb);
    double width = ink_.width;
    // On raster pages no line is thinner than 0.75 pixel, for example 0.0635 mm at 11.81 pixels
    // per mm, so hairlines do not vanish.
    if (view_.pixelsPerMm > 0)
        width = std::max(width, 0.75 / view_.pixelsPerMm);
    cairo_set_line_width(cr_, width);
    // A scale of 1 is used because look dashes are already in page millimetres.
    const std::vector<double> dashes = ink_.dashes != nullptr ? CairoDashes(*ink_.dashes, 1) : std::vector<double>();
    double period = 0;
    for (double d : dashes)
        period += d;
    // Dashes finer than a tenth of a millimetre would only make a line of countless pieces.
    if (period >= 0.1 && std::isfinite(period)) {
        cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), 0);
    } else {
        cairo_set_dash(cr_, nullptr, 0, 0);
    }
    cairo_stroke(cr_);
}

// n holds the arc's centre (n[0], n[1]), the linear part mapping the unit circle (n[2]..n[5]), and
// the start and end angles (n[6], n[7]). The unit arc is drawn under that transform, so ellipses
// and scaled or mirrored arcs stay true curves.
void Painter::EmitArc(const double* n, const Affine& m, bool& current)
{
    const Affine local{n[2], n[3], n[4], n[5], n[0], n[1]};
    const Affine a = m * local;
    const double t0 = n[6], t1 = n[7];
    const double stretch = a.Stretch();
    // The arc is drawn as a curve only when the determinant is not negligible against the stretch
    // squared; an arc seen nearly edgewise is too flat for that.
    if (std::fabs(a.Det()) > 1e-9 * stretch * stretch && stretch > 0) {
        const cairo_matrix_t arc = ToCairo(a);
        cairo_matrix_t full;
        cairo_matrix_multiply(&full, &arc, &base_);
        // cairo keeps path points in device space, so the arc survives when the base matrix is set
        // back just after.
        cairo_set_matrix(cr_, &full);
        // An end angle below the start angle means the arc runs clockwise, for example from 1.5 to
        // 0.
        if (t1 >= t0)
            cairo_arc(cr_, 0, 0, 1, t0, t1);
        else
            cairo_arc_negative(cr_, 0, 0, 1, t0, t1);
        cairo_set_matrix(cr_, &base_);
    } else {
        // Seen edgewise, the arc is a line: drawn by its points.
        const int steps = 32;
        for (int i = 0; i <= steps; ++i) {
            const double t = t0 + (t1 - t0) * i / steps;
            const Point p = a({std::cos(t), std::sin(t)});
            if (!current && i == 0)
                cairo_move_to(cr_, p.x, p.y);
            else
                cairo_line_to(cr_, p.x, p.y);
        }
    }
    // Whatever the branch, a current point now exists, so the next piece joins with a line.
    current = true;
}

// De Boor's evaluation of a B-spline at t in knot span `span`.
Point Evaluate(const Spline& s, std::size_t span, double t)
{
    const auto p = static_cast<std::size_t>(s.degree);
    double x[12], y[12], w[12];
    for (std::size_t j = 0; j <= p; ++j) {
        const std::size_t k = span - p + j;
        const double wk = s.weights.empty() ? 1.0 : s.weights[k];
        x[j] = s.controls[k].x * wk;
        y[j] = s.controls[k].y * wk;
        w[j] = wk;
    }
    for (std::size_t r = 1; r <= p; ++r)
        for (std::size_t j = p; j >= r; --j) {
            const std::size_t i = span - p + j;
            const double denominator = s.knots[i + p + 1 - r] - s.knots[i];
            // A zero-length knot interval gives alpha 0 instead of a division by zero.
            const double alpha = denominator > 0 ? (t - s.knots[i]) / denominator : 0;
            x[j] = (1 - alpha) * x[j - 1] + alpha * x[j];
            y[j] = (1 - alpha) * y[j - 1] + alpha * y[j];
            w[j] = (1 - alpha) * w[j - 1] + alpha * w[j];
        }
    return {x[p] / w[p], y[p] / w[p]};
}

// Each non-empty knot span from `degree` to the last control is flattened on its own. A shared
// budget of 100000 halvings bounds the work for one spline.
void Painter::EmitSpline(const Spline& s, const Affine& m, bool& current)
{
    const auto p = static_cast<std::size_t>(s.degree);
    const std::size_t n = s.controls.size();
    std::size_t budget = 100000;
    const auto point = [&](std::size_t span, double t) { return m(Evaluate(s, span, t)); };
    // Halves a piece until its middle lies within the tolerance of the chord.
    const auto piece = [&](auto&& self, std::size_t span, double t0, Point p0, double t1, Point p1, int depth) -> void {
        const double tm = (t0 + t1) / 2;
        const Point pm = point(span, tm);
        const double dx = pm.x - (p0.x + p1.x) / 2, dy = pm.y - (p0.y + p1.y) / 2;
        // Splitting is forced for the first two levels, so each span gets at least four pieces.
        // Otherwise a curve whose midpoint happens to lie on its chord, like an S, would become
        // one line. Depth stops at 18.
        if (budget > 0 && depth < 18 && (depth < 2 || dx * dx + dy * dy > tolerance_ * tolerance_)) {
            --budget;
            self(self, span, t0, p0, tm, pm, depth + 1);
            self(self, span, tm, pm, t1, p1, depth + 1);
            return;
        }
        cairo_line_to(cr_, p1.x, p1.y);
    };
    bool started = false;
    for (std::size_t span = p; span < n; ++span) {
        const double t0 = s.knots[span], t1 = s.knots[span + 1];
        // Repeated knots give an empty span, which has nothing to draw.
        if (!(t1 > t0))
            continue;
        const Point p0 = point(span, t0);
        if (!started) {
            // When the path already has a point, the spline's start is joined to it by a line, so
            // a polyline stays one connected path.
            if (current)
                cairo_line_to(cr_, p0.x, p0.y);
            else
                cairo_move_to(cr_, p0.x, p0.y);
            started = true;
        }
        piece(piece, span, t0, p0, t1, point(span, t1), 0);
    }
    current = current || started;
}

// Numbers are consumed per op: 2 for a move, 2 for a line, 8 for an arc and 1 for a spline, which
// holds an index into scene_.splines; a close takes none.
void Painter::EmitPath(const Shape& s, const Affine& m, Anchor* anchor)
{
    // A new sub-path keeps this shape from joining the previous shape of the same batch.
    cairo_new_sub_path(cr_);
    const double* n = scene_.numbers.data() + s.first;
    bool current = false;
    Point last{};
    for (std::uint32_t i = s.firstOp; i < s.firstOp + s.opCount; ++i) {
        switch (scene_.ops[i]) {
        case Op::kMove: {
            const Point p = m({n[0], n[1]});
            cairo_move_to(cr_, p.x, p.y);
            last = p;
            current = true;
            n += 2;
            break;
        }
        case Op::kLine: {
            const Point p = m({n[0], n[1]});
            if (current)
                cairo_line_to(cr_, p.x, p.y);
            else
                cairo_move_to(cr_, p.x, p.y);
            // Only straight lines compete for the label anchor, measured on the page after the
            // transform.
            if (anchor != nullptr && current) {
                const double length = std::hypot(p.x - last.x, p.y - last.y);
                if (length > anchor->length) {
                    anchor->length = length;
                    anchor->a = last;
                    anchor->b = p;
                }
            }
            last = p;
            current = true;
            n += 2;
            break;
        }
        case Op::kArc:
            EmitArc(n, m, current);
            n += 8;
            break;
        case Op::kSpline:
            EmitSpline(scene_.splines[static_cast<std::size_t>(n[0])], m, current);
            n += 1;
            break;
        case Op::kClose:
            cairo_close_path(cr_);
            break;
        }
        // After arcs, splines and closes, `last` is read back from cairo. After a close, that is
        // the sub-path's start, so the next line's length is measured from the right point.
        if (scene_.ops[i] == Op::kArc || scene_.ops[i] == Op::kSpline || scene_.ops[i] == Op::kClose) {
            double x = 0, y = 0;
            if (cairo_has_current_point(cr_)) {
                cairo_get_current_point(cr_, &x, &y);
                last = {x, y};
            }
        }
        // Every op counts as one piece toward kBatch, whatever its size.
        ++pendingPieces_;
    }
}

// Flushes first, since text changes the source and the matrix. Texts below one pixel tall on
// raster pages become a translucent bar. Single-line texts are placed by their alignment point;
// MTEXT is laid out paragraph by paragraph.
void Painter::DrawText(const Text& text, const Affine& m, std::uint32_t rgb)
{
    Flush();
    const double pageHeight = text.height * m.Stretch();
    if (view_.pixelsPerMm > 0 && pageHeight * view_.pixelsPerMm < 1.0) {
        // Too small to read at this resolution: a stroke where its letters stand.
        if (pageHeight * view_.pixelsPerMm < 0.25 || text.multiline)
            return;
        const double h = text.height;
        // Without a width, each character is guessed at 0.75 of the height.
        const double w = text.width > 0 ? text.width : 0.75 * h * static_cast<double>(CharCount(text.content));
        const double x0 =
            text.halign == 0 || text.halign == 3 || text.halign == 5 ? 0 : (text.halign == 2 ? -w : -w / 2);
        const Affine to = m * text.place;
        const Point a = to({x0, h / 2}), b = to({x0 + w, h / 2});
        SetColor(cr_, rgb, 0.6);
        cairo_set_line_width(cr_, pageHeight);
        cairo_set_dash(cr_, nullptr, 0, 0);
        cairo_move_to(cr_, a.x, a.y);
        cairo_line_to(cr_, b.x, b.y);
        cairo_stroke(cr_);
        return;
    }
    PangoLayout* layout = fonts_.layout();
    // s turns the font's capital height, measured at kReference, into the drawing's text height,
    // so a capital "H" is exactly text.height tall.
    const double s = text.height / fonts_.cap();
    const Affine to = m * text.place;
    SetColor(cr_, rgb);
    // Draws one pango line with its origin at the composed transform, then restores the base
    // matrix so the following path pieces stay in millimetres.
    const auto show = [&](const Affine& local, PangoLayoutLine* line) {
        const cairo_matrix_t glyphs = ToCairo(to * local);
        cairo_matrix_t full;
        cairo_matrix_multiply(&full, &glyphs, &base_);
        cairo_set_matrix(cr_, &full);
        cairo_move_to(cr_, 0, 0);
        if (line != nullptr)
            pango_cairo_show_layout_line(cr_, line);
        cairo_set_matrix(cr_, &base_);
    };
    if (!text.multiline) {
        // layout_ is shared with MTEXT copies and earlier texts, so its attributes and width are
        // reset before each use.
        pango_layout_set_attributes(layout, nullptr);
        pango_layout_set_width(layout, -1);
        const std::string plain = TextSpecials(text.content);
        pango_layout_set_text(layout, plain.c_str(), static_cast<int>(plain.size()));
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        const double natural = logical.width / static_cast<double>(PANGO_SCALE) * s;
        double sx = 1, sy = 1, ax = 0, ay = 0;
        // halign 1 and 4 centre on the point and 2 ends there. 3 stretches the text both ways to
        // its width, and 5 stretches it only along the line. Any other value starts at the point.
        switch (text.halign) {
        case 1:
        case 4:
            ax = natural / 2;
            break;
        case 2:
            ax = natural;
            break;
        case 3:
        case 5:
            if (natural > 0) {
                sx = text.width / natural;
                sy = text.halign == 3 ? sx : 1;
            }
            break;
        default:
            break;
        }
        // halign 4 centres on half the x-height. Otherwise valign 1 puts the descender's bottom at
        // the point, 2 the middle of the capitals and 3 their top; 0 keeps the baseline.
        if (text.halign == 4)
            ay = fonts_.xHeight() * s / 2;
        else if (text.valign == 1)
            ay = -fonts_.descent() * s;
        else if (text.valign == 2)
            ay = text.height / 2;
        else if (text.valign == 3)
            ay = text.height;
        // The vertical offset follows the vertical stretch of halign 3.
        ay *= sy;
        // The -s flips the y axis, since pango's y grows downward and the drawing's y grows
        // upward.
        show(Affine::Translate(-ax * sx, -ay) * Affine::Scale(s * sx, -s * sy),
             pango_layout_get_line_readonly(layout, 0));
        return;
    }
    // MTEXT: paragraphs wrapped at the column width, lines placed by the drawing's
    // spacing (5/3 of the capital height, times the factor), the box by its attachment.
    const std::vector<TextParagraph> paragraphs = ParseMText(text.content, text.height);
    struct LineOf {
        PangoLayout* layout;
        int index;
        double width;
    };
    std::vector<PangoLayout*> owned;
    std::vector<LineOf> lines;
    for (const TextParagraph& paragraph : paragraphs) {
        std::string markup;
        for (const TextRun& run : paragraph) {
            // Escaping keeps characters such as < and & in the text from being read as markup.
            char* escaped = g_markup_escape_text(run.text.c_str(), static_cast<gssize>(run.text.size()));
            std::string span =
                "<span size=\"" +
                std::to_string(static_cast<long long>(std::llround(Fonts::kReference * run.height * PANGO_SCALE))) +
                "\"";
            if (run.rgb) {
                char color[16];
                std::snprintf(color, sizeof color, "#%06X", static_cast<unsigned>(*run.rgb));
                span += std::string(" foreground=\"") + color + "\"";
            }
            if (run.bold)
                span += " weight=\"bold\"";
            if (run.italic)
                span += " style=\"italic\"";
            if (run.underline)
                span += " underline=\"single\"";
            if (run.overline)
                span += " overline=\"single\"";
            if (run.strike)
                span += " strikethrough=\"true\"";
            markup += span + ">" + escaped + "</span>";
            g_free(escaped);
        }
        // Each paragraph gets its own copy of the layout, so all of them stay valid until every
        // line has been shown. They are released at the end.
        PangoLayout* p = pango_layout_copy(layout);
        owned.push_back(p);
        pango_layout_set_attributes(p, nullptr);
        pango_layout_set_markup(p, markup.c_str(), static_cast<int>(markup.size()));
        if (text.width > 0) {
            // The wrap width is in layout units: the box width divided by s, capped at 1e9 so that
            // it fits an int.
            pango_layout_set_width(p, static_cast<int>(std::min(text.width / s * PANGO_SCALE, 1e9)));
            pango_layout_set_wrap(p, PANGO_WRAP_WORD_CHAR);
        } else {
            pango_layout_set_width(p, -1);
        }
        const int count = pango_layout_get_line_count(p);
        for (int i = 0; i < count; ++i) {
            PangoRectangle logical;
            pango_layout_line_get_extents(pango_layout_get_line_readonly(p, i), nullptr, &logical);
            lines.push_back({p, i, logical.width / static_cast<double>(PANGO_SCALE) * s});
        }
    }
    if (!lines.empty()) {
        // For example, a height of 2.5 and a factor of 1 give 2.5 × 5/3 ≈ 4.17 between baselines.
        const double spacing = text.height * 5.0 / 3.0 * text.lineSpacing;
        double widest = 0;
        for (const LineOf& l : lines)
            widest = std::max(widest, l.width);
        const double box = text.width > 0 ? text.width : widest;
        // valign runs 1 to 9 here: column (v−1)%3 chooses left, centre or right, and row (v−1)/3
        // chooses top, middle or bottom. For example, 5 gives column 1 and row 1, the middle
        // centre.
        const int column = (text.valign - 1) % 3, row = (text.valign - 1) / 3;
        // The first baseline lies one capital height below the attachment point, and each
        // following line one spacing lower.
        const double firstBase = -text.height;
        const double lastBase = -(text.height + spacing * static_cast<double>(lines.size() - 1));
        const double ax = column == 0 ? 0 : (column == 1 ? box / 2 : box);
        // Top rows hang from the point. Middle rows centre between the first line's x-height and
        // the last baseline. Bottom rows rest on the last line's descent.
        const double ay =
            row == 0 ? 0
                     : (row == 1 ? (firstBase + fonts_.xHeight() * s + lastBase) / 2 : lastBase - fonts_.descent() * s);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const double x = column == 0 ? 0 : (column == 1 ? box / 2 - lines[i].width / 2 : box - lines[i].width);
            const double y = firstBase - spacing * static_cast<double>(i);
            show(Affine::Translate(x - ax, y - ay) * Affine::Scale(s, -s),
                 pango_layout_get_line_readonly(lines[i].layout, lines[i].index));
        }
    }
    for (PangoLayout* p : owned)
        g_object_unref(p);
}

// Clips to the boundary with the even-odd rule, so islands stay empty. It then draws each family
// of pattern lines across the part of the boundary's box inside the frame. Every calculation is
// done on the page, so scaled or mirrored patterns follow the transform.
void Painter::DrawPattern(const Shape& s, const Affine& m, std::uint32_t rgb, double width)
{
    Flush();
    cairo_save(cr_);
    cairo_new_path(cr_);
    EmitPath(s, m, nullptr);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr_);
    Box area = m.Map(s.box);
    area.x0 = std::max(area.x0, view_.frame.x0);
    area.y0 = std::max(area.y0, view_.frame.y0);
    area.x1 = std::min(area.x1, view_.frame.x1);
    area.y1 = std::min(area.y1, view_.frame.y1);
    SetColor(cr_, rgb);
    // Pattern lines are half the boundary's weight, but no thinner than 0.6 pixel on raster pages.
    cairo_set_line_width(cr_, view_.pixelsPerMm > 0 ? std::max(width / 2, 0.6 / view_.pixelsPerMm) : width / 2);
    const double stretch = m.Stretch();
    // The linear part alone maps directions and offsets, which have no position.
    const Affine lin{m.xx, m.yx, m.xy, m.yy, 0, 0};
    for (const PatternLine& line : scene_.patterns[s.extra].lines) {
        Point d = lin({std::cos(line.angle), std::sin(line.angle)});
        const double dl = std::hypot(d.x, d.y);
        if (!(dl > 0) || area.empty())
            continue;
        d = {d.x / dl, d.y / dl};
        const Point nrm{-d.y, d.x};
        const Point o = lin(line.offset);
        const Point b = m(line.base);
        // The distance between two neighbouring lines, measured across them. It can be negative,
        // which the k bounds below allow for.
        const double spacing = o.x * nrm.x + o.y * nrm.y;
        const Point corners[4] = {{area.x0, area.y0}, {area.x1, area.y0}, {area.x0, area.y1}, {area.x1, area.y1}};
        double n0 = INFINITY, n1 = -INFINITY, t0 = INFINITY, t1 = -INFINITY;
        // Projecting the area's four corners on the normal and on the direction gives the range of
        // lines that cross it, and how far each must run.
        for (const Point& c : corners) {
            const double nn = (c.x - b.x) * nrm.x + (c.y - b.y) * nrm.y;
            const double tt = (c.x - b.x) * d.x + (c.y - b.y) * d.y;
            n0 = std::min(n0, nn);
            n1 = std::max(n1, nn);
            t0 = std::min(t0, tt);
            t1 = std::max(t1, tt);
        }
        const double along = o.x * d.x + o.y * d.y;
        std::vector<double> dashes = CairoDashes(line.dashes, stretch);
        double period = 0;
        for (double v : dashes)
            period += v;
        // Dashes too fine to see, or too many, draw as a full line.
        if (period < 0.1 || (t1 - t0) / period > 2000)
            dashes.clear();
        // Below 0.05 mm between lines, or with more than 5000 lines across the area, the whole
        // clipped area is painted at 35% instead. The colour is set back for the next family.
        if (std::fabs(spacing) < 0.05 || (n1 - n0) / std::fabs(spacing) > 5000) {
            // Lines too close to tell apart: the area is tinted instead.
            cairo_set_source_rgba(cr_, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
                                  0.35);
            cairo_paint(cr_);
            SetColor(cr_, rgb);
            continue;
        }
        // With a spacing of 2 mm and normal distances from -5 to 11, k runs from -2 to 5, so 8
        // lines are drawn.
        const long k0 = static_cast<long>(std::ceil(std::min(n0 / spacing, n1 / spacing)));
        const long k1 = static_cast<long>(std::floor(std::max(n0 / spacing, n1 / spacing)));
        for (long k = k0; k <= k1; ++k) {
            const Point origin{b.x + o.x * k, b.y + o.y * k};
            // The line's own start along d, from where its dashes count.
            const double shift = along * k;
            const double from = t0 - shift, to = t1 - shift;
            const Point a{origin.x + d.x * from, origin.y + d.y * from};
            const Point e{origin.x + d.x * to, origin.y + d.y * to};
            if (!dashes.empty()) {
                // fmod keeps the sign of `from`, so a negative remainder is moved into [0,
                // period).
                double phase = std::fmod(from, period);
                if (phase < 0)
                    phase += period;
                cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), phase);
            } else {
                cairo_set_dash(cr_, nullptr, 0, 0);
            }
            cairo_move_to(cr_, a.x, a.y);
            cairo_line_to(cr_, e.x, e.y);
            cairo_stroke(cr_);
            // Pattern lines count toward the kMaxPlanShapes limit like shapes do.
            stats_.drawn += 1;
        }
    }
    // Restoring drops the clip, and the dash, width and source set here.
    cairo_restore(cr_);
}

void Painter::Draw(const Shape& s, const Affine& m, const Inherit& in, int depth)
{
    // Layer 0 inside a block takes the reference's layer; top-level shapes keep their own.
    const std::uint32_t layer = s.layer == 0 && depth > 0 ? in.layer : s.layer;
    if (scene_.Hidden(s, depth > 0 ? in.layer : 0))
        return;
    // Once the drawn count passes kMaxPlanShapes, drawing stops and the plan is marked as cut.
    if (stats_.drawn > kMaxPlanShapes) {
        stats_.cut = true;
        return;
    }
    Inherit here = in;
    // Looks are found only at top level. Shapes inside blocks receive the reference's look through
    // Inherit.
    if (depth == 0)
        here.look = LookOf(s.entity);
    // References are not culled by their own box. Each array cell is tested against the block's
    // box below instead.
    if (s.kind != ShapeKind::kInsert && !Visible(s.box, m))
        return;
    stats_.drawn += 1;
    const std::uint32_t rgb = ColorOf(s, here, layer);
    const double weight = WeightOf(s, here, layer);
    const std::vector<double>* dashes = here.look != nullptr ? &here.look->dashes : nullptr;
    Anchor* anchor = nullptr;
    // Every shape of a labelled entity widens its anchor box. Only stroke shapes offer their lines
    // as the anchor.
    if (depth == 0 && here.look != nullptr && !here.look->label.empty()) {
        anchor = &anchors_[s.entity];
        anchor->box.Add(m.Map(s.box));
    }
    switch (s.kind) {
    case ShapeKind::kStroke:
        Use({rgb, weight, dashes});
        EmitPath(s, m, anchor);
        break;
    case ShapeKind::kFill:
        // Fills are flushed out of the batch and drawn at once, in drawing order, over what came
        // before.
        Flush();
        cairo_new_path(cr_);
        EmitPath(s, m, nullptr);
        SetColor(cr_, rgb);
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr_);
        break;
    case ShapeKind::kPattern:
        DrawPattern(s, m, rgb, weight);
        break;
    case ShapeKind::kPoint: {
        Use({rgb, kPointWidth, nullptr});
        const Point p = m({scene_.numbers[s.first], scene_.numbers[s.first + 1]});
        cairo_move_to(cr_, p.x, p.y);
        cairo_line_to(cr_, p.x, p.y);
        ++pendingPieces_;
        break;
    }
    case ShapeKind::kText:
        DrawText(scene_.texts[s.extra], m, rgb);
        break;
    case ShapeKind::kInsert: {
        const Insert& insert = scene_.inserts[s.extra];
        // A reference to a missing block draws nothing.
        if (insert.block == Insert::kBroken)
            return;
        const Block& block = scene_.blocks[insert.block];
        // The block's base point is moved to the origin before the reference's placement is
        // applied.
        const Affine local = insert.place * Affine::Translate(-block.base.x, -block.base.y);
        // What the block's ByLayer, ByBlock and layer-0 shapes take from this reference: its
        // resolved layer, colour and weight, and its look.
        const Inherit inner{layer, rgb, weight, here.look};
        for (std::uint32_t c = 0; c < insert.columns; ++c)
            for (std::uint32_t r = 0; r < insert.rows; ++r) {
                // Cell (c, r) is offset by c steps of columnStep plus r steps of rowStep. With
                // steps (10, 0) and (0, 5), cell (1, 2) sits at (10, 10).
                const Affine cell = m *
                                    Affine::Translate(c * insert.columnStep.x + r * insert.rowStep.x,
                                                      c * insert.columnStep.y + r * insert.rowStep.y) *
                                    local;
                if (!Visible(block.box, cell))
                    continue;
                Container(block.first, block.last, cell, inner, depth + 1);
                // Stops the whole array as soon as the limit is hit.
                if (stats_.cut)
                    return;
            }
        break;
    }
    }
}

void Painter::Container(std::uint32_t first, std::uint32_t last, const Affine& m, const Inherit& in, int depth)
{
    for (std::uint32_t i = first; i < last && !stats_.cut; ++i)
        Draw(scene_.shapes[i], m, in, depth);
}

// Runs before any stroke, so module fills lie under the lines. It looks only when some look has a
// positive fill, and fills only top-level stroke shapes at that look's colour, with the fill
// value, capped at 1, as opacity.
void Painter::Fills()
{
    bool any = false;
    for (const auto& entry : looks_)
        any = any || entry.second.fill > 0;
    if (!any)
        return;
    for (std::uint32_t i = scene_.modelFirst; i < scene_.modelLast; ++i) {
        const Shape& s = scene_.shapes[i];
        const EntityLook* look = LookOf(s.entity);
        if (look == nullptr || !(look->fill > 0) || s.kind != ShapeKind::kStroke || scene_.Hidden(s, 0) ||
            !Visible(s.box, view_.modelToPage))
            continue;
        cairo_new_path(cr_);
        EmitPath(s, view_.modelToPage, nullptr);
        SetColor(cr_, look->rgb, std::min(look->fill, 1.0));
        cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr_);
    }
}

// The box on the page of a label `w` by `h` whose top-left corner is at (x, y) once
// turned by `angle` about `origin`.
Box LabelBox(Point origin, double angle, double x, double y, double w, double h)
{
    Box box;
    const double c = std::cos(angle), s = std::sin(angle);
    for (const Point& p : {Point{x, y}, Point{x + w, y}, Point{x, y + h}, Point{x + w, y + h}})
        box.Add(Point{origin.x + p.x * c - p.y * s, origin.y + p.x * s + p.y * c});
    return box;
}

void Painter::Labels()
{
    // Labels are placed in the order of the drawing, each where it covers none placed
    // before it if it can.
    std::vector<Box> placed;
    const auto free = [&](const Box& box) {
        for (const Box& other : placed)
            if (other.Overlaps(box))
                return false;
        return true;
    };
    // Walking the model's shapes gives the drawing's order. Erasing each anchor once found means
    // an entity with several shapes gets one label.
    for (std::uint32_t i = scene_.modelFirst; i < scene_.modelLast; ++i) {
        const std::uint64_t entity = scene_.shapes[i].entity;
        const auto found = anchors_.find(entity);
        if (found == anchors_.end())
            continue;
        const Anchor anchor = found->second;
        anchors_.erase(found);
        // An anchor exists only for an entity whose look has a label, so the look is found.
        const EntityLook* look = LookOf(entity);
        if (anchor.box.empty())
            continue;
        // Fonts::Sheet reuses a single layout, so it is measured and drawn before the next label
        // asks for it.
        PangoLayout* layout = fonts_.Sheet(look->label, kLabelSize, false);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        const double w = logical.width / static_cast<double>(PANGO_SCALE);
        const double h = logical.height / static_cast<double>(PANGO_SCALE);
        Point origin{0, 0};
        double angle = 0;
        std::vector<Point> corners; // candidate top-left corners, around the origin
        if (look->fill > 0) {
            // An area: in its middle.
            origin = {(anchor.box.x0 + anchor.box.x1) / 2, (anchor.box.y0 + anchor.box.y1) / 2};
            corners = {{-w / 2, -h / 2}, {-w / 2, -h * 1.6}, {-w / 2, h * 0.6}};
        } else if (anchor.length > 0) {
            // Along the piece, above or below it, read from the left.
            angle = std::atan2(anchor.b.y - anchor.a.y, anchor.b.x - anchor.a.x);
            // The angle is brought into (-π/2, π/2], so the text never reads upside down. A piece
            // pointing left (π) becomes 0.
            if (angle > kPi / 2)
                angle -= kPi;
            if (angle <= -kPi / 2)
                angle += kPi;
            origin = {(anchor.a.x + anchor.b.x) / 2, (anchor.a.y + anchor.b.y) / 2};
            // The label sits 0.3 mm above the piece, or failing that below it.
            corners = {{-w / 2, -h - 0.3}, {-w / 2, 0.3}};
        } else {
            // A symbol: at one of its corners.
            const Box& b = anchor.box;
            origin = {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2};
            const double dx = (b.x1 - b.x0) / 2 + 0.4, dy = (b.y1 - b.y0) / 2;
            corners = {{dx, -dy - h + 0.2}, {dx, dy - 0.2}, {-dx - w, -dy - h + 0.2}, {-dx - w, dy - 0.2}};
        }
        // The first candidate that overlaps no earlier label is chosen; if none is free, the first
        // candidate is used anyway. The chosen box is recorded either way.
        Point corner = corners.front();
        for (const Point& c : corners)
            if (free(LabelBox(origin, angle, c.x, c.y, w, h))) {
                corner = c;
                break;
            }
        placed.push_back(LabelBox(origin, angle, corner.x, corner.y, w, h));
        cairo_save(cr_);
        cairo_translate(cr_, origin.x, origin.y);
        cairo_rotate(cr_, angle);
        cairo_move_to(cr_, corner.x, corner.y);
        // The text is turned into a path, stroked 0.6 mm in white, then filled in the look's
        // colour. The halo keeps it readable over lines.
        pango_cairo_layout_path(cr_, layout);
        cairo_set_source_rgb(cr_, 1, 1, 1);
        cairo_set_line_width(cr_, 0.6);
        cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
        cairo_set_dash(cr_, nullptr, 0, 0);
        cairo_stroke_preserve(cr_);
        SetColor(cr_, look->rgb);
        cairo_fill(cr_);
        cairo_restore(cr_);
    }
}

// The clip to the frame and the order — fills, shapes, a last flush, labels — put labels on top of
// everything. The flush is needed so the final batch is stroked before labels change the source.
void Painter::Run()
{
    cairo_save(cr_);
    cairo_rectangle(cr_, view_.frame.x0, view_.frame.y0, view_.frame.x1 - view_.frame.x0,
                    view_.frame.y1 - view_.frame.y0);
    cairo_clip(cr_);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
    Fills();
    Container(scene_.modelFirst, scene_.modelLast, view_.modelToPage, Inherit{}, 0);
    Flush();
    Labels();
    cairo_restore(cr_);
}

} // namespace

Fonts::Fonts(cairo_t* cr)
{
    context_ = pango_cairo_create_context(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    // Metrics that scale with the size, so that a text measures the same at any zoom.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    // At 72 per inch a point is one user unit, which is a millimetre under DrawOn's scaling.
    pango_cairo_context_set_resolution(context_, 72);
    // Glyphs where the font puts them: rounded to whole units (millimetres), they would
    // stand apart.
    pango_context_set_round_glyph_positions(context_, FALSE);
    font_ = pango_font_description_from_string("DejaVu Sans");
    // All metrics are measured at this reference size. Texts are scaled from it by the drawing's
    // height.
    pango_font_description_set_absolute_size(font_, kReference * PANGO_SCALE);
    layout_ = pango_layout_new(context_);
    pango_layout_set_font_description(layout_, font_);
    sheet_ = pango_layout_new(context_);
    PangoRectangle ink;
    // The capital height is the ink height of "H" and the x-height that of "x". If the font gives
    // no ink, they keep their initial values.
    pango_layout_set_text(layout_, "H", -1);
    pango_layout_get_extents(layout_, &ink, nullptr);
    if (ink.height > 0)
        cap_ = ink.height / static_cast<double>(PANGO_SCALE);
    pango_layout_set_text(layout_, "x", -1);
    pango_layout_get_extents(layout_, &ink, nullptr);
    if (ink.height > 0)
        xHeight_ = ink.height / static_cast<double>(PANGO_SCALE);
    // The descent places the bottom of bottom-aligned texts and MTEXT boxes.
    PangoFontMetrics* metrics = pango_context_get_metrics(context_, font_, nullptr);
    if (metrics != nullptr) {
        descent_ = pango_font_metrics_get_descent(metrics) / static_cast<double>(PANGO_SCALE);
        pango_font_metrics_unref(metrics);
    }
}

Fonts::~Fonts()
{
    // The layouts are released before the context they were made from.
    g_object_unref(sheet_);
    g_object_unref(layout_);
    pango_font_description_free(font_);
    g_object_unref(context_);
}

// Sets up the shared sheet layout in the base family at `size` millimetres, with no wrap. The
// returned layout stays valid only until the next call.
PangoLayout* Fonts::Sheet(const std::string& text, double size, bool bold)
{
    PangoFontDescription* font = pango_font_description_copy(font_);
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(sheet_, font);
    pango_font_description_free(font);
    pango_layout_set_width(sheet_, -1);
    pango_layout_set_text(sheet_, text.c_str(), static_cast<int>(text.size()));
    return sheet_;
}

// Unpacks 0xRRGGBB into the 0–1 components cairo takes. 0xFF8000 gives (1, 0.502, 0).
void SetColor(cairo_t* cr, std::uint32_t rgb, double alpha)
{
    cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

void DrawScene(cairo_t* cr, Fonts& fonts, const Scene& scene, const View& view, const Looks& looks, RenderStats& stats)
{
    // A Painter lives for one scene. Its batch and anchors start empty and end with the call.
    Painter(cr, fonts, scene, view, looks, stats).Run();
}

} // namespace vel::plan
