#!/usr/bin/python3
"""The take-off by layer and block on a drawing made with ezdxf, checked against figures
computed here, independently, from the same ezdxf entities (arcs cut into chords at most
a micrometre from the curve, areas by the shoelace formula, islands by containment):

- lengths of lines, 3D and 2D polylines with bulges, arcs and circles; surfaces of closed
  polylines with bulges, circles, ellipses and hatches with islands and arc, clockwise arc
  and elliptic edges, an associative hatch counted once with its outlines; volumes and masses of a structure course; counts of blocks whose
  model is an attribute; pipe lengths. The drawing is in centimetres ($INSUNITS 5).
- rules written in lower case for upper-case layers, with * and ?;
- a preview changes nothing; a second run writes the same records and nothing else;
  network XData written by another module is left alone;
- a rules file with a bad line is refused with its line named, the drawing unchanged.

usage: takeoff_ezdxf.py VELHOST MODULES_DIR WORK_DIR
"""
import math
import os
import sys

import ezdxf
from ezdxf import const
from ezdxf.entities.boundary_paths import ArcEdge, LineEdge, PolylinePath
from ezdxf.math import ConstructionArc, ConstructionEllipse, Vec2, Vec3, area, bulge_to_arc, is_point_in_polygon_2d

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from velrun import fresh_folder, report, run_velhost  # noqa: E402

CM = 100.0  # drawing units in one metre
SAGITTA = 1e-4  # largest distance of a chord to its arc, in drawing units (a micrometre)

RULES = """; Essai : les motifs sont en minuscules, les calques en majuscules.
[Longueurs]
calque = l_*
nature = bordure
projet = Essai
materiau = {1}

[Surfaces]
calque = s_*
nature = surface
projet = Essai
materiau = {1}

[Couches]
calque = s_hatch_*
nature = couche
projet = Essai
materiau = GNT {1}
epaisseur = 0,25
densite = 2.1

[Canalisations]
calque = eu_cana_pvc???
nature = canalisation
reseau = eu
projet = Essai EU
modele = PVC {1}{2}{3}
profondeur = 1.50

[Regards]
calque = *regard*
bloc = regard_*
nature = regard
reseau = EU
projet = Essai EU
modele = Regard {att:diametre}
"""

BAD_RULES = RULES.replace("nature = surface", "nature = surfce")
BAD_LINE = RULES.splitlines().index("nature = surface") + 1

SCRIPT = """APPLOAD Vel2000Srv
APPLOAD VelReseDimVRD15
RsxMetreCalques
regles.txt
Aperçu
SAVEAS apercu.dxf
RsxMetreCalques
regles.txt
Métrer
Non
SAVEAS premier.dxf
RsxMetreCalques
regles.txt
Métrer
Non
SAVEAS second.dxf
QUIT
"""
BAD_SCRIPT = """APPLOAD Vel2000Srv
APPLOAD VelReseDimVRD15
RsxMetreCalques
fautif.txt
SAVEAS refuse.dxf
QUIT
"""


def cm(*point):
    return tuple(v * CM for v in point)


