"""What a calibration leaves in its folder: trials.csv, comparison.csv, best/ with its report,
and the plots of the search."""

from __future__ import annotations

import dataclasses
import html
import os
import shutil
from collections.abc import Mapping, Sequence
from typing import TYPE_CHECKING, Any

import pandas as pd

from ..common import atomic
from ..common.atomic import write_csv
from ..common.errors import CanopiaRunError
from ..evaluate import objective as objectives
from ..evaluate import plots, report, tasks
from ..files import parfiles
from . import pareto, plausibility, sites

if TYPE_CHECKING:
    import optuna
    from distributed import Client

    from .setup import Setup
    from .space import Entry

BEST = "best"
VALIDATION = "validation"
SCORE_COLUMNS = ("nrmse", "rmse", "r2", "bias")
FIGURES = (("history.png", "Optimisation history"), ("parameters.png", "Parameters against the objective"))


def trials_table(study: optuna.Study, entries: Sequence[Entry]) -> pd.DataFrame:
    """One row per trial: number, state, objective, the values, the scores, seconds, message."""
    rows = []
    multi = len(study.directions) > 1
    for trial in study.get_trials(deepcopy=False):
        run = trial.user_attrs.get("run", {})
        # A multi-objective trial's objective is the weighted sum, kept beside its objectives.
        row = {"number": trial.number, "state": trial.state.name,
               "objective": run.get("objective") if multi else trial.value}
        row.update({entry.key: trial.params.get(entry.key) for entry in entries})
        for variable, scores in (run.get("scores") or {}).items():
            row.update({f"{variable}_{key}": scores.get(key) for key in SCORE_COLUMNS + ("model", "observed")
                        if key in scores})
        for key in ("seconds", "canopia_seconds", "host"):
            row[key] = run.get(key)
        row["message"] = run.get("message") or trial.user_attrs.get("message")
        rows.append(row)
    table = pd.DataFrame(rows)
    first = ["number", "state", "objective"] + [entry.key for entry in entries]
    last = ["seconds", "canopia_seconds", "host", "message"]
    middle = [column for column in table.columns if column not in first + last]
    return table[first + middle + last] if rows else table


def base_value(entry: Entry, base_params: str) -> float:
    """The base's value of an entry, as shown beside the calibrated one."""
    path = os.path.join(base_params, entry.file)
    if entry.lai == "scale":
        return 1.0
    if entry.lai == "evergreen":
        table = [value for value in parfiles.read_lai_table(path) if value is not None]
        return max(table) if table else float("nan")
    return parfiles.read_values(path).get(entry.name, float("nan"))


def _comparison(results: Mapping[str, tuple[Mapping[str, Any], Mapping[str, Any]]]) -> pd.DataFrame:
    """Rows per data set and variable: the base's and the best's scores side by side."""
    rows = []
    for data_set, (base, best) in results.items():
        for variable in objectives.TERMS:
            if variable not in best or variable not in base:
                continue
            row = {"data": data_set, "variable": variable, "n": int(best[variable]["n"])}
            for key in SCORE_COLUMNS:
                row[f"base_{key}"] = base[variable][key]
                row[f"best_{key}"] = best[variable][key]
            rows.append(row)
    return pd.DataFrame(rows)


