"""prepare's outputs: the forcing (its header and its lines, written by column), observations.csv
and params/, staged and moved into place together, all or none."""

from __future__ import annotations

import calendar
import contextlib
import os
import shutil
import tempfile
from collections.abc import Mapping
from typing import Any

import numpy as np
import pandas as pd

from ..common import atomic
from ..common.errors import InputError, naming
from ..common.timeaxis import canopia_day
from ..files import description
from ..files.forcing import FIELDS, FIRST_YEAR_HEADER, write_forcing_columns
from . import layouts, sitemeta
from .gaps import FAST_MAX_FILL, LONGER_FILL_SPANS
from .sitefile import SiteFile

MISSING = -9999
# observations.csv's QC of a measured value whose record's forcing was filled beyond the default
# limits: not scored.
INVENTED_QC = 2
FLUXES = layouts.FLUXES
FORCING_FIELDS = {entry["name"]: entry for entry in description.forcing()["fields"]}
FORCING_UNITS = {name: FORCING_FIELDS[name]["unit"] for name in layouts.METEOROLOGY}
# Working unit -> forcing unit: the factor, given the record length in seconds.
TO_FORCING = {"VPD": lambda seconds: 0.1, "P": lambda seconds: 3600.0 / seconds}


def _is_feb29(times: pd.Series | pd.Index) -> pd.Series:
    times = pd.DatetimeIndex(times)
    return pd.Series((times.month == 2) & (times.day == 29), index=range(len(times)))


def _forcing_columns(frame: pd.DataFrame, keep: np.ndarray, step: pd.Timedelta) -> tuple:
    """(days, hours, minutes, {field: values}, uptake) of the kept records: a first line at the
    first record's start with its values (no uptake), then one per record end."""
    records_per_hour = 3600.0 / step.total_seconds()
    ends = pd.DatetimeIndex(frame["END"].to_numpy()[keep])
    start = pd.Timestamp(frame["START"].to_numpy()[keep][0])
    # canopia's 365-day calendar: 29 February is dropped before, so later days of a leap year move back one.
    days = ends.dayofyear.to_numpy() - (ends.is_leap_year & (ends.month > 2)).astype(int)
    # A file starting on 29 February 00:00 starts canopia's clock on day 60.
    first_day = canopia_day(start) or 60
    days = np.concatenate(([first_day], days))
    hours = np.concatenate(([start.hour], ends.hour.to_numpy()))
    minutes = np.concatenate(([start.minute], ends.minute.to_numpy()))
    columns = {}
    for name in FIELDS:
        values = frame[name].to_numpy(dtype=float)[keep]
        if name == "VPD":
            values = values / 10.0                  # hPa -> kPa
        elif name == "P":
            values = values * records_per_hour      # mm per record -> mm h-1
        columns[name] = np.concatenate((values[:1], values))
    measured = frame["NEE_MEASURED"].to_numpy(dtype=bool)[keep]
    uptake = np.where(measured, -frame["NEE"].to_numpy(dtype=float)[keep], np.nan)
    return days, hours, minutes, columns, np.concatenate((np.array([np.nan]), uptake))


_FIELD_TITLES = (("TA", "4 air temperature (C)"), ("VPD", "5 vapour pressure deficit (kPa)"),
                 ("WS", "6 wind speed (m s-1)"), ("SW_IN", "7 global radiation (W m-2)"),
                 ("LW_IN", "8 downward long-wave radiation (W m-2)"), ("P", "9 precipitation (mm h-1)"),
                 ("PA", "10 air pressure (kPa)"), ("CO2", "11 CO2 (umol mol-1)"))


def _conversion_text(builder: Any, quantity: str) -> str:
    """How the column's values became the field's: its unit conversion and the forcing's own,
    as one factor (and offset); nothing for a substitute, which is made in the field's terms."""
    conversion = builder.conversions.get(quantity)
    if conversion is None or not builder.origins[quantity].startswith(builder.raw.get(quantity, ("\0",))[0]):
        extra = TO_FORCING.get(quantity)
        if extra is None or quantity not in builder.substitutions or builder.origins[quantity].startswith("none"):
            return ""
        return f" * {extra(builder.step.total_seconds()):.6g} ({_WORKING_TO_FORCING[quantity]})"
    total = conversion.then(TO_FORCING.get(quantity, lambda seconds: 1.0)(builder.step.total_seconds()))
    text = total.text()
    return f"{text} (-> {FORCING_UNITS[quantity]})" if text else ""