def make_drawing(filename):
    doc = ezdxf.new("R2018")
    doc.header["$INSUNITS"] = 5  # centimetres
    msp = doc.modelspace()
    for name in ("L_LINE3D", "L_LWBULGE", "L_POLY3D", "L_POLY2D", "L_ARC", "L_CIRCLE", "L_CLOSED", "S_LWBULGE",
                 "S_POLY2D", "S_CIRCLE", "S_ELLIPSE", "S_ENDSMEET", "S_OPEN", "S_HATCH_ISLANDS", "S_HATCH_EDGES",
                 "S_HATCH_BULGES", "S_ASSOC", "EU_CANA_PVC200", "EU_REGARD"):
        doc.layers.add(name)
    # Lengths.
    msp.add_line(cm(0, 0, 100), cm(30, 40, 112), dxfattribs={"layer": "L_LINE3D"})
    msp.add_lwpolyline([(0, 0, 0.4), (cm(20)[0], 0, -1.0), (cm(20)[0], cm(10)[0], 0)], format="xyb",
                       dxfattribs={"layer": "L_LWBULGE"})
    msp.add_polyline3d([cm(0, 0, 0), cm(3, 4, 0), cm(3, 4, 12), cm(10, 4, 13)], dxfattribs={"layer": "L_POLY3D"})
    poly2d = msp.add_polyline2d([cm(0, 0), cm(8, 0), cm(8, 6)], dxfattribs={"layer": "L_POLY2D"})
    poly2d.vertices[0].dxf.bulge = 0.25
    msp.add_arc(cm(50, 50), 7.5 * CM, 30, 250, dxfattribs={"layer": "L_ARC"})
    msp.add_circle(cm(60, 60), 2.2 * CM, dxfattribs={"layer": "L_CIRCLE"})
    msp.add_lwpolyline([(0, 0, 0), (cm(5)[0], 0, 0.5), (cm(5)[0], cm(5)[0], 0), (0, cm(5)[0], -0.3)], format="xyb",
                       close=True, dxfattribs={"layer": "L_CLOSED"})
    # Surfaces.
    msp.add_lwpolyline([(0, 0, 0), (cm(12)[0], 0, 0.6), (cm(12)[0], cm(8)[0], 0), (cm(4)[0], cm(8)[0], -0.35),
                        (0, cm(8)[0], 0)], format="xyb", close=True, dxfattribs={"layer": "S_LWBULGE"})
    closed2d = msp.add_polyline2d([cm(100, 0), cm(110, 0), cm(110, 5), cm(100, 9)], close=True,
                                  dxfattribs={"layer": "S_POLY2D"})
    closed2d.vertices[2].dxf.bulge = -0.4
    msp.add_circle(cm(200, 0), 3.5 * CM, dxfattribs={"layer": "S_CIRCLE"})
    msp.add_ellipse(cm(220, 0), major_axis=cm(6, 2), ratio=0.45, dxfattribs={"layer": "S_ELLIPSE"})
    msp.add_lwpolyline([cm(300, 0), cm(310, 0), cm(310, 4), cm(300, 0)], dxfattribs={"layer": "S_ENDSMEET"})
    msp.add_lwpolyline([cm(320, 0), cm(330, 0), cm(330, 4)], dxfattribs={"layer": "S_OPEN"})
    islands = msp.add_hatch(dxfattribs={"layer": "S_HATCH_ISLANDS"})
    islands.paths.add_polyline_path([cm(400, 0), cm(440, 0), cm(440, 30), cm(400, 30)], is_closed=True,
                                    flags=const.BOUNDARY_PATH_EXTERNAL)
    islands.paths.add_polyline_path([cm(405, 5), cm(420, 5), cm(420, 25), cm(405, 25)], is_closed=True)
    islands.paths.add_polyline_path([cm(408, 10), cm(414, 10), cm(414, 16), cm(408, 16)], is_closed=True)
    islands.paths.add_polyline_path([cm(425, 5), cm(435, 5), cm(435, 12), cm(425, 12)], is_closed=True)
    edges = msp.add_hatch(dxfattribs={"layer": "S_HATCH_EDGES"})
    edge = edges.paths.add_edge_path(flags=const.BOUNDARY_PATH_EXTERNAL)
    edge.add_line(cm(500, 0), cm(520, 0))
    edge.add_arc(cm(520, 5), 5 * CM, -90, 90, ccw=True)
    edge.add_line(cm(520, 10), cm(510, 10))
    edge.add_arc(cm(505, 10), 5 * CM, 180, 360, ccw=False)
    edge.add_ellipse(cm(500, 5), major_axis=cm(0, 5), ratio=0.5, start_angle=0, end_angle=180, ccw=True)
    # An associative hatch with its two outlines on its layer: the hatch counts, not they.
    outline = msp.add_lwpolyline([cm(700, 0), cm(720, 0), cm(720, 10), cm(700, 10)], close=True,
                                 dxfattribs={"layer": "S_ASSOC"})
    hole = msp.add_lwpolyline([cm(705, 3), cm(709, 3), cm(709, 7), cm(705, 7)], close=True,
                              dxfattribs={"layer": "S_ASSOC"})
    associated = msp.add_hatch(dxfattribs={"layer": "S_ASSOC"})
    for entity in (outline, hole):
        boundary = associated.paths.add_polyline_path(entity.get_points("xy"), is_closed=True)
        associated.associate(boundary, [entity])
    bulges = msp.add_hatch(dxfattribs={"layer": "S_HATCH_BULGES"})
    bulges.paths.add_polyline_path([(cm(600)[0], 0, 0.5), (cm(615)[0], 0, 0), (cm(615)[0], cm(9)[0], -0.2),
                                    (cm(600)[0], cm(9)[0], 0)], is_closed=True, flags=const.BOUNDARY_PATH_EXTERNAL)
    # A network: pipes, and manholes whose model is an attribute.
    msp.add_line(cm(0, 100, 95), cm(40, 100, 94.6), dxfattribs={"layer": "EU_CANA_PVC200"})
    msp.add_lwpolyline([(cm(40)[0], cm(100)[0], 0.3), cm(70, 120)], format="xyb",
                       dxfattribs={"layer": "EU_CANA_PVC200"})
    foreign = msp.add_line(cm(70, 120), cm(90, 120), dxfattribs={"layer": "EU_CANA_PVC200"})
    doc.appids.new("VELANTO_RSX")
    foreign.set_xdata("VELANTO_RSX", [(1000, "EU"), (1070, 1), (1000, "Ancien"), (1000, "TUY"),
                                      (1000, "Fonte 150")])
    block = doc.blocks.new("REGARD_EU")
    block.add_circle((0, 0), 0.5 * CM)
    block.add_attdef("DIAMETRE", (0, 0))
    for x, diameter in ((0, "1000"), (40, "1000"), (70, "800"), (90, "800"), (120, "1000")):
        ref = msp.add_blockref("REGARD_EU", cm(x, 100), dxfattribs={"layer": "EU_REGARD"})
        ref.add_auto_attribs({"DIAMETRE": diameter})
    doc.saveas(filename)


