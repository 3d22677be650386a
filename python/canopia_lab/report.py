"""Evaluate a canopia run against flux observations: stats tables, plots and an HTML page."""

import html
import json
import os

import numpy as np
import pandas as pd

from . import plots
from .atomic import write_csv, write_text
from .errors import InputError
from .fluxnet import read_observations
from .forcing import read_forcing
from .stats import BENCHMARKS, SCORE_NAMES, benchmark_predictions, scores
from .tables import SITE_ENERGY_RESIDUAL, energy_balance, read_model_fluxes, read_table

RUN_RECORD = "canopia-lab-run.json"
VARIABLES = ("NEE", "LE", "H")
COMMON_YEAR = 2001
PLOTS = {
    "daily.png": ("Daily means", plots.daily_means),
    "scatter.png": ("Model against observation", plots.scatter),
    "diurnal.png": ("Mean diurnal cycles per season", plots.diurnal_cycles),
}


def write_run_record(out_dir, forcing, observations=None):
    """Remember which forcing (and observations) a run used, so report finds them."""
    record = {"forcing": os.path.abspath(forcing),
              "observations": os.path.abspath(observations) if observations else None}
    write_text(os.path.join(out_dir, RUN_RECORD), json.dumps(record, indent=1) + "\n")


def _run_record(out_dir):
    path = os.path.join(out_dir, RUN_RECORD)
    if not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8") as stream:
        return json.load(stream)


def observations_beside(forcing):
    """observations.csv in the forcing's folder, as prepare writes it; None when there is none."""
    beside = os.path.join(os.path.dirname(os.path.abspath(forcing)), "observations.csv")
    return beside if os.path.isfile(beside) else None


def find_inputs(out_dir, forcing=None, observations=None):
    """The forcing and observations for a run folder: given ones, else those the run recorded,
    else observations.csv beside the forcing; observations None means field 12 of the forcing."""
    record = _run_record(out_dir)
    forcing = forcing or record.get("forcing")
    if not forcing:
        raise InputError(f"{out_dir}: no record of the run's forcing; pass --forcing FILE.")
    if not os.path.isfile(forcing):
        raise InputError(f"{forcing}: no such forcing file.")
    observations = observations or record.get("observations") or observations_beside(forcing)
    return forcing, observations


def load_observed(forcing_frame, observations):
    """Measured (QC 0) NEE, LE, H on the forcing's time index; NaN elsewhere.

    Without an observations file only NEE is known, from field 12 (−uptake).
    """
    index = forcing_frame.index
    if observations is None:
        observed = pd.DataFrame(np.nan, index=index, columns=list(VARIABLES))
        observed["NEE"] = -forcing_frame["UPTAKE"]
        return observed
    table = read_observations(observations)
    table = table[~table.index.duplicated()]
    observed = pd.DataFrame(index=index)
    for variable in VARIABLES:
        measured = table[variable].where(table[variable + "_QC"] == 0)
        observed[variable] = measured.reindex(index)
    return observed


def observation_frame(forcing, observations=None):
    """The forcing's records after the first: observed_X for each variable, SW_IN, TA, VPD.
    It depends on the inputs only, so many runs of the same forcing can share it."""
    forcing_frame = read_forcing(forcing)
    if not isinstance(forcing_frame.index, pd.DatetimeIndex):
        year = COMMON_YEAR
        if observations is not None:
            year = read_observations(observations).index[0].year
        forcing_frame = read_forcing(forcing, year=year)
    records = forcing_frame.iloc[1:]
    observed = load_observed(records, observations)
    frame = pd.DataFrame(index=records.index)
    for variable in VARIABLES:
        frame["observed_" + variable] = observed[variable]
    for column in ("SW_IN", "TA", "VPD"):
        frame[column] = records[column]
    frame.attrs["forcing"] = os.fspath(forcing)
    return frame


def evaluation_frame(out_dir, forcing, observations=None, observed=None):
    """One frame on the run's time index: model_X, observed_X for each variable, SW_IN, TA, VPD.
    `observed` is observation_frame(forcing, observations) when the caller has it already."""
    if observed is None:
        observed = observation_frame(forcing, observations)
    model = read_model_fluxes(out_dir)
    if len(model) != len(observed):
        raise InputError(
            f"{os.path.join(out_dir, 'site.csv')}: {len(model)} rows where {forcing} has "
            f"{len(observed)} records after the first; was the run made with this forcing?")
    frame = observed.copy()
    for variable in VARIABLES:
        frame.insert(list(frame.columns).index("observed_" + variable), "model_" + variable,
                     model[variable].to_numpy())
    return frame


def _score_rows(frame, group_key=None):
    """Rows of stats: per variable (and per group), the model's and each benchmark's scores.

    The benchmarks are fitted once on all measured half-hours of the variable."""
    rows = []
    for variable in VARIABLES:
        observed = frame["observed_" + variable]
        measured = observed.notna() & frame["model_" + variable].notna()
        if not measured.any():
            continue
        subset = frame[measured]
        fitted = benchmark_predictions(subset["observed_" + variable], subset)
        groups = [(None, subset.index)] if group_key is None else \
            subset.groupby(group_key(subset.index)).groups.items()
        for group, index in groups:
            row = {"variable": variable}
            if group is not None:
                row["month"] = group
            row.update(scores(subset.loc[index, "model_" + variable], subset.loc[index, "observed_" + variable]))
            for name, values in fitted.items():
                benchmark = scores(values.loc[index], subset.loc[index, "observed_" + variable])
                row.update({f"{name}_{key}": benchmark[key] for key in SCORE_NAMES if key != "n"})
            rows.append(row)
    columns = ["variable"] + (["month"] if group_key else []) + list(SCORE_NAMES)
    columns += [f"{name}_{key}" for name in BENCHMARKS for key in SCORE_NAMES if key != "n"]
    return pd.DataFrame(rows, columns=columns)


