#!/usr/bin/python3
"""Writes residence_acacias.dxf, the second example: a drawing as a designer's CAD program
leaves it, with none of our XData. "Résidence Les Acacias": an 80 m street with a turning
head, its sidewalks, kerbs and gutters, a car park with a planted island, a sewer (EU) and
a storm-water network (EP) with their manholes, gullies and house connections.

Everything is in millimetres ($INSUNITS 4), as many CAD programs draw; the site is flat,
the natural ground at 100.00 m, and pipes are drawn at their invert level (z) where the
design gives one. What is where (the take-off rules in residence_acacias.regles read it):

  VOIRIE_CHAUSSEE       roadway: a closed polyline with a half-circle turning head (bulge)
  VOIRIE_NOM            the street's name, written inside the roadway
  VOIRIE_TROTTOIR       sidewalks: hatches, one bounded by lines and an arc
  VOIRIE_BORDURE_T2     kerbs: polylines and the arc of the turning head
  VOIRIE_CANIVEAU_CC1   gutters: lines
  PARKING               the car park's outline: a closed polyline
  PARKING_REVETEMENT    its surfacing: a hatch with the planted island as a hole
  EU_CANA_PVC200        sewer main: 3D lines at the invert level
  EU_CANA_PVC160        house connections: polylines
  EU_REGARD             manholes: blocks REGARD_1000 (attributes NUMERO, DIAMETRE, TAMPON, RADIER)
  EU_BRANCHEMENT        connection boxes: blocks BOITE_BRT, one of them inside a block LOT_BRT
  EU_CANA_EXISTANT      the existing sewer, kept on the plan but not part of the works
  EP_CANA_PVC315        storm-water main: a polyline
  EP_CANA_PVC315_ANCIEN an older layout of it, on a frozen layer
  EP_REGARD, EP_AVALOIR manholes REGARD_1000 and gullies AVALOIR

Run: /usr/bin/python3 examples/calques/make_example.py   (needs python3-ezdxf)
"""
import math
import os
import sys

import ezdxf
from ezdxf import const

HERE = os.path.dirname(os.path.abspath(__file__))
MM = 1000.0  # drawing units in one metre
GROUND = 100.00


def mm(*point):
    return tuple(v * MM for v in point)


# (name, x, y, radier) of the sewer manholes; the main runs along the street's axis.
EU_MANHOLES = [("EU1", 0.0, 3.0, 98.20), ("EU2", 40.0, 3.0, 98.00), ("EU3", 80.0, 3.0, 97.80)]
EU_CONNECTIONS = [10.0, 30.0, 50.0, 70.0]  # x of each house connection, from the main to y = 12
EP_MANHOLES = [("EP1", 0.0, 1.0, 98.70), ("EP2", 80.0, 1.0, 98.30)]
EP_GULLIES = [20.0, 60.0]


def layers(doc):
    for name, color in (("VOIRIE_CHAUSSEE", 8), ("VOIRIE_NOM", 7), ("VOIRIE_TROTTOIR", 9),
                        ("VOIRIE_BORDURE_T2", 2), ("VOIRIE_CANIVEAU_CC1", 3), ("PARKING", 8),
                        ("PARKING_REVETEMENT", 9), ("EU_CANA_PVC200", 1), ("EU_CANA_PVC160", 1),
                        ("EU_REGARD", 1), ("EU_BRANCHEMENT", 1), ("EU_CANA_EXISTANT", 252),
                        ("EP_CANA_PVC315", 5), ("EP_CANA_PVC315_ANCIEN", 5), ("EP_REGARD", 5),
                        ("EP_AVALOIR", 5), ("COTATION", 7)):
        layer = doc.layers.add(name, color=color)
        if name.endswith("_ANCIEN"):
            layer.freeze()


def blocks(doc):
    regard = doc.blocks.new("REGARD_1000", base_point=(0, 0))
    regard.add_circle((0, 0), 0.5 * MM)
    regard.add_circle((0, 0), 0.3 * MM)
    for i, tag in enumerate(("NUMERO", "DIAMETRE", "TAMPON", "RADIER")):
        regard.add_attdef(tag, (0.7 * MM, (0.4 - 0.35 * i) * MM), dxfattribs={"height": 0.25 * MM})
    avaloir = doc.blocks.new("AVALOIR")
    avaloir.add_lwpolyline([mm(-0.2, -0.2), mm(0.2, -0.2), mm(0.2, 0.2), mm(-0.2, 0.2)], close=True)
    boite = doc.blocks.new("BOITE_BRT")
    boite.add_lwpolyline([mm(-0.15, -0.15), mm(0.15, -0.15), mm(0.15, 0.15), mm(-0.15, 0.15)], close=True)
    # A connection drawn as one group: its box is a block inside the block, on layer 0 so
    # that it takes the layer of each reference.
    lot = doc.blocks.new("LOT_BRT")
    lot.add_blockref("BOITE_BRT", (0, 0), dxfattribs={"layer": "0"})
    lot.add_text("BRT", dxfattribs={"layer": "0", "height": 0.2 * MM, "insert": mm(0.3, 0.3)})


def manhole(msp, layer, name, x, y, radier):
    ref = msp.add_blockref("REGARD_1000", mm(x, y, GROUND), dxfattribs={"layer": layer})
    ref.add_auto_attribs({"NUMERO": name, "DIAMETRE": "1000", "TAMPON": "%.2f" % GROUND, "RADIER": "%.2f" % radier})