def arc_points(center, radius, start, end, ccw=True):
    """An arc of circle, angles in degrees, as points at most a micrometre off the curve."""
    points = [Vec2(p) for p in ConstructionArc(center, radius, start, end).flattening(SAGITTA)]
    return points if ccw else points[::-1]


def ellipse_points(center, major, ratio, start, end, ccw=True):
    """An elliptic arc between two parameters (radians, counter-clockwise)."""
    if end <= start:
        end += 2 * math.pi
    steps = 20000
    tool = ConstructionEllipse(center, major, ratio=ratio)
    points = [Vec2(p) for p in tool.vertices(start + (end - start) * i / steps for i in range(steps + 1))]
    return points if ccw else points[::-1]


def bulge_points(a, b, bulge):
    a, b = Vec2(a), Vec2(b)
    if abs(bulge) < 1e-12:
        return [a, b]
    center, start, end, radius = bulge_to_arc(a, b, bulge)
    points = arc_points(center, radius, math.degrees(start), math.degrees(end))
    return points if (points[0] - a).magnitude < (points[-1] - a).magnitude else points[::-1]


def polyline_points(vertices, closed):
    """Vertices (x, y, bulge), each bulge that of the segment leaving its vertex."""
    points = []
    count = len(vertices) if closed else len(vertices) - 1
    for i in range(count):
        a, b = vertices[i], vertices[(i + 1) % len(vertices)]
        segment = bulge_points(a[:2], b[:2], a[2])
        points.extend(segment if not points else segment[1:])
    return points


def length_of(points):
    return sum((Vec3(b) - Vec3(a)).magnitude for a, b in zip(points, points[1:]))


