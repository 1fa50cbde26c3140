#!/usr/bin/python3
"""The second example end to end, as `make demo` runs it: a drawing from another CAD
program (examples/calques/residence_acacias.dxf) and its rules go through the take-off,
the schedule update and the estimate. Checks that the input drawing kept beside the work
(origine.dxf) is untouched, that a second take-off finds everything up to date, and that
every quantity of the estimate agrees with the same quantity computed here from the
drawing's ezdxf entities by what the rules say (drawn in millimetres, ground at 100.00 m).

usage: takeoff_example.py VELHOST MODULES_DIR EXAMPLES_DIR WORK_DIR
"""
import csv
import filecmp
import math
import os
import shutil
import sys

import ezdxf
from ezdxf.math import Vec2, area

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from velrun import fresh_folder, report, run_velhost  # noqa: E402

MM = 0.001  # metres in one drawing unit


def polygon(points):
    return abs(area([Vec2(p) for p in points]))


def lwpolyline_area(e):
    """Closed polyline with straight and bulged segments: polygon plus circular segments."""
    points = list(e.get_points("xyb"))
    total = polygon([(x, y) for x, y, _ in points])
    for i, (x, y, bulge) in enumerate(points):
        if bulge:
            nx, ny, _ = points[(i + 1) % len(points)]
            chord = math.hypot(nx - x, ny - y)
            angle = 4 * math.atan(abs(bulge))
            radius = chord / (2 * math.sin(angle / 2))
            total += radius * radius / 2 * (angle - math.sin(angle))  # every bulge here turns outwards
    return total * MM * MM


def hatch_area(hatch):
    """Outer loop less its islands; the edges here are lines and arcs of circle."""
    loops = []
    for path in hatch.paths:
        if hasattr(path, "vertices"):
            loops.append(polygon([(v[0], v[1]) for v in path.vertices]))
            continue
        points, bumps = [], 0.0
        for edge in path.edges:
            if hasattr(edge, "radius"):
                span = math.radians((edge.end_angle - edge.start_angle) % 360)
                bumps += edge.radius ** 2 / 2 * (span - math.sin(span))
                points.append(edge.start_point)
            else:
                points.append(edge.start)
        loops.append(polygon(points) + bumps)
    loops.sort(reverse=True)
    return (loops[0] - sum(loops[1:])) * MM * MM


def length(e):
    kind = e.dxftype()
    if kind == "LINE":
        return (e.dxf.end - e.dxf.start).magnitude * MM
    if kind == "ARC":
        return math.radians((e.dxf.end_angle - e.dxf.start_angle) % 360) * e.dxf.radius * MM
    points = [Vec2(p) for p in e.get_points("xy")]
    return sum((b - a).magnitude for a, b in zip(points, points[1:])) * MM


