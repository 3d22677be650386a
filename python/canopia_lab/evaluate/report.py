"""Evaluate a canopia run against flux observations: stats tables, plots and an HTML page."""

from __future__ import annotations

import dataclasses
import html
import json
import os
from collections.abc import Callable, Iterable, Mapping, Sequence
from typing import Any

import numpy as np
import pandas as pd

from ..common.atomic import write_csv, write_text
from ..common.errors import InputError
from ..common.timeaxis import record_days, record_months
from ..files.forcing import read_forcing
from ..files.tables import energy_balance, read_model_fluxes, read_table, site_column
from ..prepare.builder import read_observations
from . import benchmarks, budgets, plots
from .stats import SCORE_NAMES, scores

RUN_RECORD = "canopia-lab-run.json"
VARIABLES = ("NEE", "LE", "H")
MODEL_ONLY = ("GPP", "RECO")
# Columns of observations.csv that the evaluation reads besides the three fluxes.
EXTRA_OBSERVATIONS = ("NETRAD", "G", "GPP_NT", "RECO_NT", "GPP_DT", "RECO_DT", "LE_CORR", "H_CORR")
EBC_NOTE = "ebc_note"   # the frame attribute saying how LE_EBC and H_EBC were made
COMMON_YEAR = 2001
TIME_CONVENTION = ("Times are those of the site file (local standard time, as prepare reads them), each "
                   "record stamped at its end; a record ending at 00:00 belongs to the day before.")


@dataclasses.dataclass(frozen=True)
class FitPeriod:
    """Where the benchmarks are fitted: the days start..end (inclusive) of a forcing and its
    observations (None: the run's own)."""
    start: pd.Timestamp
    end: pd.Timestamp
    forcing: str | None = None
    observations: str | None = None

    def holds(self, index: pd.Index) -> np.ndarray:
        days = record_days(index)
        return (days >= self.start) & (days <= self.end)

    def label(self) -> str:
        return f"{self.start:%Y-%m-%d}:{self.end:%Y-%m-%d}"

    def other_data(self, forcing: str | None) -> bool:
        """Whether the fit takes another forcing than `forcing` (then every record of it is out
        of sample, whatever its dates)."""
        if not self.forcing:
            return False
        return os.path.abspath(self.forcing) != os.path.abspath(forcing or "")


def parse_fit_period(text: str, forcing: str | None = None, observations: str | None = None) -> FitPeriod:
    """FitPeriod of "START:END" (two dates, such as 2019-01-01:2019-08-31 or 20190101:20190831)."""
    start, separator, end = (text or "").partition(":")
    try:
        if not separator:
            raise ValueError
        start, end = pd.Timestamp(start.strip()).normalize(), pd.Timestamp(end.strip()).normalize()
    except ValueError:
        raise InputError(f"--fit-period {text}: expected START:END, two dates such as "
                         "2019-01-01:2019-08-31.") from None
    if end < start:
        raise InputError(f"--fit-period {text}: ends before it starts.")
    return FitPeriod(start, end, forcing, observations)


def period_of(frame: pd.DataFrame) -> FitPeriod:
    """The FitPeriod covering every record of an observation frame (its own data)."""
    days = record_days(frame.index)
    return FitPeriod(days.min(), days.max(), frame.attrs.get("forcing"), frame.attrs.get("observations"))


def write_run_record(out_dir: str | os.PathLike, forcing: str, observations: str | None = None) -> None:
    """Remember which forcing (and observations) a run used, so report finds them."""
    record = {"forcing": os.path.abspath(forcing),
              "observations": os.path.abspath(observations) if observations else None}
    write_text(os.path.join(out_dir, RUN_RECORD), json.dumps(record, indent=1) + "\n")


def _run_record(out_dir: str | os.PathLike) -> dict[str, Any]:
    path = os.path.join(out_dir, RUN_RECORD)
    if not os.path.exists(path):
        return {}
    with open(path, encoding="utf-8") as stream:
        return json.load(stream)


def observations_beside(forcing: str) -> str | None:
    """observations.csv in the forcing's folder, as prepare writes it; None when there is none."""
    beside = os.path.join(os.path.dirname(os.path.abspath(forcing)), "observations.csv")
    return beside if os.path.isfile(beside) else None


