"""Faults met in the field: full disks, read-only and forbidden folders, Ctrl-C, runs cut short,
workers that die or never come, trials whose owner is gone, and what the cluster exposes."""

import contextlib
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

import optuna
import pandas as pd
import pytest

from canopia_lab.calibrate import study as calibration
from canopia_lab.run import cluster
from conftest import LAUNCHER, ROOT, fluxnet_rows, write_fluxnet

EXAMPLE_JULY = os.path.join(ROOT, "examples", "forcing-july.txt")
SPACE = '[parameters]\n"tree.leaf.par:_vmax" = {low = 5, high = 150, log = true}\n'
PAGE = 4096


def _lab(*args, timeout=300, env=None, prefix=()):
    return subprocess.run([*prefix, LAUNCHER, *map(str, args)], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=timeout, env=env)


def _assert_one_sentence(result, statuses, *words):
    """A refusal is one 'canopia-lab:' line on stderr naming what it must, never a traceback."""
    assert result.returncode in statuses, (result.returncode, result.stderr)
    assert "Traceback" not in result.stderr, result.stderr
    # Notes (an earlier spelling of the command line) are not refusals.
    lines = [line for line in result.stderr.splitlines()
             if line.startswith("canopia-lab:") and not line.startswith("canopia-lab: note:")]
    assert len(lines) == 1, result.stderr
    for word in words:
        assert word in lines[0], lines[0]
    return lines[0]


@contextlib.contextmanager
def _small_disk(path, kilobytes):
    """A tmpfs of that size at path; skips the test where this process may not mount one."""
    path.mkdir()
    mounted = shutil.which("mount") and subprocess.run(
        ["mount", "-t", "tmpfs", "-o", f"size={kilobytes}k,mode=0755", "tmpfs", str(path)],
        capture_output=True).returncode == 0
    if not mounted:
        pytest.skip("cannot mount a small file system here (needs root)")
    try:
        yield path
    finally:
        subprocess.run(["umount", "-l", str(path)], check=False)


def _read_only(path):
    subprocess.run(["mount", "-o", "remount,ro", str(path)], check=True)


