"""Sums over years and months, daily values and the energy-balance closure of the observations.

Every function takes the evaluation frame of report.py (one row per record, indexed by the
record's end): model_NEE, model_GPP, model_RECO, model_LE, model_H; observed_X (measured,
QC 0) and filled_X (the file's values, gap-filled ones included) for NEE, LE and H; where the
observations carry them GPP_NT, RECO_NT, GPP_DT, RECO_DT, NETRAD, G; and TA, SW_IN.

A sum is a sum over records of flux × record length. An observed sum needs a value in every
record of its period: one record without a value (not even a gap-filled one) makes it empty
(NaN), and `missing` says how many there were.
"""

from __future__ import annotations

from collections.abc import Sequence

import numpy as np
import pandas as pd

from ..common.timeaxis import record_days, record_months
from ..common.errors import InputError
from ..files import description

CARBON_G_PER_UMOL = 12.011e-6          # g C per µmol CO2
DAY_SW_IN = 5.0                        # W m-2: a record with SW_IN at or above it is daytime


def latent_heat_of_vaporisation(ta: np.ndarray | pd.Series | float) -> np.ndarray:
    """J kg-1 at air temperature ta (C): 2.501e6 − 2361 ta."""
    return 2.501e6 - 2361.0 * np.asarray(ta, dtype=float)


def record_seconds(index: pd.Index | Sequence) -> float:
    """Length of a record (s): the most common step between record ends (1800 for one record)."""
    steps = pd.DatetimeIndex(index).to_series().diff().dropna()
    return float(steps.mode().iloc[0].total_seconds()) if len(steps) else 1800.0


# quantity: (unit, model column, observed column, day-time partitioned column, counts from,
#            per-record conversion of a flux to the unit)
def _carbon(values: pd.Series, frame: pd.DataFrame, seconds: float, of_model: bool = False) -> pd.Series:
    return values * seconds * CARBON_G_PER_UMOL


def _energy(values: pd.Series, frame: pd.DataFrame, seconds: float, of_model: bool = False) -> pd.Series:
    return values * seconds / 1e6


def model_latent_heat(frame: pd.DataFrame) -> np.ndarray:
    """J kg-1 the run's own formula set turns its evaporated water into heat with (frame.attrs'
    physics, from its site.par), at the records' TA; the physical value without a set."""
    physics = frame.attrs.get("physics")
    if physics is None:
        return latent_heat_of_vaporisation(frame["TA"])
    at_0c, per_degree = description.latent_heat(int(physics))
    return at_0c + per_degree * np.asarray(frame["TA"], dtype=float)


def _water(values: pd.Series, frame: pd.DataFrame, seconds: float, of_model: bool = False) -> pd.Series:
    # The model's ET with its own latent heat, so that it is the water the model lost; the
    # observations' with the air's.
    heat = model_latent_heat(frame) if of_model else latent_heat_of_vaporisation(frame["TA"])
    return values * seconds / heat


QUANTITIES = {
    "NEE": ("gC m-2", "model_NEE", "filled_NEE", None, "NEE", _carbon),
    "GPP": ("gC m-2", "model_GPP", "GPP_NT", "GPP_DT", "NEE", _carbon),
    "RECO": ("gC m-2", "model_RECO", "RECO_NT", "RECO_DT", "NEE", _carbon),
    "ET": ("mm", "model_LE", "filled_LE", None, "LE", _water),
    "LE": ("MJ m-2", "model_LE", "filled_LE", None, "LE", _energy),
    "H": ("MJ m-2", "model_H", "filled_H", None, "H", _energy),
}
COLUMNS = ("period", "quantity", "unit", "records", "model", "observed", "observed_dt",
           "measured", "gap_filled", "missing")


def _complete_sum(values: pd.Series) -> float:
    return float(values.sum()) if len(values) and values.notna().all() else np.nan