def find_inputs(out_dir: str | os.PathLike, forcing: str | None = None,
                observations: str | None = None) -> tuple[str, str | None]:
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


def _observed_columns(forcing_frame: pd.DataFrame, observations: str | None) -> pd.DataFrame:
    """Measured X (QC 0) and filled_X (every value the file gives, gap-filled ones included) for
    NEE, LE and H, and the EXTRA_OBSERVATIONS the file has, on the forcing's time index."""
    index = forcing_frame.index
    if observations is None:
        observed = pd.DataFrame(np.nan, index=index, columns=list(VARIABLES))
        observed["NEE"] = -forcing_frame["UPTAKE"]
        for variable in VARIABLES:
            observed["filled_" + variable] = observed[variable]
        return observed
    table = read_observations(observations)
    table = table[~table.index.duplicated()]
    observed = pd.DataFrame(index=index)
    for variable in VARIABLES:
        measured = table[variable].where(table[variable + "_QC"] == 0)
        observed[variable] = measured.reindex(index)
    for variable in VARIABLES:
        observed["filled_" + variable] = table[variable].reindex(index)
    for column in EXTRA_OBSERVATIONS:
        if column in table.columns and table[column].notna().any():
            observed[column] = table[column].reindex(index)
    return observed


def observation_frame(forcing: str, observations: str | None = None) -> pd.DataFrame:
    """The forcing's records after the first: observed_X (QC 0) and filled_X for each variable,
    the EXTRA_OBSERVATIONS present, SW_IN, TA, VPD. It depends on the inputs only, so many
    runs of the same forcing can share it."""
    forcing_frame = read_forcing(forcing)
    if not isinstance(forcing_frame.index, pd.DatetimeIndex):
        year = COMMON_YEAR
        if observations is not None:
            year = read_observations(observations).index[0].year
        forcing_frame = read_forcing(forcing, year=year)
    records = forcing_frame.iloc[1:]
    observed = _observed_columns(records, observations)
    frame = pd.DataFrame(index=records.index)
    for variable in VARIABLES:
        frame["observed_" + variable] = observed[variable]
    for column in observed.columns:
        if column not in VARIABLES:
            frame[column] = observed[column]
    for column in ("SW_IN", "TA", "VPD"):
        frame[column] = records[column]
    frame.attrs["forcing"] = os.fspath(forcing)
    frame.attrs["observations"] = observations and os.fspath(observations)
    return frame


def evaluation_frame(out_dir: str | os.PathLike, forcing: str, observations: str | None = None,
                     observed: pd.DataFrame | None = None) -> pd.DataFrame:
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
    for variable in MODEL_ONLY:
        frame["model_" + variable] = model[variable].to_numpy()
    frame.attrs["physics"] = model.attrs.get("physics")   # the run's formula set, for its latent heat
    corrected = budgets.energy_balance_corrected(frame)
    if corrected is not None:
        # The model's LE and H scored again against the observations made to close the energy
        # balance, since eddy covariance rarely does and a model that conserves energy cannot follow.
        table, frame.attrs[EBC_NOTE] = corrected
        for flux, name in budgets.EBC_VARIABLES.items():
            frame["model_" + name] = frame["model_" + flux]
            frame["observed_" + name] = table[name]
    return frame


def scored_variables(frame: pd.DataFrame) -> tuple[str, ...]:
    """The fluxes stats are computed for: NEE, LE, H and, where the observations allow it, LE and H
    against the energy-balance-corrected observations."""
    return VARIABLES + tuple(name for name in budgets.EBC_VARIABLES.values() if "observed_" + name in frame)


def fit_benchmarks(frame: pd.DataFrame, fit: FitPeriod | None = None) -> dict[str, dict[str, benchmarks.Fitted]]:
    """{variable: {benchmark: benchmarks.Fitted}}: fitted on the measured half-hours of the
    fit period (of its own forcing and observations when it names them), else of frame."""
    source = frame
    if fit is not None:
        if fit.forcing:
            source = observation_frame(fit.forcing, fit.observations)
        source = source[fit.holds(source.index)]
        if not source[["observed_" + variable for variable in VARIABLES]].notna().any().any():
            raise InputError(f"--fit-period {fit.label()}: no measured half-hour in those days of "
                             f"{fit.forcing or frame.attrs.get('forcing', 'the run')}.")
    return {variable: benchmarks.fit_all(source["observed_" + variable], source)
            for variable in scored_variables(frame) if "observed_" + variable in source}


