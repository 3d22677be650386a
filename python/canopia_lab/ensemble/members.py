"""Ensembles: many canopia runs (sites, years, parameter sets) as Dask tasks, reported together.

MEMBERS.csv has one row per member:

    name,forcing,observations,params,overrides
    svb-2019,se-svb-2019.txt,svb/observations.csv,svb/best,
    svb-low-vmax,se-svb-2019.txt,svb/observations.csv,svb/best,tree.leaf.par:_vmax=30; tree.foliage.par:_lai=3

Only name and forcing are required; paths are relative to the CSV's folder;
an empty observations means field 12 of the forcing (NEE only), an empty
params canopia's defaults. overrides are "file:name=value" separated by ";";
"tree.foliage.par:_lai=4" sets every day of the leaf-area table.

By default a member's run is scored as a calibration trial is (the model's n, r2, rmse, bias and
nse per flux and period, all, day and night), which is what ensemble.csv holds; with report=True
each member's folder also gets its whole report (stats, budgets, benchmarks, plots, report.html)
and ensemble.csv the benchmarks' columns too.
"""

from __future__ import annotations

import os
import shutil
from typing import TYPE_CHECKING, Any

import pandas as pd

from ..common.atomic import write_csv
from ..common.errors import CanopiaRunError, InputError
from ..common.named_rows import SAFE_NAME, read_named_rows
from ..evaluate import plots, tasks
from ..files import parfiles
from ..files.parameter_entries import Entry
from ..run import parameter_sets
from ..run import runner
from ..run.cluster import DEFAULT_WORKER_TIMEOUT, run_all

if TYPE_CHECKING:
    from distributed import Client

COLUMNS = ("name", "forcing", "observations", "params", "overrides")
PARAMS_DIR = ".params"


def _path(folder: str, value: str | None) -> str | None:
    return os.path.join(folder, value) if value else None


def parse_overrides(text: str | None, where: str) -> tuple[dict[str, float], tuple[Entry, ...]]:
    """{key: value} and the entries of "file:name=value; ..." (an InputError names `where`)."""
    values, entries = {}, []
    for item in filter(None, (part.strip() for part in (text or "").split(";"))):
        key, equals, value = item.partition("=")
        key = key.strip()
        file, colon, name = key.partition(":")
        try:
            number = float(value)
        except ValueError:
            number = None
        if not equals or not colon or number is None:
            raise InputError(f"{where}: override {item!r} must read file:name=value, "
                             "such as tree.leaf.par:_vmax=50.")
        lai = "evergreen" if name == parfiles.LAI and parfiles.is_foliage_file(file) else ""
        entries.append(Entry(key, file, name, number, number, lai=lai))
        values[key] = number
    return values, tuple(entries)


def read_members(path: str | os.PathLike) -> list[dict[str, Any]]:
    """The member rows with absolute paths; an InputError names the row of any mistake."""
    folder, rows = read_named_rows(path, "member", COLUMNS)
    members, names = [], set()
    for line, row in enumerate(rows, start=2):
        where = f"{path}, line {line}"
        name = (row.get("name") or "").strip()
        if not SAFE_NAME.match(name) or name in names:
            raise InputError(f"{where}: member name {name!r} must be new and made of letters, digits, '.', "
                             "'_' and '-'.")
        names.add(name)
        member: dict[str, Any] = {key: (row.get(key) or "").strip() for key in COLUMNS}
        for key in ("forcing", "observations", "params"):
            member[key] = _path(folder, member[key])
        if not member["forcing"]:
            raise InputError(f"{where}: member {name} names no forcing file.")
        if not os.path.isfile(member["forcing"]):
            raise InputError(f"{where}: no such forcing file {member['forcing']}.")
        if member["observations"] and not os.path.isfile(member["observations"]):
            raise InputError(f"{where}: no such observations file {member['observations']}.")
        if member["params"] and not os.path.isdir(member["params"]):
            raise InputError(f"{where}: no such parameter folder {member['params']}.")
        member["values"], member["entries"] = parse_overrides(member["overrides"], where)
        member["where"] = where
        members.append(member)
    return members


