"""Run canopia in a folder of its own and keep what it said."""

from __future__ import annotations

import contextlib
import os
import re
import subprocess
import sys

from tqdm import tqdm

from ..common import atomic
from ..common.errors import CanopiaRunError, InputError, naming
from ..files import filetool
from ..files.forcing import count_days, records_and_last_stamp

LOG_NAME = "canopia.log"
FINISHED = "Finished."
_DAY_LINE = re.compile(r"^day (\d+)\s*$")
# Files a canopia run leaves behind; a folder holding them belongs to another run.
RUN_OUTPUT_SUFFIXES = (".csv",)
STALE_REPORT_FILES = ("stats.csv", "stats-monthly.csv", "report.html", "canopia-lab-run.json", LOG_NAME)
# Every component keeps its parameters in NAME.par and writes its table to NAME.csv; the shrub
# layer's components are active only on a site of type 1.
PARAMETER_SUFFIX = ".par"
SHRUB_PREFIX = "shrub"


def other_run_files(out_dir: str | os.PathLike) -> list[str]:
    """Tables of an earlier run in out_dir (not parameter files, which are inputs)."""
    if not os.path.isdir(out_dir):
        return []
    return sorted(name for name in os.listdir(out_dir) if name.endswith(RUN_OUTPUT_SUFFIXES))


def prepare_run_folder(out_dir: str | os.PathLike, params_dir: str | os.PathLike | None = None,
                       force: bool = False) -> None:
    """Make out_dir (new, empty or holding only parameters) and copy the .par files of params_dir."""
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise InputError(f"{out_dir}: exists and is not a folder.")
    earlier = other_run_files(out_dir)
    if earlier and not force:
        raise InputError(
            f"{out_dir}: holds another run's tables ({earlier[0]} ...); "
            "choose a new folder or pass --force to replace them."
        )
    atomic.make_folder(out_dir)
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
                atomic.copy_file(source, os.path.join(out_dir, name))


def set_site_type(out_dir: str | os.PathLike, site_type: int) -> None:
    """Set `_type` (0 trees only, 1 trees and shrubs) in out_dir/site.par, as canopia writes it."""
    filetool.set_values({os.path.join(out_dir, "site.par"): {"_type": str(site_type)}})


def set_time_step(out_dir: str | os.PathLike, dt: int) -> None:
    """Set `_dt` (the model step in seconds) in out_dir/site.par."""
    filetool.set_values({os.path.join(out_dir, "site.par"): {"_dt": str(dt)}})


# `_type` by the bytes of the site.par canopia read it from: every trial of a study copies the
# same file, and asking canopia-files costs a process.
_SITE_TYPES: dict[bytes, int] = {}


def site_type(out_dir: str | os.PathLike) -> int:
    """`_type` of out_dir/site.par as canopia reads it (its default without a line)."""
    path = os.path.join(out_dir, "site.par")
    try:
        with open(path, "rb") as stream:
            text = stream.read()
    except OSError:
        text = None
    if text is not None and text in _SITE_TYPES:
        return _SITE_TYPES[text]
    kind = 0
    site = filetool.parameter_file(path) or {"parameters": []}
    for item in site["parameters"]:
        if item["name"] == "_type" and item["value"] is not None:
            kind = int(item["value"])
    if text is not None:
        if len(_SITE_TYPES) >= 16:
            _SITE_TYPES.clear()
        _SITE_TYPES[text] = kind
    return kind


def _rows(path: str | os.PathLike) -> tuple[int, bool]:
    """(whole data rows, whether the last line lacks its newline) of a table."""
    with open(path, "rb") as stream:
        data = stream.read()
    lines = data.split(b"\n")
    torn = lines.pop() != b""
    return sum(1 for line in lines if not line.startswith(b"#")), torn


# Per process: (records, last stamp) of the forcings it ran, while their files are unchanged; a
# study runs one forcing thousands of times.
_FORCING_ENDS: dict[tuple, tuple[int, tuple[float, float, float] | None]] = {}
_KEPT_FORCINGS = 8
# Bytes read from a table's end to find its last row (a row is a few hundred bytes).
_TAIL_BYTES = 8192


