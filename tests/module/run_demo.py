#!/usr/bin/env python3
"""Runs the shipped demo on copies of the example files and checks what it leaves: the
schedule with its new price, and the two estimates whose totals must follow from the
drawing's records and the schedule's prices.

usage: run_demo.py VELHOST MODULES_DIR EXAMPLES_DIR WORK_DIR
"""
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

from estimate_totals import expected_total, workbook_total
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from velrun import fresh_folder, report, run_velhost  # noqa: E402


def main():
    velhost, modules, examples, work = (os.path.abspath(a) for a in sys.argv[1:5])
    fresh_folder(work, examples, ("projet_vrd.dxf", "VelaBordereau.xml"))
    returncode, output = run_velhost(velhost, modules, work, os.path.join(examples, "demo.scr"), ["projet_vrd.dxf"])
    failures = []
    if returncode != 0:
        failures.append(f"exit status {returncode}")
    for text in ("Réseau EP, projet « EP Les Tilleuls »", "Réseau EU, projet « EU Les Tilleuls »",
                 "Prix unitaire de « PVC 315 » : 72.50 € HT.", "Bordereau des prix enregistré.",
                 "VelVuzazORE15 : VelaZodEVIBdrPrix", "Dessin enregistré"):
        if text not in output:
            failures.append(f"missing from the output: {text!r}")
    schedule = ET.parse(os.path.join(work, "VelaBordereau.xml")).getroot()
    prices = [a.get("unitPrice") for a in schedule.iter("article")
              if a.get("quantityKey") == '"RSX_TUY_LIN_3D_PVC 315"' and a.get("groupKey") == "PRJ_RES(EP)"]
    if prices != ["72.5"]:
        failures.append(f"PVC 315 of EP priced {prices} in the written schedule")
    if not os.path.exists(os.path.join(work, "VelaBordereau.xml.bak")):
        failures.append("the previous schedule was not kept as .bak")
    for text in ("Devis « Devis » :", "Devis « Devis 2 » :", "[x] EU\n    [x] EU Les Tilleuls"):
        if text not in output:
            failures.append(f"missing from the output: {text!r}")
    drawing, prices = os.path.join(work, "projet_vrd.dxf"), os.path.join(work, "VelaBordereau.xml")
    # Everything, one line per project; then the EU network alone, summed.
    for name, kept, per_project in (("Devis", lambda kind, project: True, True),
                                    ("Devis 2", lambda kind, project: project == "EU Les Tilleuls", False)):
        for extension in (".xlsx", ".csv"):
            if not os.path.exists(os.path.join(work, name + extension)):
                failures.append(f"{name}{extension} was not written")
        if os.path.exists(os.path.join(work, name + ".xlsx")):
            expected = expected_total(drawing, prices, kept, per_project)
            shown = workbook_total(os.path.join(work, name + ".xlsx"))
            if shown is None or abs(shown - expected) > 0.005:
                failures.append(f"{name}.xlsx: Total HT {shown}, expected {expected} from the drawing and the prices")
    # The plan: its three files, the networks' figures said as RsxMetres says them, and
    # the legend printed with them.
    plan = os.path.join(work, "projet_vrd plan")
    for extension in (".pdf", ".svg", ".png"):
        if not os.path.exists(plan + extension):
            failures.append(f"projet_vrd plan{extension} was not written")
    for text in ("Réseau EP, projet « EP Les Tilleuls » : 165.70 m de canalisations, 8 regard(s) ou accessoire(s).",
                 "Réseau EU, projet « EU Les Tilleuls » : 177.03 m de canalisations, 10 regard(s) ou accessoire(s).",
                 "PNG : " + plan + ".png (2480 x 1754 points, 150 ppp)"):
        if text not in output:
            failures.append(f"missing from the output: {text!r}")
    if shutil.which("pdftotext") and os.path.exists(plan + ".pdf"):
        legend = subprocess.run(["pdftotext", "-layout", plan + ".pdf", "-"], capture_output=True,
                                text=True).stdout
        for text in ("EP : eaux pluviales", "165,70 m de canalisations, 8 regards ou accessoires",
                     "EU : eaux usées", "177,03 m de canalisations, 10 regards ou accessoires",
                     "Voie principale", "Parking visiteurs", "Échelle : 1:500"):
            if text not in legend:
                failures.append(f"missing from the plan: {text!r}")
    # The control workbook shows the plan of the drawing; the workbook sent does not.
    import zipfile
    for name, images in (("Devis - contrôle.xlsx", 1), ("Devis.xlsx", 0)):
        path = os.path.join(work, name)
        if os.path.exists(path):
            found = sum("media/image" in n for n in zipfile.ZipFile(path).namelist())
            if found != images:
                failures.append(f"{name}: {found} picture(s), expected {images}")
    # Another drawing of the same folder, whose records know no estimate: its estimate
    # takes a name whose files are free, the demo's stay as they are.
    shutil.copy(os.path.join(examples, "projet_vrd.dxf"), os.path.join(work, "autre.dxf"))
    workbook = os.path.join(work, "Devis.xlsx")
    before = open(workbook, "rb").read() if os.path.exists(workbook) else None
    script = os.path.join(work, "autre.scr")
    with open(script, "w", encoding="utf-8") as f:
        f.write("APPLOAD VelVuzazORE15.arx\nZodEVICreate\narticle EP\nvalider\nSAVE\nQUIT\n")
    returncode, other = run_velhost(velhost, modules, work, script, ["autre.dxf"])
    output += other
    if returncode != 0 or "Devis « Devis 3 » :" not in other or not os.path.exists(os.path.join(work, "Devis 3.xlsx")):
        failures.append(f"the other drawing's estimate is not Devis 3 (exit status {returncode})")
    if before is None or open(workbook, "rb").read() != before:
        failures.append("the other drawing's estimate wrote over Devis.xlsx")
    return report(output, failures)


if __name__ == "__main__":
    sys.exit(main())
