#!/usr/bin/python3
"""canopia-lab's own cost beside canopia's, on the SE-Svb year at one step per record (--dt 1800).

    bench/canopia_lab_speed.py [--lab scripts/canopia-lab] [--canopia build/model/canopia]
                               [--workers 2 8] [--trials 400] [--members 128] [--seeds 1 none]

Prints, for the canopia-lab of --lab (another checkout's launcher measures that checkout):

- start-up: the median seconds of `canopia-lab --version`;
- one canopia run alone on the year (the median of five), the unit of every limit below;
- calibrate (examples/sites/se-svb/space.toml) per seed (--seeds; "none" samples in parallel
  processes) and worker count: trials a second as the
  slope between the 100th and the last finished trial (the cluster's start-up left out), the
  limit workers ÷ one run and their ratio, and a worker's overhead per trial beyond canopia's
  own run (the task's seconds less canopia's, as the trials record them);
- ensemble of --members copies of the year per worker count: site-years a minute of the whole
  command and as the slope between a quarter and all of the members, against the limit;
- canopia-files (beside --canopia, or $CANOPIA_FILES) setting a trial's values in a complete
  parameter folder: a call of its own against a request to `canopia-files serve` (where it serves).

Every run writes into a temporary folder of its own. Skips (status 0) when ../shared/data is
absent.
"""

import argparse
import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from datetime import datetime

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(os.path.dirname(ROOT), "shared", "data")
SPACE = os.path.join(ROOT, "examples", "sites", "se-svb", "space.toml")
DT = 1800