def forcing_end(forcing: str | os.PathLike) -> tuple[int, tuple[float, float, float] | None]:
    """The forcing's records and its last record's day, hour and minute, counted once per process."""
    path = os.path.abspath(forcing)
    stat = os.stat(path)
    key = (path, stat.st_mtime_ns, stat.st_size, stat.st_ino)
    if key not in _FORCING_ENDS:
        if len(_FORCING_ENDS) >= _KEPT_FORCINGS:
            _FORCING_ENDS.pop(next(iter(_FORCING_ENDS)))
        _FORCING_ENDS[key] = records_and_last_stamp(path)
    return _FORCING_ENDS[key]


def _ends_whole_at(path: str, stamp: tuple[float, float, float]) -> bool:
    """Whether the table's last line is whole and stamped with the last record: canopia writes
    its rows in order, so such a table holds them all (the exact count is left to the
    careful check, which also names what is wrong)."""
    with open(path, "rb") as stream:
        size = stream.seek(0, os.SEEK_END)
        start = max(0, size - _TAIL_BYTES)
        stream.seek(start)
        tail = stream.read()
    if not tail.endswith(b"\n"):
        return False
    before, newline, last = tail[:-1].rpartition(b"\n")
    if not newline and start > 0:
        return False        # a line longer than the tail read: count it the careful way
    fields = last.replace(b",", b" ").split()[:3]
    try:
        return len(fields) == 3 and tuple(float(field) for field in fields) == stamp
    except ValueError:
        return False


def check_tables(out_dir: str | os.PathLike, records: int,
                 last_stamp: tuple[float, float, float] | None = None) -> str | None:
    """None when every table of an active component holds one whole row per forcing record after
    the first (a tree-only site's shrub tables hold only their headers), else a sentence naming
    the first table that does not. With the stamp of the forcing's last record, a table whose
    last row is whole and carries it is taken as complete without reading it all."""
    expected = records - 1
    shrubs = site_type(out_dir) == 1
    components = sorted(name[:-len(PARAMETER_SUFFIX)] for name in os.listdir(out_dir)
                        if name.endswith(PARAMETER_SUFFIX))
    for component in dict.fromkeys(["site", *components]):
        table = os.path.join(out_dir, component + ".csv")
        if component.startswith(SHRUB_PREFIX) and not shrubs:
            continue
        if not os.path.exists(table):
            if component == "site":
                return f"{table}: canopia wrote no such table."
            continue        # a parameter file of no component
        if last_stamp is not None and expected > 0 and _ends_whole_at(table, last_stamp):
            continue
        rows, torn = _rows(table)
        if torn:
            return f"{table}: its last row is cut off; the run did not finish writing it."
        if rows != expected:
            return (f"{table}: holds {rows} rows for the {expected} records after the first of the "
                    f"forcing; the run was cut off{_full_disk_note(out_dir)}.")
    return None


def _full_disk_note(out_dir: str | os.PathLike) -> str:
    """canopia may not say why its tables stop short; a full disk is the usual reason, and a fact
    the file system tells."""
    with contextlib.suppress(OSError):
        if os.statvfs(out_dir).f_bavail == 0:
            return " (its disk is full)"
    return ""


def _failure_message(output: str) -> str:
    """canopia prints its one error sentence last, after the banner and the day lines."""
    lines = [line.strip() for line in output.splitlines() if line.strip()]
    meaningful = [line for line in lines if not _DAY_LINE.match(line) and not line.startswith("Correlation:")]
    return meaningful[-1] if meaningful else "canopia stopped without a message."


