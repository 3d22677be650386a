#!/usr/bin/python3
"""Fit canopia-lab's vegetation parameter sets by multi-site calibration over the shared sites.

    examples/vegetation/fit-sets.py [SET ...] [--trials N] [--workers W] [--loso]

For each set of sets.toml (all of them by default): prepare its sites (the rows of
../benchmark/sites.csv, with their site information and options) into WORK/prepared/NAME, calibrate
space.toml over all of them at once (`calibrate --sites`, one step per record, a fixed seed) into
WORK/fit-SET, and write the best values with the set's sites, objective, trials and ranges into
python/canopia_lab/data/vegetation/SET.toml, where prepare finds it. With --loso a set of two sites
or more is also fitted once without each of them (WORK/loso/SET-without-NAME/best), so that every
site can be scored by a set that has not seen it. WORK is out/vegetation (WORK=DIR to change).
Every step prints its seconds.
"""

import argparse
import csv
import datetime
import os
import shlex
import shutil
import subprocess
import sys
import time
import tomllib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
LAB = os.path.join(ROOT, "scripts", "canopia-lab")
TARGET = os.path.join(ROOT, "python", "canopia_lab", "data", "vegetation")
BENCHMARK_SITES = os.path.join(ROOT, "examples", "benchmark", "sites.csv")
OBJECTIVE = ("the mean over the sites of RMSE/sigma of NEE (1), LE (0.5) and H (0.5) and the relative error of "
             "the annual NEE (0.5); LE and H no worse than the defaults")


def step(text, command):
    print(f"== {text}", flush=True)
    started = time.monotonic()
    subprocess.run([str(part) for part in command], check=True)
    print(f"    ({time.monotonic() - started:.0f} s)", flush=True)


def site_rows():
    folder = os.path.dirname(BENCHMARK_SITES)
    with open(BENCHMARK_SITES, encoding="utf-8", newline="") as stream:
        rows = {row["name"]: row for row in csv.DictReader(stream)}
    for row in rows.values():
        row["file"] = os.path.join(folder, row["file"])
        row["site_info"] = os.path.join(folder, row["site_info"]) if row["site_info"] else ""
    return rows


def site_class(row):
    """The IGBP class a site's information gives (its set, for the sites this script fits)."""
    if not row["site_info"]:
        return None
    with open(row["site_info"], encoding="utf-8", newline="") as stream:
        for entry in csv.reader(stream):
            if len(entry) >= 2 and entry[0].strip().upper() == "IGBP":
                return entry[1].strip().upper()
    return None


def prepare(row, work):
    out = os.path.join(work, "prepared", row["name"])
    if not os.path.isfile(os.path.join(out, "forcing.txt")):
        command = [LAB, "-q", "prepare", row["file"], "-o", out, "--force", *shlex.split(row["options"])]
        if row["site_info"]:
            command += ["--site-info", row["site_info"]]
        step(f"prepare {row['name']}", command)
    return out


def calibrate(name, sites, prepared, out, args, objective=None):
    table = os.path.join(os.path.dirname(out), f"{os.path.basename(out)}-sites.csv")
    os.makedirs(os.path.dirname(table), exist_ok=True)
    with open(table, "w", encoding="utf-8", newline="") as stream:
        writer = csv.writer(stream)
        writer.writerow(["name", "forcing", "observations", "params"])
        for site in sites:
            folder = prepared[site]
            params = os.path.join(folder, "params")
            writer.writerow([site, os.path.join(folder, "forcing.txt"), os.path.join(folder, "observations.csv"),
                             params if os.path.isdir(params) else ""])
    step(f"calibrate {name} over {', '.join(sites)}",
         [LAB, "-q", "calibrate", "--sites", table, "--space", os.path.join(HERE, "space.toml"), "-o", out,
          "--trials", args.trials, "--seed", 1, "--workers", args.workers, "--dt", 1800,
          *(["--objective", objective] if objective else [])])


def best_values(out):
    with open(os.path.join(out, "parameters.csv"), encoding="utf-8", newline="") as stream:
        return list(csv.DictReader(stream))