def scored_records(frame: pd.DataFrame, fit: FitPeriod | None = None) -> np.ndarray:
    """The records stats are computed on: outside the fit period (out of sample), or all of them
    when there is no fit period, when it covers every record (the calibration data itself) or
    when it is taken from another forcing."""
    everything = np.ones(len(frame), dtype=bool)
    if fit is None or fit.other_data(frame.attrs.get("forcing")):
        return everything
    outside = ~np.asarray(fit.holds(frame.index), dtype=bool)
    return outside if outside.any() else everything


def _periods(index: pd.Index, frame: pd.DataFrame) -> tuple[tuple[str, pd.Index], ...]:
    day = budgets.is_day(frame.loc[index])
    return (("all", index), ("day", index[day.to_numpy()]), ("night", index[~day.to_numpy()]))


def _score_rows(frame: pd.DataFrame, fitted: Mapping[str, Mapping[str, benchmarks.Fitted]],
                keep: np.ndarray,
                group_key: Callable[[pd.Index], Any] | None = None) -> pd.DataFrame:
    """Rows of stats: per variable and day/night period (or month), the model's and each
    benchmark's scores."""
    rows = []
    for variable in scored_variables(frame):
        if variable not in fitted:
            continue
        observed = frame["observed_" + variable]
        measured = observed.notna() & frame["model_" + variable].notna() & keep
        if not measured.any():
            continue
        subset = frame[measured]
        predicted = {name: fit.predict(subset) for name, fit in fitted[variable].items()}
        if group_key is None:
            groups = _periods(subset.index, subset)
        else:
            groups = subset.groupby(group_key(subset.index)).groups.items()
        for group, index in groups:
            row: dict[str, Any] = {"variable": variable, "month" if group_key else "period": group}
            row.update(scores(subset.loc[index, "model_" + variable], subset.loc[index, "observed_" + variable]))
            for name, values in predicted.items():
                benchmark = scores(values.loc[index], subset.loc[index, "observed_" + variable])
                row.update({f"{name}_{key}": benchmark[key] for key in SCORE_NAMES if key != "n"})
            rows.append(row)
    columns = ["variable", "month" if group_key else "period"] + list(SCORE_NAMES)
    columns += [f"{name}_{key}" for name in benchmarks.PREDICTORS for key in SCORE_NAMES if key != "n"]
    return pd.DataFrame(rows, columns=columns)


def statistics(frame: pd.DataFrame, fit: FitPeriod | None = None,
               fitted: Mapping[str, Mapping[str, benchmarks.Fitted]] | None = None) -> pd.DataFrame:
    """stats.csv's table: rows per variable with measured half-hours and period (all; day,
    SW_IN ≥ 5 W m-2; night)."""
    fitted = fitted or fit_benchmarks(frame, fit)
    return _score_rows(frame, fitted, scored_records(frame, fit))


def monthly_statistics(frame: pd.DataFrame, fit: FitPeriod | None = None,
                       fitted: Mapping[str, Mapping[str, benchmarks.Fitted]] | None = None) -> pd.DataFrame:
    """stats-monthly.csv's table: one row per variable and month (YYYY-MM), all records."""
    fitted = fitted or fit_benchmarks(frame, fit)
    return _score_rows(frame, fitted, scored_records(frame, fit), record_months)


MONTHLY_BENCHMARK = "reg_sw_ta_vpd"


