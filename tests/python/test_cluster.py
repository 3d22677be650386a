"""A real Dask cluster on 127.0.0.1 (a scheduler and two workers, as a user would start them)
runs an ensemble and a calibration with the same results as local runs."""

import os
import shutil
import signal
import socket
import subprocess
import sys
import time

import pandas as pd
import pytest

from canopia_lab.evaluate import report
from canopia_lab.run import runner
from conftest import LAUNCHER, ROOT

EXAMPLE_JULY = os.path.join(ROOT, "examples", "forcing-july.txt")
START_TIMEOUT = 90


def _dask_command(role):
    """`dask scheduler` / `dask worker`, else the dask-scheduler / dask-worker scripts, else the module."""
    if shutil.which("dask"):
        return ["dask", role]
    if shutil.which(f"dask-{role}"):
        return [f"dask-{role}"]
    return [sys.executable if "python3" in sys.executable else "/usr/bin/python3", "-m",
            f"distributed.cli.dask_{role}"]


def _free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def _stop(processes):
    for process in processes:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
    for process in processes:
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


@pytest.fixture(scope="module")
def scheduler(tmp_path_factory):
    from distributed import Client

    logs = tmp_path_factory.mktemp("dask")
    address = f"tcp://127.0.0.1:{_free_port()}"
    env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "python"))
    common = dict(stdin=subprocess.DEVNULL, env=env, start_new_session=True, cwd=logs)
    processes = [subprocess.Popen(_dask_command("scheduler") + ["--host", "127.0.0.1", "--port",
                                                                address.rsplit(":", 1)[1], "--no-dashboard"],
                                  stdout=open(logs / "scheduler.log", "w"), stderr=subprocess.STDOUT, **common)]
    try:
        for number in range(2):
            processes.append(subprocess.Popen(
                _dask_command("worker") + [address, "--nthreads", "1", "--no-dashboard", "--host", "127.0.0.1",
                                           "--local-directory", str(logs)],
                stdout=open(logs / f"worker{number}.log", "w"), stderr=subprocess.STDOUT, **common))
        deadline = time.monotonic() + START_TIMEOUT
        while True:
            try:
                with Client(address, timeout="5s") as client:
                    client.wait_for_workers(2, timeout=max(1, deadline - time.monotonic()))
                    break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(1)
        yield address
    finally:
        _stop(processes)


def _lab(*args):
    return subprocess.run([LAUNCHER, *map(str, args)], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, timeout=300)


def test_ensemble_on_the_cluster_equals_local_runs(scheduler, tmp_path, canopia):
    params = tmp_path / "params"
    params.mkdir()
    (params / "tree.leaf.par").write_text("Parameters (name, value, remark):\n_vmax 40 ->lower\n")
    (tmp_path / "members.csv").write_text(
        "name,forcing,observations,params,overrides\n"
        f"defaults,{EXAMPLE_JULY},,,\n"
        f"low-vmax,{EXAMPLE_JULY},,params,tree.foliage.par:_lai=3; tree.leaf.par:_g1=4\n")
    result = _lab("ensemble", tmp_path / "members.csv", "--out", tmp_path / "out", "--scheduler", scheduler,
                  "--canopia", canopia)
    assert result.returncode == 0, result.stderr
    table = pd.read_csv(tmp_path / "out" / "ensemble.csv")
    table = table[table["period"] == "all"].reset_index(drop=True)     # day and night rows follow each
    assert list(table["member"]) == ["defaults", "low-vmax"] and set(table["state"]) == {"COMPLETE"}
    assert (tmp_path / "out" / "ensemble.png").stat().st_size > 1000
    # The same members run here, one by one, without Dask.
    (params / "tree.foliage.par").write_text("".join(f"_lai{day} 3\n" for day in range(1, 366)))
    (params / "tree.leaf.par").write_text("x\n_vmax 40\n_g1 4\n")
    for name, folder in (("defaults", None), ("low-vmax", params)):
        runner.run_canopia(EXAMPLE_JULY, tmp_path / name, canopia, params_dir=folder, progress=False)
        stats = report.make_report(tmp_path / name, forcing=EXAMPLE_JULY)
        member = table[table["member"] == name].reset_index(drop=True)
        for column in ("n", "r2", "rmse", "bias", "nse"):
            assert member[column][0] == pytest.approx(stats[column][0], rel=1e-5), (name, column)
    assert table["rmse"][0] != pytest.approx(table["rmse"][1], rel=1e-3)


def test_calibration_trials_on_the_cluster_equal_local_ones(scheduler, tmp_path, canopia):
    space = tmp_path / "space.toml"
    space.write_text('[parameters]\n"tree.leaf.par:_vmax" = {low = 5, high = 150, log = true}\n'
                     '"tree.leaf.par:_g1" = {low = 1, high = 12}\n')
    tables = []
    for where in (["--scheduler", scheduler], ["--workers", 1]):
        out = tmp_path / where[0].strip("-")
        result = _lab("calibrate", "--forcing", EXAMPLE_JULY, "--space", space, "--out", out, "--trials", 4,
                      "--seed", 2, "--canopia", canopia, "--quiet", *where)
        assert result.returncode == 0, result.stderr
        tables.append(pd.read_csv(out / "trials.csv").set_index("number").sort_index())
    cluster, local = tables
    assert len(cluster) == 4 and (cluster["state"] == "COMPLETE").sum() >= 2
    columns = ["state", "tree.leaf.par:_vmax", "tree.leaf.par:_g1", "objective", "NEE_rmse", "NEE_r2", "message"]
    pd.testing.assert_frame_equal(cluster[columns], local[columns], rtol=1e-9)
