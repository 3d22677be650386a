"""The scores of a finished run, as a trial or an ensemble member needs them, at a small cost.

A study scores thousands of runs of one forcing: what depends on the inputs alone (which
half-hours are measured, their values, day or night, the observed sums) is worked out once per
process and kept as arrays, and each run's site table gives only the four columns the scores
need, found by their roles in canopia's description of its files. The numbers are those of
report.evaluation_frame with the same statistics (stats.scores, stats.normalised_rmse,
objective.sum_scores' sums), so a trial scores as the report of its run does.
"""

from __future__ import annotations

import dataclasses
import os
from collections.abc import Mapping

import numpy as np

from ..common.errors import InputError
from ..files import tables
from . import budgets, objective, report
from .stats import SCORE_NAMES, normalised_rmse, scores

# The site table's columns the scores are made of, by role.
_ROLES = ("gpp", "respiration", "sensible_heat", "latent_heat")
SCORE_KEYS = ("nrmse", "rmse", "r2", "bias", "n")
PERIODS = ("all", "day", "night")


@dataclasses.dataclass(frozen=True)
class Observed:
    """What a forcing and its observations give every run of them."""
    records: int                        # rows a run's site table holds (the records after the first)
    measured: dict[str, np.ndarray]     # per flux: where the observation is measured (QC 0)
    values: dict[str, np.ndarray]       # per flux: the measured observations (NaN elsewhere)
    day: np.ndarray                     # SW_IN ≥ budgets.DAY_SW_IN
    sums: dict[str, float]              # per budget term: the observed sum (gC m-2) where every record has one
    to_carbon: float                    # µmol m-2 s-1 per record to gC m-2


def observed_arrays(forcing: str, observations: str | None) -> Observed:
    frame = report.observation_frame(forcing, observations)
    measured, values = {}, {}
    for variable in report.VARIABLES:
        observed = frame["observed_" + variable]
        measured[variable] = observed.notna().to_numpy()
        values[variable] = observed.to_numpy(dtype=float)
    to_carbon = budgets.record_seconds(frame.index) * budgets.CARBON_G_PER_UMOL
    sums = {}
    for term, (_, observed_columns) in objective.SUMS.items():
        column = next((column for column in observed_columns if column in frame), None)
        if column is None or frame[column].isna().any() or not len(frame):
            continue
        sums[term] = float(frame[column].sum() * to_carbon)
    return Observed(len(frame), measured, values, budgets.is_day(frame).to_numpy(), sums, to_carbon)


# Per process: the arrays of the forcings it has scored, while their files are unchanged.
_OBSERVED: dict[tuple, Observed] = {}
_KEPT = 8


def observed(forcing: str, observations: str | None) -> Observed:
    key = tuple((os.path.abspath(path), os.stat(path).st_mtime_ns, os.stat(path).st_size)
                for path in (forcing, observations) if path)
    if key not in _OBSERVED:
        if len(_OBSERVED) >= _KEPT:
            _OBSERVED.pop(next(iter(_OBSERVED)))
        _OBSERVED[key] = observed_arrays(forcing, observations)
    return _OBSERVED[key]


# The last site table read, by its path and file status: a member's scores and its periods'
# statistics read the same table.
_LAST_MODEL: dict[tuple, dict[str, np.ndarray]] = {}


def model_fluxes(run_dir: str) -> dict[str, np.ndarray]:
    """model_fluxes_of run_dir's site table, read once while it stays the same file."""
    path = os.path.join(run_dir, tables.SITE_TABLE)
    try:
        status = os.stat(path)
        key = (os.path.abspath(path), status.st_ino, status.st_mtime_ns, status.st_size)
    except OSError:
        return model_fluxes_of(run_dir)
    if key not in _LAST_MODEL:
        _LAST_MODEL.clear()
        _LAST_MODEL[key] = model_fluxes_of(run_dir)
    return _LAST_MODEL[key]