def _pages(size):
    return -(-size // PAGE)


# -- full disks and read-only folders -------------------------------------------------------------

def test_run_on_a_full_disk_is_a_failure_named_in_one_sentence(tmp_path, canopia):
    with _small_disk(tmp_path / "disk", 256) as disk:
        result = _lab("run", EXAMPLE_JULY, disk / "run", "--canopia", canopia, "--quiet")
        _assert_one_sentence(result, (1, 3), str(disk / "run"))


def test_prepare_on_a_full_disk_leaves_all_its_outputs_or_none(tmp_path):
    source = write_fluxnet(tmp_path / "site.csv", *fluxnet_rows(records=2000))
    dry = tmp_path / "dry"
    assert _lab("prepare", source, dry).returncode == 0
    forcing, observations = (os.path.getsize(dry / name) for name in ("forcing.txt", "observations.csv"))
    # Room for the forcing but not for the observations as well: the forcing must not stay alone.
    size = (_pages(forcing) + _pages(observations) // 2) * PAGE // 1024
    with _small_disk(tmp_path / "disk", size) as disk:
        result = _lab("prepare", source, disk / "out")
        _assert_one_sentence(result, (3,), "observations.csv", "no space left")
        assert not os.path.exists(disk / "out")
        (disk / "out").mkdir()
        (disk / "out" / "forcing.txt").write_text("an earlier forcing\n")
        result = _lab("prepare", source, disk / "out", "--force")
        _assert_one_sentence(result, (3,), "no space left")
        assert os.listdir(disk / "out") == ["forcing.txt"]
        assert (disk / "out" / "forcing.txt").read_text() == "an earlier forcing\n"


def test_read_only_folders_are_refused_in_one_sentence(tmp_path, canopia):
    space = tmp_path / "space.toml"
    space.write_text(SPACE)
    members = tmp_path / "members.csv"
    members.write_text(f"name,forcing\njuly,{EXAMPLE_JULY}\n")
    with _small_disk(tmp_path / "disk", 2048) as disk:
        assert _lab("run", EXAMPLE_JULY, disk / "run", "--canopia", canopia, "--quiet", "--no-report"
                    ).returncode == 0
        _read_only(disk)
        cases = {
            "report": ["report", disk / "run"],
            "run": ["run", EXAMPLE_JULY, disk / "again", "--canopia", canopia, "--quiet"],
            "prepare": ["prepare", write_fluxnet(tmp_path / "site.csv"), disk / "prepared"],
            "calibrate": ["calibrate", "--forcing", EXAMPLE_JULY, "--space", space, "--out", disk / "cal",
                          "--trials", 2, "--workers", 1, "--canopia", canopia, "--quiet"],
            "ensemble": ["ensemble", members, "--out", disk / "ens", "--workers", 1, "--canopia", canopia],
        }
        for name, arguments in cases.items():
            result = _lab(*arguments)
            line = _assert_one_sentence(result, (3,), "read-only")
            assert str(disk) in line, (name, line)


def test_trials_stop_on_a_full_disk_and_keep_the_study(tmp_path, canopia):
    space = tmp_path / "space.toml"
    space.write_text(SPACE)
    with _small_disk(tmp_path / "disk", 1024) as disk:
        # The study sits on the roomy disk; the trials' tables fill the small one.
        storage = f"sqlite:///{tmp_path / 'study.db'}"
        result = _lab("calibrate", "--forcing", EXAMPLE_JULY, "--space", space, "--out", disk / "cal",
                      "--storage", storage, "--trials", 20, "--workers", 1, "--canopia", canopia, "--quiet",
                      "--keep")
        _assert_one_sentence(result, (3,), str(disk / "cal"), "no space left")
    study = optuna.load_study(study_name="calibrate", storage=storage)
    assert not [trial for trial in study.get_trials() if trial.state.name == "RUNNING"]
    assert calibration.counted_trials(study) < 20


@pytest.fixture
def locked_folder(canopia):
    """A folder holding a FLUXNET file and a run, which this test's child process may read but not
    write: root's folder, whose child runs as nobody; else a folder of mode 0555."""
    folder = tempfile.mkdtemp(prefix="canopia-lab-locked-")
    write_fluxnet(os.path.join(folder, "site.csv"))
    assert _lab("run", EXAMPLE_JULY, os.path.join(folder, "run"), "--canopia", canopia, "--quiet",
                "--no-report").returncode == 0
    prefix, env = (), dict(os.environ)
    if os.geteuid() == 0:
        if not shutil.which("setpriv"):
            pytest.skip("setpriv is needed to run a child without root's rights")
        prefix = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
        env.update(HOME=folder, MPLCONFIGDIR=tempfile.mkdtemp(prefix="canopia-lab-mpl-"))
        os.chmod(env["MPLCONFIGDIR"], 0o777)
    for path in (folder, os.path.join(folder, "run")):
        os.chmod(path, 0o755 if prefix else 0o555)
    yield folder, prefix, env
    for path in (folder, os.path.join(folder, "run")):
        os.chmod(path, stat.S_IRWXU)
    shutil.rmtree(folder, ignore_errors=True)


def test_a_forbidden_folder_is_named_in_one_sentence(locked_folder, canopia):
    folder, prefix, env = locked_folder
    source = os.path.join(folder, "site.csv")
    for arguments in (["run", EXAMPLE_JULY, os.path.join(folder, "new"), "--canopia", canopia, "--quiet"],
                      ["prepare", source, os.path.join(folder, "prepared")],
                      ["report", os.path.join(folder, "run")]):
        result = _lab(*arguments, prefix=prefix, env=env)
        _assert_one_sentence(result, (3,), "permission denied")


# -- Ctrl-C ---------------------------------------------------------------------------------------

def _interrupt_group(arguments, ready, timeout=120):
    """Start the command in a group of its own, wait for ready(), SIGINT the whole group (as the
    desktop's Stop does) and return (status, stderr)."""
    process = subprocess.Popen([LAUNCHER, *map(str, arguments)], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               start_new_session=True)
    try:
        deadline = time.monotonic() + timeout
        while not ready() and time.monotonic() < deadline and process.poll() is None:
            time.sleep(0.3)
        os.killpg(process.pid, signal.SIGINT)
        _, stderr = process.communicate(timeout=90)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    return process.returncode, stderr


def _slow_canopia(tmp_path):
    path = tmp_path / "slow-canopia"
    path.write_text("#!/bin/sh\necho 'day 1'\nsleep 60\n")
    path.chmod(0o755)
    return path


def test_ctrl_c_says_in_one_line_what_was_kept(tmp_path, canopia):
    started = tmp_path / "run" / "canopia.log"
    status, stderr = _interrupt_group(["run", EXAMPLE_JULY, tmp_path / "run", "--canopia",
                                       _slow_canopia(tmp_path), "--quiet"],
                                      lambda: os.path.isdir(tmp_path / "run") and time.sleep(1) is None)
    assert status == 130 and "Traceback" not in stderr, stderr
    assert stderr.strip().splitlines()[-1].startswith("canopia-lab: interrupted; canopia stopped"), stderr
    assert started.exists()

    space = tmp_path / "space.toml"
    space.write_text(SPACE)
    out = tmp_path / "cal"
    status, stderr = _interrupt_group(
        ["calibrate", EXAMPLE_JULY, "--space", space, "--out", out, "--trials", 500,
         "--workers", 2, "--canopia", canopia, "--quiet"],
        lambda: os.path.isdir(out / "trials"))
    assert status == 130 and "Traceback" not in stderr, stderr
    assert [line for line in stderr.splitlines() if line.strip()] == [
        "canopia-lab: interrupted; the study keeps every finished trial; run the same command again to "
        "continue it."]
    study = optuna.load_study(study_name="calibrate", storage=f"sqlite:///{out / 'study.db'}")
    assert not [trial for trial in study.get_trials() if trial.state.name == "RUNNING"]


# -- runs cut short -------------------------------------------------------------------------------

@pytest.mark.parametrize("site_type, damage, expected", [
    (0, "awk '/^#/ || ++rows <= 492' \"$2site.csv\" > \"$2kept\" && mv \"$2kept\" \"$2site.csv\"",
     "site.csv: holds 492 rows for the 1487 records"),
    (0, "truncate -s -3 \"$2tree.csv\"", "tree.csv: its last row is cut off"),
    (1, "sed -i '/^[^#]/d' \"$2shrub.leaf.csv\"", "shrub.leaf.csv: holds 0 rows"),
    (0, "sed -i '/^[^#]/d' \"$2shrub.leaf.csv\"", None),     # a tree-only site's shrubs write nothing
])
def test_a_cut_off_run_is_a_failure(tmp_path, canopia, site_type, damage, expected):
    """canopia may say "Finished." over tables cut short (a disk that filled up): the tables decide."""
    wrapper = tmp_path / "cutting-canopia"
    wrapper.write_text(f"#!/bin/sh\n\"{canopia}\" \"$@\"\nstatus=$?\n{damage}\nexit $status\n")
    wrapper.chmod(0o755)
    result = _lab("run", EXAMPLE_JULY, tmp_path / "run", "--canopia", wrapper, "--quiet", "--no-report",
                  "--type", site_type)
    if expected is None:
        assert result.returncode == 0, result.stderr
        return
    line = _assert_one_sentence(result, (1,), expected)
    assert str(tmp_path / "run") in line


# -- the cluster ----------------------------------------------------------------------------------

def test_a_member_whose_workers_die_fails_and_the_others_are_written(tmp_path, canopia):
    poison = tmp_path / "poison.txt"
    shutil.copyfile(EXAMPLE_JULY, poison)
    killer = tmp_path / "killing-canopia"
    # Run on the poison forcing, this canopia kills the worker that started it.
    killer.write_text(f"#!/bin/sh\n[ \"$1\" = \"{poison}\" ] && kill -9 $PPID\nexec \"{canopia}\" \"$@\"\n")
    killer.chmod(0o755)
    members = tmp_path / "members.csv"
    members.write_text(f"name,forcing\ngood,{EXAMPLE_JULY}\npoison,{poison}\n")
    env = dict(os.environ, DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES="1")
    result = _lab("ensemble", members, "--out", tmp_path / "out", "--workers", 2, "--canopia", killer, env=env)
    assert result.returncode == 1 and "Traceback" not in result.stderr, result.stderr
    table = pd.read_csv(tmp_path / "out" / "ensemble.csv")
    states = dict(zip(table["member"], table["state"]))
    assert states == {"good": "COMPLETE", "poison": "FAIL"}
    assert "KilledWorker" in table.loc[table["member"] == "poison", "message"].iloc[0]
    assert "member poison failed: every Dask worker that ran it died" in result.stderr
    # What the dying workers and the cluster had to say is kept in the log the message names.
    log = tmp_path / "out" / "dask-workers.log"
    assert f"see {log}." in result.stderr
    kept = log.read_text()
    assert "Restarting worker" in kept
    # The cluster closes once the restarted workers are up: none dies closing while it starts.
    assert "Traceback" not in kept, kept


@pytest.fixture
def workerless_scheduler():
    from distributed import LocalCluster

    with LocalCluster(n_workers=0, host="127.0.0.1", dashboard_address="127.0.0.1:0",
                      scheduler_kwargs={"dashboard": False}) as empty:
        yield empty.scheduler_address


def test_no_worker_is_said_and_given_up_on(tmp_path, canopia, workerless_scheduler):
    members = tmp_path / "members.csv"
    members.write_text(f"name,forcing\njuly,{EXAMPLE_JULY}\n")
    space = tmp_path / "space.toml"
    space.write_text(SPACE)
    for arguments in (["ensemble", members, "--out", tmp_path / "ens"],
                      ["calibrate", "--forcing", EXAMPLE_JULY, "--space", space, "--out", tmp_path / "cal",
                       "--trials", 2, "--quiet"]):
        started = time.monotonic()
        result = _lab(*arguments, "--scheduler", workerless_scheduler, "--worker-timeout", 3,
                      "--canopia", canopia, timeout=120)
        assert result.returncode == 1 and "Traceback" not in result.stderr, result.stderr
        assert f"no Dask worker is connected to {workerless_scheduler}; waiting up to 3 s" in result.stderr
        assert "gave up" in result.stderr.splitlines()[-1]
        assert time.monotonic() - started < 90


def test_workers_gone_while_tasks_wait_end_the_wait(workerless_scheduler, monkeypatch, capsys):
    from distributed import Client

    from canopia_lab.common.errors import ClusterError

    monkeypatch.setattr(cluster, "POLL_SECONDS", 0.2)
    with Client(workerless_scheduler, timeout="10s") as client:
        results = cluster.TaskResults(client, worker_timeout=1)
        results.add(client.submit(sum, [1, 2], pure=False))
        started = time.monotonic()
        with pytest.raises(ClusterError, match="for 1 s; gave up"):
            list(results)
        assert time.monotonic() - started < 30
        results.cancel()
    assert "no Dask worker is connected" in capsys.readouterr().err


def _listening(pids):
    """(address, port) of every TCP socket the processes listen on, from `ss`."""
    table = subprocess.run(["ss", "-ltnpH"], capture_output=True, text=True).stdout
    found = set()
    for line in table.splitlines():
        owners = {int(pid) for pid in re.findall(r"pid=(\d+)", line)}
        if owners & pids:
            address, _, port = line.split()[3].rpartition(":")
            found.add((address.strip("[]"), int(port)))
    return found


def _group(leader):
    pids = set()
    for entry in os.listdir("/proc"):
        with contextlib.suppress(OSError, IndexError):
            with open(f"/proc/{entry}/stat") as stream:
                fields = stream.read().rsplit(")", 1)[1].split()
            if entry.isdigit() and int(fields[2]) == leader:
                pids.add(int(entry))
    return pids


def test_a_local_cluster_listens_on_loopback_only(tmp_path, canopia):
    if not shutil.which("ss"):
        pytest.skip("ss (iproute2) is needed to read the socket table")
    space = tmp_path / "space.toml"
    space.write_text(SPACE)
    arguments = [LAUNCHER, "calibrate", "--forcing", EXAMPLE_JULY, "--space", space, "--out", tmp_path / "cal",
                 "--trials", 4, "--workers", 2, "--canopia", canopia, "--quiet", "--dashboard"]
    process = subprocess.Popen([str(value) for value in arguments], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    sockets = set()
    try:
        while process.poll() is None:
            sockets |= _listening(_group(process.pid))
            time.sleep(0.5)
        _, stderr = process.communicate(timeout=60)
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    assert process.returncode == 0, stderr
    assert len(sockets) >= 5, sockets     # the scheduler, its dashboard, two workers and their nannies
    assert {address for address, _ in sockets} == {"127.0.0.1"}, sockets
    dashboard = re.search(r"Dask dashboard at http://127\.0\.0\.1:(\d+)/status", stderr)
    assert dashboard and ("127.0.0.1", int(dashboard.group(1))) in sockets, stderr


@pytest.mark.parametrize("address, security, warned, refused", [
    ("tcp://127.0.0.1:8786", None, False, None),
    ("tcp://localhost:8786", None, False, None),
    ("tcp://192.0.2.7:8786", None, True, None),
    ("tcp://[2001:db8::7]:8786", None, True, None),
    ("tls://192.0.2.7:8786", None, False, "needs --tls-ca-file"),
    ("tcp://192.0.2.7:8786", object(), False, "starts with tls://"),
    ("192.0.2.7:8786", object(), False, None),
])
def test_a_scheduler_off_loopback_without_tls_is_warned_about(capsys, address, security, warned, refused):
    from canopia_lab.common.errors import InputError

    if refused:
        with pytest.raises(InputError, match=refused):
            cluster.scheduler_address(address, security)
        return
    reached = cluster.scheduler_address(address, security)
    assert reached.startswith("tls://" if security else "tcp://")
    assert ("without TLS" in capsys.readouterr().err) == warned


def _openssl(*arguments, cwd):
    subprocess.run(["openssl", *arguments], cwd=cwd, check=True, capture_output=True)


def _certificates(folder, authority="ca"):
    """An authority and a certificate (with key) it signed for each of scheduler, worker, client."""
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", f"/CN={authority}",
             "-keyout", f"{authority}.key", "-out", f"{authority}.pem", cwd=folder)
    for name in ("scheduler", "worker", "client"):
        _openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", f"/CN={name}", "-keyout", f"{name}.key",
                 "-out", f"{name}.csr", cwd=folder)
        _openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{authority}.pem", "-CAkey", f"{authority}.key",
                 "-CAcreateserial", "-days", "2", "-out", f"{name}.pem", cwd=folder)


