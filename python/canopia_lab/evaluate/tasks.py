"""One canopia run as a Dask task: parameters in, scores out.

A task runs in a worker process that may sit on another machine sharing the
file system: its job holds absolute paths and plain values only, and its
result is a small dict. A canopia failure is a result (state "FAIL" with
canopia's message), never an exception that would stop the caller; so is a
file the worker could not write (its errno tells the caller, which may stop:
a full disk fails every later run too).
"""

from __future__ import annotations

import dataclasses
import os
import shutil
import time
from typing import TYPE_CHECKING, Any

from ..common.errors import CanopiaRunError, InputError, file_error_sentence
from ..files import parameter_entries
from ..run import runner, scratch
from ..run.task_result import failed_result
from . import report
from .run_scores import period_scores, trial_scores

if TYPE_CHECKING:
    import pandas as pd

    from .report import FitPeriod


@dataclasses.dataclass(frozen=True)
class Job:
    canopia: str
    forcing: str
    observations: str | None  # None: field 12 of the forcing (NEE only)
    params: str           # folder of .par files copied first
    run_dir: str
    values: dict[str, float]  # {entry key: value} written over the copied files
    entries: tuple[parameter_entries.Entry, ...] = ()   # the Entry of every key in values
    keep: bool = False    # keep run_dir (tables and canopia.log) after scoring
    report: bool = False  # also write report.html and its plots into run_dir
    fit: FitPeriod | None = None  # the period of the report's benchmarks (None: the run's own records)
    periods: bool = False  # also stats.csv's model scores per flux and period in the result ("stats")


# Per worker process: the observations of each forcing, read once for all its runs.
_OBSERVED: dict[tuple[tuple[str, float], ...], pd.DataFrame] = {}


def _observed(forcing: str, observations: str | None) -> pd.DataFrame:
    key = tuple((path, os.path.getmtime(path)) for path in (forcing, observations) if path)
    if key not in _OBSERVED:
        _OBSERVED.clear()
        _OBSERVED[key] = report.observation_frame(forcing, observations)
    return _OBSERVED[key]


def run_scores(run_dir: str, forcing: str, observations: str | None) -> dict[str, dict[str, float]]:
    """{variable: {nrmse, rmse, r2, bias, n}} of a finished run over the measured half-hours, and
    the annual-budget terms objective.sum_scores finds observations for."""
    return trial_scores(run_dir, forcing, observations)


def _work_dir(job: Job) -> tuple[str, bool]:
    """Where the run writes: a scratch folder for a run nobody reads after its scores, else its
    own folder; and whether it is the scratch."""
    if job.keep or job.report or job.periods:
        return job.run_dir, False
    folder = scratch.folder_for(job.run_dir, job.forcing)
    return (folder, True) if folder else (job.run_dir, False)


def run_job(job: Job) -> dict[str, Any]:
    """Copy the parameters, write the values, run canopia, score it; returns a dict with state
    ("COMPLETE" or "FAIL"), message, scores, seconds (the whole task) and canopia_seconds, and
    errno and filename when a file could not be written or read. Messages name job.run_dir
    where the run wrote into a scratch folder."""
    started = time.perf_counter()
    result = failed_result("", job.run_dir, os.uname().nodename)
    work_dir, in_scratch = _work_dir(job)

    def named(text: str) -> str:
        return text.replace(work_dir, job.run_dir) if in_scratch else text

    try:
        runner.prepare_run_folder(work_dir, job.params, force=True)
        if job.values:
            parameter_entries.apply_values(job.entries, job.values, work_dir, job.params)
        canopia_started = time.perf_counter()
        runner.run_canopia(job.forcing, work_dir, job.canopia, force=True, progress=False)
        result["canopia_seconds"] = time.perf_counter() - canopia_started
        result["scores"] = run_scores(work_dir, job.forcing, job.observations)
        if job.periods and not job.report:
            # The inputs a report of the run would take: observations.csv beside the forcing
            # stands in for observations not given.
            report.write_run_record(job.run_dir, job.forcing, job.observations)
            observations = job.observations or report.observations_beside(job.forcing)
            result["stats"] = period_scores(job.run_dir, job.forcing, observations) if result["scores"] else []
        if job.report:
            report.write_run_record(job.run_dir, job.forcing, job.observations)
            if result["scores"]:   # a run without observations (a scenario) has nothing to report
                # Given observations are the report's too, so it shares the frame read for the
                # scores; without them the report looks for an observations.csv of its own.
                shared = _observed(job.forcing, job.observations) if job.observations else None
                report.make_report(job.run_dir, job.forcing, job.observations, observed=shared, fit=job.fit)
        result["state"] = "COMPLETE"
    except (CanopiaRunError, InputError) as error:
        result["message"] = named(str(error))
    except OSError as error:
        result["message"] = named(file_error_sentence(error, job.run_dir))
        result["errno"], result["filename"] = error.errno, named(os.fspath(error.filename or job.run_dir))
    finally:
        if in_scratch:
            scratch.remove_soon(work_dir)
        elif not job.keep:
            shutil.rmtree(work_dir, ignore_errors=True)
    result["seconds"] = time.perf_counter() - started
    return result