def out_of_sample_monthly_bias(frame: pd.DataFrame, keep: np.ndarray,
                               fitted: Mapping[str, Mapping[str, benchmarks.Fitted]],
                               in_sample: bool) -> pd.DataFrame:
    """Per variable and month, the model's bias and that of the SW_IN+TA+VPD regression fitted
    where the month is not: on the fit period when the scored records lie outside it, else on
    the other months of the run (leave one month out), so that the comparison never flatters the
    benchmark with the very month it is scored on."""
    rows = []
    months = pd.Series(record_months(frame.index), index=frame.index)
    for variable in VARIABLES:
        observed = frame["observed_" + variable]
        measured = observed.notna() & frame["model_" + variable].notna()
        scored = measured & keep
        if not scored.any():
            continue
        predicted = pd.Series(np.nan, index=frame.index)
        if in_sample:
            for month in months[scored].unique():
                others = measured & (months != month)
                if others.sum() > len(benchmarks.PREDICTORS[MONTHLY_BENCHMARK]):
                    fit = benchmarks.fit(MONTHLY_BENCHMARK, observed.where(others), frame)
                    chosen = scored & (months == month)
                    predicted[chosen] = fit.predict(frame[chosen.to_numpy()]).to_numpy()
        else:
            predicted[scored] = fitted[variable][MONTHLY_BENCHMARK].predict(frame[scored.to_numpy()]).to_numpy()
        for month, index in frame[scored].groupby(months[scored]).groups.items():
            rows.append({"variable": variable, "month": month,
                         "bias": float((frame.loc[index, "model_" + variable] - observed[index]).mean()),
                         "benchmark_bias": float((predicted[index] - observed[index]).mean())})
    return pd.DataFrame(rows, columns=["variable", "month", "bias", "benchmark_bias"])


def benchmark_table(fitted: Mapping[str, Mapping[str, benchmarks.Fitted]], fit: FitPeriod | None) -> pd.DataFrame:
    """benchmarks.csv: what each benchmark was fitted on."""
    where = "the run's own measured half-hours" if fit is None else \
        f"{fit.label()} of {fit.forcing or 'the run'}"
    return pd.DataFrame([{"variable": variable, "benchmark": name, "fitted_on": where, "n": fit_.n,
                          "clusters": len(fit_.coefficients) if fit_.centres is not None else 0}
                         for variable, per in fitted.items() for name, fit_ in per.items()])


def _paired(frame: pd.DataFrame, variables: Iterable[str]) -> dict[str, pd.DataFrame]:
    return {variable: frame[["model_" + variable, "observed_" + variable]]
            .rename(columns={"model_" + variable: "model", "observed_" + variable: "observed"})
            .dropna() for variable in variables}