def _complete_params(member: dict[str, Any], canopia: str, out_dir: str, dt: int | None = None,
                     completed: dict[tuple, str] | None = None) -> str:
    """Every member starts from a complete parameter folder, so overrides land in whole files;
    with dt its site.par steps dt seconds (a member's own override of `_dt` still wins).
    `completed` remembers the folders made of each (parameters, forcing): members that share
    them are copies of one completion instead of two canopia runs each."""
    target = os.path.join(out_dir, PARAMS_DIR, member["name"])
    shutil.rmtree(target, ignore_errors=True)
    key = (member["params"], member["forcing"])
    done = (completed or {}).get(key)
    if done is not None:
        shutil.copytree(done, target)
    else:
        try:
            parameter_sets.complete_set(member["params"], member["forcing"], canopia, target, work_dir=out_dir)
        except CanopiaRunError as error:
            raise InputError(f"{member['where']}: canopia rejects the member's parameters ({error}).") from error
        # Copies of this folder share its step: a call of canopia-files for the first alone.
        if dt is not None:
            runner.set_time_step(target, dt)
        if completed is not None:
            completed[key] = target
    for entry in member["entries"]:
        path = os.path.join(target, entry.file)
        if not os.path.isfile(path) or (not entry.lai and entry.name not in parfiles.parameter_names(path)):
            raise InputError(f"{member['where']}: override {entry.key} names no parameter canopia reads.")
    return target


def run_ensemble(members_csv: str | os.PathLike, out_dir: str, canopia: str | os.PathLike, client: Client,
                 worker_timeout: float = DEFAULT_WORKER_TIMEOUT, dt: int | None = None,
                 report: bool = False) -> pd.DataFrame:
    """Run every member on the cluster in out_dir/NAME/, score each (and with report, report it
    there), gather ensemble.csv and ensemble.png; returns the ensemble table. A member whose run
    failed, or whose workers all died, is a row with state FAIL and its reason. dt: the model
    step of every member (None: each member's parameter folder's own)."""
    out_dir = os.path.abspath(out_dir)
    os.makedirs(out_dir, exist_ok=True)
    members = read_members(members_csv)
    jobs: list[tasks.Job] = []
    completed: dict[tuple, str] = {}
    for member in members:
        params = _complete_params(member, os.path.abspath(canopia), out_dir, dt, completed)
        jobs.append(tasks.Job(os.path.abspath(canopia), member["forcing"], member["observations"], params,
                              os.path.join(out_dir, member["name"]), member["values"], member["entries"],
                              keep=True, report=report, periods=True))
    tables = []
    for member, result in zip(members, run_all(client, tasks.run_job, [(job,) for job in jobs], worker_timeout)):
        stats_path = os.path.join(out_dir, member["name"], "stats.csv")
        if result["state"] == "COMPLETE" and result["scores"] and report:
            table = pd.read_csv(stats_path)
        elif result["state"] == "COMPLETE" and result.get("stats"):
            table = pd.DataFrame(result["stats"])
        else:
            table = pd.DataFrame([{"variable": None}])
        table.insert(0, "member", member["name"])
        table.insert(1, "state", result["state"])
        table["seconds"] = result["seconds"]
        table["message"] = result["message"] or None
        tables.append(table)
    ensemble = pd.concat(tables, ignore_index=True)
    write_csv(ensemble, os.path.join(out_dir, "ensemble.csv"))
    scored = ensemble[ensemble["variable"].notna()]
    if not scored.empty:   # the whole-run rows; day and night rows stay in ensemble.csv
        plots.member_scores(scored[scored["period"] == "all"], os.path.join(out_dir, "ensemble.png"))
    return ensemble