def statistics(frame):
    """stats.csv's table: one row per variable with measured half-hours."""
    return _score_rows(frame)


def monthly_statistics(frame):
    """stats-monthly.csv's table: one row per variable and month (YYYY-MM)."""
    return _score_rows(frame, lambda index: index.strftime("%Y-%m"))


def _paired(frame, variables):
    return {variable: frame[["model_" + variable, "observed_" + variable]]
            .rename(columns={"model_" + variable: "model", "observed_" + variable: "observed"})
            .dropna() for variable in variables}


def make_report(out_dir, forcing=None, observations=None, sections=(), observed=None):
    """Write stats.csv, stats-monthly.csv, the PNGs and report.html into out_dir; return the stats.
    sections: (title, HTML) pairs shown before the run's own scores; observed: as for
    evaluation_frame."""
    if not os.path.isfile(os.path.join(out_dir, "site.csv")):
        raise InputError(f"{out_dir}: holds no site.csv; run canopia there first.")
    forcing, observations = find_inputs(out_dir, forcing, observations)
    frame = evaluation_frame(out_dir, forcing, observations, observed=observed)
    stats = statistics(frame)
    if stats.empty:
        raise InputError(f"{forcing}: no measured (QC 0) observations to evaluate the run against.")
    monthly = monthly_statistics(frame)
    write_csv(stats, os.path.join(out_dir, "stats.csv"))
    write_csv(monthly, os.path.join(out_dir, "stats-monthly.csv"))
    variables = list(stats["variable"])
    paired = _paired(frame, variables)
    figures = []
    for name, (title, draw) in PLOTS.items():
        draw(paired, variables, os.path.join(out_dir, name))
        figures.append((name, title))
    plots.monthly_bias(monthly, variables, os.path.join(out_dir, "monthly-bias.png"))
    figures.append(("monthly-bias.png", "Monthly bias"))
    budget = energy_balance_summary(out_dir)
    if budget is not None:
        sections = tuple(sections) + (("Site energy balance (W m-2)", html_table(budget)),)
    write_text(os.path.join(out_dir, "report.html"),
               _html(out_dir, forcing, observations, stats, monthly, figures, sections))
    return stats


def energy_balance_summary(out_dir):
    """Mean of each energy-budget term of the site over the run, over the nights (the record's
    model radiation balance negative) and the largest residual of a record; None for a run
    without the budget columns."""
    terms = energy_balance(read_table(os.path.join(out_dir, "site.csv")))
    if terms is None:
        return None
    night = terms.iloc[:, 0] < 0
    return pd.DataFrame({
        "term": list(terms.columns) + ["largest |residual| of a record"],
        "mean": list(terms.mean()) + [terms[SITE_ENERGY_RESIDUAL].abs().max()],
        "mean at night": list(terms[night].mean()) + [np.nan],
    })


def html_table(table):
    head = "".join(f"<th>{html.escape(str(column))}</th>" for column in table.columns)
    body = []
    for row in table.itertuples(index=False):
        cells = "".join(f"<td>{html.escape(_cell(value))}</td>" for value in row)
        body.append(f"<tr>{cells}</tr>")
    return f"<table border=\"1\" cellpadding=\"3\">\n<tr>{head}</tr>\n" + "\n".join(body) + "\n</table>\n"


def _cell(value):
    if isinstance(value, float):
        return "" if np.isnan(value) else f"{value:.3g}"
    return str(value)


def _html(out_dir, forcing, observations, stats, monthly, figures, sections=()):
    source = observations if observations else f"field 12 of {forcing} (NEE only)"
    parts = [
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"><title>canopia run report</title></head><body>",
        # The page lives in the run folder: its name says which run, without this machine's paths.
        f"<h1>canopia run {html.escape(os.path.basename(os.path.abspath(out_dir)))}</h1>",
        f"<p>Forcing: {html.escape(forcing)}<br>Observations: {html.escape(source)}</p>",
        "<p>Scores over measured half-hours (QC 0). NEE in µmol m-2 s-1, positive = release to the air; "
        "LE and H in W m-2. bias = mean of model − observed; nse = Nash–Sutcliffe efficiency. "
        "reg_sw: linear regression on SW_IN; reg_sw_ta_vpd: on SW_IN, TA and VPD, both fitted on the "
        "same half-hours.</p>",
    ]
    for title, body in sections:
        parts += [f"<h2>{html.escape(title)}</h2>", body]
    parts += ["<h2>Whole run</h2>", html_table(stats)]
    for name, title in figures:
        parts.append(f"<h2>{html.escape(title)}</h2>\n<p><img src=\"{html.escape(name)}\" alt=\"{html.escape(title)}\"></p>")
    parts += ["<h2>Per month</h2>", html_table(monthly), "</body></html>\n"]
    return "\n".join(parts)