def write_set(name, chosen, values, args):
    os.makedirs(TARGET, exist_ok=True)
    lines = [f"# Fitted by examples/vegetation/fit-sets.py on {datetime.date.today():%Y-%m-%d}: "
             "a multi-site calibration; run it again rather than edit by hand.",
             f"# Sites: {chosen['note']}.",
             f'title = "{chosen["title"]}"', "physics = 1", f"evergreen = {str(chosen['evergreen']).lower()}",
             "sites = [" + ", ".join(f'"{site}"' for site in chosen["sites"]) + "]",
             f"trials = {args.trials}", "dt = 1800",
             f'objective = "{chosen.get("objective") or OBJECTIVE}"',
             "", "# value: the best trial's; low, high: the range the search moved within (space.toml).",
             "[parameters]"]
    for row in values:
        lines.append(f'"{row["parameter"]}" = {{value = {float(row["best"]):.6g}, low = {float(row["low"]):g}, '
                     f'high = {float(row["high"]):g}}}')
    path = os.path.join(TARGET, f"{name}.toml")
    with open(path + ".tmp", "w", encoding="utf-8") as stream:
        stream.write("\n".join(lines) + "\n")
    os.replace(path + ".tmp", path)
    print(f"Wrote {os.path.relpath(path, ROOT)}")


def loso_folder(site, prepared, values, folder):
    """The site's own structure (prepare's params/) with the physiology of a set fitted without it."""
    sys.path.insert(0, os.path.join(ROOT, "python"))
    from canopia_lab.files import parfiles

    shutil.rmtree(folder, ignore_errors=True)
    params = os.path.join(prepared[site], "params")
    if os.path.isdir(params):
        shutil.copytree(params, folder)
    else:
        os.makedirs(folder)
    files = {}
    for row in values:
        file, _, name = row["parameter"].partition(":")
        files.setdefault(file, {})[name] = parfiles.format_value(float(row["best"]))
    for file, settings in files.items():
        parfiles.set_values(os.path.join(folder, file), settings)
    return folder


def write_loso_sites(rows, folders, work):
    """A benchmark sites file of every site, whose parameter folders are the sets fitted without each
    site that has one (its 'calibrated' run)."""
    path = os.path.join(work, "loso", "sites.csv")
    with open(path, "w", encoding="utf-8", newline="") as stream:
        writer = csv.writer(stream)
        writer.writerow(["name", "file", "site_info", "options", "params", "period"])
        for site, row in rows.items():
            writer.writerow([site, row["file"], row["site_info"], row["options"], folders.get(site, ""), ""])
    print(f"Wrote {path}: canopia-lab benchmark it to score each site with a set that has not seen it")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("sets", nargs="*", help="the sets to fit (default: every set of sets.toml)")
    parser.add_argument("--trials", type=int, default=300)
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--loso", action="store_true", help="also fit each set without each of its sites")
    args = parser.parse_args()
    with open(os.path.join(HERE, "sets.toml"), "rb") as stream:
        set_entries = tomllib.load(stream)
    unknown = [name for name in args.sets if name not in set_entries]
    if unknown:
        sys.exit(f"{', '.join(unknown)}: not a set of sets.toml ({', '.join(set_entries)})")
    work = os.environ.get("WORK") or os.path.join(ROOT, "out", "vegetation")
    rows = site_rows()
    own_class = {}      # set -> the sites whose own class it is (they are scored by it)
    for site, row in rows.items():
        igbp = site_class(row)
        own_class.setdefault(igbp, []).append(site)
    loso = {}
    for name in args.sets or list(set_entries):
        chosen = set_entries[name]
        prepared = {site: prepare(rows[site], work) for site in chosen["sites"]}
        out = os.path.join(work, f"fit-{name}")
        calibrate(name, chosen["sites"], prepared, out, args, chosen.get("objective"))
        write_set(name, chosen, best_values(out), args)
        if args.loso and len(chosen["sites"]) > 1:
            for left_out in chosen["sites"]:
                others = [site for site in chosen["sites"] if site != left_out]
                fitted = os.path.join(work, "loso", f"{name}-without-{left_out}")
                calibrate(f"{name} without {left_out}", others, prepared, fitted, args, chosen.get("objective"))
                if rows[left_out]["name"] in own_class.get(name, ()):
                    loso[left_out] = loso_folder(left_out, prepared, best_values(fitted),
                                                 os.path.join(work, "loso", "params", left_out))
    if loso:
        write_loso_sites(rows, loso, work)


if __name__ == "__main__":
    main()