def make_report(out_dir: str | os.PathLike, forcing: str | None = None, observations: str | None = None,
                sections: Sequence[tuple[str, str]] = (), observed: pd.DataFrame | None = None,
                allow_unscored: bool = False, fit: FitPeriod | None = None) -> pd.DataFrame:
    """Write stats.csv, stats-monthly.csv, budgets.csv, benchmarks.csv, closure.csv (where the
    observations carry NETRAD and G), the PNGs and report.html into out_dir; return the stats.
    sections: (title, HTML) pairs shown before the run's own scores; observed: as for
    evaluation_frame; fit: the FitPeriod of the benchmarks (None: the run's own records).
    Without a measured observation the stats are empty and report.html says so when
    allow_unscored, else that is an InputError."""
    if not os.path.isfile(os.path.join(out_dir, "site.csv")):
        raise InputError(f"{out_dir}: holds no site.csv; run canopia there first.")
    forcing, observations = find_inputs(out_dir, forcing, observations)
    frame = evaluation_frame(out_dir, forcing, observations, observed=observed)
    fitted = fit_benchmarks(frame, fit)
    stats = statistics(frame, fit, fitted)
    if stats.empty:
        if not allow_unscored:
            raise InputError(f"{forcing}: no measured (QC 0) observations to evaluate the run against.")
        write_text(os.path.join(out_dir, "report.html"), _unscored_html(out_dir, forcing, observations))
        return stats
    monthly = monthly_statistics(frame, fit, fitted)
    sums = budgets.budgets(frame)
    closure = budgets.closure(frame)
    tables = {"stats.csv": stats, "stats-monthly.csv": monthly, "budgets.csv": sums,
              "benchmarks.csv": benchmark_table(fitted, fit)}
    if closure is not None:
        tables["closure.csv"] = closure
    for name, table in tables.items():
        write_csv(table, os.path.join(out_dir, name))
    variables = [variable for variable in dict.fromkeys(stats["variable"]) if variable in VARIABLES]
    keep = scored_records(frame, fit)
    in_sample = fit is None or (not fit.other_data(forcing) and bool(np.asarray(fit.holds(frame.index[keep])).all()))
    paired = _paired(frame[keep], variables)
    figures = [
        ("daily.png", "Daily means", lambda path: plots.daily_means(frame, variables, path)),
        ("scatter.png", "Model against observation",
         lambda path: plots.scatter(paired, variables, path, stats[stats["period"] == "all"])),
        ("diurnal.png", "Mean diurnal cycles per season", lambda path: plots.diurnal_cycles(paired, variables, path)),
        ("cumulative.png", "Cumulative NEE, GPP and respiration", lambda path: plots.cumulative(frame, path)),
        ("monthly-bias.png", "Monthly bias, beside the SW_IN+TA+VPD regression out of sample",
         lambda path: plots.monthly_bias(out_of_sample_monthly_bias(frame, keep, fitted, in_sample), variables,
                                         path, "fitted on the other months" if in_sample else "fitted on "
                                         + (fit.label() if fit else "the fit period"))),
    ]
    site = read_table(os.path.join(out_dir, "site.csv"))
    water_tables, water_figures = water_and_winter(out_dir, site, frame)
    for name, table in water_tables.items():
        write_csv(table, os.path.join(out_dir, name))
    tables.update(water_tables)
    figures += water_figures
    for name, _, draw in figures:
        draw(os.path.join(out_dir, name))
    budget = energy_balance_summary(out_dir, site)
    if budget is not None:
        sections = tuple(sections) + (("Site energy balance of the model (W m-2)", html_table(budget)),)
    write_text(os.path.join(out_dir, "report.html"),
               _html(out_dir, forcing, observations, tables, figures, sections,
                     _fit_note(fit, in_sample, int(keep.sum())), frame.attrs.get(EBC_NOTE)))
    return stats


def _fit_note(fit: FitPeriod | None, in_sample: bool, records: int) -> str:
    if fit is None:
        return "The benchmarks are fitted on the same measured half-hours they are scored on (in sample)."
    where = f"the days {fit.label()}" + (f" of {html.escape(fit.forcing)}" if fit.forcing else " of this run")
    if in_sample:
        return f"The benchmarks are fitted on {where}, which covers every record scored here (in sample)."
    if fit.forcing:
        return f"The benchmarks are fitted on {where}; the {records} records scored here are out of sample."
    return (f"The benchmarks are fitted on {where}; the scores cover the {records} records outside "
            "that period (out of sample, for the benchmarks and the model alike).")


def water_and_winter(out_dir: str | os.PathLike, site: pd.DataFrame,
                     frame: pd.DataFrame) -> tuple[dict[str, pd.DataFrame], list[tuple[str, str, Any]]]:
    """The tables and figures of the run's water and winter, where its formula set writes what
    they show (read from the run's site.par and canopia's description, not from the columns a
    table holds): the partition of the evapotranspiration (et-partition.csv and .png); the
    snowpack through the run (snowpack.png) and the energy balance of the months with snow
    (winter-energy.csv and .png). `site` is the run's site table, `frame` its evaluation frame."""
    tables: dict[str, pd.DataFrame] = {}
    figures: list[tuple[str, str, Any]] = []
    parts = budgets.evapotranspiration_parts(site)
    if parts is not None:
        partition = budgets.et_partition(parts.set_axis(frame.index), frame)
        tables["et-partition.csv"] = partition
        figures.append(("et-partition.png", "Monthly evapotranspiration and its parts",
                        lambda path: plots.et_partition(partition, path)))
    snow = budgets.columns_of_set("soil.csv", budgets.SNOW_ROLES, site.attrs.get("physics"))
    if "snow_water_equivalent" in snow:
        soil = read_table(os.path.join(out_dir, "soil.csv"))
        if len(soil) != len(frame):
            raise InputError(f"{os.path.join(out_dir, 'soil.csv')}: {len(soil)} rows where site.csv has "
                             f"{len(frame)}; the run's tables are not from one run.")
        swe = soil[snow["snow_water_equivalent"]].set_axis(frame.index)
        depth = soil[snow["snow_depth"]].set_axis(frame.index) if "snow_depth" in snow else None
        figures.append(("snowpack.png", "Modelled snowpack", lambda path: plots.snowpack(swe, depth, path)))
        months = budgets.snow_months(swe)
        if months:
            winter = budgets.winter_energy_balance(site, frame, months)
            tables["winter-energy.csv"] = winter
            figures.append(("winter-energy.png", "Energy balance of the months with snow (W m-2)",
                            lambda path: plots.winter_energy_balance(winter, path)))
    return tables, figures


