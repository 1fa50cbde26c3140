#!/usr/bin/python3
"""Times ezdxf drawing one drawing's model space to a PNG the size of velhost's A3 sheet
at 150 dots per inch (reading included, as velhost's plan reads its drawing), with its
drawing add-on and matplotlib; prints "cpu_seconds peak_resident_megabytes".

usage: ezdxf_plan_time.py DRAWING PNG"""
import logging
import resource
import sys
import time

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

import ezdxf  # noqa: E402
from ezdxf.addons.drawing import Frontend, RenderContext  # noqa: E402
from ezdxf.addons.drawing.matplotlib import MatplotlibBackend  # noqa: E402

logging.getLogger("matplotlib.font_manager").setLevel(logging.ERROR)

start = time.process_time()
doc = ezdxf.readfile(sys.argv[1])
msp = doc.modelspace()
fig = plt.figure(figsize=(420 / 25.4, 297 / 25.4), dpi=150)
ax = fig.add_axes([0, 0, 1, 1])
ctx = RenderContext(doc)
ctx.set_current_layout(msp)
ctx.current_layout_properties.set_colors("#ffffff")
Frontend(ctx, MatplotlibBackend(ax, adjust_figure=False)).draw_layout(msp, finalize=True,
                                                                       layout_properties=ctx.current_layout_properties)
fig.savefig(sys.argv[2], dpi=150, facecolor="#ffffff")
seconds = time.process_time() - start
print("%.6f %.1f" % (seconds, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024))
