"""Read a site file of any known layout into one form: record start and end times, the
file line of each record, and the columns as floats (NaN = missing) with their units."""

from __future__ import annotations

import datetime
import os
import re
from collections.abc import Callable, Iterable, Mapping, Sequence
from typing import Any

import numpy as np
import pandas as pd

from . import layouts
from .errors import InputError
from .sources import TextTable, decode, is_netcdf, load_bytes, open_netcdf, read_text_table

HALF_HOUR = pd.Timedelta(minutes=30)
HOUR = pd.Timedelta(minutes=60)
_COARSE_STAMPS = {4: "yearly", 6: "monthly", 8: "daily"}
COARSE_SENTENCE = ("canopia needs half-hourly or hourly records (a FLUXNET _HH_ or _HR_ file, or "
                   "the half-hourly output of the processing)")


class SiteFile:
    """start, end: DatetimeIndex of each record; lines: the file line of each record (or its
    index in a netCDF file); names: every column; metadata: {name: value}."""

    def __init__(self, name: str, layout: layouts.Layout, names: Iterable[str], start: pd.DatetimeIndex,
                 end: pd.DatetimeIndex, lines: list[int | None], reader: Callable[[str], Any],
                 units: Mapping[str, str], metadata: dict[str, Any], dialect: str = "") -> None:
        self.name = name
        self.layout = layout
        self.names = list(names)
        self.start = start
        self.end = end
        self.lines = lines
        self._reader = reader
        self._units = units
        self.metadata = metadata
        self.dialect = dialect

    def values(self, column: str) -> np.ndarray:
        return np.asarray(self._reader(column), dtype=float)

    def unit(self, column: str, default: str) -> str:
        unit = self._units.get(column)
        return unit if unit not in (None, "", "-") else default

    def where(self, position: int, lines: Sequence[int | None] | None = None) -> str:
        """'line N' (or 'time index N') of a record; an inserted record (None) says after which."""
        lines = self.lines if lines is None else lines
        word = "time index" if self.layout.time == "netcdf" else "line"
        if lines[position] is None:
            before = next((lines[index] for index in range(position, -1, -1) if lines[index] is not None), None)
            return f"an inserted record after {word} {before}"
        return f"{word} {lines[position]}"


def read_site_file(path: str | os.PathLike, layout_name: str | None = None, member: str | None = None) -> SiteFile:
    data, name = load_bytes(path, member)
    if not data.strip():
        raise InputError(f"{path}: the file is empty.")
    if is_netcdf(data):
        return _read_netcdf(path, data, name, layout_name)
    text = decode(name, data)
    table = read_text_table(name, text, layouts.is_header)
    if table is None:
        raise InputError(
            f"{name}: no header with time columns in its first lines (TIMESTAMP_START and TIMESTAMP_END, "
            "TIMESTAMP, date and time, or Year, DoY and Hour); prepare reads FLUXNET2015, AmeriFlux BASE, "
            "EddyPro, REddyProc and PLUMBER2 files (see python/README.md).")
    layout = layouts.LAYOUTS[layout_name] if layout_name else layouts.recognise(table.columns)
    if layout is not None and layout.time == "netcdf":
        raise InputError(f"{name}: a text table; --layout {layout.name} reads netCDF files.")
    if layout is None:
        raise InputError(f"{name}: a text table whose header fits no layout prepare knows; "
                         f"force one with --layout {{{','.join(sorted(layouts.LAYOUTS))}}}.")
    if not table.rows:
        raise InputError(f"{name}: holds a header but no records.")
    start, end = _text_times(table, layout)
    dialect = "quoted header, NA or empty for missing values (an R or pandas export)" \
        if '"' in table.header_text else ""
    metadata = dict(table.metadata)
    for key, column in layout.metadata_columns.items():
        if column in table.columns:
            found = [text for text in table.texts(column) if text.strip() not in ("", "-9999", "NA")]
            if found:
                metadata[column] = found[0]
    return SiteFile(name, layout, table.columns, start, end, list(table.line_numbers),
                    lambda column: _as_floats(table, column), table.units, metadata, dialect)


def _as_floats(table: TextTable, column: str) -> list[float]:
    return [np.nan if value is None else value for value in table.numbers(column)]


def _stamp_column(table: TextTable, column: str) -> pd.DatetimeIndex:
    """Datetimes of a column of stamps (YYYYMMDDHHMM, possibly written as a float, or ISO)."""
    texts = [text.strip() for text in table.texts(column)]
    digits = [re.sub(r"\.0*$", "", text) for text in texts]
    lengths = {len(text) for text in digits if text.isdigit()}
    for length, kind in _COARSE_STAMPS.items():
        if lengths == {length}:
            raise InputError(f"{table.name}: {column} holds {kind} stamps ({digits[0]}); {COARSE_SENTENCE}.")
    parsed = pd.to_datetime(pd.Series([text if len(text) == 12 and text.isdigit() else None for text in digits]),
                            format="%Y%m%d%H%M", errors="coerce")
    unparsed = parsed.isna().to_numpy()
    if unparsed.any():
        parsed[unparsed] = [_iso(texts[index]) for index in np.flatnonzero(unparsed)]
    return _checked(table, column, texts, parsed)


def _iso(text: str) -> datetime.datetime | pd.Timestamp:   # pd.NaT when not ISO
    try:
        return datetime.datetime.fromisoformat(text.replace("/", "-"))
    except ValueError:
        return pd.NaT


def _checked(table: TextTable, column: str, texts: Sequence[str], parsed: pd.Series) -> pd.DatetimeIndex:
    bad = parsed.isna().to_numpy()
    if bad.any():
        first = int(np.argmax(bad))
        raise InputError(f"{table.name}, line {table.line_numbers[first]}, column {column}: '{texts[first]}' "
                         "is not a time stamp (YYYYMMDDHHMM or YYYY-MM-DD HH:MM).")
    return pd.DatetimeIndex(parsed)


