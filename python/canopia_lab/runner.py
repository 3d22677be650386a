"""Run canopia in a folder of its own and keep what it said."""

import os
import re
import shutil
import subprocess
import sys

from tqdm import tqdm

from .errors import CanopiaRunError, InputError
from .forcing import count_days

LOG_NAME = "canopia.log"
FINISHED = "Finished."
_DAY_LINE = re.compile(r"^day (\d+)\s*$")
# Files a canopia run leaves behind; a folder holding them belongs to another run.
RUN_OUTPUT_SUFFIXES = (".csv",)
STALE_REPORT_FILES = ("stats.csv", "stats-monthly.csv", "report.html", "canopia-lab-run.json", LOG_NAME)


def other_run_files(out_dir):
    """Tables of an earlier run in out_dir (not parameter files, which are inputs)."""
    if not os.path.isdir(out_dir):
        return []
    return sorted(name for name in os.listdir(out_dir) if name.endswith(RUN_OUTPUT_SUFFIXES))


def prepare_run_folder(out_dir, params_dir=None, force=False):
    """Make out_dir (new, empty or holding only parameters) and copy the .par files of params_dir."""
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise InputError(f"{out_dir}: exists and is not a folder.")
    earlier = other_run_files(out_dir)
    if earlier and not force:
        raise InputError(
            f"{out_dir}: holds another run's tables ({earlier[0]} ...); "
            "choose a new folder or pass --force to replace them."
        )
    os.makedirs(out_dir, exist_ok=True)
    for name in os.listdir(out_dir):
        # A replaced run must not keep the earlier run's evaluation beside its new tables.
        if name in STALE_REPORT_FILES or name.endswith(".png"):
            os.remove(os.path.join(out_dir, name))
    if params_dir is not None:
        if not os.path.isdir(params_dir):
            raise InputError(f"{params_dir}: no such parameter folder.")
        copied = [name for name in sorted(os.listdir(params_dir)) if name.endswith(".par")]
        if not copied:
            raise InputError(f"{params_dir}: holds no parameter (.par) files.")
        for name in copied:
            source = os.path.join(params_dir, name)
            if os.path.abspath(source) != os.path.abspath(os.path.join(out_dir, name)):
                shutil.copyfile(source, os.path.join(out_dir, name))


def set_site_type(out_dir, site_type):
    """Set `_type` (0 trees only, 1 trees and shrubs) in out_dir/site.par; the last line naming it wins."""
    _set_site_parameter(out_dir, "_type", f"_type   {site_type}    ->0 trees only, 1 trees and shrubs")


def set_time_step(out_dir, dt):
    """Set `_dt` (the model step in seconds) in out_dir/site.par."""
    _set_site_parameter(out_dir, "_dt", f"_dt   {dt}    ->time step (s) to run model")


def _set_site_parameter(out_dir, name, new_line):
    """Replace every line of out_dir/site.par naming `name` by new_line, or append it."""
    path = os.path.join(out_dir, "site.par")
    lines = []
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="replace") as stream:
            lines = stream.read().splitlines()
    else:
        lines = ["Parameters (name, value, remark):"]
    replaced = False
    for index, line in enumerate(lines):
        fields = line.replace(",", " ").split()
        if fields and fields[0] == name:
            lines[index] = new_line
            replaced = True
    if not replaced:
        lines.append(new_line)
    with open(path, "w", encoding="utf-8", newline="\n") as stream:
        stream.write("\n".join(lines) + "\n")


def _failure_message(output):
    """canopia prints its one error sentence last, after the banner and the day lines."""
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    meaningful = [line for line in lines if not _DAY_LINE.match(line) and not line.startswith("Correlation:")]
    return meaningful[-1] if meaningful else "canopia stopped without a message."


def run_canopia(forcing, out_dir, canopia, params_dir=None, site_type=None, force=False,
                progress=True):
    """Run canopia on `forcing` with its tables and parameters in `out_dir`.

    Copies the .par files of `params_dir` (when given) into `out_dir`, which
    must be new, empty or hold no tables of another run (unless `force`);
    sets `_type` in site.par when `site_type` is 0 or 1; runs `canopia` with
    standard input closed, shows a tqdm bar driven by its "day N" lines when
    `progress` is true, and keeps its whole console output in
    out_dir/canopia.log.

    Returns the path of the log. Raises InputError for a bad folder or
    parameter folder and CanopiaRunError with canopia's own message when the
    run does not finish.
    """
    if not os.path.isfile(forcing):
        raise InputError(f"{forcing}: no such forcing file.")
    if not (os.path.isfile(canopia) and os.access(canopia, os.X_OK)):
        raise InputError(f"{canopia}: canopia is not built there (build it or pass --canopia PATH).")
    prepare_run_folder(out_dir, params_dir, force)
    if site_type is not None:
        set_site_type(out_dir, int(site_type))
    log_path = os.path.join(out_dir, LOG_NAME)
    command = [os.path.abspath(canopia), os.path.abspath(forcing), os.path.abspath(out_dir) + os.sep]
    # Counting the days reads the whole forcing: only worth it for a visible bar.
    bar = tqdm(total=count_days(forcing) if progress else None, unit="day", disable=not progress,
               file=sys.stderr, desc="canopia")
    output = []
    with subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, errors="replace") as process:
        for line in process.stdout:
            output.append(line)
            if _DAY_LINE.match(line.strip()):
                bar.update(1)
        status = process.wait()
    bar.close()
    text = "".join(output)
    with open(log_path, "w", encoding="utf-8", newline="\n") as stream:
        stream.write(text)
    if status != 0 or FINISHED not in text:
        raise CanopiaRunError(_failure_message(text), log_path=log_path, status=status)
    return log_path


def correlation_line(log_path):
    """canopia's own 'Correlation: r2' line from the log, or None."""
    with open(log_path, encoding="utf-8") as stream:
        for line in stream:
            if line.startswith("Correlation:"):
                return line.strip()
    return None