def model_fluxes_of(run_dir: str) -> dict[str, np.ndarray]:
    """NEE, LE, H, GPP and RECO of run_dir/site.csv (as tables.model_fluxes), reading only the
    columns they come from; a table the quick reader cannot take goes to tables.read_table,
    which names its faulty line."""
    path = os.path.join(run_dir, tables.SITE_TABLE)
    header = []
    try:
        with open(path, encoding="utf-8-sig", errors="replace") as stream:
            for line in stream:
                if not line.startswith("#"):
                    break
                header.append(line)
    except OSError as error:
        raise InputError(f"{path}: cannot read the table ({error.strerror}).") from error
    # The site table's columns are one field each, so their titles name them without asking
    # canopia-files (a process per trial would cost more than the scoring itself).
    names, _ = tables._column_names(header, []) if len(header) >= 3 else ([], {})
    wanted = [tables.site_column(role) for role in _ROLES]
    columns = None
    if all(name in names for name in wanted):
        try:
            data = np.loadtxt(path, delimiter=",", comments="#", usecols=[names.index(name) for name in wanted],
                              ndmin=2, encoding="utf-8")
            columns = dict(zip(_ROLES, data.T))
        except ValueError:
            columns = None
    if columns is None:
        site = tables.read_table(path)
        columns = {role: site[name].to_numpy(dtype=float) for role, name in zip(_ROLES, wanted)}
    return {"NEE": columns["respiration"] - columns["gpp"], "LE": columns["latent_heat"],
            "H": columns["sensible_heat"], "GPP": columns["gpp"], "RECO": columns["respiration"]}


def _checked_model(run_dir: str, forcing: str, inputs: Observed) -> dict[str, np.ndarray]:
    model = model_fluxes(run_dir)
    rows = len(model["NEE"])
    if rows != inputs.records:
        raise InputError(
            f"{os.path.join(run_dir, tables.SITE_TABLE)}: {rows} rows where {forcing} has "
            f"{inputs.records} records after the first; was the run made with this forcing?")
    return model


def _sum_scores(model: Mapping[str, np.ndarray], inputs: Observed) -> dict[str, dict[str, float]]:
    result = {}
    for term, observed_sum in inputs.sums.items():
        model_sum = float(np.nansum(model[objective.SUMS[term][0][len("model_"):]]) * inputs.to_carbon)
        error = model_sum - observed_sum
        result[term] = {"n": float(inputs.records), "model": model_sum, "observed": observed_sum, "bias": error,
                        "rmse": abs(error), "r2": float("nan"),
                        "nrmse": abs(error) / abs(observed_sum) if observed_sum else float("nan")}
    return result


def trial_scores(run_dir: str, forcing: str, observations: str | None) -> dict[str, dict[str, float]]:
    """{variable: {nrmse, rmse, r2, bias, n}} over the measured half-hours of each flux that has
    some, and the budget terms whose observations cover every record."""
    inputs = observed(forcing, observations)
    model = _checked_model(run_dir, forcing, inputs)
    result = {}
    for variable in report.VARIABLES:
        mask = inputs.measured[variable]
        if not mask.any():
            continue
        modelled, measured = model[variable][mask], inputs.values[variable][mask]
        row = scores(modelled, measured)
        row["nrmse"] = normalised_rmse(modelled, measured)
        result[variable] = {key: float(row[key]) for key in SCORE_KEYS}
    result.update(_sum_scores(model, inputs))
    return result


def period_scores(run_dir: str, forcing: str, observations: str | None) -> list[dict[str, object]]:
    """stats.csv's model columns without the benchmarks: per flux with measured half-hours (where
    the model has a value too) a row for all records, the day and the night, n, r2, rmse, bias, nse."""
    inputs = observed(forcing, observations)
    model = _checked_model(run_dir, forcing, inputs)
    rows = []
    for variable in report.VARIABLES:
        modelled = model[variable]
        scored = inputs.measured[variable] & ~np.isnan(modelled)
        if not scored.any():
            continue
        for period, where in zip(PERIODS, (scored, scored & inputs.day, scored & ~inputs.day)):
            row: dict[str, object] = {"variable": variable, "period": period}
            row.update(scores(modelled[where], inputs.values[variable][where]))
            rows.append({key: row[key] for key in ("variable", "period", *SCORE_NAMES)})
    return rows
