#!/usr/bin/python3
"""What calibrate and ensemble cost beside canopia itself, on the SE-Svb year.

    bench/canopia_lab_throughput.py [--canopia build-release/model/canopia] [--trials 8] [--members 4]

Prints canopia's own time for the year, then for 1 and 2 local Dask workers:
calibrate's seconds per trial (study time / trials) beside the mean canopia
time inside the trials, and ensemble site-years per minute. Skips (status 0)
when ../shared/data is absent.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA = os.path.join(os.path.dirname(ROOT), "shared", "data")
LAUNCHER = os.path.join(ROOT, "scripts", "canopia-lab")
SPACE = """[objective]
weights = {NEE = 1, LE = 0.2, H = 0.2}
[parameters]
"tree.leaf.par:_vmax" = {low = 10, high = 120, log = true}
"tree.foliage.par:_lai" = {low = 1, high = 8, evergreen = true}
"""


def lab(*args):
    started = time.perf_counter()
    subprocess.run([LAUNCHER, *map(str, args)], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return time.perf_counter() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--canopia", default=os.path.join(ROOT, "build-release", "model", "canopia"))
    parser.add_argument("--trials", type=int, default=8)
    parser.add_argument("--members", type=int, default=4)
    parser.add_argument("--workers", type=int, nargs="+", default=[1, 2])
    args = parser.parse_args()
    forcing = os.path.join(DATA, "se-svb-2019.txt")
    if not os.path.isfile(forcing):
        print("skipped: ../shared/data is absent")
        return 0
    sys.path.insert(0, os.path.join(ROOT, "python"))
    import optuna

    with tempfile.TemporaryDirectory() as scratch:
        lab("prepare", os.path.join(DATA, "se-svb-2019-fluxnet.csv"), os.path.join(scratch, "svb"))
        observations = os.path.join(scratch, "svb", "observations.csv")
        os.mkdir(os.path.join(scratch, "alone"))
        started = time.perf_counter()
        subprocess.run([args.canopia, forcing, os.path.join(scratch, "alone") + os.sep], check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        print(f"canopia alone: {time.perf_counter() - started:.2f} s per site-year")
        space = os.path.join(scratch, "space.toml")
        with open(space, "w") as stream:
            stream.write(SPACE)
        with open(os.path.join(scratch, "members.csv"), "w") as stream:
            stream.write("name,forcing,observations\n")
            stream.writelines(f"m{number},{forcing},{observations}\n" for number in range(args.members))
        for workers in args.workers:
            out = os.path.join(scratch, f"cal{workers}")
            lab("calibrate", "--forcing", forcing, "--observations", observations, "--space", space,
                "--out", out, "--trials", args.trials, "--seed", 1, "--workers", workers,
                "--canopia", args.canopia, "--quiet")
            trials = optuna.load_study(study_name="calibrate", storage=f"sqlite:///{out}/study.db").get_trials()
            span = (trials[-1].datetime_complete - min(t.datetime_start for t in trials)).total_seconds()
            canopia = sum(t.user_attrs["run"]["canopia_seconds"] for t in trials) / len(trials)
            task = sum(t.user_attrs["run"]["seconds"] for t in trials) / len(trials)
            per_trial = span * workers / len(trials)
            print(f"calibrate, {workers} worker(s): {span / len(trials):.2f} s per trial of the study "
                  f"({per_trial:.2f} s per trial and worker); inside each: task {task:.2f} s, canopia "
                  f"{canopia:.2f} s; overhead {100 * (per_trial / canopia - 1):.1f} %")
            whole = lab("ensemble", os.path.join(scratch, "members.csv"), "--out",
                        os.path.join(scratch, f"ens{workers}"), "--workers", workers, "--canopia", args.canopia)
            print(f"ensemble, {workers} worker(s): {args.members} site-years in {whole:.1f} s "
                  f"(start-up and reports included): {60 * args.members / whole:.1f} site-years per minute")
    return 0


if __name__ == "__main__":
    sys.exit(main())
