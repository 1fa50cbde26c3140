// Small drawings written as DXF text for the plan's tests, and a scene drawn into an
// image over a window of model space, so that tests can ask where ink fell.
#pragma once

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "host/plan/render.hpp"
#include "host/plan/scene.hpp"
#include "velhost/dbase.h"

// DXF tags written "code|value|code|value...", each pair on its two lines.
inline std::string Tags(std::string_view pipes)
{
    std::string out(pipes);
    for (char& c : out)
        if (c == '|')
            c = '\n';
    return out + "\n";
}

// An R12 drawing: extra layers (LAYER records), block definitions, then model space.
inline std::string Drawing(std::string_view layers, std::string_view blocks, std::string_view entities)
{
    std::string out = Tags("0|SECTION|2|TABLES|0|TABLE|2|LAYER|70|2|0|LAYER|2|0|70|0|62|7|6|CONTINUOUS");
    if (!layers.empty())
        out += Tags(layers);
    out += Tags("0|ENDTAB|0|ENDSEC|0|SECTION|2|BLOCKS");
    if (!blocks.empty())
        out += Tags(blocks);
    out += Tags("0|ENDSEC|0|SECTION|2|ENTITIES");
    if (!entities.empty())
        out += Tags(entities);
    return out + Tags("0|ENDSEC|0|EOF");
}

inline std::unique_ptr<AcDbDatabase> OpenDrawing(const std::string& text)
{
    std::unique_ptr<AcDbDatabase> db;
    const VelResult read = velReadDrawing(text, "plan.dxf", db);
    EXPECT_TRUE(read) << read.description();
    return db;
}

// A scene drawn into a white image, one pixel a page millimetre, over a window of
// model space.
class Raster {
public:
    Raster(const vel::plan::Scene& scene, double x0, double y0, double x1, double y1, int width = 400,
           const vel::plan::Looks& looks = {})
        : x0_(x0), y1_(y1), k_(width / (x1 - x0))
    {
        const int height = static_cast<int>(std::lround((y1 - y0) * k_));
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(surface_);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        vel::plan::View view;
        view.modelToPage = {k_, 0, 0, -k_, -k_ * x0, k_ * y1};
        view.frame = {0, 0, static_cast<double>(width), static_cast<double>(height)};
        view.pixelsPerMm = 1;
        {
            vel::plan::Fonts fonts(cr);
            vel::plan::RenderStats stats;
            vel::plan::DrawScene(cr, fonts, scene, view, looks, stats);
        }
        EXPECT_EQ(cairo_status(cr), CAIRO_STATUS_SUCCESS);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
    }
    ~Raster() { cairo_surface_destroy(surface_); }
    Raster(const Raster&) = delete;
    Raster& operator=(const Raster&) = delete;

    // Whether some pixel of the box of model space is not white.
    bool Ink(double bx0, double by0, double bx1, double by1) const
    {
        const int w = cairo_image_surface_get_width(surface_), h = cairo_image_surface_get_height(surface_);
        const int stride = cairo_image_surface_get_stride(surface_);
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        const int px0 = std::max(0, static_cast<int>(std::floor((bx0 - x0_) * k_)));
        const int px1 = std::min(w - 1, static_cast<int>(std::ceil((bx1 - x0_) * k_)));
        const int py0 = std::max(0, static_cast<int>(std::floor((y1_ - by1) * k_)));
        const int py1 = std::min(h - 1, static_cast<int>(std::ceil((y1_ - by0) * k_)));
        for (int y = py0; y <= py1; ++y)
            for (int x = px0; x <= px1; ++x) {
                const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
                if ((pixel & 0xFFFFFF) != 0xFFFFFF)
                    return true;
            }
        return false;
    }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    // The pixel (x to the right, y down) as 0xRRGGBB.
    std::uint32_t Pixel(int x, int y) const
    {
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        return *reinterpret_cast<const std::uint32_t*>(data + y * cairo_image_surface_get_stride(surface_) + x * 4) &
               0xFFFFFF;
    }
    // The colour of the pixel at a point of model space.
    std::uint32_t ColorAt(double x, double y) const
    {
        const int px = static_cast<int>((x - x0_) * k_), py = static_cast<int>((y1_ - y) * k_);
        const unsigned char* data = cairo_image_surface_get_data(surface_);
        return *reinterpret_cast<const std::uint32_t*>(data + py * cairo_image_surface_get_stride(surface_) + px * 4) &
               0xFFFFFF;
    }

private:
    double x0_, y1_, k_;
    cairo_surface_t* surface_ = nullptr;
};