def energy_balance_summary(out_dir: str | os.PathLike, site: pd.DataFrame | None = None) -> pd.DataFrame | None:
    """Mean of each energy-budget term of the modelled site over the run, over the nights (the
    record's net radiation negative) and the largest residual of a record; None for a run
    whose site.par chooses the original formulas, which write no budget (canopia's _physics 0).
    `site` is the run's site table when the caller has read it."""
    if site is None:
        site = read_table(os.path.join(out_dir, "site.csv"))
    terms = energy_balance(site)
    if terms is None:
        return None
    night = terms.iloc[:, 0] < 0
    return pd.DataFrame({
        "term": list(terms.columns) + ["largest |residual| of a record"],
        "mean": list(terms.mean()) + [terms[site_column("energy_residual")].abs().max()],
        "mean at night": list(terms[night].mean()) + [np.nan],
    })


def html_table(table: pd.DataFrame) -> str:
    head = "".join(f"<th>{html.escape(str(column))}</th>" for column in table.columns)
    body = []
    for row in table.itertuples(index=False):
        cells = "".join(f"<td>{html.escape(_cell(value))}</td>" for value in row)
        body.append(f"<tr>{cells}</tr>")
    return f"<table border=\"1\" cellpadding=\"3\">\n<tr>{head}</tr>\n" + "\n".join(body) + "\n</table>\n"


def _cell(value: object) -> str:
    """Three significant digits, and whole numbers from a hundred on: an annual sum reads -1466,
    never -1.47e+03."""
    if isinstance(value, float):
        if np.isnan(value):
            return ""
        return f"{value:.0f}" if abs(value) >= 99.95 else f"{value:.3g}"
    return str(value)


def _inputs_line(out_dir: str | os.PathLike, forcing: str, observations: str | None, field_note: str) -> str:
    """The run's inputs, as paths from the run folder: the page stays true wherever the folder
    and its inputs move together, and carries none of this machine's paths."""
    def shown(path: str) -> str:
        return os.path.relpath(os.path.abspath(path), os.path.abspath(out_dir))

    source = shown(observations) if observations else f"field 12 of {shown(forcing)}{field_note}"
    return f"<p>Forcing: {html.escape(shown(forcing))}<br>Observations: {html.escape(source)}</p>"


def _unscored_html(out_dir: str | os.PathLike, forcing: str, observations: str | None) -> str:
    return ("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
            "<title>canopia run report</title></head><body>\n"
            f"<h1>canopia run {html.escape(os.path.basename(os.path.abspath(out_dir)))}</h1>\n"
            f"{_inputs_line(out_dir, forcing, observations, '')}\n"
            "<p>Nothing could be scored: the observations hold no measured (QC 0) value of NEE, LE or H. "
            "canopia's tables are in this folder.</p>\n</body></html>\n")


SCORE_TEXT = ("NEE, GPP and RECO (total respiration) in µmol m-2 s-1, NEE positive = release to the air; "
              "LE and H in W m-2. Scores over measured half-hours (QC 0): n, r2 = squared Pearson "
              "correlation, rmse, bias = mean of model − observed, nse = Nash–Sutcliffe efficiency; period "
              "all, day (SW_IN ≥ 5 W m-2) or night. Benchmarks: reg_sw, a linear regression on SW_IN; "
              "reg_sw_ta_vpd, on SW_IN, TA and VPD; km27, 27 k-means clusters of SW_IN, TA and RH with "
              "a linear regression in each.")