def _rows(frame: pd.DataFrame, period: str, seconds: float) -> list[dict[str, object]]:
    rows = []
    for quantity, (unit, model, observed, daytime, counted, convert) in QUANTITIES.items():
        if model not in frame:
            continue
        row = {"period": period, "quantity": quantity, "unit": unit, "records": len(frame),
               "model": _complete_sum(convert(frame[model], frame, seconds, of_model=True))}
        for key, column in (("observed", observed), ("observed_dt", daytime)):
            row[key] = _complete_sum(convert(frame[column], frame, seconds)) if column in frame else np.nan
        filled = frame.get("filled_" + counted)
        measured = frame["observed_" + counted].notna()
        row["measured"] = int(measured.sum())
        row["gap_filled"] = int((filled.notna() & ~measured).sum()) if filled is not None else 0
        row["missing"] = int(filled.isna().sum()) if filled is not None else int((~measured).sum())
        rows.append(row)
    return rows


def budgets(frame: pd.DataFrame) -> pd.DataFrame:
    """budgets.csv's table: rows per year (YYYY) and month (YYYY-MM) of the records' intervals
    and quantity (NEE, GPP, RECO in gC m-2; ET in mm; LE, H in MJ m-2)."""
    seconds = record_seconds(frame.index)
    rows = []
    months = record_months(frame.index)
    for year, part in frame.groupby(months.str[:4]):
        rows += _rows(part, year, seconds)
    for month, part in frame.groupby(months):
        rows += _rows(part, month, seconds)
    return pd.DataFrame(rows, columns=list(COLUMNS))


def daily_means(values: pd.Series | np.ndarray, index: pd.Index | None = None) -> pd.Series:
    """Daily means of a series over days whose every record has a value; days with a record
    missing, and the first and last day when the records do not cover them, are left out."""
    series: pd.Series = pd.Series(values, index=index) if index is not None else values
    per_day = round(86400.0 / record_seconds(series.index))
    days = record_days(series.index)
    grouped = series.groupby(days)
    means = grouped.mean()
    complete = (grouped.count() == per_day) & (grouped.size() == per_day)
    return means[complete]


def cumulative(values: pd.Series, frame: pd.DataFrame) -> pd.Series:
    """Running sum in gC m-2 of a carbon flux (µmol m-2 s-1); NaN from the first missing record."""
    sums = _carbon(values, frame, record_seconds(frame.index))
    return sums.cumsum().where(sums.notna().cummin())


def is_day(frame: pd.DataFrame) -> pd.Series:
    """True where SW_IN ≥ DAY_SW_IN."""
    return frame["SW_IN"] >= DAY_SW_IN


def closure(frame: pd.DataFrame) -> pd.DataFrame | None:
    """Energy-balance closure of the observations: per period (all, day, night) n, the slope,
    intercept and r² of the least-squares line of H + LE against NETRAD − G, and the ratio
    Σ(H + LE) / Σ(NETRAD − G), over records where H and LE are measured (QC 0) and NETRAD
    and G present. None when the observations lack NETRAD or G."""
    if "NETRAD" not in frame or "G" not in frame:
        return None
    turbulent = frame["observed_H"] + frame["observed_LE"]
    available = frame["NETRAD"] - frame["G"]
    usable = turbulent.notna() & available.notna()
    rows = []
    for period, chosen in (("all", usable), ("day", usable & is_day(frame)), ("night", usable & ~is_day(frame))):
        x, y = available[chosen].to_numpy(), turbulent[chosen].to_numpy()
        row = {"period": period, "n": int(chosen.sum()), "slope": np.nan, "intercept": np.nan,
               "r2": np.nan, "ratio": np.nan}
        if len(x) >= 2 and np.std(x) > 0:
            row["slope"], row["intercept"] = (float(value) for value in np.polyfit(x, y, 1))
            if np.std(y) > 0:
                row["r2"] = float(np.corrcoef(x, y)[0, 1] ** 2)
        if len(x) and x.sum() != 0:
            row["ratio"] = float(y.sum() / x.sum())
        rows.append(row)
    return pd.DataFrame(rows)