def test_a_tls_cluster_serves_only_clients_with_a_certificate(tmp_path, canopia):
    if not shutil.which("openssl"):
        pytest.skip("openssl is needed to make the test's certificates")
    from test_cluster import _dask_command, _free_port, _stop

    certs = tmp_path / "certs"
    certs.mkdir()
    _certificates(certs)
    (certs / "other").mkdir()
    _certificates(certs / "other", authority="other")
    address = f"tls://127.0.0.1:{_free_port()}"

    def tls(name):
        return ["--tls-ca-file", certs / "ca.pem", "--tls-cert", certs / f"{name}.pem",
                "--tls-key", certs / f"{name}.key"]

    env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"))
    common = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                  start_new_session=True, cwd=tmp_path)
    processes = [subprocess.Popen(_dask_command("scheduler") + [
        "--host", "127.0.0.1", "--port", address.rsplit(":", 1)[1], "--protocol", "tls", "--no-dashboard",
        *map(str, tls("scheduler"))], **common)]
    try:
        processes.append(subprocess.Popen(_dask_command("worker") + [
            address, "--nthreads", "1", "--no-dashboard", "--host", "127.0.0.1",
            "--local-directory", str(tmp_path), *map(str, tls("worker"))], **common))
        members = tmp_path / "members.csv"
        members.write_text(f"name,forcing\njuly,{EXAMPLE_JULY}\n")
        result = _lab("ensemble", members, "--out", tmp_path / "ok", "--scheduler", address, *tls("client"),
                      "--canopia", canopia, "--worker-timeout", 60)
        assert result.returncode == 0, result.stderr
        assert "without TLS" not in result.stderr
        table = pd.read_csv(tmp_path / "ok" / "ensemble.csv")     # a row per flux and period
        assert table.groupby("member")["state"].unique().map(list).to_dict() == {"july": ["COMPLETE"]}
        assert not (tmp_path / "ok" / "dask-workers.log").exists()   # that cluster's logs are its own
        # Without a certificate, or with one the cluster's authority did not sign, no way in.
        stranger = ["--tls-ca-file", certs / "ca.pem", "--tls-cert", certs / "other" / "client.pem",
                    "--tls-key", certs / "other" / "client.key"]
        for refused in ([address.replace("tls://", "tcp://")], [address, *stranger]):
            result = _lab("ensemble", members, "--out", tmp_path / "refused", "--scheduler", *refused,
                          "--canopia", canopia, timeout=120)
            _assert_one_sentence(result, (2,), "no Dask scheduler answers")
    finally:
        _stop(processes)