def entity_points(e):
    kind = e.dxftype()
    if kind == "LINE":
        return [e.dxf.start, e.dxf.end]
    if kind == "LWPOLYLINE":
        return polyline_points(list(e.get_points("xyb")), e.closed)
    if kind == "POLYLINE" and e.is_3d_polyline:
        return [v.dxf.location for v in e.vertices]
    if kind == "POLYLINE":
        vertices = [(v.dxf.location.x, v.dxf.location.y, v.dxf.bulge) for v in e.vertices]
        return polyline_points(vertices, e.is_closed)
    if kind == "ARC":
        return arc_points(e.dxf.center, e.dxf.radius, e.dxf.start_angle, e.dxf.end_angle)
    if kind == "CIRCLE":
        return arc_points(e.dxf.center, e.dxf.radius, 0, 360)
    if kind == "ELLIPSE":
        return ellipse_points(e.dxf.center, e.dxf.major_axis, e.dxf.ratio, e.dxf.start_param, e.dxf.end_param)
    raise ValueError(kind)


def hatch_loops(hatch):
    loops = []
    for path in hatch.paths:
        if isinstance(path, PolylinePath):
            loops.append(polyline_points([(v[0], v[1], v[2]) for v in path.vertices], True))
            continue
        loop = []
        for edge in path.edges:
            if isinstance(edge, LineEdge):
                points = [Vec2(edge.start), Vec2(edge.end)]
            elif isinstance(edge, ArcEdge):
                points = arc_points(edge.center, edge.radius, edge.start_angle, edge.end_angle, edge.ccw)
            else:
                points = ellipse_points(edge.center, edge.major_axis, edge.ratio, edge.start_param, edge.end_param,
                                        edge.ccw)
            loop.extend(points if not loop else points[1:])
        loops.append(loop)
    return loops


def hatch_area(hatch):
    """Islands by containment: a loop inside an odd number of others is a hole."""
    loops = hatch_loops(hatch)
    total = 0.0
    for i, loop in enumerate(loops):
        depth = sum(1 for j, other in enumerate(loops)
                    if j != i and abs(area(other)) > abs(area(loop)) and is_point_in_polygon_2d(loop[0], other) > 0)
        total += (1 if depth % 2 == 0 else -1) * abs(area(loop))
    return total


def expected_records(doc):
    """Quantity key -> value in metres, from the drawing's entities."""
    msp = doc.modelspace()
    road, network = {}, {}
    unit = 1.0 / CM
    outlines = {handle for h in msp.query("HATCH") for p in h.paths for handle in p.source_boundary_objects}
    for e in msp:
        layer = e.dxf.layer
        if layer.startswith("L_"):
            road['"PRJ_LIN_MAT_%s"' % layer[2:]] = length_of(entity_points(e)) * unit
        elif layer.startswith("S_") and layer != "S_OPEN" and e.dxf.handle not in outlines:
            surface = (hatch_area(e) if e.dxftype() == "HATCH" else abs(area(entity_points(e)))) * unit * unit
            key = '"PRJ_SFC_MAT_%s"' % layer[2:]
            road[key] = road.get(key, 0.0) + surface
            if layer.startswith("S_HATCH_"):
                road['"PRJ_VOL_MAT_GNT %s"' % layer[8:]] = surface * 0.25
                road['"PRJ_TON_MAT_GNT %s"' % layer[8:]] = surface * 0.25 * 2.1
        elif layer == "EU_CANA_PVC200" and not e.has_xdata("VELANTO_RSX"):
            key = '"RSX_TUY_LIN_3D_PVC 200"'
            network[key] = network.get(key, 0.0) + length_of(entity_points(e)) * unit
        elif e.dxftype() == "INSERT":
            key = '"RSX_SBL_NB_Regard %s"' % e.get_attrib_text("DIAMETRE")
            network[key] = network.get(key, 0) + 1
    return road, network


def record(entity):
    tags = [tuple(t) for t in entity.get_xdata("DAZUVUVUD")]
    return tags[1][1], {k: v for (_, k), (_, v) in zip(tags[2::2], tags[3::2])}