BUDGET_TEXT = ("Sums per year and month: NEE, GPP, RECO in gC m-2; ET in mm (LE divided by the latent heat "
               "of vaporisation: the model's own formula set's, the observations' at TA); LE and H in "
               "MJ m-2. observed: the file's values, gap-filled ones included (GPP and RECO: night-time "
               "partitioning; observed_dt: day-time partitioning); empty "
               "where a record of the period has no value. measured, gap_filled, missing: half-hours of NEE "
               "(for NEE, GPP, RECO), LE (ET, LE) or H.")
PARTITION_TEXT = ("The model's evapotranspiration (ET, mm) per year and month and its parts, in mm and % of ET: "
                  "transpiration of every canopy layer, evaporation of the water intercepted on foliage and "
                  "stems (negative: dew), and the floor's evaporation (the soil's, and the snowpack's "
                  "sublimation while snow covers it). observed ET: the file's LE (gap-filled included) over "
                  "the latent heat of vaporisation at TA, empty where a record of the period has no value.")
WINTER_TEXT = ("Monthly means (W m-2) of net radiation, H, LE and the ground heat flux G in the months whose "
               "records have a modelled snowpack at least half the time: canopia's over every record, the "
               "observed ones over the records with a value (gap-filled included); empty where the "
               "observations lack the term.")
CLOSURE_TEXT = ("Energy-balance closure of the observations: H + LE against NETRAD − G (W m-2) over half-hours "
                "where H and LE are measured and NETRAD and G present; slope and intercept of the "
                "least-squares line, r2, and ratio = Σ(H + LE) / Σ(NETRAD − G).")


def _html(out_dir: str | os.PathLike, forcing: str, observations: str | None, tables: Mapping[str, pd.DataFrame],
          figures: Iterable[tuple[str, str, Any]], sections: Sequence[tuple[str, str]] = (),
          fit_note: str = "", ebc_note: str | None = None) -> str:
    parts = [
        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">"
        "<title>canopia run report</title></head><body>",
        # The page lives in the run folder: its name says which run, without this machine's paths.
        f"<h1>canopia run {html.escape(os.path.basename(os.path.abspath(out_dir)))}</h1>",
        _inputs_line(out_dir, forcing, observations, " (NEE only)"),
        f"<p>{html.escape(TIME_CONVENTION)}</p>",
        f"<p>{html.escape(SCORE_TEXT)} {fit_note}</p>",
    ]
    for title, body in sections:
        parts += [f"<h2>{html.escape(title)}</h2>", body]
    parts += ["<h2>Whole run</h2>", html_table(tables["stats.csv"])]
    if ebc_note:
        parts.append(f"<p>LE_EBC and H_EBC: the model's LE and H against the observed ones corrected to close "
                     f"the energy balance ({html.escape(ebc_note)}); the closure itself is below.</p>")
    parts += ["<h2>Budgets</h2>", f"<p>{html.escape(BUDGET_TEXT)}</p>", html_table(tables["budgets.csv"])]
    if "et-partition.csv" in tables:
        parts += ["<h2>Evapotranspiration and its parts</h2>", f"<p>{html.escape(PARTITION_TEXT)}</p>",
                  html_table(tables["et-partition.csv"])]
    if "winter-energy.csv" in tables:
        parts += ["<h2>Energy balance of the months with snow</h2>", f"<p>{html.escape(WINTER_TEXT)}</p>",
                  html_table(tables["winter-energy.csv"])]
    if "closure.csv" in tables:
        parts += ["<h2>Energy-balance closure</h2>", f"<p>{html.escape(CLOSURE_TEXT)}</p>",
                  html_table(tables["closure.csv"])]
    else:
        parts += ["<h2>Energy-balance closure</h2>", "<p>The observations carry no NETRAD and G.</p>"]
    for name, title, _ in figures:
        parts.append(f"<h2>{html.escape(title)}</h2>\n"
                     f"<p><img src=\"{html.escape(name)}\" alt=\"{html.escape(title)}\"></p>")
    parts += ["<h2>Per month</h2>", html_table(tables["stats-monthly.csv"]),
              "<h2>Benchmark fits</h2>", html_table(tables["benchmarks.csv"]), "</body></html>\n"]
    return "\n".join(parts)
