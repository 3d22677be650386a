"""The model across sites against empirical benchmarks fitted on the other sites.

A benchmark that no parameter set can tune itself to: for every site, the
regressions of ``benchmarks`` (SW_IN; SW_IN and TA; SW_IN, TA and VPD; the
27-cluster regression on SW_IN, TA and RH) are fitted on the measured
half-hours of all the *other* sites listed (leave one site out) and applied to
the site's own weather. Where a site names a period, the same benchmarks are
also fitted on that period of the site itself and scored, with the model, on
its other records (in-site, out of sample).

SITES.csv has one row per site:

    name,file,site_info,options,params,period
    se-svb,../../shared/data/se-svb-2019-fluxnet.csv,,,,
    fr-pue,FR-Pue.csv.gz,fr-pue-site-info.csv,,../sites/fr-pue,2014-01-01:2014-08-31

Only name and file are required; paths are relative to the CSV's folder.
``file`` is the flux-site file as downloaded (anything prepare reads),
``site_info`` prepare's --site-info, ``options`` more prepare options (as on
its command line), ``params`` a calibrated parameter folder run beside the
defaults, ``period`` the in-site fit period START:END.

Each site is one task on the cluster: prepare, run the defaults prepare chose
(params/ from the site's metadata, else canopia's), run the calibrated folder,
report both, and keep the records the benchmarks need in NAME/records.csv. A
site whose task fails is a row of the summary with its reason; the others are
scored without it.
"""

from __future__ import annotations

import dataclasses
import html
import os
import shlex
import time
from collections.abc import Callable, Mapping, Sequence
from typing import TYPE_CHECKING, Any

import numpy as np
import pandas as pd

from ..common.atomic import write_csv, write_text
from ..common.errors import CanopiaRunError, InputError, file_error_sentence
from ..common.named_rows import SAFE_NAME, read_named_rows
from ..prepare import builder as fluxnet
from ..run import parameter_sets
from ..run import runner
from ..run.cluster import DEFAULT_WORKER_TIMEOUT, run_all
from . import benchmarks, report
from .stats import scores

if TYPE_CHECKING:
    from distributed import Client

COLUMNS = ("name", "file", "site_info", "options", "params", "period")
RUNS = ("default", "calibrated")
BENCHMARKS = tuple(benchmarks.ALL_PREDICTORS)
METRICS = ("rmse", "bias", "r2", "nse", "p5", "p95")
# Whether a larger value of a metric is better; the others are better nearer zero.
LARGER_IS_BETTER = {"r2", "nse"}
RECORDS = "records.csv"
SUMMARY = "summary.csv"
SITE_STATS = "site-stats.csv"
SITES_TABLE = "site-runs.csv"
PAGE = "benchmark.html"
RANKS_PLOT = "ranks.png"
LOSO = "loso"      # fitted on the other sites
IN_SITE = "site"   # fitted on the site's own period


@dataclasses.dataclass(frozen=True)
class BenchmarkSite:
    name: str
    file: str
    options: fluxnet.Options
    params: str | None = None                # a calibrated parameter folder
    period: report.FitPeriod | None = None   # the in-site fit period