def run_canopia(forcing: str | os.PathLike, out_dir: str | os.PathLike, canopia: str | os.PathLike,
                params_dir: str | os.PathLike | None = None, site_type: int | None = None, force: bool = False,
                progress: bool = True, passes: int = 1) -> str:
    """Run canopia on `forcing` with its tables and parameters in `out_dir`.

    Copies the .par files of `params_dir` (when given) into `out_dir`, which
    must be new, empty or hold no tables of another run (unless `force`);
    sets `_type` in site.par when `site_type` is 0 or 1; runs `canopia` with
    standard input closed, shows a tqdm bar driven by its "day N" lines when
    `progress` is true, and keeps its whole console output in
    out_dir/canopia.log.

    With `passes` above 1 (a spin-up) the forcing is run that many times,
    each pass restarting (`_restart 1`) from the tables, the end state, of
    the pass before; the tables and the log are then the last pass's, and
    site.par gets back the `_restart` the first pass ran with.

    Returns the path of the log. Raises InputError for a bad folder or
    parameter folder and CanopiaRunError with canopia's own message when the
    run does not finish.
    """
    if passes < 1:
        raise InputError(f"--spin-up {passes}: the forcing must run at least once.")
    if not os.path.isfile(forcing):
        raise InputError(f"{forcing}: no such forcing file.")
    if not (os.path.isfile(canopia) and os.access(canopia, os.X_OK)):
        raise InputError(f"{canopia}: canopia is not built there (build it or pass --canopia PATH).")
    filetool.use_canopia(canopia)
    prepare_run_folder(out_dir, params_dir, force)
    if site_type is not None:
        set_site_type(out_dir, int(site_type))
    log_path = os.path.join(out_dir, LOG_NAME)
    site_par = os.path.join(out_dir, "site.par")
    first_restart = None
    try:
        for number in range(1, passes + 1):
            if number == 2:
                # canopia wrote site.par in the first pass when it had none.
                first_restart = parameter_value(site_par, "_restart")
                filetool.set_values({site_par: {"_restart": "1"}})
            desc = "canopia" if passes == 1 else f"canopia, pass {number} of {passes}"
            _run_once(forcing, out_dir, canopia, log_path, progress, desc)
    finally:
        # Also after a failed pass: the folder's site.par stays what its run was given.
        if first_restart is not None:
            filetool.set_values({site_par: {"_restart": first_restart}})
    return log_path


def parameter_value(path: str | os.PathLike, name: str) -> str | None:
    """The value of parameter `name` in the file as canopia reads it (None without its line)."""
    entry = filetool.parameter_file(path) or {"parameters": []}
    for item in entry["parameters"]:
        if item["name"] == name and item["value"] is not None:
            return str(item["value"])
    return None


def _run_once(forcing: str | os.PathLike, out_dir: str | os.PathLike, canopia: str | os.PathLike,
              log_path: str, progress: bool, desc: str) -> None:
    """One canopia run on the folder, its console output in the log, its tables checked."""
    command = [os.path.abspath(canopia), os.path.abspath(forcing), os.path.abspath(out_dir) + os.sep]
    # Counting the days reads the whole forcing: only worth it for a visible bar.
    bar = tqdm(total=count_days(forcing) if progress else None, unit="day", disable=not progress,
               file=sys.stderr, desc=desc)
    output = []
    with subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, errors="replace") as process:
        try:
            assert process.stdout is not None  # stdout=PIPE above
            for line in process.stdout:
                output.append(line)
                if _DAY_LINE.match(line.strip()):
                    bar.update(1)
            status = process.wait()
        except BaseException:
            # Interrupted: canopia stops too (it may not share our process group), and its log
            # keeps what it said so far when the disk lets us write it.
            process.kill()
            bar.close()
            with contextlib.suppress(OSError):
                _write_log(log_path, "".join(output))
            raise
    bar.close()
    text = "".join(output)
    _write_log(log_path, text)
    if status != 0 or FINISHED not in text:
        raise CanopiaRunError(_failure_message(text), log_path=log_path, status=status)
    # canopia may report success on a run whose tables were cut short (a full disk): the tables
    # themselves must show every record.
    cut = check_tables(out_dir, *forcing_end(forcing))
    if cut:
        raise CanopiaRunError(cut, log_path=log_path, status=status)


def _write_log(path: str | os.PathLike, text: str) -> None:
    with naming(path):
        atomic.write_text(path, text)


def correlation_line(log_path: str | os.PathLike) -> str | None:
    """canopia's own 'Correlation: r2' line from the log, or None."""
    with open(log_path, encoding="utf-8") as stream:
        for line in stream:
            if line.startswith("Correlation:"):
                return line.strip()
    return None
