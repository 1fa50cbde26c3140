// Drawing a scene with cairo on a page whose user units are millimetres: the shapes of
// model space with their colours and lineweights, block references unfolded, texts laid
// out by pango, the looks modules ask for some entities, and their labels on top.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/plan/scene.hpp"

namespace vel::plan {

// How a module asked one model-space entity to be drawn.
struct EntityLook {
    std::uint32_t rgb = 0;
    double lineweight = 0;      // millimetres; 0 keeps the entity's
    std::vector<double> dashes; // millimetres, dash then gap
    std::string label;          // beside the entity, along its longest straight piece
    double fill = 0;            // opacity of the fill of its outline, under everything; 0 none
};
using Looks = std::unordered_map<std::uint64_t, EntityLook>;

// The fonts of one page: a pango context on its cairo context, and the measures of the
// drawing font.
class Fonts {
public:
    explicit Fonts(cairo_t* cr);
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // A layout in the drawing font at the reference size (kReference units).
    PangoLayout* layout() const { return layout_; }
    // A layout of the sheet's own texts, `size` millimetres high (font size), bold or not,
    // holding `text`.
    PangoLayout* Sheet(const std::string& text, double size, bool bold);

    static constexpr double kReference = 100;
    // Capital height, height of an x and depth below the baseline of the drawing font,
    // in layout units at the reference size.
    double cap() const { return cap_; }
    double xHeight() const { return xHeight_; }
    double descent() const { return descent_; }

private:
    PangoContext* context_ = nullptr;
    PangoLayout* layout_ = nullptr;
    PangoLayout* sheet_ = nullptr;
    PangoFontDescription* font_ = nullptr;
    double cap_ = 73;
    double xHeight_ = 55;
    double descent_ = 24;
};

// Where model space goes on the page.
struct View {
    Affine modelToPage;     // model space to page millimetres (y downwards)
    Box frame;              // the part of the page the drawing fills
    double pixelsPerMm = 0; // raster pages: what is too small to see; 0 for vector pages
};

struct RenderStats {
    double drawn = 0;
    bool cut = false; // stopped at the budget of shapes
};

// Draws model space within the view's frame, then the labels of the looks.
void DrawScene(cairo_t* cr, Fonts& fonts, const Scene& scene, const View& view, const Looks& looks, RenderStats& stats);

// Sets cairo's source to an RGB value.
void SetColor(cairo_t* cr, std::uint32_t rgb, double alpha = 1);

} // namespace vel::plan