def read_sites(path: str | os.PathLike, options_of: Callable[[Sequence[str]], fluxnet.Options]) -> list[BenchmarkSite]:
    """The sites of SITES.csv; options_of turns prepare's command-line options into its Options.
    An InputError names the line of any mistake."""
    folder, rows = read_named_rows(path, "site", COLUMNS, required=("name", "file"))
    sites, names = [], set()
    for line, row in enumerate(rows, start=2):
        where = f"{path}, line {line}"
        values = {key: (row.get(key) or "").strip() for key in COLUMNS}
        name = values["name"]
        if not SAFE_NAME.match(name) or name in names:
            raise InputError(f"{where}: site name {name!r} must be new and made of letters, digits, '.', '_' "
                             "and '-'.")
        names.add(name)
        file = os.path.join(folder, values["file"]) if values["file"] else ""
        if not os.path.isfile(file):
            raise InputError(f"{where}: no such site file {file or '(empty)'}.")
        arguments = shlex.split(values["options"])
        if values["site_info"]:
            arguments += ["--site-info", os.path.join(folder, values["site_info"])]
        try:
            options = options_of(arguments)
        except InputError as error:
            raise InputError(f"{where}: {error}") from None
        params = os.path.join(folder, values["params"]) if values["params"] else None
        if params and not os.path.isdir(params):
            raise InputError(f"{where}: no such parameter folder {params}.")
        period = report.parse_fit_period(values["period"]) if values["period"] else None
        sites.append(BenchmarkSite(name, os.path.abspath(file), options, params and os.path.abspath(params), period))
    return sites


# --- one site, in a worker ---------------------------------------------------------------------
def _run(name: str, params: str | None, forcing: str, observations: str | None, canopia: str, site_dir: str,
         dt: int | None) -> pd.DataFrame:
    """Run one parameter folder (None: canopia's defaults) in site_dir/NAME/, report it, and
    return its evaluation frame."""
    run_dir = os.path.join(site_dir, name)
    complete = os.path.join(site_dir, ".params-" + name)
    parameter_sets.complete_set(params, forcing, canopia, complete, work_dir=site_dir)
    if dt is not None:
        runner.set_time_step(complete, dt)
    runner.run_canopia(forcing, run_dir, canopia, params_dir=complete, force=True, progress=False)
    report.write_run_record(run_dir, forcing, observations)
    observed = report.observation_frame(forcing, observations)
    report.make_report(run_dir, forcing, observations, observed=observed, allow_unscored=True)
    return report.evaluation_frame(run_dir, forcing, observations, observed=observed)


def run_site(site: BenchmarkSite, out_dir: str, canopia: str, dt: int | None = None) -> dict[str, Any]:
    """Prepare the site, run its defaults (and its calibrated folder), keep the records the
    benchmarks need; a dict with state COMPLETE or FAIL and its message."""
    started = time.perf_counter()
    site_dir = os.path.join(out_dir, site.name)
    result: dict[str, Any] = {"name": site.name, "state": "FAIL", "message": "", "records": None,
                              "layout": None, "seconds": None}
    try:
        os.makedirs(site_dir, exist_ok=True)
        prepared_dir = os.path.join(site_dir, "prepared")
        options = dataclasses.replace(site.options, force=True, canopia=canopia)
        prepared = fluxnet.prepare(site.file, prepared_dir, options=options)
        result["layout"] = prepared.layout
        forcing = os.path.join(prepared_dir, "forcing.txt")
        observations = os.path.join(prepared_dir, "observations.csv")
        frames = {"default": _run("default", prepared.params_dir, forcing, observations, canopia, site_dir, dt)}
        if site.params:
            frames["calibrated"] = _run("calibrated", site.params, forcing, observations, canopia, site_dir, dt)
        records = frames["default"][[f"observed_{v}" for v in report.VARIABLES] + ["SW_IN", "TA", "VPD"]].copy()
        for run, frame in frames.items():
            for variable in report.VARIABLES:
                records[f"{run}_{variable}"] = frame["model_" + variable].to_numpy()
        records.index.name = "time"
        path = os.path.join(site_dir, RECORDS)
        write_csv(records.reset_index(), path)
        result.update(state="COMPLETE", records=path)
    except (CanopiaRunError, InputError) as error:
        # One line for the summary: a refusal that lists several problems keeps them all.
        result["message"] = " ".join(line.strip() for line in str(error).splitlines()) or type(error).__name__
    except OSError as error:
        result["message"] = file_error_sentence(error, site_dir)
    result["seconds"] = time.perf_counter() - started
    return result


def read_records(path: str) -> pd.DataFrame:
    return pd.read_csv(path, index_col="time", parse_dates=["time"])