def records(doc, first, second):
    if first not in doc.rootdict or second not in doc.rootdict[first]:
        return {}
    return dict(record(v) for _, v in doc.rootdict[first][second].items())


def compare(failures, what, got, expected, tolerance):
    for key, value in expected.items():
        if key not in got:
            failures.append("%s: %s missing (expected %.4f)" % (what, key, value))
        elif abs(got[key] - value) > tolerance:
            failures.append("%s: %s = %.4f, expected %.4f" % (what, key, got[key], value))


def main():
    velhost, modules, work = (os.path.abspath(a) for a in sys.argv[1:4])
    fresh_folder(work)
    drawing = os.path.join(work, "essai.dxf")
    make_drawing(drawing)
    for name, text in (("regles.txt", RULES), ("fautif.txt", BAD_RULES), ("metre.scr", SCRIPT),
                       ("fautif.scr", BAD_SCRIPT)):
        with open(os.path.join(work, name), "w", encoding="utf-8") as f:
            f.write(text)
    failures = []
    returncode, output = run_velhost(velhost, modules, work, "metre.scr", extra=["essai.dxf"], timeout=120)
    if returncode != 0:
        failures.append("exit status %d" % returncode)
    for text in ("Unités du dessin : centimètres.",
                 "Règle « Surfaces » (surface) : 9 entité(s)",
                 "2 contour(s) de hachure compté(s) avec leur hachure",
                 "non prise(s) : polyligne ouverte, pas une surface : 1",
                 "1 entité(s) déjà décrite(s) pour le module réseau, laissée(s) telle(s) quelle(s)",
                 "Éléments de réseau : 0 renseigné(s), 7 déjà à jour",
                 "Projet routier « Essai » : déjà à jour."):
        if text not in output:
            failures.append("not in the output: %r" % text)

    source = ezdxf.readfile(drawing)
    road, network = expected_records(source)
    first = ezdxf.readfile(os.path.join(work, "premier.dxf"))
    second = ezdxf.readfile(os.path.join(work, "second.dxf"))
    preview = ezdxf.readfile(os.path.join(work, "apercu.dxf"))
    roads = records(first, "VELANTO_ROUT2_DICT", "VELANTO_ROUT2_PROJ")
    compare(failures, "road", roads.get("Essai", {}), road, 6e-4)
    networks = records(first, "VELANTO_RSX_VRD", "PROJECTS")
    compare(failures, "network", networks.get("Essai EU", {}), network, 6e-4)
    # The records the network module made of the foreign element stay its own.
    if '"RSX_TUY_LIN_3D_Fonte 150"' not in networks.get("Ancien", {}):
        failures.append("the element tagged by another module lost its project: %s" % sorted(networks))
    for name, doc in (("second run", second),):
        if records(doc, "VELANTO_ROUT2_DICT", "VELANTO_ROUT2_PROJ") != roads:
            failures.append("%s: road records differ" % name)
        if records(doc, "VELANTO_RSX_VRD", "PROJECTS") != networks:
            failures.append("%s: network records differ" % name)
    tagged = [e for e in preview.modelspace() if e.has_xdata("VELANTO_METRE_CALQUES")]
    if tagged or "VELANTO_ROUT2_DICT" in preview.rootdict:
        failures.append("the preview changed the drawing")

    returncode, bad_output = run_velhost(velhost, modules, work, "fautif.scr", extra=["essai.dxf"], timeout=120)
    expected = "ligne %d : nature « surfce » inconnue" % BAD_LINE
    if expected not in bad_output or "Rien n'est changé dans le dessin." not in bad_output:
        failures.append("bad rules: %r not reported" % expected)
    refused = ezdxf.readfile(os.path.join(work, "refuse.dxf"))
    if any(e.has_xdata("VELANTO_METRE_CALQUES") for e in refused.modelspace()):
        failures.append("a faulty rules file changed the drawing")
    return report(output + bad_output, failures)


if __name__ == "__main__":
    sys.exit(main())