# -- trials whose owner is gone -------------------------------------------------------------------

def test_trials_without_a_live_lease_are_released_and_not_counted(tmp_path):
    study = optuna.create_study(storage=f"sqlite:///{tmp_path / 'study.db'}", study_name="calibrate")
    now = time.time()
    here = os.uname().nodename
    cases = {   # owner, lease age in seconds (None: never leased), released?
        "other machine, silent": ("elsewhere:4242", 3 * calibration.LEASE_GRACE, True),
        "other machine, renewing": ("elsewhere:4242", calibration.LEASE_INTERVAL, False),
        "reused process id, silent": (f"{here}:{os.getpid()}", 2 * calibration.LEASE_GRACE, True),
        "just asked, no lease yet": (None, None, False),
    }
    trials = {}
    for name, (owner, age, _) in cases.items():
        trial = study.ask()
        trial.suggest_float("x", 0, 1)
        if owner:
            trial.set_user_attr("owner", owner)
        if age is not None:
            trial.set_user_attr("lease", now - age)
        trials[name] = trial.number
    calibration.recover_interrupted(study, now=now)
    by_number = {trial.number: trial for trial in study.get_trials()}
    for name, (_, _, released) in cases.items():
        trial = by_number[trials[name]]
        assert trial.state.name == ("FAIL" if released else "RUNNING"), name
        if released:
            assert trial.user_attrs["message"] == "interrupted" and "lease" in trial.user_attrs["released"]
    assert calibration.counted_trials(study) == 2
    queued = [trial.system_attrs["fixed_params"] for trial in by_number.values() if trial.state.name == "WAITING"]
    assert sorted(queued, key=str) == sorted((by_number[trials[name]].params for name in cases
                                              if cases[name][2]), key=str)