# Energy-balance correction of the observed turbulent fluxes: the factor that closes H + LE to
# NETRAD − G over a window of days around each record, applied to both fluxes so that their ratio
# (the Bowen ratio) is kept.
EBC_HALF_WINDOW_DAYS = 7
EBC_SMALLEST_WINDOW = 48          # half-hours with all four terms in a window
EBC_PLAUSIBLE = (0.5, 3.0)        # a factor outside this says more about the data than the closure
EBC_VARIABLES = {"LE": "LE_EBC", "H": "H_EBC"}


def _closure_factor(available: float, turbulent: float, count: int) -> float:
    if count < EBC_SMALLEST_WINDOW or turbulent <= 0:
        return np.nan
    factor = available / turbulent
    return factor if EBC_PLAUSIBLE[0] <= factor <= EBC_PLAUSIBLE[1] else np.nan


def energy_balance_corrected(frame: pd.DataFrame) -> tuple[pd.DataFrame, str] | None:
    """(observed LE_EBC and H_EBC on frame's index, where the measured LE and H are, and how they
    were made), or None. The file's own corrected fluxes (LE_CORR, H_CORR) where it has them;
    else the measured fluxes times the factor Σ(NETRAD − G) / Σ(H + LE) of the half-hours with all
    four terms within ±EBC_HALF_WINDOW_DAYS days (the whole run's factor where a window has too
    few or an implausible one)."""
    measured = {flux: frame["observed_" + flux] for flux in EBC_VARIABLES}
    if "LE_CORR" in frame and "H_CORR" in frame and frame["LE_CORR"].notna().any():
        corrected = pd.DataFrame({EBC_VARIABLES[flux]: frame[flux + "_CORR"].where(measured[flux].notna())
                                  for flux in EBC_VARIABLES})
        return corrected, "the file's LE_CORR and H_CORR"
    if "NETRAD" not in frame or "G" not in frame:
        return None
    turbulent = measured["H"] + measured["LE"]
    available = frame["NETRAD"] - frame["G"]
    usable = turbulent.notna() & available.notna()
    whole = _closure_factor(float(available[usable].sum()), float(turbulent[usable].sum()), int(usable.sum()))
    if not np.isfinite(whole):
        return None
    days = pd.Series(record_days(frame.index), index=frame.index)
    daily = pd.DataFrame({"available": available.where(usable), "turbulent": turbulent.where(usable),
                          "count": usable.astype(int)}).groupby(days.to_numpy()).sum(min_count=0)
    daily = daily.reindex(pd.date_range(daily.index.min(), daily.index.max(), freq="D"), fill_value=0)
    window = daily.rolling(2 * EBC_HALF_WINDOW_DAYS + 1, center=True, min_periods=1).sum()
    factors = pd.Series([_closure_factor(row.available, row.turbulent, int(row.count))
                         for row in window.itertuples()], index=window.index).fillna(whole)
    factor = factors.reindex(days.to_numpy()).to_numpy()
    corrected = pd.DataFrame({EBC_VARIABLES[flux]: measured[flux] * factor for flux in EBC_VARIABLES},
                             index=frame.index)
    return corrected, (f"H and LE scaled by Σ(NETRAD − G) / Σ(H + LE) over ±{EBC_HALF_WINDOW_DAYS} days "
                       f"(Bowen ratio kept; {whole:.2f} over the whole run)")


# The parts of the modelled evapotranspiration by their roles in site.csv, in the order they are
# stacked; a formula set writes the ones whose description lists it, and they add up to the
# site's evapotranspiration column. A new part is one more role here.
ET_PART_ROLES = ("transpiration", "interception_evaporation", "floor_evaporation")
# soil.csv's snowpack columns by role.
SNOW_ROLES = ("snow_water_equivalent", "snow_depth")


