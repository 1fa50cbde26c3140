#!/usr/bin/python3
"""Writes small drawings made with ezdxf, each with ezdxf's own picture of it (its drawing
add-on, matplotlib back-end) over a fixed window of model space, for the plan's test to
compare its own pictures with.

usage: ezdxf_plans.py FOLDER
Writes FOLDER/<case>.dxf, FOLDER/<case>.png and FOLDER/cases.txt, one line per case:
"<case> x0 y0 x1 y1 width height"."""
import logging
import math
import os
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import ezdxf  # noqa: E402
from ezdxf.addons.drawing import Frontend, RenderContext  # noqa: E402
from ezdxf.addons.drawing.matplotlib import MatplotlibBackend  # noqa: E402

WIDTH = 400  # pixels of every picture
# ezdxf asks matplotlib for the drawing's font "Txt", which falls back to DejaVu Sans.
logging.getLogger("matplotlib.font_manager").setLevel(logging.ERROR)


def lines(msp):
    for angle in range(0, 180, 30):
        a = math.radians(angle)
        msp.add_line((-8 * math.cos(a), -8 * math.sin(a)), (8 * math.cos(a), 8 * math.sin(a)))
    return (-10, -10, 10, 10)


def bulges(msp):
    msp.add_lwpolyline([(0, 0, 0, 0, 1), (10, 0, 0, 0, -0.5), (20, 0)], format="xyseb")
    msp.add_lwpolyline([(0, -8, 0, 0, 0.3), (10, -8), (10, -14, 0, 0, 1)], format="xyseb", close=True)
    return (-4, -20, 24, 10)


def arcs(msp):
    msp.add_circle((0, 0), 6)
    msp.add_arc((0, 0), 9, 20, 160)
    msp.add_arc((0, 0), 4, 200, 340)
    msp.add_arc((0, 0), 12, 30, 120, dxfattribs={"extrusion": (0, 0, -1)})
    return (-14, -14, 14, 14)


def ellipses(msp):
    msp.add_ellipse((0, 0), major_axis=(8, 3), ratio=0.4)
    msp.add_ellipse((0, -8), major_axis=(0, 4), ratio=0.5, start_param=0.3, end_param=4.0)
    return (-10, -14, 10, 6)


def splines(msp):
    msp.add_open_spline([(0, 0), (4, 8), (8, -4), (12, 6), (16, 0)], degree=3)
    msp.add_open_spline([(0, -6), (6, 0), (12, -6)], degree=2)
    return (-2, -9, 18, 9)


def blocks(doc, msp):
    inner = doc.blocks.new("INNER", base_point=(1, 0))
    inner.add_line((1, 0), (5, 0))
    inner.add_circle((5, 0), 0.8)
    inner.add_lwpolyline([(1, 0), (3, 2), (5, 0)])
    outer = doc.blocks.new("OUTER")
    outer.add_blockref("INNER", (0, 0), dxfattribs={"xscale": -1, "rotation": 30})
    outer.add_blockref("INNER", (0, 4))
    msp.add_blockref("OUTER", (10, 5), dxfattribs={"rotation": 90, "xscale": 1.5, "yscale": 1.5})
    msp.add_blockref("INNER", (-8, -6), dxfattribs={"column_count": 3, "row_count": 2, "column_spacing": 6,
                                                    "row_spacing": 5, "rotation": 10})
    return (-12, -10, 16, 16)


def texts(msp):
    y = 10
    for align in ("LEFT", "CENTER", "RIGHT", "MIDDLE_CENTER", "TOP_LEFT", "BOTTOM_RIGHT"):
        msp.add_text("Regard " + align[:3], dxfattribs={"height": 1.5}).set_placement(
            (0, y), align=getattr(ezdxf.enums.TextEntityAlignment, align))
        y -= 4
    msp.add_text("Tourné", dxfattribs={"height": 1.2, "rotation": 30}).set_placement((8, -12))
    return (-16, -16, 20, 14)


def mtexts(msp):
    msp.add_mtext("EP Les Tilleuls\\PRegard 1000", dxfattribs={"char_height": 1.2, "attachment_point": 1,
                                                               "insert": (-10, 8)})
    msp.add_mtext("Centre\\Pdeux lignes", dxfattribs={"char_height": 1.2, "attachment_point": 5, "insert": (0, 0)})
    msp.add_mtext("Bas droite", dxfattribs={"char_height": 1.2, "attachment_point": 9, "insert": (10, -8)})
    return (-12, -10, 12, 10)


def hatches(msp):
    solid = msp.add_hatch(color=3)
    solid.paths.add_polyline_path([(0, 0), (10, 0), (10, 10), (0, 10)], is_closed=True)
    solid.paths.add_polyline_path([(3, 3), (7, 3), (7, 7), (3, 7)], is_closed=True)
    disc = msp.add_hatch(color=5)
    edges = disc.paths.add_edge_path()
    edges.add_arc((16, 5), 4, 0, 360)
    pattern = msp.add_hatch(color=1)
    pattern.set_pattern_fill("ANSI31", scale=0.5)
    pattern.paths.add_polyline_path([(0, -12), (20, -12), (20, -3), (0, -3)], is_closed=True)
    return (-2, -14, 22, 12)


def widths(msp):
    msp.add_lwpolyline([(0, 0), (10, 0), (10, 6)], dxfattribs={"const_width": 1.0})
    msp.add_lwpolyline([(0, -6, 0.2, 2.0, 0), (12, -6)], format="xyseb")
    return (-2, -9, 14, 8)


def dimensions(msp):
    msp.add_line((0, 0), (10, 0))
    dim = msp.add_linear_dim(base=(0, 3), p1=(0, 0), p2=(10, 0))
    dim.render()
    return (-2, -3, 12, 7)


CASES = [("lignes", lines), ("bulges", bulges), ("arcs", arcs), ("ellipses", ellipses), ("splines", splines),
         ("blocs", blocks), ("textes", texts), ("mtextes", mtexts), ("hachures", hatches),
         ("largeurs", widths), ("cotes", dimensions)]


def picture(doc, window, path):
    x0, y0, x1, y1 = window
    height = round(WIDTH * (y1 - y0) / (x1 - x0))
    fig = plt.figure(figsize=(WIDTH / 100, height / 100), dpi=100)
    ax = fig.add_axes([0, 0, 1, 1])
    ctx = RenderContext(doc)
    msp = doc.modelspace()
    ctx.set_current_layout(msp)
    # White paper: colour 7 and the layers' colours judged against it.
    ctx.current_layout_properties.set_colors("#ffffff")
    ctx.layers = ctx._setup_layers(doc)
    Frontend(ctx, MatplotlibBackend(ax, adjust_figure=False)).draw_layout(
        msp, finalize=True, layout_properties=ctx.current_layout_properties)
    ax.set_aspect("auto")
    ax.set_xlim(x0, x1)
    ax.set_ylim(y0, y1)
    fig.savefig(path, dpi=100, facecolor="#ffffff")
    plt.close(fig)
    return height


def main(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "cases.txt"), "w", encoding="utf-8") as listing:
        for name, make in CASES:
            doc = ezdxf.new("R2018")
            msp = doc.modelspace()
            window = make(doc, msp) if make is blocks else make(msp)
            doc.saveas(os.path.join(folder, name + ".dxf"))
            height = picture(doc, window, os.path.join(folder, name + ".png"))
            listing.write("%s %g %g %g %g %d %d\n" % ((name,) + window + (WIDTH, height)))


if __name__ == "__main__":
    main(sys.argv[1])