def test_a_running_trial_s_lease_is_renewed(tmp_path, monkeypatch):
    monkeypatch.setattr(calibration, "LEASE_INTERVAL", 0.2)
    study = optuna.create_study(storage=f"sqlite:///{tmp_path / 'study.db'}", study_name="calibrate")
    trial = study.ask()
    leases = calibration._Leases(study)
    with leases.running():
        leases.take(trial)
        first = study.get_trials()[0].user_attrs["lease"]
        time.sleep(1)
        renewed = study.get_trials()[0].user_attrs["lease"]
    assert study.get_trials()[0].user_attrs["owner"] == f"{os.uname().nodename}:{os.getpid()}"
    assert renewed > first
    # Released meanwhile by another process: its owner's result is left out, not an error.
    calibration._release(study, trial, "test")
    assert calibration._tell(study, trial, {"state": "FAIL", "message": "", "scores": {}, "seconds": 1,
                                            "canopia_seconds": 1, "host": "h"}, None, {}) is None


def test_a_full_disk_under_the_study_loses_and_doubles_nothing(tmp_path, canopia):
    """The study and the trials on one small disk: calibrate stops in one sentence however the
    storage or a trial meets the full disk, and starting it again there says the same; moved to
    room, the study continues with nothing running, every released trial's values run once more."""
    space = tmp_path / "space.toml"
    space.write_text(SPACE)
    arguments = ["calibrate", EXAMPLE_JULY, "--space", space, "--workers", 1, "--canopia", canopia, "--quiet",
                 "--keep"]
    with _small_disk(tmp_path / "disk", 1024) as disk:
        for _ in range(2):
            result = _lab(*arguments, "--out", disk / "cal", "--trials", 30)
            _assert_one_sentence(result, (3,), str(disk / "cal"), "no space left")
        shutil.copyfile(disk / "cal" / "study.db", tmp_path / "study.db")
    storage = f"sqlite:///{tmp_path / 'study.db'}"
    before = optuna.load_study(study_name="calibrate", storage=storage).get_trials()
    released = [trial.params for trial in before if trial.user_attrs.get("message") == "interrupted"]
    assert not [trial for trial in before if trial.state.name == "RUNNING"]
    total = calibration.counted_trials(optuna.load_study(study_name="calibrate", storage=storage)) + len(released)
    result = _lab(*arguments, "--out", tmp_path / "cal", "--storage", storage, "--trials", max(total, 1))
    assert result.returncode == 0, result.stderr
    after = optuna.load_study(study_name="calibrate", storage=storage).get_trials()
    assert not [trial for trial in after if trial.state.name in ("RUNNING", "WAITING")]
    finished = [trial.params for trial in after if trial.state.name == "COMPLETE"]
    for params in released:
        assert finished.count(params) == 1, params


