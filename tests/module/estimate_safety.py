#!/usr/bin/env python3
"""Estimates as safe as the schedule, in real runs of velhost on copies of the example:

  two-writers   two velhost processes, two drawings of one folder, make an estimate at the
                same moment, several times: they take two names, and each estimate's files
                all come from the process that named it;
  full-tmp      the system's temporary folder is full (a tmpfs filled up): the estimate is
                written all the same, and its workbooks open;
  full-folder   the drawing's folder is full: the estimate fails with its message, and no
                file of it, whole or cut, is left;
  unlisted      a network of the drawing has no group in the schedule: the estimate says so
                on the command line and on its list of points to check.
The tmpfs scenarios run in a mount namespace of their own and are skipped (exit 77) where
a tmpfs cannot be mounted.

usage: estimate_safety.py VELHOST MODULES_DIR EXAMPLES_DIR WORK_DIR SCENARIO
"""
import os
import shutil
import subprocess
import sys
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from velrun import fresh_folder, report, run_velhost  # noqa: E402

SKIPPED = 77
SCRIPT = ("APPLOAD VelVuzazORE15.arx\nAPPLOAD VelReseDimVRD15.arx\nRsxMetres\nZodEVICreate\narticle EU\nvalider\n"
          "QUIT\nNon\n")


def write_script(work):
    path = os.path.join(work, "devis.scr")
    with open(path, "w", encoding="utf-8") as f:
        f.write(SCRIPT)
    return path


def estimate_name(output):
    """The name of the estimate the output reports."""
    for line in output.splitlines():
        if line.startswith("Devis « ") and " » : " in line:
            return line[len("Devis « "):line.index(" » : ")]
    return None


def workbook_opens(path):
    """Whether the workbook is a zip whose every part reads and whose sheets end."""
    try:
        with zipfile.ZipFile(path) as z:
            for name in z.namelist():
                data = z.read(name)
                if name.startswith("xl/worksheets/sheet") and not data.rstrip().endswith(b"</worksheet>"):
                    return False
        return True
    except (zipfile.BadZipFile, OSError):
        return False


def two_writers(args, failures):
    outputs = ""
    for round_ in range(6):
        work = os.path.join(args.work, f"tour{round_}")
        fresh_folder(work, args.examples, ("projet_vrd.dxf", "VelaBordereau.xml"))
        for drawing in ("a.dxf", "b.dxf"):
            shutil.copy(os.path.join(work, "projet_vrd.dxf"), os.path.join(work, drawing))
        script = write_script(work)
        runs = {}
        for drawing in ("a.dxf", "b.dxf"):
            runs[drawing] = subprocess.Popen(
                [args.velhost, "--modules", args.modules, "--profile", os.path.join(work, "profil-" + drawing),
                 "--script", script, drawing], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        names = {}
        for drawing, run in runs.items():
            output, _ = run.communicate(timeout=300)
            outputs += output
            names[drawing] = estimate_name(output)
            if run.returncode != 0 or names[drawing] is None:
                failures.append(f"round {round_}, {drawing}: no estimate (exit status {run.returncode})")
        if names["a.dxf"] is not None and names["a.dxf"] == names["b.dxf"]:
            failures.append(f"round {round_}: both processes named their estimate {names['a.dxf']!r}")
        for drawing, name in names.items():
            if name is None:
                continue
            with open(os.path.join(work, name + ".csv"), encoding="utf-8-sig") as f:
                csv = f.read()
            if f"Dessin;{os.path.join(work, drawing)};" not in csv:
                failures.append(f"round {round_}: {name}.csv is not {drawing}'s estimate")
            for workbook in (name + ".xlsx", name + " - contrôle.xlsx"):
                path = os.path.join(work, workbook)
                if not workbook_opens(path):
                    failures.append(f"round {round_}: {workbook} does not open")
            with zipfile.ZipFile(os.path.join(work, name + ".xlsx")) as z:
                sheet = z.read("xl/worksheets/sheet1.xml").decode()
            # The page header names the operation, the drawing's name when none is set.
            if f"&amp;L{drawing[0]}&amp;C" not in sheet:
                failures.append(f"round {round_}: {name}.xlsx is not {drawing}'s estimate")
    return outputs


def in_tmpfs(args, size):
    """Runs this scenario again inside a mount namespace of its own (a tmpfs of `size`
    mounted on the work folder); None when that is not possible here."""
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "mount", "-t", "tmpfs", "-o",
                            f"size={size}", "tmpfs", args.work], capture_output=True)
    if probe.returncode != 0:
        return None
    return subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable] + sys.argv,
                          env=dict(os.environ, VEL_INSIDE_TMPFS=size)).returncode