# --- scores ------------------------------------------------------------------------------------
def metrics(model: pd.Series | np.ndarray, observed: pd.Series | np.ndarray) -> dict[str, float]:
    """n, rmse, bias, r2, nse and the differences of the 5th and 95th percentiles (model − observed)
    over the records where both are present."""
    model, observed = np.asarray(model, dtype=float), np.asarray(observed, dtype=float)
    row = scores(model, observed)
    keep = np.isfinite(model) & np.isfinite(observed)
    result: dict[str, float] = {"n": int(row["n"])}
    result.update({key: float(row[key]) for key in ("rmse", "bias", "r2", "nse")})
    for name, q in (("p5", 5), ("p95", 95)):
        result[name] = float(np.percentile(model[keep], q) - np.percentile(observed[keep], q)) if keep.any() else np.nan
    return result


def _measured(records: pd.DataFrame, variable: str) -> pd.Series:
    return records["observed_" + variable].notna()


def site_statistics(records: Mapping[str, pd.DataFrame],
                    periods: Mapping[str, report.FitPeriod | None]) -> pd.DataFrame:
    """One row per site, flux, sample and source: the model runs and every benchmark, fitted on
    the other sites (sample "all") and, where a site has a period, on that period of its own
    records (sample "outside period", where the model runs are scored again)."""
    rows = []
    for name, frame in records.items():
        others = [other for key, other in records.items() if key != name]
        runs = [run for run in RUNS if f"{run}_NEE" in frame.columns]
        for variable in report.VARIABLES:
            measured = _measured(frame, variable)
            if measured.sum() < 2:
                continue
            observed = frame["observed_" + variable]

            def add(sample: str, source: str, kind: str, model: pd.Series, chosen: pd.Series) -> None:
                row: dict[str, Any] = metrics(model[chosen], observed[chosen])
                rows.append({"site": name, "variable": variable, "sample": sample, "source": source,
                             "kind": kind, **row})

            for run in runs:
                add("all", run, "model", frame[f"{run}_{variable}"], measured)
            pooled = [other for other in others if _measured(other, variable).any()]
            if pooled:
                training = pd.concat(pooled, ignore_index=True)
                for bench, fitted in benchmarks.fit_all(training["observed_" + variable], training, BENCHMARKS).items():
                    add("all", f"{LOSO}_{bench}", "benchmark", fitted.predict(frame), measured)
            period = periods.get(name)
            if period is not None:
                inside = pd.Series(period.holds(frame.index), index=frame.index)
                outside = measured & ~inside
                if outside.sum() >= 2 and (measured & inside).any():
                    for run in runs:
                        add("outside period", run, "model", frame[f"{run}_{variable}"], outside)
                    fit_records = frame[inside.to_numpy()]
                    for bench, fitted in benchmarks.fit_all(fit_records["observed_" + variable], fit_records,
                                                            BENCHMARKS).items():
                        add("outside period", f"{IN_SITE}_{bench}", "benchmark", fitted.predict(frame), outside)
    return pd.DataFrame(rows, columns=["site", "variable", "sample", "source", "kind", "n", *METRICS])


def _better(metric: str, model: float, bench: float) -> bool | None:
    """Whether the model's value of a metric beats the benchmark's (None for a tie or when either
    is missing)."""
    if not (np.isfinite(model) and np.isfinite(bench)):
        return None
    if model == bench or (metric not in LARGER_IS_BETTER and abs(model) == abs(bench)):
        return None
    if metric in LARGER_IS_BETTER:
        return bool(model > bench)
    return bool(abs(model) < abs(bench))


