"""What a calibration leaves in its folder: trials.csv, comparison.csv, best/ with its report,
and the plots of the search."""

import html
import os
import shutil

import pandas as pd

from . import parfiles, plots, report, tasks
from .atomic import write_csv
from .errors import CanopiaRunError

BEST = "best"
VALIDATION = "validation"
SCORE_COLUMNS = ("nrmse", "rmse", "r2", "bias")
FIGURES = (("history.png", "Optimisation history"), ("parameters.png", "Parameters against the objective"))


def trials_table(study, entries):
    """One row per trial: number, state, objective, the values, the scores, seconds, message."""
    rows = []
    for trial in study.get_trials(deepcopy=False):
        row = {"number": trial.number, "state": trial.state.name, "objective": trial.value}
        row.update({entry.key: trial.params.get(entry.key) for entry in entries})
        run = trial.user_attrs.get("run", {})
        for variable, scores in (run.get("scores") or {}).items():
            row.update({f"{variable}_{key}": scores.get(key) for key in SCORE_COLUMNS})
        for key in ("seconds", "canopia_seconds", "host"):
            row[key] = run.get(key)
        row["message"] = run.get("message") or trial.user_attrs.get("message")
        rows.append(row)
    table = pd.DataFrame(rows)
    first = ["number", "state", "objective"] + [entry.key for entry in entries]
    last = ["seconds", "canopia_seconds", "host", "message"]
    middle = [column for column in table.columns if column not in first + last]
    return table[first + middle + last] if rows else table


def base_value(entry, base_params):
    """The base's value of an entry, as shown beside the calibrated one."""
    path = os.path.join(base_params, entry.file)
    if entry.lai == "scale":
        return 1.0
    if entry.lai == "evergreen":
        table = [value for value in parfiles.read_lai_table(path) if value is not None]
        return max(table) if table else float("nan")
    return parfiles.read_values(path).get(entry.name, float("nan"))


def _comparison(results):
    """Rows per data set and variable: the base's and the best's scores side by side."""
    rows = []
    for data_set, (base, best) in results.items():
        for variable in report.VARIABLES:
            if variable not in best or variable not in base:
                continue
            row = {"data": data_set, "variable": variable, "n": int(best[variable]["n"])}
            for key in SCORE_COLUMNS:
                row[f"base_{key}"] = base[variable][key]
                row[f"best_{key}"] = best[variable][key]
            rows.append(row)
    return pd.DataFrame(rows)


def _sections(study, setup, comparison, parameters):
    counts = pd.Series([trial.state.name for trial in study.get_trials(deepcopy=False)]).value_counts()
    summary = (f"<p>{counts.get('COMPLETE', 0)} trials finished, {counts.get('FAIL', 0)} failed; "
               f"best trial {study.best_trial.number}, objective {study.best_value:.4g} against "
               f"{study.user_attrs.get('base_objective', float('nan')):.4g} for the base parameters. "
               f"Space: {html.escape(setup.space.path)}. Objective: "
               + html.escape(" + ".join(f"{weight:g} × RMSE/σ({variable})"
                                        for variable, weight in setup.space.objective.weights.items()))
               + (f", penalty {setup.space.objective.penalty:g} × worsening of "
                  f"{html.escape(', '.join(setup.space.objective.no_worse))} against the base"
                  if setup.space.objective.no_worse else "")
               + ". NEE in µmol m-2 s-1, LE and H in W m-2; nrmse = RMSE / standard deviation of the "
                 "observations.</p>")
    figures = "".join(f"<h3>{html.escape(title)}</h3><p><img src=\"{name}\" alt=\"{html.escape(title)}\"></p>"
                      for name, title in FIGURES)
    return [("Calibration", summary + report.html_table(comparison)),
            ("Calibrated parameters", report.html_table(parameters) + figures)]


def write_results(study, client, setup, validation=None):
    """Write every result file; returns (comparison table, parameter table)."""
    entries = setup.space.entries
    table = trials_table(study, entries)
    write_csv(table, os.path.join(setup.out_dir, "trials.csv"))
    finished = table[table["state"] == "COMPLETE"] if len(table) else table
    if finished.empty:
        messages = [message for message in table.get("message", []) if message]
        raise CanopiaRunError("no trial finished" + (f"; the first failure: {messages[0]}" if messages else ""),
                              log_path=os.path.join(setup.out_dir, "trials.csv"))
    best = study.best_trial
    best_dir = os.path.join(setup.out_dir, BEST)
    shutil.rmtree(best_dir, ignore_errors=True)
    jobs = {("calibration", "best"): setup.job(best_dir, best.params, keep=True)}
    if validation:
        for name, values in (("base", {}), ("best", best.params)):
            jobs[("validation", name)] = setup.job(os.path.join(setup.out_dir, VALIDATION, name), values,
                                                   keep=True, forcing=os.path.abspath(validation[0]),
                                                   observations=validation[1] and os.path.abspath(validation[1]),
                                                   report=True)
    futures = {key: client.submit(tasks.run_job, job, pure=False) for key, job in jobs.items()}
    results = {key: future.result() for key, future in futures.items()}
    for key, result in results.items():
        if result["state"] != "COMPLETE":
            raise CanopiaRunError(f"the {key[1]} parameters fail on the {key[0]} data: {result['message']}",
                                  log_path=os.path.join(result["run_dir"], "canopia.log"))
    scored = {"calibration": (study.user_attrs["base_scores"], results[("calibration", "best")]["scores"])}
    if validation:
        scored["validation"] = (results[("validation", "base")]["scores"],
                                results[("validation", "best")]["scores"])
    comparison = _comparison(scored)
    write_csv(comparison, os.path.join(setup.out_dir, "comparison.csv"))
    parameters = pd.DataFrame([{"parameter": entry.key, "low": entry.low, "high": entry.high,
                                "log": entry.log, "base": base_value(entry, setup.base_params),
                                "best": best.params[entry.key]} for entry in entries])
    write_csv(parameters, os.path.join(setup.out_dir, "parameters.csv"))
    plots.optimisation_history(table, study.user_attrs.get("base_objective"),
                               os.path.join(best_dir, FIGURES[0][0]))
    plots.parameter_scores(finished, entries, os.path.join(best_dir, FIGURES[1][0]))
    for name, _ in FIGURES:
        shutil.copyfile(os.path.join(best_dir, name), os.path.join(setup.out_dir, name))
    report.write_run_record(best_dir, setup.forcing, setup.observations)
    report.make_report(best_dir, setup.forcing, setup.observations,
                       sections=_sections(study, setup, comparison, parameters))
    return comparison, parameters