_TIME_COLUMNS = {"year_doy_hour": ("year", "doy", "hour"), "date_time": ("date", "time")}


def _text_times(table: TextTable, layout: layouts.Layout) -> tuple[pd.DatetimeIndex, pd.DatetimeIndex]:
    names = {name.lower(): name for name in table.columns}
    needed = _TIME_COLUMNS.get(layout.time, ())
    if not all(key in names for key in needed) or \
            (layout.time == "start_end" and not {"timestamp_start", "timestamp_end", "timestamp"} & set(names)):
        wanted = ", ".join(needed) if needed else "TIMESTAMP_START and TIMESTAMP_END"
        raise InputError(f"{table.name}: the header has no {wanted} columns for the layout {layout.name}.")
    if layout.time == "year_doy_hour":
        year, day, hour = (np.array(_as_floats(table, names[key])) for key in ("year", "doy", "hour"))
        for label, values in (("Year", year), ("DoY", day), ("Hour", hour)):
            if np.isnan(values).any():
                first = int(np.argmax(np.isnan(values)))
                raise InputError(f"{table.name}, line {table.line_numbers[first]}, column {label}: no value.")
        end = pd.to_datetime(year.astype(int).astype(str), format="%Y") + \
            pd.to_timedelta(day - 1, unit="D") + pd.to_timedelta(np.round(hour * 60), unit="m")
        end = pd.DatetimeIndex(end)
        return end - _step_of(table, end), end
    if layout.time == "date_time":
        texts = [f"{date.strip()} {time.strip()}" for date, time in
                 zip(table.texts(names["date"]), table.texts(names["time"]))]
        parsed = pd.Series([_iso(text) for text in texts], dtype="datetime64[ns]")
        end = _checked(table, "date/time", texts, parsed)
        return end - _step_of(table, end), end
    if "timestamp_start" in names and "timestamp_end" in names:
        return _stamp_column(table, names["timestamp_start"]), _stamp_column(table, names["timestamp_end"])
    if "timestamp_end" in names:
        end = _stamp_column(table, names["timestamp_end"])
        return end - _step_of(table, end), end
    if "timestamp_start" in names:
        start = _stamp_column(table, names["timestamp_start"])
        return start, start + _step_of(table, start)
    stamps = _stamp_column(table, names["timestamp"])
    raise InputError(f"{table.name}: one TIMESTAMP column of {_step_of(table, stamps)} records; {COARSE_SENTENCE}.")


def _step_of(table: TextTable, stamps: pd.DatetimeIndex) -> pd.Timedelta:
    """The record length: the commonest difference between consecutive stamps."""
    if len(stamps) < 2:
        raise InputError(f"{table.name}: a single record whose length the file does not give.")
    differences = pd.Series(stamps[1:] - stamps[:-1])
    positive = differences[differences > pd.Timedelta(0)]
    if positive.empty:
        raise InputError(f"{table.name}, line {table.line_numbers[1]}: time stamps do not increase.")
    return positive.mode().iloc[0]


def _partner(name: str) -> str | None:
    """The Flux file of a Met file and the other way round (PLUMBER2 naming)."""
    directory, base = os.path.split(name)
    for mine, other in (("_Met", "_Flux"), ("_Flux", "_Met"), ("Met", "Flux"), ("Flux", "Met")):
        if mine in base:
            candidate = os.path.join(directory, base.replace(mine, other, 1))
            if os.path.isfile(candidate):
                return candidate
    return None


def _read_netcdf(path: str | os.PathLike, data: bytes, name: str, layout_name: str | None) -> SiteFile:
    if layout_name and layout_name != layouts.PLUMBER2.name:
        raise InputError(f"{name}: a netCDF file; --layout {layout_name} reads text tables.")
    datasets = [open_netcdf(data, name)]
    partner = _partner(name)
    if partner:
        datasets.append(open_netcdf(load_bytes(partner)[0], partner))
    if "time" not in datasets[0].variables:
        raise InputError(f"{name}: a netCDF file without a time variable.")
    times = pd.DatetimeIndex(datasets[0]["time"].values)
    if len(times) < 2:
        raise InputError(f"{name}: fewer than two time steps.")
    step = pd.Series(times[1:] - times[:-1]).mode().iloc[0]
    # ALMA files stamp each step at its start; a first stamp one step after midnight marks ends.
    first = times[0]
    marks_end = (first - first.normalize()) == step
    start, end = (times - step, times) if marks_end else (times, times + step)
    variables, units, metadata = {}, {}, {}
    for dataset in datasets:
        metadata.update({key: value for key, value in dataset.attrs.items()})
        for key, variable in dataset.variables.items():
            if "time" in variable.dims and variable.size == len(times):
                variables[key] = variable.values.reshape(len(times))
                units[key] = variable.attrs.get("units", "")
            elif variable.size == 1 and key != "time":
                value = variable.values.reshape(-1)[0]
                metadata[key] = value.decode() if isinstance(value, bytes) else value
    if partner is None:
        metadata["(note)"] = "no *_Flux.nc beside it: meteorology only"

    def reader(column: str) -> np.ndarray:
        values = np.asarray(variables[column], dtype=float)
        bad = np.isinf(values)
        if bad.any():
            raise InputError(f"{name}, variable {column}, time index {int(np.argmax(bad))}: not a finite number.")
        return values

    return SiteFile(name, layouts.PLUMBER2, variables.keys(), start, end, list(range(len(times))),
                    reader, units, metadata, "netCDF" + (f" with {os.path.basename(partner)}" if partner else ""))