def test_two_calibrations_started_together_share_a_new_study(tmp_path, canopia):
    space = tmp_path / "space.toml"
    space.write_text(SPACE)
    storage = f"sqlite:///{tmp_path / 'study.db'}"
    processes = [subprocess.Popen([LAUNCHER, "calibrate", EXAMPLE_JULY, "--space", str(space), "--out",
                                   str(tmp_path / f"cal{number}"), "--storage", storage, "--trials", "6",
                                   "--workers", "1", "--canopia", canopia, "--quiet"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  text=True) for number in range(3)]
    outputs = [process.communicate(timeout=300) for process in processes]
    for process, (_, stderr) in zip(processes, outputs):
        assert process.returncode == 0 and "Traceback" not in stderr, stderr
    trials = optuna.load_study(study_name="calibrate", storage=storage).get_trials()
    assert sum(trial.state.name == "COMPLETE" for trial in trials) >= 6
    assert not [trial for trial in trials if trial.state.name == "RUNNING"]


def test_a_killed_studys_trial_folders_go_at_the_next_start(tmp_path):
    from canopia_lab.calibrate import trial_folders

    study = optuna.create_study(study_name="calibrate")
    finished, _, released = study.ask(), study.ask(), study.ask()     # the second stays running
    study.tell(finished, 1.0)
    released.set_user_attr("message", "interrupted")
    study.tell(released, state=optuna.trial.TrialState.FAIL)
    folders = tmp_path / "trials"
    for number in (0, 1, 2, 7):          # 7: a trial the study does not know
        (folders / f"trial-{number:05d}").mkdir(parents=True)
        (folders / f"trial-{number:05d}" / "site.csv").write_text("#\n")
    (folders / "notes").mkdir()
    for keep, gone in ((True, ["trial-00002", "trial-00007"]), (False, ["trial-00000"])):
        assert trial_folders.remove_left_behind(study, str(folders), keep) == gone
    assert sorted(os.listdir(folders)) == ["notes", "trial-00001"]     # the running trial's stays


def test_results_are_written_by_one_process_at_a_time(tmp_path):
    import fcntl

    from canopia_lab.calibrate import trial_folders

    with trial_folders.one_writer(str(tmp_path)):
        other = os.open(tmp_path / trial_folders.RESULTS_LOCK, os.O_RDWR)
        with pytest.raises(BlockingIOError):
            fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)
    fcntl.flock(other, fcntl.LOCK_EX | fcntl.LOCK_NB)
    os.close(other)


