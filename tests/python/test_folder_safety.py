"""One writer per folder, and no link followed where canopia-lab writes: a second command on a
folder in use is refused and touches nothing; a killed command leaves no stale lock; a link at
a name canopia-lab writes (a file or a folder) is refused in one sentence, and the file it
points to stays as it was."""

import fcntl
import os
import shutil
import signal
import subprocess
import time

import pytest

from canopia_lab.common import folder_lock
from canopia_lab.run import runner
from canopia_lab.files.forcing import count_records
from conftest import LAUNCHER, ROOT, write_fluxnet

EXAMPLE_JULY = os.path.join(ROOT, "examples", "forcing-july.txt")
SPACE = '[parameters]\n"tree.leaf.par:_vmax" = {low = 5, high = 150, log = true}\n'
RUN_FAILED, BAD_INPUT, FILE_ERROR = 1, 2, 3


def _lab(*args, timeout=300):
    return subprocess.run([LAUNCHER, *map(str, args)], capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          timeout=timeout)


def _refusal(result, status, *words):
    """The command's one 'canopia-lab:' line, checked: the status, no traceback, the words."""
    assert result.returncode == status, (result.returncode, result.stderr)
    assert "Traceback" not in result.stderr, result.stderr
    lines = [line for line in result.stderr.splitlines()
             if line.startswith("canopia-lab:") and not line.startswith("canopia-lab: note:")]
    assert len(lines) == 1, result.stderr
    for word in words:
        assert word in lines[0], lines[0]
    return lines[0]


def _snapshot(folder):
    """Every name under folder with its kind, size, time and content: what 'touching nothing' keeps."""
    found = {}
    for base, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(base, name)
            info = os.lstat(path)
            content = open(path, "rb").read() if os.path.isfile(path) and not os.path.islink(path) else None
            found[os.path.relpath(path, folder)] = (info.st_mode, info.st_size, info.st_mtime_ns, content)
    return found


def _commands(tmp_path, canopia, out):
    members = tmp_path / "members.csv"
    members.write_text(f"name,forcing\njuly,{EXAMPLE_JULY}\n")
    space = tmp_path / "space.toml"
    space.write_text(SPACE)
    return {
        "prepare": ["prepare", write_fluxnet(tmp_path / "site.csv"), "-o", out, "--force"],
        "run": ["run", EXAMPLE_JULY, "-o", out, "--canopia", canopia],
        "calibrate": ["calibrate", EXAMPLE_JULY, "--space", space, "-o", out, "--trials", 1, "--workers", 1,
                      "--canopia", canopia],
        "ensemble": ["ensemble", members, "-o", out, "--workers", 1, "--canopia", canopia],
    }


# -- one writer per folder ------------------------------------------------------------------------

@pytest.mark.parametrize("command", ["prepare", "run", "calibrate", "ensemble"])
def test_a_second_writer_on_a_folder_is_refused_and_touches_nothing(tmp_path, canopia, command):
    out = tmp_path / "out"
    out.mkdir()
    (out / "earlier.txt").write_text("kept\n")
    arguments = _commands(tmp_path, canopia, out)[command]
    with folder_lock.holding(out, "run"):
        before = _snapshot(out)
        result = _lab(*arguments, timeout=120)
        assert _snapshot(out) == before
    _refusal(result, BAD_INPUT, str(out), "another canopia-lab command is writing into this folder")


