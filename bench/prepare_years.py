#!/usr/bin/python3
"""What prepare costs per year and at its peak of memory, on a 20-year half-hourly file.

    bench/prepare_years.py [--years 20] [--launcher scripts/canopia-lab] [--other PATH/canopia-lab]

Makes the file by repeating the SE-Svb year of ../shared/data (29 February copied from the 28th),
then runs `prepare` on it with each launcher given and prints the seconds per year and the peak
resident memory (MiB) of each. Goals: at most 0.15 s a year and 300 MiB. Skips (status 0) when
../shared/data is absent. Everything it writes goes into its own temporary folder.
"""

import argparse
import calendar
import os
import resource
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.join(os.path.dirname(ROOT), "shared", "data", "se-svb-2019-fluxnet.csv")


def make_file(path: str, years: int, first_year: int = 2001) -> int:
    """Write `years` copies of the SE-Svb year, re-stamped (29 February a copy of the 28th);
    returns the number of records."""
    with open(SOURCE, encoding="utf-8") as stream:
        header = stream.readline()
        rows = [line.split(",", 2) for line in stream if line.strip()]
    count = 0
    with open(path, "w", encoding="utf-8") as out:
        out.write(header)
        for year in range(first_year, first_year + years):
            lines = []
            for start, end, rest in rows:
                begin, finish = start[4:], end[4:]
                finish_year = year + 1 if end[:4] != start[:4] else year
                if calendar.isleap(year) and begin.startswith("0228"):
                    copy_end = finish.replace("0228", "0229", 1)
                    lines.append(f"{year}{begin.replace('0228', '0229', 1)},{year}{copy_end},{rest}")
                    finish = finish.replace("0301", "0229", 1)
                lines.append(f"{year}{begin},{finish_year}{finish},{rest}")
            lines.sort()
            count += len(lines)
            out.writelines(lines)
    return count


def measure(launcher: str, path: str, out_dir: str) -> tuple[float, float]:
    """Seconds and peak resident MiB of one prepare."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    started = time.perf_counter()
    done = subprocess.run([launcher, "prepare", path, "-o", out_dir, "--no-params", "--quiet"],
                          capture_output=True, text=True)
    seconds = time.perf_counter() - started
    if done.returncode != 0:
        sys.exit(f"{launcher} prepare failed: {done.stderr.strip()}")
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return seconds, max(peak, before) / 1024.0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--years", type=int, default=20)
    parser.add_argument("--launcher", default=os.path.join(ROOT, "scripts", "canopia-lab"))
    parser.add_argument("--other", action="append", default=[], help="another canopia-lab to compare")
    args = parser.parse_args()
    if not os.path.isfile(SOURCE):
        print(f"skipped: {SOURCE} is absent")
        return 0
    with tempfile.TemporaryDirectory(prefix="bench-prepare-") as scratch:
        path = os.path.join(scratch, "site-fluxnet.csv")
        records = make_file(path, args.years)
        print(f"{args.years} years, {records} records, {os.path.getsize(path) / 2 ** 20:.0f} MiB")
        # One launcher at a time, each in a fresh child, so that each peak is its own.
        for index, launcher in enumerate([args.launcher] + args.other):
            seconds, peak = run_child(launcher, path, os.path.join(scratch, f"out{index}"))
            print(f"{launcher}: {seconds:.2f} s, {seconds / args.years:.3f} s a year, peak {peak:.0f} MiB")
    return 0


def run_child(launcher: str, path: str, out_dir: str) -> tuple[float, float]:
    """measure() in a child of its own: RUSAGE_CHILDREN keeps the largest child seen."""
    code = (f"import sys; sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r}); "
            f"import prepare_years as b; s, m = b.measure({launcher!r}, {path!r}, {out_dir!r}); print(s, m)")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    seconds, peak = done.stdout.split()
    return float(seconds), float(peak)


if __name__ == "__main__":
    sys.exit(main())