def columns_of_set(file_name: str, roles: Sequence[str], physics: int | None) -> dict[str, str]:
    """{role: title (read_table's name)} of the table's columns with these roles that canopia
    writes with formula set `physics`, in the order of `roles`: what the run's site.par chooses,
    never what a table happens to hold."""
    if physics is None:
        return {}
    columns = (description.table(file_name) or {"columns": ()})["columns"]
    by_role = {column.get("role"): column for column in columns if physics in column.get("sets", ())}
    return {role: description.header_title(by_role[role]["header"]) for role in roles if role in by_role}


def evapotranspiration_parts(site: pd.DataFrame) -> pd.DataFrame | None:
    """The modelled evapotranspiration (first column) and its parts (kg m-2 s-1) from a site
    table (read_table's, whose attrs say the run's formula set); None when the set writes no parts."""
    physics = site.attrs.get("physics")
    parts = list(columns_of_set("site.csv", ET_PART_ROLES, physics).values())
    if not parts:
        return None
    names = list(columns_of_set("site.csv", ("evapotranspiration",), physics).values()) + parts
    missing = [name for name in names if name not in site.columns]
    if missing:
        raise InputError(f"{site.attrs.get('path', 'site.csv')}: no \"{missing[0]}\" column, which canopia "
                         f"writes with _physics {physics} (the table is not of this folder's parameters).")
    return site[names]


def et_partition(parts: pd.DataFrame, frame: pd.DataFrame) -> pd.DataFrame:
    """et-partition.csv's table: per year (YYYY) and month (YYYY-MM) the modelled ET and each of
    its parts in mm and in % of ET, and the observed ET (mm, the file's LE over λ(TA), empty
    where a record has no value). `parts` is evapotranspiration_parts on frame's index."""
    seconds = record_seconds(frame.index)
    water = parts * seconds
    observed = _water(frame["filled_LE"], frame, seconds) if "filled_LE" in frame else None
    months = pd.Series(record_months(frame.index), index=frame.index)
    et = parts.columns[0]
    rows = []
    for key in (months.str[:4], months):
        for period, index in water.groupby(key.to_numpy()).groups.items():
            sums = water.loc[index].sum()
            row: dict[str, object] = {"period": period, "records": len(index), "ET mm": float(sums[et])}
            for name in parts.columns[1:]:
                row[f"{name} mm"] = float(sums[name])
                row[f"{name} %"] = float(100 * sums[name] / sums[et]) if sums[et] else np.nan
            row["observed ET mm"] = _complete_sum(observed.loc[index]) if observed is not None else np.nan
            rows.append(row)
    return pd.DataFrame(rows)


def snow_months(swe: pd.Series) -> list[str]:
    """The months (YYYY-MM) in which the modelled snowpack lies on the floor in at least half of
    the records."""
    covered = (swe > 0).groupby(record_months(swe.index)).mean()
    return [str(month) for month, share in covered.items() if share >= 0.5]


# The winter energy balance: modelled term (evaluation frame or site table column by role) and
# the observed column.
WINTER_TERMS = (("net radiation", "net_radiation", "NETRAD"), ("H", "sensible_heat", "filled_H"),
                ("LE", "latent_heat", "filled_LE"), ("G", "ground_heat", "G"))


def winter_energy_balance(site: pd.DataFrame, frame: pd.DataFrame, months: Sequence[str]) -> pd.DataFrame:
    """Per month of `months` the monthly mean (W m-2) of the modelled net radiation, H, LE and
    ground heat flux (site table on frame's index) and of the observed ones (the file's values,
    gap-filled ones included, over the records that have one; empty where the observations
    lack the term)."""
    of_month = pd.Series(record_months(frame.index), index=frame.index)
    rows = []
    for month in months:
        chosen = (of_month == month).to_numpy()
        for term, role, observed in WINTER_TERMS:
            model = site[description.column_with_role("site.csv", role)].to_numpy()[chosen]
            values = frame[observed].to_numpy()[chosen] if observed in frame else np.array([])
            values = values[np.isfinite(values)]
            rows.append({"month": month, "term": term, "model": float(np.mean(model)),
                         "observed": float(np.mean(values)) if len(values) else np.nan})
    return pd.DataFrame(rows, columns=["month", "term", "model", "observed"])
