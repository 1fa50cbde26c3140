// The plan geometry's small arithmetic (boxes, affine maps), the colour index palette, and
// what a scene answers about itself: its extents and which shapes its layers hide.
#include "host/plan/scene.hpp"

#include <algorithm>
#include <cmath>

namespace vel::plan {

namespace {

// The DXF colour index palette (index 0 unused here: it means "by block").
constexpr std::uint32_t kIndexColors[256] = {
    0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFFFFFF, 0x808080, 0xC0C0C0, 0xFF0000,
    0xFF7F7F, 0xA50000, 0xA55252, 0x7F0000, 0x7F3F3F, 0x4C0000, 0x4C2626, 0x260000, 0x261313, 0xFF3F00, 0xFF9F7F,
    0xA52900, 0xA56752, 0x7F1F00, 0x7F4F3F, 0x4C1300, 0x4C2F26, 0x260900, 0x261713, 0xFF7F00, 0xFFBF7F, 0xA55200,
    0xA57C52, 0x7F3F00, 0x7F5F3F, 0x4C2600, 0x4C3926, 0x261300, 0x261C13, 0xFFBF00, 0xFFDF7F, 0xA57C00, 0xA59152,
    0x7F5F00, 0x7F6F3F, 0x4C3900, 0x4C4226, 0x261C00, 0x262113, 0xFFFF00, 0xFFFF7F, 0xA5A500, 0xA5A552, 0x7F7F00,
    0x7F7F3F, 0x4C4C00, 0x4C4C26, 0x262600, 0x262613, 0xBFFF00, 0xDFFF7F, 0x7CA500, 0x91A552, 0x5F7F00, 0x6F7F3F,
    0x394C00, 0x424C26, 0x1C2600, 0x212613, 0x7FFF00, 0xBFFF7F, 0x52A500, 0x7CA552, 0x3F7F00, 0x5F7F3F, 0x264C00,
    0x394C26, 0x132600, 0x1C2613, 0x3FFF00, 0x9FFF7F, 0x29A500, 0x67A552, 0x1F7F00, 0x4F7F3F, 0x134C00, 0x2F4C26,
    0x092600, 0x172613, 0x00FF00, 0x7FFF7F, 0x00A500, 0x52A552, 0x007F00, 0x3F7F3F, 0x004C00, 0x264C26, 0x002600,
    0x132613, 0x00FF3F, 0x7FFF9F, 0x00A529, 0x52A567, 0x007F1F, 0x3F7F4F, 0x004C13, 0x264C2F, 0x002609, 0x135817,
    0x00FF7F, 0x7FFFBF, 0x00A552, 0x52A57C, 0x007F3F, 0x3F7F5F, 0x004C26, 0x264C39, 0x002613, 0x13581C, 0x00FFBF,
    0x7FFFDF, 0x00A57C, 0x52A591, 0x007F5F, 0x3F7F6F, 0x004C39, 0x264C42, 0x00261C, 0x135858, 0x00FFFF, 0x7FFFFF,
    0x00A5A5, 0x52A5A5, 0x007F7F, 0x3F7F7F, 0x004C4C, 0x264C4C, 0x002626, 0x135858, 0x00BFFF, 0x7FDFFF, 0x007CA5,
    0x5291A5, 0x005F7F, 0x3F6F7F, 0x00394C, 0x26427E, 0x001C26, 0x135858, 0x007FFF, 0x7FBFFF, 0x0052A5, 0x527CA5,
    0x003F7F, 0x3F5F7F, 0x00264C, 0x26397E, 0x001326, 0x131C58, 0x003FFF, 0x7F9FFF, 0x0029A5, 0x5267A5, 0x001F7F,
    0x3F4F7F, 0x00134C, 0x262F7E, 0x000926, 0x131758, 0x0000FF, 0x7F7FFF, 0x0000A5, 0x5252A5, 0x00007F, 0x3F3F7F,
    0x00004C, 0x26267E, 0x000026, 0x131358, 0x3F00FF, 0x9F7FFF, 0x2900A5, 0x6752A5, 0x1F007F, 0x4F3F7F, 0x13004C,
    0x2F267E, 0x090026, 0x171358, 0x7F00FF, 0xBF7FFF, 0x5200A5, 0x7C52A5, 0x3F007F, 0x5F3F7F, 0x26004C, 0x39267E,
    0x130026, 0x1C1358, 0xBF00FF, 0xDF7FFF, 0x7C00A5, 0x9152A5, 0x5F007F, 0x6F3F7F, 0x39004C, 0x42264C, 0x1C0026,
    0x581358, 0xFF00FF, 0xFF7FFF, 0xA500A5, 0xA552A5, 0x7F007F, 0x7F3F7F, 0x4C004C, 0x4C264C, 0x260026, 0x581358,
    0xFF00BF, 0xFF7FDF, 0xA5007C, 0xA55291, 0x7F005F, 0x7F3F6F, 0x4C0039, 0x4C2642, 0x26001C, 0x581358, 0xFF007F,
    0xFF7FBF, 0xA50052, 0xA5527C, 0x7F003F, 0x7F3F5F, 0x4C0026, 0x4C2639, 0x260013, 0x58131C, 0xFF003F, 0xFF7F9F,
    0xA50029, 0xA55267, 0x7F001F, 0x7F3F4F, 0x4C0013, 0x4C262F, 0x260009, 0x581317, 0x000000, 0x656565, 0x666666,
    0x999999, 0xCCCCCC, 0xFFFFFF,
};

} // namespace

// Grows the box to take in p; on an empty box every bound is infinite the wrong way, so the first
// point sets both corners to itself.
void Box::Add(Point p)
{
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
}

void Box::Add(const Box& other)
{
    // An empty box has its corners at +infinity and -infinity, so adding them as points would
    // stretch this box to infinity.
    if (other.empty())
        return;
    Add(Point{other.x0, other.y0});
    Add(Point{other.x1, other.y1});
}

bool Box::Overlaps(const Box& other) const
{
    // Edges are closed, so boxes that only touch overlap; an empty box overlaps nothing.
    return !empty() && !other.empty() && x0 <= other.x1 && other.x0 <= x1 && y0 <= other.y1 && other.y0 <= y1;
}

Affine Affine::operator*(const Affine& inner) const
{
    // The result sends p to this(inner(p)): its linear part is the product of the two linear
    // parts, and its offset is inner's offset mapped by this map.
    return {xx * inner.xx + xy * inner.yx, yx * inner.xx + yy * inner.yx,      xx * inner.xy + xy * inner.yy,
            yx * inner.xy + yy * inner.yy, xx * inner.x0 + xy * inner.y0 + x0, yx * inner.x0 + yy * inner.y0 + y0};
}

double Affine::Stretch() const
{
    // The larger singular value of the linear part.
    const double a = xx * xx + yx * yx;
    // a, b and c are the entries of the symmetric matrix Mᵀ M built from the columns of the linear
    // part M; mean + spread is its larger eigenvalue.
    const double b = xx * xy + yx * yy;
    const double c = xy * xy + yy * yy;
    const double mean = (a + c) / 2;
    const double spread = std::sqrt(((a - c) / 2) * ((a - c) / 2) + b * b);
    // The root of that eigenvalue is the larger singular value. For Scale(3, 4): a = 9, b = 0, c =
    // 16, mean 12.5, spread 3.5, giving sqrt(16) = 4.
    return std::sqrt(mean + spread);
}

Box Affine::Map(const Box& box) const
{
    Box out;
    if (box.empty())
        return out;
    const Affine& m = *this;
    // An affine map turns the box into a parallelogram whose vertices are the images of the four
    // corners, so their box bounds the whole image.
    out.Add(m({box.x0, box.y0}));
    out.Add(m({box.x1, box.y0}));
    out.Add(m({box.x0, box.y1}));
    out.Add(m({box.x1, box.y1}));
    return out;
}

Affine Affine::Rotate(double radians)
{
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // x' = c x - s y and y' = s x + c y, which turns counter-clockwise when y points up.
    return {c, s, -s, c, 0, 0};
}

std::uint32_t IndexColor(int index)
{
    // Index 7 is checked before the palette, so its table entry is never returned.
    if (index == 7)
        return 0x000000;
    // Index 0 (by block), negative indices and indices past 255 all give black.
    if (index < 1 || index > 255)
        return 0x000000;
    return kIndexColors[index];
}

bool Scene::Hidden(const Shape& shape, std::uint32_t inherited) const
{
    // A layer of 0 means the shape takes the layer of the reference that draws it.
    const std::uint32_t layer = shape.layer == 0 ? inherited : shape.layer;
    // A layer index beyond the table hides nothing.
    if (layer >= layers.size())
        return false;
    // A reference on a layer that is only off still shows what its block draws on other
    // layers; a frozen one shows nothing.
    if (shape.kind == ShapeKind::kInsert)
        return layers[layer].frozen;
    // Other shapes vanish when their layer is frozen, off or not plotted.
    return layers[layer].hidden();
}

Box Scene::Extents() const
{
    Box box;
    // Passing 0 as the inherited layer keeps model-space shapes on layer "0" on that layer;
    // Box::Add skips the empty boxes of shapes that have none.
    for (std::uint32_t i = modelFirst; i < modelLast; ++i)
        if (!Hidden(shapes[i], 0))
            box.Add(shapes[i].box);
    return box;
}

} // namespace vel::plan