_WORKING_TO_FORCING = {"VPD": "hPa -> kPa", "P": "mm per record -> mm h-1"}


def header(site: SiteFile, builder: Any, frame: pd.DataFrame) -> list[str]:
    step = builder.step
    minutes = int(step.total_seconds() // 60)
    first, last = frame["START"].iloc[0], frame["END"].iloc[-1]
    dropped = int(_is_feb29(frame["END"]).sum())
    leap_years = sorted({year for year in range(first.year, last.year + 1) if calendar.isleap(year)})
    lines = [
        "canopia forcing written by canopia-lab prepare",
        f"Source: {os.path.abspath(site.name) if os.path.exists(site.name) else site.name} "
        f"({len(site.end)} records of {minutes} min, {first:%Y-%m-%d %H:%M} to {last:%Y-%m-%d %H:%M})",
        f"Layout: {site.layout.title}" + (f"; {site.dialect}" if site.dialect else ""),
        f"{FIRST_YEAR_HEADER[2:]}{first.year}",
        "Columns: 1 day of year 2 hour 3 minute (end of each record; the first line is the first "
        "record's start with its values, initial state only)",
    ]
    for quantity, title in _FIELD_TITLES:
        lines.append(f"  {title} = {builder.origins[quantity]}{_conversion_text(builder, quantity)}")
    nee = builder.qc_decisions.get("NEE")
    if nee:
        column, qc_column, kind = nee
        lines.append(f"  12 observed net uptake (umol m-2 s-1) = -{column} where measured "
                     f"({qc_column or 'no QC column'}, {kind}), -9999.9 elsewhere")
    else:
        lines.append("  12 observed net uptake: none in the file (-9999.9)")
    substituted = builder.substitutions
    lines.append(f"Substitutions: {sum(substituted.values())} values"
                 + (" (" + ", ".join(f"{key} {count}" for key, count in substituted.items()) + ")"
                    if substituted else ""))
    limits = (f"{builder.options.max_fill}" if builder.options.max_fill is not None else
              f"{FAST_MAX_FILL}, " + ", ".join(f"{key} {builder.max_fill(key)}" for key in LONGER_FILL_SPANS))
    own = ", ".join(f"{key} {builder.max_fill(key)}" for key in builder.options.max_fills)
    if own:
        limits += f"; --max-fill {own}"
    lines.append("Missing values filled by linear interpolation (nearest value at the ends, at most "
                 f"{limits} in a row): "
                 + (", ".join(f"{key} {count}" for key, count in builder.filled.items()) or "none"))
    lines.append("Gap-filled in the source (the file's QC above 0, or its gap-filled companion column): "
                 + (", ".join(f"{key} {count}" for key, count in builder.source_filled.items()) or "none"))
    invented = sum(1 for label in frame["FORCING_FILLED"] if label)
    if invented:
        lines.append(f"Filled beyond the default limits: {invented} records ({', '.join(builder.beyond_default)}); "
                     "their observed uptake is left out (-9999.9)")
    if dropped:
        lines.append("canopia has no day 366: records ending on 29 February were dropped "
                     f"({dropped} records, years {', '.join(map(str, leap_years))}); "
                     "day numbers after it are those of a common year")
    if last.year > first.year:
        lines.append("Several years: a decreasing day number starts the next year")
    return lines


def _observations_table(frame: pd.DataFrame, builder: Any) -> dict[str, np.ndarray]:
    """observations.csv's columns, in order."""
    ends = pd.DatetimeIndex(frame["END"])
    table = {"TIMESTAMP_END": (((ends.year * 100 + ends.month) * 100 + ends.day) * 10000
                               + ends.hour * 100 + ends.minute).to_numpy()}
    for flux in FLUXES:
        values = frame[flux].to_numpy(dtype=float)
        table[flux] = values
        qc = np.where(frame[flux + "_MEASURED"], 0, np.where(np.isfinite(values), 1, MISSING))
        if flux + "_INVENTED" in frame:
            qc = np.where(frame[flux + "_INVENTED"], INVENTED_QC, qc)
        table[flux + "_QC"] = qc.astype(int)
        if flux + "_SOURCE_QC" in frame:
            table[flux + "_SOURCE_QC"] = frame[flux + "_SOURCE_QC"].to_numpy(dtype=float)
    for extra in layouts.EXTRAS:
        if extra in frame:
            table[extra] = frame[extra].to_numpy(dtype=float)
    if frame["FORCING_FILLED"].astype(bool).any():
        table["FORCING_FILLED"] = frame["FORCING_FILLED"].to_numpy(dtype=object)
    return table


def write_all(out_dir: str, header: list[str], frame: pd.DataFrame, builder: Any,
              params: tuple[dict[str, dict[str, str]], list[str] | None], options: Any) -> np.ndarray:
    """Stage every output in a scratch folder inside out_dir, then move them into place: all
    outputs or none. Returns which records the forcing holds (29 February dropped)."""
    files, lai_table = params
    keep = ~_is_feb29(frame["END"]).to_numpy()
    if not keep.any():
        raise InputError(f"{builder.site.name}: no records left after dropping 29 February.")
    made = not os.path.isdir(out_dir)
    atomic.make_folder(out_dir)
    staging = tempfile.mkdtemp(prefix=".prepare-", dir=out_dir)
    try:
        # A failed write names the file the user asked for, not its staged copy.
        with naming(os.path.join(out_dir, "forcing.txt")):
            write_forcing_columns(os.path.join(staging, "forcing.txt"), header,
                                  *_forcing_columns(frame, keep, builder.step))
        table = _observations_table(frame, builder)
        with naming(os.path.join(out_dir, "observations.csv")):
            _write_table(os.path.join(staging, "observations.csv"), table)
        names = ["forcing.txt", "observations.csv"]
        if files or lai_table is not None:
            with naming(os.path.join(out_dir, "params")):
                sitemeta.write_params(os.path.join(staging, "params"), files, lai_table)
            names.append("params")
        for name in names:     # every name checked before any is replaced: all outputs or none
            atomic.refuse_link(os.path.join(out_dir, name))
        for name in names:
            target = os.path.join(out_dir, name)
            if os.path.isdir(target) and not os.path.islink(target):
                shutil.rmtree(target)
            os.replace(os.path.join(staging, name), target)
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        if made:
            with contextlib.suppress(OSError):
                os.rmdir(out_dir)
        raise
    shutil.rmtree(staging, ignore_errors=True)
    return keep


def _write_table(path: str, table: Mapping[str, np.ndarray]) -> None:
    """A CSV as pandas would write it (floats %.6g, integers as they are, -9999 where there is no
    value), made a slice of rows at a time with one format for the whole row."""
    formats, columns = [], []
    for values in table.values():
        if values.dtype.kind == "f":
            formats.append("%.6g")
            columns.append(np.where(np.isfinite(values), values, MISSING_MARK))
        elif values.dtype.kind in "iub":
            formats.append("%d")
            columns.append(values.astype(np.int64))
        else:
            texts = pd.Series(values).fillna("").astype(str)
            if texts.str.contains(r'[,"\n]').any():
                texts = texts.map(_quoted)
            formats.append("%s")
            columns.append(texts.to_numpy(dtype=object))
    row_format = ",".join(formats) + "\n"
    rows = len(columns[0]) if columns else 0
    with open(path, "w", encoding="utf-8", newline="") as stream:
        stream.write(",".join(map(_quoted, map(str, table))) + "\n")
        for first in range(0, rows, 32768):
            chunk = zip(*(column[first:first + 32768].tolist() for column in columns))
            stream.write("".join(row_format % row for row in chunk).replace(_MISSING_TEXT, str(MISSING)))


# A float no data value takes, printed by %.6g, then replaced by the missing marker.
MISSING_MARK = -9.87654e37
_MISSING_TEXT = "%.6g" % MISSING_MARK


def _quoted(text: str) -> str:
    return f'"{text}"' if any(character in text for character in ',"\n') else text