def _sections(study: optuna.Study, setup: Setup, comparison: pd.DataFrame, parameters: pd.DataFrame,
              best: optuna.trial.FrozenTrial, best_objective: float, checks: pd.DataFrame) -> list[tuple[str, str]]:
    counts = pd.Series([trial.state.name for trial in study.get_trials(deepcopy=False)]).value_counts()
    multi = (f"a multi-objective study over RMSE/σ of {', '.join(objectives.MULTI)} (NSGA-II unless another "
             f"sampler was chosen); {len(study.best_trials)} trials on the Pareto front (pareto.csv, pareto.png), "
             f"trial {best.number} picked; weighted " if setup.multi else "")
    summary = (f"<p>{counts.get('COMPLETE', 0)} trials finished, {counts.get('FAIL', 0)} failed; {multi}"
               f"{'' if setup.multi else 'best '}trial {best.number}, objective {best_objective:.4g} against "
               f"{study.user_attrs.get('base_objective', float('nan')):.4g} for the base parameters. "
               f"Space: {html.escape(setup.space.path)}. Objective: "
               + html.escape(" + ".join(f"{weight:g} × " + (f"RMSE/σ({variable})" if variable in objectives.FLUXES
                                                            else f"|relative error of {variable}|")
                                        for variable, weight in setup.space.objective.weights.items()))
               + (f"; the mean over the sites {', '.join(site.name for site in setup.sites)}"
                  if len(setup.sites) > 1 else "")
               + (f", penalty {setup.space.objective.penalty:g} × worsening of "
                  f"{html.escape(', '.join(setup.space.objective.no_worse))} against the base"
                  if setup.space.objective.no_worse else "")
               + ". NEE in µmol m-2 s-1, LE and H in W m-2; nrmse = RMSE / standard deviation of the "
                 "observations; *_SUM rows: sums over the forcing in gC m-2, nrmse = relative error.</p>")
    figures = "".join(f"<h3>{html.escape(title)}</h3><p><img src=\"{name}\" alt=\"{html.escape(title)}\"></p>"
                      for name, title in FIGURES)
    checks_text = ("<p>position: the value's place in its range (0 low, 1 high; log scale for log entries); "
                   f"edge: within {plausibility.EDGE:.0%} of an end; near_best_*: the values among the trials "
                   f"within {plausibility.NEAR_BEST:.0%} of the best objective"
                   + (" (here: the Pareto front)" if setup.multi else "")
                   + ", spread as a share of the range. A wide spread: the data do not pin the parameter down.</p>")
    return [("Calibration", summary + report.html_table(comparison)),
            ("Calibrated parameters", report.html_table(parameters) + figures),
            ("Plausibility", checks_text + report.html_table(checks))]


def validation_section(setup: Setup, run_dir: str) -> tuple[str, str] | None:
    """The best parameters on the validation data beside the benchmarks fitted on the calibration
    data (both scored out of sample), with a link to the validation run's own report."""
    folder = os.path.join(setup.out_dir, VALIDATION, "best")
    stats_path = os.path.join(folder, "stats.csv")
    if not os.path.isfile(stats_path):
        return None
    stats = pd.read_csv(stats_path)
    stats = stats[stats["period"] == "all"]
    rows = []
    for row in stats.itertuples(index=False):
        values = row._asdict()
        shown = {"variable": values["variable"], "n": values["n"], "canopia_rmse": values["rmse"],
                 "canopia_r2": values["r2"], "canopia_bias": values["bias"]}
        for name in report.benchmarks.PREDICTORS:
            shown[f"{name}_rmse"] = values[f"{name}_rmse"]
        rows.append(shown)
    link = os.path.relpath(os.path.join(folder, "report.html"), run_dir)
    body = ("<p>The best parameters on the validation forcing, beside the benchmarks fitted on the "
            "calibration forcing: every score out of sample, for the model and the benchmarks alike "
            f"(<a href=\"{html.escape(link)}\">the validation run's report</a> has every period, month and "
            "plot). NEE in µmol m-2 s-1, LE and H in W m-2.</p>" + report.html_table(pd.DataFrame(rows)))
    return "Validation, out of sample", body


def _chosen(study: optuna.Study, setup: Setup, table: pd.DataFrame,
            pick: int | str | None) -> tuple[optuna.trial.FrozenTrial, float, pd.DataFrame]:
    """The trial that becomes best/, its weighted objective and the near-best trials."""
    if setup.multi:
        front, chosen = pareto.write_front(study, setup.space.entries, setup.out_dir, pick)
        near = table[table["number"].isin(front["trial"])]
        return chosen, chosen.user_attrs.get("run", {}).get("objective", float("nan")), near
    return study.best_trial, study.best_value, plausibility.near_best(table)


def _site_runs(setup: Setup, best_dir: str,
               params: Mapping[str, float]) -> list[tuple[tuple[str, str], sites.Site | None, str, tasks.Job]]:
    """(key, site, run folder, job) of the chosen parameters' runs on the calibration data."""
    if len(setup.sites) <= 1:
        return [(("calibration", "best"), None, best_dir, setup.job(best_dir, params, keep=True))]
    return [((f"calibration {site.name}", "best"), site, os.path.join(best_dir, site.name),
             sites.site_job(setup, site, os.path.join(best_dir, site.name), params, keep=True))
            for site in setup.sites]