def summary(stats: pd.DataFrame) -> pd.DataFrame:
    """Per flux, metric, model run and benchmark: at how many sites the model beats the
    benchmark, loses to it, and the sites compared (each benchmark on the sample it is scored on)."""
    rows = []
    if stats.empty:
        return pd.DataFrame(columns=["variable", "metric", "run", "benchmark", "sample", "wins", "losses", "sites",
                                     "model_mean", "benchmark_mean"])
    for (variable, sample), group in stats.groupby(["variable", "sample"], sort=False):
        models = group[group["kind"] == "model"]
        benches = group[group["kind"] == "benchmark"]
        for run in models["source"].unique():
            mine = models[models["source"] == run].set_index("site")
            for bench in benches["source"].unique():
                theirs = benches[benches["source"] == bench].set_index("site")
                common = mine.index.intersection(theirs.index)
                for metric in METRICS:
                    verdicts = [_better(metric, mine.at[site, metric], theirs.at[site, metric]) for site in common]
                    rows.append({"variable": variable, "metric": metric, "run": run, "benchmark": bench,
                                 "sample": sample, "wins": sum(v is True for v in verdicts),
                                 "losses": sum(v is False for v in verdicts), "sites": len(common),
                                 "model_mean": float(mine.loc[common, metric].mean()) if len(common) else np.nan,
                                 "benchmark_mean": float(theirs.loc[common, metric].mean()) if len(common) else np.nan})
    return pd.DataFrame(rows)


def ranks(stats: pd.DataFrame) -> pd.DataFrame:
    """The rank (1 = best) of every source among those scored on the same site, flux and sample,
    per metric; the mean over sites is what the rank plot shows."""
    rows = []
    for (site, variable, sample), group in stats.groupby(["site", "variable", "sample"], sort=False):
        for metric in METRICS:
            values = group[metric].astype(float)
            key = values if metric in LARGER_IS_BETTER else values.abs()
            order = key.rank(ascending=metric not in LARGER_IS_BETTER, method="min")
            for source, rank in zip(group["source"], order):
                rows.append({"site": site, "variable": variable, "sample": sample, "metric": metric,
                             "source": source, "rank": rank})
    return pd.DataFrame(rows, columns=["site", "variable", "sample", "metric", "source", "rank"])


# --- the whole benchmark -----------------------------------------------------------------------
def sites_table(results: Sequence[Mapping[str, Any]], records: Mapping[str, pd.DataFrame]) -> pd.DataFrame:
    rows = []
    for result in results:
        frame = records.get(result["name"])
        row = {"site": result["name"], "state": result["state"], "layout": result.get("layout"),
               "seconds": result.get("seconds"), "message": result["message"] or None}
        for variable in report.VARIABLES:
            row["measured_" + variable] = int(_measured(frame, variable).sum()) if frame is not None else 0
        rows.append(row)
    return pd.DataFrame(rows)


def run_benchmark(sites: Sequence[BenchmarkSite], out_dir: str, canopia: str, client: Client,
                  dt: int | None = None, worker_timeout: float = DEFAULT_WORKER_TIMEOUT) -> dict[str, pd.DataFrame]:
    """Run every site on the cluster, score it against the benchmarks and write site-runs.csv,
    site-stats.csv, summary.csv, ranks.png and benchmark.html into out_dir; returns those tables."""
    out_dir = os.path.abspath(out_dir)
    os.makedirs(out_dir, exist_ok=True)
    canopia = os.path.abspath(canopia)
    finished = run_all(client, run_site, [(site, out_dir, canopia, dt) for site in sites], worker_timeout)
    results = []
    for site, result in zip(sites, finished):
        result = dict(result)
        result.setdefault("name", site.name)
        results.append(result)
    records = {result["name"]: read_records(result["records"]) for result in results
               if result["state"] == "COMPLETE"}
    stats = site_statistics(records, {site.name: site.period for site in sites})
    tables = {SITES_TABLE: sites_table(results, records), SITE_STATS: stats, SUMMARY: summary(stats)}
    for name, table in tables.items():
        write_csv(table, os.path.join(out_dir, name))
    rank_table = ranks(stats)
    if not rank_table.empty:
        from . import plots
        plots.benchmark_ranks(rank_table, os.path.join(out_dir, RANKS_PLOT))
    write_page(out_dir, tables, rank_table)
    return tables


