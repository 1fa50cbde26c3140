// The plan's pictures of small drawings made with ezdxf beside ezdxf's own (its drawing
// add-on, matplotlib back-end), over the same window: how much of what each draws lies
// within two pixels of what the other draws.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/dxf/drawing.hpp"
#include "plan_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

// Within how many pixels ink counts as the same: line widths and antialiasing differ.
constexpr int kReach = 2;

// Least share of each picture's ink that must lie near the other's.
constexpr double kFloor = 0.95;

struct Mask {
    int width = 0, height = 0;
    std::vector<char> ink;
    bool at(int x, int y) const { return ink[static_cast<std::size_t>(y) * width + x] != 0; }
    std::size_t count() const
    {
        std::size_t n = 0;
        for (char c : ink)
            n += c != 0;
        return n;
    }
};

bool Dark(std::uint32_t rgb)
{
    return ((rgb >> 16) & 0xFF) < 200 || ((rgb >> 8) & 0xFF) < 200 || (rgb & 0xFF) < 200;
}

Mask FromPng(const std::string& path)
{
    Mask mask;
    cairo_surface_t* image = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(image);
        mask.width = cairo_image_surface_get_width(image);
        mask.height = cairo_image_surface_get_height(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        for (int y = 0; y < mask.height; ++y)
            for (int x = 0; x < mask.width; ++x) {
                const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
                // Transparent is the white of the paper.
                mask.ink.push_back((pixel >> 24) > 128 && Dark(pixel));
            }
    }
    cairo_surface_destroy(image);
    return mask;
}

Mask FromRaster(const Raster& raster)
{
    Mask mask{raster.width(), raster.height(), {}};
    for (int y = 0; y < mask.height; ++y)
        for (int x = 0; x < mask.width; ++x)
            mask.ink.push_back(Dark(raster.Pixel(x, y)));
    return mask;
}

// The share of a's ink that has ink of b within `reach` pixels.
double Near(const Mask& a, const Mask& b, int reach = kReach)
{
    const int w = std::min(a.width, b.width), h = std::min(a.height, b.height);
    std::size_t inked = 0, near = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!a.at(x, y))
                continue;
            ++inked;
            bool found = false;
            for (int dy = -reach; dy <= reach && !found; ++dy)
                for (int dx = -reach; dx <= reach && !found; ++dx) {
                    const int u = x + dx, v = y + dy;
                    found = u >= 0 && v >= 0 && u < w && v < h && b.at(u, v);
                }
            near += found;
        }
    return inked == 0 ? 0 : static_cast<double>(near) / static_cast<double>(inked);
}

} // namespace

TEST(PlanEzdxf, PicturesOverlapEzdxfsOwn)
{
    if (std::system("/usr/bin/python3 -c 'import ezdxf.addons.drawing.matplotlib' 2>/dev/null") != 0)
        GTEST_SKIP() << "ezdxf's drawing add-on or matplotlib (python3-matplotlib) is not installed";
    TempDir dir;
    const std::string command = std::string("/usr/bin/python3 ") + VEL_EZDXF_PLANS + " '" + dir.path.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream cases(dir.File("cases.txt"));
    std::string line;
    int count = 0;
    // The shares within two pixels, then on the very pixel.
    std::printf("%-10s %9s %9s %15s %15s %15s %15s\n", "dessin", "nos pts", "ezdxf pts", "nôtres ~ ezdxf",
                "ezdxf ~ nôtres", "exacts nôtres", "exacts ezdxf");
    while (std::getline(cases, line)) {
        std::istringstream in(line);
        std::string name;
        double x0, y0, x1, y1;
        int width, height;
        ASSERT_TRUE(in >> name >> x0 >> y0 >> x1 >> y1 >> width >> height) << line;
        SCOPED_TRACE(name);
        std::unique_ptr<AcDbDatabase> db;
        const VelResult read = velOpenDrawing(dir.File(name + ".dxf"), db);
        ASSERT_TRUE(read) << read.description();
        const vel::plan::Scene scene = vel::plan::ReadScene(db->file());
        EXPECT_TRUE(scene.problems.empty());
        EXPECT_TRUE(scene.notDrawn.empty());
        const Raster raster(scene, x0, y0, x1, y1, width);
        const Mask ours = FromRaster(raster);
        const Mask theirs = FromPng(dir.File(name + ".png"));
        ASSERT_EQ(theirs.width, width);
        EXPECT_LE(std::abs(theirs.height - ours.height), 1);
        const double oursNear = Near(ours, theirs), theirsNear = Near(theirs, ours);
        std::printf("%-10s %9zu %9zu %14.1f%% %14.1f%% %14.1f%% %14.1f%%\n", name.c_str(), ours.count(), theirs.count(),
                    100 * oursNear, 100 * theirsNear, 100 * Near(ours, theirs, 0), 100 * Near(theirs, ours, 0));
        EXPECT_GE(oursNear, kFloor);
        EXPECT_GE(theirsNear, kFloor);
        ++count;
    }
    EXPECT_EQ(count, 11);
}