def write_results(study: optuna.Study, client: Client, setup: Setup, validation: tuple[str, str | None] | None = None,
                  pick: int | str | None = None) -> tuple[pd.DataFrame, pd.DataFrame]:
    """Write every result file; returns (comparison table, parameter table)."""
    entries = setup.space.entries
    table = trials_table(study, entries)
    write_csv(table, os.path.join(setup.out_dir, "trials.csv"))
    finished = table[table["state"] == "COMPLETE"] if len(table) else table
    if finished.empty:
        messages = [message for message in table.get("message", []) if message]
        raise CanopiaRunError("no trial finished" + (f"; the first failure: {messages[0]}" if messages else ""),
                              log_path=os.path.join(setup.out_dir, "trials.csv"))
    best, best_objective, near = _chosen(study, setup, table, pick)
    best_dir = os.path.join(setup.out_dir, BEST)
    atomic.refuse_link(best_dir)      # before its runs are sent out, which would write through it
    shutil.rmtree(best_dir, ignore_errors=True)
    runs = _site_runs(setup, best_dir, best.params)
    jobs = {key: job for key, _, _, job in runs}
    if validation:
        fit = report.period_of(report.observation_frame(setup.forcing, setup.observations))
        compared: tuple[tuple[str, Mapping[str, float]], ...] = (("base", {}), ("best", best.params))
        for name, values in compared:
            job = setup.job(os.path.join(setup.out_dir, VALIDATION, name), values, keep=True,
                            forcing=os.path.abspath(validation[0]),
                            observations=validation[1] and os.path.abspath(validation[1]), report=True)
            jobs[("validation", name)] = dataclasses.replace(job, fit=fit)
    futures = {key: client.submit(tasks.run_job, job, pure=False) for key, job in jobs.items()}
    results = {key: future.result() for key, future in futures.items()}
    for key, result in results.items():
        if result["state"] != "COMPLETE":
            raise CanopiaRunError(f"the {key[1]} parameters fail on the {key[0]} data: {result['message']}",
                                  log_path=os.path.join(result["run_dir"], "canopia.log"))
    base_sites = study.user_attrs.get("base_site_scores") or {}
    scored = {key[0]: (base_sites.get(site.name) if site else study.user_attrs["base_scores"], results[key]["scores"])
              for key, site, _, _ in runs}
    if validation:
        scored["validation"] = (results[("validation", "base")]["scores"],
                                results[("validation", "best")]["scores"])
    comparison = _comparison(scored)
    write_csv(comparison, os.path.join(setup.out_dir, "comparison.csv"))
    parameters = pd.DataFrame([{"parameter": entry.key, "low": entry.low, "high": entry.high,
                                "log": entry.log, "base": base_value(entry, setup.base_params),
                                "best": best.params[entry.key]} for entry in entries])
    write_csv(parameters, os.path.join(setup.out_dir, "parameters.csv"))
    checks = plausibility.table(entries, best.params, near)
    write_csv(checks, os.path.join(setup.out_dir, "plausibility.csv"))
    atomic.make_folder(best_dir)
    plots.optimisation_history(table, study.user_attrs.get("base_objective"),
                               os.path.join(setup.out_dir, FIGURES[0][0]))
    plots.parameter_scores(finished, entries, os.path.join(setup.out_dir, FIGURES[1][0]))
    sections = _sections(study, setup, comparison, parameters, best, best_objective, checks)
    for _, site, run_dir, _ in runs:
        for name, _ in FIGURES:
            atomic.copy_file(os.path.join(setup.out_dir, name), os.path.join(run_dir, name))
        forcing, observations = (site.forcing, site.observations) if site else (setup.forcing, setup.observations)
        report.write_run_record(run_dir, forcing, observations)
        validated = validation_section(setup, run_dir) if validation else None
        report.make_report(run_dir, forcing, observations,
                           sections=sections + ([validated] if validated else []))
    return comparison, parameters