def expected(doc):
    """Designation as the estimate prints it -> quantity."""
    msp = doc.modelspace()
    on = lambda layer: [e for e in msp if e.dxf.layer == layer]  # noqa: E731
    road = lwpolyline_area(on("VOIRIE_CHAUSSEE")[0])
    park = lwpolyline_area(on("PARKING")[0])
    street, parking = "Rue des Acacias", "Parking des Acacias"
    quantities = {
        ("Fourniture et mise en oeuvre de BBSG 0/10", street): road,
        ("Fourniture et mise en oeuvre de GB3 0/14", street): road * 0.08,
        ("GB3 0/14 en tonnes", street): road * 0.08 * 2.35,
        ("Fourniture et mise en oeuvre de GNT 0/31.5", street): road * 0.35,
        ("GNT 0/31.5 en tonnes", street): road * 0.35 * 2.10,
        ("Volume de décapage sur une épaisseur de 0.30 m", street): road * 0.30,
        ("Surface 3D de décapage sur une épaisseur de 0.30 m", street): road,
        ("Volume des déblais", street): road * 0.55,
        ("Fourniture et mise en oeuvre de Enduit bicouche", street):
            sum(hatch_area(h) for h in on("VOIRIE_TROTTOIR")),
        ("Fourniture et mise en oeuvre de Bordure T2", street): sum(length(e) for e in on("VOIRIE_BORDURE_T2")),
        ("Fourniture et mise en oeuvre de Caniveau CC1", street): sum(length(e) for e in on("VOIRIE_CANIVEAU_CC1")),
        ("Fourniture et mise en oeuvre de Enduit bicouche", parking): hatch_area(on("PARKING_REVETEMENT")[0]),
        ("Fourniture et mise en oeuvre de GNT 0/31.5", parking): park * 0.30,
        ("GNT 0/31.5 en tonnes", parking): park * 0.30 * 2.10,
        ("Volume de décapage sur une épaisseur de 0.30 m", parking): park * 0.30,
        ("Surface 3D de décapage sur une épaisseur de 0.30 m", parking): park,
    }
    eu, ep = "EU Les Acacias", "EP Les Acacias"
    mains = on("EU_CANA_PVC200")
    connections = on("EU_CANA_PVC160")
    # Trench: plan length x mean depth (ground less invert) x width; connections 1.00 m deep, 0.60 wide.
    trench = sum(math.hypot(e.dxf.end.x - e.dxf.start.x, e.dxf.end.y - e.dxf.start.y) * MM *
                 (100.0 - (e.dxf.start.z + e.dxf.end.z) / 2 * MM) * 0.80 for e in mains)
    trench += sum(length(e) * 1.00 * 0.60 for e in connections)
    quantities.update({
        ("Fourniture et pose des canalisations PVC 200", eu): sum(length(e) for e in mains),
        ("Fourniture et pose des canalisations PVC 160", eu): sum(length(e) for e in connections),
        ("Regards Regard 1000", eu): len([e for e in on("EU_REGARD") if e.dxftype() == "INSERT"]),
        ("Regards Boîte de branchement", eu): len([e for e in on("EU_BRANCHEMENT") if e.dxf.name == "BOITE_BRT"]),
        ("Volume de fouille", eu): trench,
        ("Fourniture et pose des canalisations PVC 315", ep): sum(length(e) for e in on("EP_CANA_PVC315")),
        ("Regards Regard 1000", ep): len(on("EP_REGARD")),
        ("Regards Avaloir 40x40", ep): len(on("EP_AVALOIR")),
        ("Volume de fouille", ep): sum(length(e) for e in on("EP_CANA_PVC315")) * 1.30 * 0.90,
    })
    return quantities


def estimate_lines(path):
    """(designation, project) -> quantity, from the estimate's CSV (decimal comma)."""
    lines = {}
    with open(path, encoding="utf-8-sig", newline="") as f:
        for row in csv.reader(f, delimiter=";"):
            if len(row) < 5 or not row[4] or not row[2].endswith(")") or " (" not in row[2]:
                continue
            designation, project = row[2][:-1].rsplit(" (", 1)
            lines[(designation, project)] = float(row[4].replace(",", "."))
    return lines


def main():
    velhost, modules, examples, work = (os.path.abspath(a) for a in sys.argv[1:5])
    fresh_folder(work, os.path.join(examples, "calques"), ("residence_acacias.dxf", "residence_acacias.regles"))
    shutil.copy(os.path.join(examples, "VelaBordereau.xml"), work)
    source = os.path.join(examples, "calques", "residence_acacias.dxf")
    shutil.copy(source, os.path.join(work, "origine.dxf"))
    returncode, output = run_velhost(velhost, modules, work, os.path.join(examples, "calques", "demo.scr"),
                                     extra=["residence_acacias.dxf"], timeout=300)
    failures = []
    if returncode != 0:
        failures.append("exit status %d" % returncode)
    for text in ("Unités du dessin : millimètres.",
                 "non prise(s) : calque gelé",
                 "calque EU_CANA_EXISTANT : 1 LWPOLYLINE",
                 "bloc LOT_BRT : 1 insertion(s)",
                 "Aperçu : rien n'est changé dans le dessin.",
                 "Éléments de réseau : 17 renseigné(s)",
                 "Éléments de réseau : 0 renseigné(s), 17 déjà à jour",
                 "Projet routier « Rue des Acacias » : déjà à jour.",
                 "Devis « Devis »"):
        if text not in output:
            failures.append("not in the output: %r" % text)
    if not filecmp.cmp(source, os.path.join(work, "origine.dxf"), shallow=False):
        failures.append("origine.dxf changed")
    csv_path = os.path.join(work, "Devis.csv")
    lines = estimate_lines(csv_path) if os.path.exists(csv_path) else {}
    for key, value in expected(ezdxf.readfile(source)).items():
        got = lines.get(key)
        if got is None:
            failures.append("no estimate line %s (%s)" % key)
        elif abs(got - value) > 0.006:
            failures.append("%s (%s): %.2f in the estimate, %.4f computed" % (key + (got, value)))
    return report(output, failures)


if __name__ == "__main__":
    sys.exit(main())