def streets(msp):
    # Roadway 6 m wide, 80 m long, closed by a half circle of 3 m radius (bulge 1).
    msp.add_lwpolyline([(0, 0, 0), (80 * MM, 0, 1.0), (80 * MM, 6 * MM, 0), (0, 6 * MM, 0)], format="xyb",
                       close=True, dxfattribs={"layer": "VOIRIE_CHAUSSEE"})
    msp.add_text("Rue des Acacias", dxfattribs={"layer": "VOIRIE_NOM", "height": 1.0 * MM,
                                                 "insert": mm(35, 2.5)})
    # North sidewalk: a polyline boundary; south sidewalk: lines and a quarter arc.
    north = msp.add_hatch(color=9, dxfattribs={"layer": "VOIRIE_TROTTOIR"})
    north.paths.add_polyline_path([mm(0, 6), mm(80, 6), mm(80, 8), mm(0, 8)], is_closed=True,
                                  flags=const.BOUNDARY_PATH_EXTERNAL)
    south = msp.add_hatch(color=9, dxfattribs={"layer": "VOIRIE_TROTTOIR"})
    edges = south.paths.add_edge_path(flags=const.BOUNDARY_PATH_EXTERNAL)
    edges.add_line(mm(0, -2), mm(78, -2))
    edges.add_arc(mm(78, 0), 2 * MM, -90, 0, ccw=True)
    edges.add_line(mm(80, 0), mm(0, 0))
    edges.add_line(mm(0, 0), mm(0, -2))
    # Kerbs along both edges and around the turning head; gutters beside them.
    msp.add_lwpolyline([mm(0, 0), mm(80, 0)], dxfattribs={"layer": "VOIRIE_BORDURE_T2"})
    msp.add_lwpolyline([mm(0, 6), mm(80, 6)], dxfattribs={"layer": "VOIRIE_BORDURE_T2"})
    msp.add_arc(mm(80, 3), 3 * MM, -90, 90, dxfattribs={"layer": "VOIRIE_BORDURE_T2"})
    msp.add_line(mm(0, 0.5), mm(80, 0.5), dxfattribs={"layer": "VOIRIE_CANIVEAU_CC1"})
    msp.add_line(mm(0, 5.5), mm(80, 5.5), dxfattribs={"layer": "VOIRIE_CANIVEAU_CC1"})
    # The car park north of the street: 30 x 20 m, surfaced around a 10 x 6 m planted island.
    outline = [mm(10, 8), mm(40, 8), mm(40, 28), mm(10, 28)]
    msp.add_lwpolyline(outline, close=True, dxfattribs={"layer": "PARKING"})
    surfacing = msp.add_hatch(color=9, dxfattribs={"layer": "PARKING_REVETEMENT"})
    surfacing.paths.add_polyline_path(outline, is_closed=True, flags=const.BOUNDARY_PATH_EXTERNAL)
    surfacing.paths.add_polyline_path([mm(20, 15), mm(30, 15), mm(30, 21), mm(20, 21)], is_closed=True,
                                      flags=const.BOUNDARY_PATH_DEFAULT)
    dim = msp.add_linear_dim(base=mm(0, -5), p1=mm(0, -2), p2=mm(80, -2), dxfattribs={"layer": "COTATION"})
    dim.render()


def networks(msp):
    # Sewer main: 3D lines from manhole to manhole at their invert levels (in millimetres).
    for (_, x1, y1, z1), (_, x2, y2, z2) in zip(EU_MANHOLES, EU_MANHOLES[1:]):
        msp.add_line(mm(x1, y1, z1), mm(x2, y2, z2), dxfattribs={"layer": "EU_CANA_PVC200"})
    for x in EU_CONNECTIONS:
        msp.add_lwpolyline([mm(x, 3), mm(x, 12)], dxfattribs={"layer": "EU_CANA_PVC160"})
    for name, x, y, radier in EU_MANHOLES:
        manhole(msp, "EU_REGARD", name, x, y, radier)
    for x in EU_CONNECTIONS[:-1]:
        msp.add_blockref("BOITE_BRT", mm(x, 12), dxfattribs={"layer": "EU_BRANCHEMENT"})
    msp.add_blockref("LOT_BRT", mm(EU_CONNECTIONS[-1], 12), dxfattribs={"layer": "EU_BRANCHEMENT"})
    msp.add_lwpolyline([mm(-5, 20), mm(60, 20)], dxfattribs={"layer": "EU_CANA_EXISTANT"})
    # Storm water: the main along the south edge, an older layout of it on a frozen layer.
    msp.add_lwpolyline([mm(0, 1), mm(80, 1)], dxfattribs={"layer": "EP_CANA_PVC315"})
    msp.add_lwpolyline([mm(0, 1.5), mm(80, 1.5)], dxfattribs={"layer": "EP_CANA_PVC315_ANCIEN"})
    for name, x, y, radier in EP_MANHOLES:
        manhole(msp, "EP_REGARD", name, x, y, radier)
    for x in EP_GULLIES:
        msp.add_blockref("AVALOIR", mm(x, 0.3), dxfattribs={"layer": "EP_AVALOIR"})


def main():
    # ezdxf writes some objects in the order of a set: a fixed hash seed keeps the file
    # the same from one run to the next.
    if os.environ.get("PYTHONHASHSEED") != "0":
        os.execve(sys.executable, [sys.executable] + sys.argv, dict(os.environ, PYTHONHASHSEED="0"))
    ezdxf.options.write_fixed_meta_data_for_testing = True
    doc = ezdxf.new("R2018", setup=True)
    doc.header["$INSUNITS"] = 4  # millimetres
    layers(doc)
    blocks(doc)
    msp = doc.modelspace()
    streets(msp)
    networks(msp)
    doc.saveas(os.path.join(HERE, "residence_acacias.dxf"))


if __name__ == "__main__":
    main()