def timed(command):
    started = time.perf_counter()
    subprocess.run(command, check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return time.perf_counter() - started


def finished_times(study_db):
    """Completion times (seconds, sorted) and the task and canopia seconds of the finished trials,
    read from the study with sqlite3 alone, so that any version's study can be read."""
    with sqlite3.connect(study_db) as db:
        stamps = sorted(datetime.fromisoformat(text).timestamp() for (text,) in db.execute(
            "SELECT datetime_complete FROM trials WHERE state = 'COMPLETE'"))
        runs = [row[0] for row in db.execute(
            "SELECT value_json FROM trial_user_attributes WHERE key = 'run'")]
    overheads, canopia = [], []
    for text in runs:
        run = json.loads(text)
        if run.get("seconds") is not None and run.get("canopia_seconds") is not None:
            overheads.append(run["seconds"] - run["canopia_seconds"])
            canopia.append(run["canopia_seconds"])
    return stamps, overheads, canopia


def one_run(canopia, forcing, params, scratch):
    times = []
    for number in range(5):
        folder = os.path.join(scratch, f"alone-{number}")
        shutil.copytree(params, folder)
        times.append(timed([canopia, forcing, folder + os.sep]))
    return statistics.median(times)


def files_set(program, params, scratch, times=20):
    """Milliseconds of a trial's kind of set (a value in each of five files) as a call of its own
    and as a served request; None for the latter where the program does not serve."""
    folder = os.path.join(scratch, "files-set")
    shutil.copytree(params, folder)
    words = ["set"]
    for file, name in (("tree.leaf.par", "_vmax"), ("tree.leaf.par", "_g1"), ("tree.stem.par", "_re25"),
                       ("root.fine.par", "_re25"), ("root.coarse.par", "_re25"), ("tree.foliage.par", "_rd25")):
        words += [os.path.join(folder, file), f"{name}={values_of(folder, file)[name]}"]
    started = time.perf_counter()
    for _ in range(times):
        subprocess.run([program, *words], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    alone = 1000 * (time.perf_counter() - started) / times
    served = None
    with subprocess.Popen([program, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL) as server:
        line = (json.dumps(words) + "\n").encode()
        started = time.perf_counter()
        try:
            for _ in range(times):
                server.stdin.write(line)
                server.stdin.flush()
                if not server.stdout.readline():
                    break
            else:
                served = 1000 * (time.perf_counter() - started) / times
            server.stdin.close()
        except BrokenPipeError:
            pass            # an older canopia-files: "serve" is no command
    return alone, served


def values_of(folder, file):
    """The values a parameter file's lines give (name, then the value's text)."""
    values = {}
    with open(os.path.join(folder, file), encoding="utf-8", errors="replace") as stream:
        for line in stream:
            fields = line.replace(",", " ").split()
            if len(fields) >= 2:
                values[fields[0]] = fields[1]
    return values


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--lab", default=os.path.join(ROOT, "scripts", "canopia-lab"),
                        help="the canopia-lab launcher to measure (default: this checkout's)")
    parser.add_argument("--canopia", default=os.path.join(ROOT, "build", "model", "canopia"))
    parser.add_argument("--workers", type=int, nargs="+", default=[2, 8])
    parser.add_argument("--trials", type=int, default=400, help="trials of each calibration (over 100)")
    parser.add_argument("--members", type=int, default=128, help="members of the larger ensemble")
    parser.add_argument("--seeds", nargs="+", default=["1", "none"],
                        help="calibrate's --seed per calibration; none: unseeded (sampling in parallel)")
    parser.add_argument("--skip", nargs="*", default=[], choices=("calibrate", "ensemble"))
    args = parser.parse_args()
    source = os.path.join(DATA, "se-svb-2019-fluxnet.csv")
    if not os.path.isfile(source):
        print("skipped: ../shared/data is absent")
        return 0
    lab, canopia = os.path.abspath(args.lab), os.path.abspath(args.canopia)
    own_lab = os.path.join(ROOT, "scripts", "canopia-lab")
    with tempfile.TemporaryDirectory(prefix="canopia-lab-speed-") as scratch:
        startup = statistics.median(timed([lab, "--version"]) for _ in range(7))
        print(f"start-up: canopia-lab --version {startup:.3f} s")
        site = os.path.join(scratch, "svb")
        timed([own_lab, "prepare", source, "-o", site, "--no-params", "-q"])
        forcing, observations = os.path.join(site, "forcing.txt"), os.path.join(site, "observations.csv")
        run = None
        if "calibrate" not in args.skip:
            for seed in args.seeds:
                for workers in args.workers:
                    out = os.path.join(scratch, f"calibrate-{seed}-{workers}")
                    seeding = [] if seed == "none" else ["--seed", seed]
                    wall = timed([lab, "calibrate", forcing, "--observations", observations, "--space", SPACE,
                                  "-o", out, "--trials", str(args.trials), *seeding, "--workers", str(workers),
                                  "--dt", str(DT), "--canopia", canopia, "-q"])
                    if run is None:
                        run = one_run(canopia, forcing, os.path.join(out, "base-params"), scratch)
                        print(f"canopia alone: {run * 1000:.0f} ms per site-year (median of 5)")
                    stamps, overheads, inside = finished_times(os.path.join(out, "study.db"))
                    first = min(100, len(stamps) - 1)
                    rate = (len(stamps) - 1 - first) / (stamps[-1] - stamps[first])
                    limit = workers / run
                    print(f"calibrate, seed {seed}, {workers} workers: {rate:.1f} trials/s (slope from trial "
                          f"{first + 1} to {len(stamps)}; {wall:.1f} s in all); limit {limit:.1f} trials/s; ratio "
                          f"{100 * rate / limit:.0f} %; worker overhead beyond canopia "
                          f"{1000 * statistics.median(overheads):.1f} ms a trial (median; canopia inside "
                          f"{1000 * statistics.median(inside):.0f} ms)", flush=True)
        if "ensemble" not in args.skip:
            if run is None:
                params = os.path.join(scratch, "params")
                timed([own_lab, "calibrate", forcing, "--observations", observations, "--space", SPACE,
                       "-o", params, "--trials", "1", "--workers", "1", "--dt", str(DT), "--canopia", canopia,
                       "-q"])
                run = one_run(canopia, forcing, os.path.join(params, "base-params"), scratch)
                print(f"canopia alone: {run * 1000:.0f} ms per site-year (median of 5)")
            sizes = sorted({max(1, args.members // 4), args.members})
            for workers in args.workers:
                walls = {}
                for members in sizes:
                    table = os.path.join(scratch, f"members-{members}.csv")
                    with open(table, "w") as stream:
                        stream.write("name,forcing,observations\n")
                        stream.writelines(f"m{number},{forcing},{observations}\n" for number in range(members))
                    out = os.path.join(scratch, f"ensemble-{workers}-{members}")
                    walls[members] = timed([lab, "ensemble", table, "-o", out, "--workers", str(workers),
                                            "--dt", str(DT), "--canopia", canopia, "-q"])
                limit = 60 * workers / run
                whole = 60 * args.members / walls[args.members]
                line = (f"ensemble, {workers} workers: {args.members} members in {walls[args.members]:.1f} s, "
                        f"{whole:.0f} site-years/min ({100 * whole / limit:.1f} % of the limit {limit:.0f})")
                if len(sizes) == 2 and walls[sizes[1]] > walls[sizes[0]]:
                    slope = 60 * (sizes[1] - sizes[0]) / (walls[sizes[1]] - walls[sizes[0]])
                    line += f"; slope {slope:.0f} site-years/min ({100 * slope / limit:.1f} %)"
                print(line, flush=True)
        program = os.environ.get("CANOPIA_FILES") or os.path.join(os.path.dirname(canopia), "canopia-files")
        params = os.path.join(scratch, "alone-0")
        if os.access(program, os.X_OK) and os.path.isdir(params):
            alone, served = files_set(program, params, scratch)
            print(f"canopia-files set of a trial's values: {alone:.1f} ms a call"
                  + (f", {served:.1f} ms a served request" if served is not None else " (it does not serve)"),
                  flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