def test_a_trial_whose_worker_failed_runs_once_more(tmp_path, canopia):
    # This canopia kills the worker that starts it on a trial (not the base run, nor the checks of
    # the parameters on an excerpt), the first time only.
    mark = tmp_path / "killed-once"
    killer = tmp_path / "killing-canopia"
    killer.write_text(f"#!/bin/sh\nif [ \"$1\" = \"{EXAMPLE_JULY}\" ]; then case \"$2\" in */base/) ;; *) "
                      f"[ -e \"{mark}\" ] || {{ touch \"{mark}\"; kill -9 $PPID; }};; esac; fi\n"
                      f"exec \"{canopia}\" \"$@\"\n")
    killer.chmod(0o755)
    space = tmp_path / "space.toml"
    space.write_text(SPACE)
    env = dict(os.environ, DASK_DISTRIBUTED__SCHEDULER__ALLOWED_FAILURES="0")
    result = _lab("calibrate", EXAMPLE_JULY, "--space", space, "--out", tmp_path / "cal", "--trials", 3,
                  "--workers", 1, "--canopia", killer, "--quiet", "--seed", 2, env=env)
    assert result.returncode == 0 and "Traceback" not in result.stderr, result.stderr
    trials = optuna.load_study(study_name="calibrate", storage=f"sqlite:///{tmp_path / 'cal' / 'study.db'}"
                               ).get_trials()
    # The trial that ran and the one queued behind it on the same worker both lost their worker.
    released = [trial for trial in trials if trial.user_attrs.get("message") == "interrupted"]
    assert released and all("its worker failed" in trial.user_attrs["released"] for trial in released)
    finished = [trial.params for trial in trials if trial.state.name == "COMPLETE"]
    assert len(finished) == 3 and all(finished.count(trial.params) == 1 for trial in released)
    from canopia_lab.run import scratch

    assert not list(scratch.left_behind(str(tmp_path / "cal")))      # the dead worker's scratch went too