def test_two_runs_on_one_folder_never_both_succeed(tmp_path, canopia):
    records = count_records(EXAMPLE_JULY)
    for attempt in range(3):
        out = tmp_path / f"out{attempt}"
        runs = [subprocess.Popen([LAUNCHER, "run", EXAMPLE_JULY, "-o", str(out), "--canopia", canopia, "--quiet"],
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
                for _ in range(2)]
        results = [(run.wait(timeout=300), run.stderr.read()) for run in runs]
        statuses = sorted(status for status, _ in results)
        assert statuses == [0, BAD_INPUT], results
        refused = next(stderr for status, stderr in results if status)
        assert ("another canopia-lab command" in refused or "holds another run's tables" in refused), refused
        assert runner.check_tables(out, records) is None     # the winner's tables, whole


def test_a_lock_taken_on_a_removed_lock_file_does_not_count(tmp_path, monkeypatch):
    from canopia_lab.common.errors import InputError

    out = tmp_path / "out"
    out.mkdir()
    with folder_lock.holding(out, "run"):
        # Another command opens the lock file just before this one ends (and removes it).
        stale = os.open(out / folder_lock.LOCK_NAME, os.O_RDWR)
    with folder_lock.holding(out, "run"):      # the next command locks the file now there
        real = folder_lock.atomic.open_no_follow
        first = [stale]
        monkeypatch.setattr(folder_lock.atomic, "open_no_follow",
                            lambda *args: first.pop() if first else real(*args))
        # The other command's flock on its stale descriptor succeeds; it must still not hold the folder.
        with pytest.raises(InputError, match="another canopia-lab command"):
            with folder_lock.holding(out, "run"):
                pass
    assert os.listdir(out) == []


def _lock_is_free(folder):
    with open(os.path.join(folder, folder_lock.LOCK_NAME), "rb") as stream:
        try:
            fcntl.flock(stream, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        fcntl.flock(stream, fcntl.LOCK_UN)
        return True


def test_a_killed_command_leaves_no_lock_even_while_its_canopia_lives_on(tmp_path):
    # A canopia that says where it is and then outlives the command that started it.
    marker = tmp_path / "canopia.pid"
    fake = tmp_path / "canopia"
    fake.write_text(f"#!/bin/sh\necho $$ > {marker}.part && mv {marker}.part {marker}\nexec sleep 60\n")
    fake.chmod(0o755)
    out = tmp_path / "out"
    lab = subprocess.Popen([LAUNCHER, "run", EXAMPLE_JULY, "-o", str(out), "--canopia", str(fake), "--quiet"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           start_new_session=True)
    try:
        deadline = time.monotonic() + 60
        while not marker.exists():
            assert lab.poll() is None and time.monotonic() < deadline, "the command never started canopia"
            time.sleep(0.1)
        canopia_pid = int(marker.read_text())
        assert not _lock_is_free(out)
        os.kill(lab.pid, signal.SIGKILL)
        lab.wait(timeout=30)
        os.kill(canopia_pid, 0)          # canopia still runs: it must not hold the folder
        assert _lock_is_free(out)
    finally:
        with __import__("contextlib").suppress(ProcessLookupError):
            os.killpg(lab.pid, signal.SIGKILL)
        lab.wait()


def test_a_refused_command_leaves_no_folder_it_made(tmp_path):
    out = tmp_path / "new"
    result = _lab("run", EXAMPLE_JULY, "-o", out, "--canopia", tmp_path / "missing")
    _refusal(result, BAD_INPUT, "canopia is not built there")
    assert not out.exists()


# -- no link followed where canopia-lab writes ----------------------------------------------------

@pytest.fixture(scope="module")
def finished_run(tmp_path_factory, canopia):
    out = tmp_path_factory.mktemp("run") / "run"
    result = _lab("run", EXAMPLE_JULY, "-o", out, "--canopia", canopia, "--quiet")
    assert result.returncode == 0, result.stderr
    return out


def _site_file(tmp_path):
    return write_fluxnet(tmp_path / "site.csv")


# (case, what the command writes into, the name of the link in it, whether it stands for a folder,
#  the command's arguments: OUT is its folder, SITE a small FLUXNET file, RUN a finished run ...;
#  the exit status: 3 a file not written, 1 where the link fails one member, and the others go on)
PREPARE = ["prepare", "SITE", "-o", "OUT", "--no-params", "--force"]
ENSEMBLE = ["ensemble", "MEMBERS", "-o", "OUT", "--workers", "1"]
CALIBRATE = ["calibrate", EXAMPLE_JULY, "--space", "SPACE", "-o", "OUT", "--trials", "1", "--workers", "1"]
LINK_CASES = [
    ("prepare forcing.txt", "out", "forcing.txt", False, PREPARE, FILE_ERROR),
    ("prepare observations.csv", "out", "observations.csv", False, PREPARE, FILE_ERROR),
    ("prepare params/", "out", "params", True, PREPARE[:4] + ["--site-info", "SITE_INFO", "--force"], FILE_ERROR),
    ("report report.html", "run", "report.html", False, ["report", "RUN"], FILE_ERROR),
    ("report stats.csv", "run", "stats.csv", False, ["report", "RUN"], FILE_ERROR),
    ("report daily.png", "run", "daily.png", False, ["report", "RUN"], FILE_ERROR),
    ("run: a parameter copied in", "out", "site.par", False, ["run", EXAMPLE_JULY, "-o", "OUT", "--params", "PARAMS"],
     FILE_ERROR),
    ("the -o folder itself", None, "out", True, ["run", EXAMPLE_JULY, "-o", "OUT"], FILE_ERROR),
    ("ensemble.csv", "out", "ensemble.csv", False, ENSEMBLE, FILE_ERROR),
    ("the workers' log", "out", "dask-workers.log", False, ENSEMBLE, FILE_ERROR),
    ("a member's folder", "out", "july", True, ENSEMBLE, RUN_FAILED),
    ("calibrate's study", "out", "study.db", False, CALIBRATE, FILE_ERROR),
    ("calibrate's best/", "out", "best", True, CALIBRATE, FILE_ERROR),
    # A trial whose folder is kept runs in it (the others run in a scratch folder of their own).
    ("a trial's folder", "out", "trials/trial-00000", True, CALIBRATE + ["--keep"], FILE_ERROR),
]
# A link to a file or folder outside, and for files a dangling one (which must not create its target).
CASES = [(*case, False) for case in LINK_CASES] + [(*case, True) for case in LINK_CASES if not case[3]]


@pytest.mark.parametrize("case, where, name, folder, arguments, status, dangling", CASES,
                         ids=[f"{case[0]}{' (dangling)' if case[-1] else ''}" for case in CASES])
def test_a_link_where_canopia_lab_writes_is_refused(tmp_path, canopia, finished_run, case, where, name, folder,
                                                    arguments, status, dangling):
    outside = tmp_path / "outside"
    outside.mkdir()
    victim = outside / ("made-through-the-link" if dangling else "victim")
    if folder:
        victim.mkdir()
        (victim / "precious.txt").write_text("precious\n")
    elif not dangling:
        victim.write_text("precious\n")
    out, run, params = tmp_path / "out", tmp_path / "run", tmp_path / "params"
    params.mkdir()
    (params / "site.par").write_text("x\n_type 0\n")
    members = tmp_path / "members.csv"
    members.write_text(f"name,forcing\njuly,{EXAMPLE_JULY}\n")
    space = tmp_path / "space.toml"
    space.write_text(SPACE)
    site_info = tmp_path / "site-info.csv"
    site_info.write_text("LOCATION_LAT,61.85\nLOCATION_LONG,24.29\nIGBP,ENF\nHEIGHTC,18\nVAR_INFO_HEIGHT,25\n")
    if where == "run":
        shutil.copytree(finished_run, run)
        (run / name).unlink(missing_ok=True)
    elif where == "out":
        out.mkdir()
    link = (tmp_path / where / name) if where else out
    link.parent.mkdir(parents=True, exist_ok=True)
    link.symlink_to(victim)
    before = _snapshot(outside)
    substitutes = {"OUT": out, "RUN": run, "SITE": _site_file(tmp_path), "PARAMS": params, "MEMBERS": members,
                   "SPACE": space, "SITE_INFO": site_info}
    command = [substitutes.get(argument, argument) for argument in arguments]
    if command[0] not in ("prepare", "report"):
        command += ["--canopia", canopia]
    result = _lab(*command)
    _refusal(result, status, str(link), "symbolic link")
    assert _snapshot(outside) == before, "a file was written through the link"
    assert os.path.islink(link)