def fill(folder, leave):
    """Fills the folder's file system but for `leave` bytes."""
    free = os.statvfs(folder)
    room = free.f_bavail * free.f_frsize - leave
    with open(os.path.join(folder, "remplissage"), "wb") as f:
        while room > 0:
            chunk = min(room, 1 << 16)
            try:
                f.write(b"\0" * chunk)
                f.flush()
            except OSError:
                break
            room -= chunk


def full_tmp(args, failures):
    # The tmpfs is the temporary folder; the project is beside it on the real disk.
    temporary = os.path.join(args.work, "tmp")
    os.makedirs(temporary)
    fill(temporary, 0)
    project = args.work + "-projet"
    fresh_folder(project, args.examples, ("projet_vrd.dxf", "VelaBordereau.xml"))
    run = subprocess.run([args.velhost, "--modules", args.modules, "--profile", os.path.join(project, "profil"),
                          "--script", write_script(project), "projet_vrd.dxf"], cwd=project, capture_output=True,
                         text=True, timeout=300, env=dict(os.environ, TMPDIR=temporary))
    output = run.stdout + run.stderr
    name = estimate_name(output)
    if run.returncode != 0 or name is None:
        failures.append(f"no estimate with a full temporary folder (exit status {run.returncode})")
        return output
    for workbook in (name + ".xlsx", name + " - contrôle.xlsx"):
        if not workbook_opens(os.path.join(project, workbook)):
            failures.append(f"{workbook} does not open")
    return output


def full_folder(args, failures):
    work = os.path.join(args.work, "projet")
    fresh_folder(work, args.examples, ("projet_vrd.dxf", "VelaBordereau.xml"))
    script = write_script(work)
    os.makedirs(os.path.join(work, "profil"))
    fill(work, 24 * 1024)
    before = set(os.listdir(work))
    returncode, output = run_velhost(args.velhost, args.modules, work, script, ["projet_vrd.dxf"])
    if "non enregistré" not in output:
        failures.append("the estimate's failure is not told")
    left = sorted(n for n in set(os.listdir(work)) - before if "Devis" in n and not n.endswith(".verrou"))
    if left:
        failures.append(f"files of a failed estimate are left: {left}")
    return output


def unlisted(args, failures):
    import xml.etree.ElementTree as ET
    work = os.path.join(args.work, "projet")
    fresh_folder(work, args.examples, ("projet_vrd.dxf", "VelaBordereau.xml"))
    schedule = os.path.join(work, "VelaBordereau.xml")
    tree = ET.parse(schedule)
    root = tree.getroot()
    for article in list(root.iter("article")):
        if article.get("groupKey") == "PRJ_RES(EU)":
            root.remove(article)
    tree.write(schedule, encoding="utf-8", xml_declaration=True)
    with open(os.path.join(work, "devis.scr"), "w", encoding="utf-8") as f:
        f.write(SCRIPT.replace("article EU", "article EP"))
    returncode, output = run_velhost(args.velhost, args.modules, work, os.path.join(work, "devis.scr"),
                                     ["projet_vrd.dxf"])
    told = "Attention : Réseau « EU » (projet(s) « EU Les Tilleuls ») : absent du bordereau des prix"
    if returncode != 0 or told not in output:
        failures.append(f"the estimate does not tell the network left out (exit status {returncode})")
    with zipfile.ZipFile(os.path.join(work, "Devis - contrôle.xlsx")) as z:
        if "Tout le devis" not in z.read("xl/worksheets/sheet1.xml").decode():
            failures.append("the control workbook does not list the network left out")
    return output


def main():
    args = type("Args", (), {})()
    args.velhost, args.modules, args.examples, args.work = (os.path.abspath(a) for a in sys.argv[1:5])
    args.scenario = sys.argv[5]
    failures = []
    if args.scenario == "two-writers":
        output = two_writers(args, failures)
    elif args.scenario == "unlisted":
        output = unlisted(args, failures)
    elif args.scenario in ("full-tmp", "full-folder"):
        size = "1m" if args.scenario == "full-tmp" else "4m"
        if os.environ.get("VEL_INSIDE_TMPFS") != size:
            status = in_tmpfs(args, size)
            if status is None:
                print("tmpfs impossible à monter ici : essai sauté")
                return SKIPPED
            return status
        subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", args.work], check=True)
        output = (full_tmp if args.scenario == "full-tmp" else full_folder)(args, failures)
    else:
        failures.append(f"unknown scenario {args.scenario}")
        output = ""
    return report(output, failures)


if __name__ == "__main__":
    sys.exit(main())