def write_page(out_dir: str, tables: Mapping[str, pd.DataFrame] | None = None,
               rank_table: pd.DataFrame | None = None) -> None:
    """benchmark.html of a benchmark folder (its tables read from it when not given); each site's
    reports are linked where they are in the folder."""
    if tables is None:
        tables = {name: pd.read_csv(os.path.join(out_dir, name)) for name in (SITES_TABLE, SITE_STATS, SUMMARY)}
    if rank_table is None:
        rank_table = ranks(tables[SITE_STATS])
    write_text(os.path.join(out_dir, PAGE), page(tables, rank_table, out_dir))


def _rounded(table: pd.DataFrame) -> pd.DataFrame:
    return table.round(3) if not table.empty else table


def wins_table(summary_table: pd.DataFrame) -> pd.DataFrame:
    """The summary as a flux scientist reads it first: per run, flux and benchmark, 'wins/sites'
    for each metric."""
    if summary_table.empty:
        return summary_table
    shown = summary_table.assign(result=summary_table["wins"].astype(str) + "/" + summary_table["sites"].astype(str))
    return (shown.pivot_table(index=["run", "variable", "sample", "benchmark"], columns="metric", values="result",
                              aggfunc="first")[list(METRICS)].reset_index())


def page(tables: Mapping[str, pd.DataFrame], rank_table: pd.DataFrame, out_dir: str) -> str:
    """benchmark.html: the sites, the wins per metric, the rank plot and every site's scores."""
    sites = tables[SITES_TABLE]
    links = []
    for name in sites["site"]:
        runs = [run for run in RUNS if os.path.isfile(os.path.join(out_dir, name, run, "report.html"))]
        if runs:
            links.append(f"<li>{html.escape(name)}: " + ", ".join(
                f'<a href="{html.escape(name)}/{run}/report.html">{run}</a>' for run in runs) + "</li>")
    failed = sites[sites["state"] != "COMPLETE"]
    parts = ["<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>canopia multi-site benchmark</title>"
             "</head><body>", "<h1>canopia against empirical benchmarks, site by site</h1>",
             "<p>Benchmarks named <code>loso_*</code> are fitted on the measured half-hours of every other site "
             "listed (leave one site out) and applied to the site's own weather: reg_sw on SW_IN; reg_sw_ta on "
             "SW_IN and TA; reg_sw_ta_vpd on SW_IN, TA and VPD; km27, a regression on SW_IN, TA and RH in each "
             "of 27 k-means clusters. <code>site_*</code> benchmarks are fitted on a site's own period and "
             "scored, with the model, on its other records (sample &ldquo;outside period&rdquo;). Scores use "
             "measured half-hours only (QC 0). p5 and p95 are the model's 5th and 95th percentiles minus the "
             "observed ones. A win is a lower RMSE, |bias|, |p5| or |p95|, or a higher r² or NSE.</p>",
             "<h2>Sites</h2>", report.html_table(sites)]
    if links:
        parts.append("<p>Each run's own report:</p><ul>" + "".join(links) + "</ul>")
    if not failed.empty:
        parts.append(f"<p><strong>{len(failed)} site(s) could not be benchmarked:</strong> "
                     + "; ".join(f"{html.escape(str(row.site))}: {html.escape(str(row.message))}"
                                 for row in failed.itertuples()) + "</p>")
    parts += ["<h2>Wins of the model against each benchmark (sites won / sites compared)</h2>",
              report.html_table(wins_table(tables[SUMMARY]))]
    if not rank_table.empty:
        parts += ["<h2>Mean rank over sites (1 = best)</h2>", f'<p><img src="{RANKS_PLOT}" alt="ranks"></p>']
    parts += ["<h2>Every site's scores</h2>", report.html_table(_rounded(tables[SITE_STATS])), "</body></html>\n"]
    return "\n".join(parts)