@pytest.mark.parametrize("prepare, usable", [
    (lambda base, elsewhere: None, True),
    (lambda base, elsewhere: os.symlink(elsewhere, base), False),            # a link someone placed
    (lambda base, elsewhere: (os.mkdir(base), os.chmod(base, 0o755)), False),  # others may enter it
])
def test_scratch_folders_are_this_users_alone(tmp_path, prepare, usable):
    from canopia_lab.run import scratch

    root, elsewhere = tmp_path / "shm", tmp_path / "elsewhere"
    root.mkdir()
    elsewhere.mkdir()
    prepare(root / f"canopia-lab-{os.getuid()}", elsewhere)
    forcing = tmp_path / "forcing.txt"
    forcing.write_text("1 0 30 5 0.5 1 100 300 0 98 400\n")
    run_dir = str(tmp_path / "cal" / "trials" / "trial-00003")
    folder = scratch.folder_for(run_dir, str(forcing), roots=(str(root),))
    if not usable:
        assert folder is None and not os.listdir(elsewhere)
        return
    assert folder and os.path.dirname(folder) == str(root / f"canopia-lab-{os.getuid()}")
    assert stat.S_IMODE(os.stat(os.path.dirname(folder)).st_mode) == 0o700
    assert list(scratch.left_behind(str(tmp_path / "cal" / "trials"), roots=(str(root),))) == [(folder, run_dir)]
    scratch.remove_left_behind(str(tmp_path / "cal" / "trials"), lambda run: True, roots=(str(root),))
    assert os.path.isdir(folder)                           # its trial still runs
    scratch.remove_left_behind(str(tmp_path / "other"), lambda run: False, roots=(str(root),))
    assert os.path.isdir(folder)                           # another calibration's
    scratch.remove_left_behind(str(tmp_path / "cal" / "trials"), lambda run: False, roots=(str(root),))
    assert not os.path.exists(folder)


def test_a_scratch_folder_done_with_goes_at_once_and_its_tables_soon(tmp_path):
    """A scratch folder handed over for removal is out of its run's way at once (the run's next
    folder starts empty), its files go meanwhile, and none is left when the process ends."""
    script = """
import os, sys
sys.path.insert(0, sys.argv[1])
from canopia_lab.run import scratch
root, forcing, run_dir = sys.argv[2:5]
for attempt in range(3):
    folder = scratch.folder_for(run_dir, forcing, roots=(root,))
    assert os.listdir(folder) == [scratch.RUN_DIR_NOTE], os.listdir(folder)
    for number in range(40):
        with open(os.path.join(folder, f"table{number}.csv"), "w") as table:
            table.write("1, 2, 3\\n" * 2000)
    scratch.remove_soon(folder)
    assert not os.path.exists(folder)
print(os.path.dirname(folder))
"""
    root = tmp_path / "shm"
    root.mkdir()
    forcing = tmp_path / "forcing.txt"
    forcing.write_text("1 0 30 5 0.5 1 100 300 0 98 400\n")
    done = subprocess.run([sys.executable, "-c", script, os.path.join(ROOT, "python"), str(root), str(forcing),
                           str(tmp_path / "cal" / "trials" / "trial-00001")], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert os.listdir(done.stdout.strip()) == []
