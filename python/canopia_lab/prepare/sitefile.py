"""Read a site file of any known layout into one form: record start and end times, the
file line of each record, and the columns as floats (NaN = missing) with their units."""

from __future__ import annotations

import datetime
import os
from collections.abc import Callable, Iterable, Mapping, Sequence
from typing import Any

import numpy as np
import pandas as pd

from ..common.errors import InputError
from . import layouts
from . import formats
from .sources import TextTable, is_netcdf, load, load_bytes, open_netcdf, read_text_table, utf8_or_text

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
        self._reader: Callable[[str], Any] | None = reader
        self._units = units
        self.metadata = metadata
        self.dialect = dialect
        self.notes: list[str] = []              # what reading decided (layout evidence, time stamps)
        self.metadata_source = ""               # a metadata table read beside the data, if any

    def release(self) -> None:
        """Drop the file's columns (values() is no longer possible)."""
        self._reader = None

    def values(self, column: str) -> np.ndarray:
        if self._reader is None:
            raise ValueError(f"{self.name}: its columns were released.")
        return np.asarray(self._reader(column), dtype=float)

    def unit(self, column: str, default: str) -> str:
        unit = self._units.get(column)
        return default if unit is None or unit in ("", "-") else unit

    def where(self, position: int, lines: Sequence[int | None] | None = None) -> str:
        """'line N' (or 'time index N') of a record; an inserted record (None) says after which."""
        lines = self.lines if lines is None else lines
        word = "time index" if self.layout.time == "netcdf" else "line"
        if lines[position] is None:
            before = next((lines[index] for index in range(position, -1, -1) if lines[index] is not None), None)
            return f"an inserted record after {word} {before}"
        return f"{word} {lines[position]}"


def read_site_file(path: str | os.PathLike, layout_name: str | None = None, member: str | None = None,
                   fluxes: str | os.PathLike | None = None) -> SiteFile:
    """The site file (with, when `fluxes` names one, a second file of the same site's fluxes,
    merged on the record ends)."""
    site = _read_one(path, layout_name, member)
    if fluxes is None:
        return site
    partner = _read_one(fluxes, layout_name, None, others=site.names)
    return merge(site, partner, layout_name)


def _read_one(path: str | os.PathLike, layout_name: str | None, member: str | None,
              others: Iterable[str] = ()) -> SiteFile:
    loaded = load(path, member)
    data, name = loaded.data, loaded.name
    if not data.strip():
        raise InputError(f"{path}: the file is empty.")
    if is_netcdf(data):
        return _read_netcdf(path, data, name, layout_name)
    formats.refuse_what_it_is(data, name)
    text = utf8_or_text(name, data)
    del data, loaded.data
    table = read_text_table(name, text, layouts.is_header)
    del text
    if table is None:
        raise InputError(
            f"{name}: no header with time columns in its first lines (TIMESTAMP_START and TIMESTAMP_END, "
            "TIMESTAMP, date and time, or Year, DoY and Hour); prepare reads FLUXNET2015, AmeriFlux BASE, "
            "EddyPro, REddyProc and PLUMBER2 files (see python/README.md).")
    notes = []
    layout: layouts.Layout | None
    if layout_name:
        layout = layouts.LAYOUTS[layout_name]
    else:
        recognition = layouts.recognise_scored(list(table.columns) + list(others), table.metadata.keys())
        layout = recognition.layout
        if layout is not None:
            notes.append(f"Layout evidence: {recognition.evidence()}.")
    if layout is not None and layout.time == "netcdf":
        raise InputError(f"{name}: a text table; --layout {layout.name} reads netCDF files.")
    if layout is None:
        raise InputError(f"{name}: a text table whose header fits no layout prepare knows; "
                         f"force one with --layout {{{','.join(sorted(layouts.LAYOUTS))}}}.")
    if not len(table):
        raise InputError(f"{name}: holds a header but no records.")
    start, end, time_note = _text_times(table)
    if time_note:
        notes.append(time_note)
    dialect = "quoted header, NA or empty for missing values (an R or pandas export)" \
        if '"' in table.header_text else ""
    metadata = dict(table.metadata)
    metadata.update(loaded.metadata)
    for key, column in layout.metadata_columns.items():
        if column in table.columns:
            found = [text for text in table.texts(column) if text.strip() not in ("", "-9999", "NA")]
            if found:
                metadata[column] = found[0]
    site = SiteFile(name, layout, table.columns, start, end, list(table.line_numbers),
                    table.numbers, table.units, metadata, dialect)
    site.notes = notes
    if loaded.metadata_source:
        site.metadata_source = loaded.metadata_source
    site.notes.extend(loaded.notes)
    return site


def merge(met: SiteFile, flux: SiteFile, layout_name: str | None) -> SiteFile:
    """One SiteFile of a meteorology file and a flux file of the same site: the meteorology's
    records, each flux value placed by its record end; a column both hold is the meteorology's."""
    ends = pd.Index(met.end)
    if not ends.is_unique:
        twice = ends[ends.duplicated()][0]
        raise InputError(f"{met.name}: the record ending {twice:%Y%m%d%H%M} comes twice (time stamps repeat), so "
                         "the fluxes cannot be placed by time.")
    positions = ends.get_indexer(flux.end)
    matched = positions >= 0
    shared = [name for name in flux.names if name in met.names]
    names = list(met.names) + [name for name in flux.names if name not in met.names]
    layout = layouts.LAYOUTS[layout_name] if layout_name else layouts.recognise_scored(names).layout or met.layout

    def reader(column: str) -> np.ndarray:
        if column in met.names:
            return met.values(column)
        values = np.full(len(met.end), np.nan)
        values[positions[matched]] = flux.values(column)[matched]
        return values

    units = dict(flux._units)
    units.update(met._units)
    metadata = dict(flux.metadata)
    metadata.update(met.metadata)
    site = SiteFile(f"{met.name}", layout, names, met.start, met.end, met.lines, reader, units, metadata,
                    (met.dialect + "; " if met.dialect else "") + f"fluxes from {flux.name}")
    site.notes = [note for note in met.notes + flux.notes if not note.startswith("Layout evidence")]
    note = (f"Fluxes from {flux.name}: {int(matched.sum())} of its {len(flux.end)} records matched on the record "
            f"ends of {met.name}")
    if not matched.all():
        note += f"; {int((~matched).sum())} outside the meteorology's records are not used"
    if shared:
        note += f"; {', '.join(name for name in shared if name.lower() not in _TIME_NAMES)} taken from the " \
                "meteorology file" if any(name.lower() not in _TIME_NAMES for name in shared) else ""
    site.notes.append(note + ".")
    return site


_TIME_NAMES = {"timestamp_start", "timestamp_end", "timestamp", "timestamp_middle", "datetime", "date", "time",
               "year", "doy", "hour"}


def _stamp_column(table: TextTable, column: str) -> pd.DatetimeIndex:
    """Datetimes of a column of stamps (YYYYMMDDHHMM, possibly written as a float, or ISO)."""
    raw = table.column(column)
    numbers = raw.to_numpy()
    if raw.dtype.kind == "f" and np.isfinite(numbers).all() and (numbers == np.round(numbers)).all():
        numbers = numbers.astype(np.int64)
    if numbers.dtype.kind in "iu" and len(numbers):
        widths = {len(str(int(numbers.min()))), len(str(int(numbers.max())))}
        for length, kind in _COARSE_STAMPS.items():
            if widths == {length}:
                raise InputError(f"{table.name}: {column} holds {kind} stamps ({numbers[0]}); {COARSE_SENTENCE}.")
        if widths == {12}:
            parsed = _from_digits(numbers.astype(np.int64))
            if not parsed.isna().any():
                return pd.DatetimeIndex(parsed)
    digits = raw.astype(str).str.strip().str.strip('"').str.replace(r"\.0*$", "", regex=True)
    lengths = set(digits.str.len()[digits.str.isdigit()].unique().tolist())
    for length, kind in _COARSE_STAMPS.items():
        if lengths == {length}:
            raise InputError(f"{table.name}: {column} holds {kind} stamps ({digits.iat[0]}); {COARSE_SENTENCE}.")
    compact = digits.where((digits.str.len() == 12) & digits.str.isdigit())
    parsed = pd.to_datetime(compact, format="%Y%m%d%H%M", errors="coerce")
    unparsed = parsed.isna().to_numpy()
    if unparsed.any():
        texts = table.texts(column)
        candidates = pd.Series(texts)[unparsed].str.replace("/", "-")
        # Only year-first stamps: 01.07.2019 could be either day or month first.
        candidates = candidates.where(candidates.str.match(_ISO_STAMP))
        iso = pd.to_datetime(candidates, errors="coerce")
        parsed[unparsed] = iso.to_numpy()
        still = parsed.isna().to_numpy()
        if still.any():
            parsed[still] = [_iso(texts[index]) for index in np.flatnonzero(still)]
        return _checked(table, column, texts, parsed)
    return pd.DatetimeIndex(parsed)


_ISO_STAMP = r"^\d{4}-\d\d-\d\d(?:[ T]\d\d:\d\d(?::\d\d(?:\.\d+)?)?)?$"


def _from_digits(stamps: np.ndarray) -> pd.Series:
    """YYYYMMDDHHMM integers as datetimes (NaT where one is not a time), by arithmetic."""
    parts = {"year": stamps // 100000000, "month": stamps // 1000000 % 100, "day": stamps // 10000 % 100,
             "hour": stamps // 100 % 100, "minute": stamps % 100}
    valid = (parts["hour"] < 24) & (parts["minute"] < 60)
    parsed = pd.to_datetime(pd.DataFrame({key: np.where(valid, value, 1 if key in ("month", "day") else 0)
                                          for key, value in parts.items()}), errors="coerce")
    return parsed.where(valid)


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


def _text_times(table: TextTable) -> tuple[pd.DatetimeIndex, pd.DatetimeIndex, str]:
    """(start, end, what was decided) of every record, from whichever time columns the file
    has: TIMESTAMP_START and/or TIMESTAMP_END, one TIMESTAMP (or TIMESTAMP_MIDDLE) column, date
    and time, or Year, DoY and decimal Hour (record ends)."""
    names = {name.lower(): name for name in table.columns}
    if "timestamp_start" in names and "timestamp_end" in names:
        return _stamp_column(table, names["timestamp_start"]), _stamp_column(table, names["timestamp_end"]), ""
    if "timestamp_end" in names:
        end = _stamp_column(table, names["timestamp_end"])
        return end - _step_of(table, end), end, ""
    if "timestamp_start" in names:
        start = _stamp_column(table, names["timestamp_start"])
        return start, start + _step_of(table, start), ""
    for key in ("timestamp_middle", "timestamp", "datetime"):
        if key in names:
            stamps = _stamp_column(table, names[key])
            return _single_stamps(table, names[key], stamps)
    if {"date", "time"} <= set(names):
        texts = [f"{date.strip()} {time.strip()}" for date, time in
                 zip(table.texts(names["date"]), table.texts(names["time"]))]
        parsed = pd.Series([_iso(text) for text in texts], dtype="datetime64[ns]")
        end = _checked(table, "date/time", texts, parsed)
        return end - _step_of(table, end), end, ""
    year, day, hour = (np.array(table.numbers(names[key])) for key in ("year", "doy", "hour"))
    for label, values in (("Year", year), ("DoY", day), ("Hour", hour)):
        if np.isnan(values).any():
            first = int(np.argmax(np.isnan(values)))
            raise InputError(f"{table.name}, line {table.line_numbers[first]}, column {label}: no value.")
    end = pd.to_datetime(year.astype(int).astype(str), format="%Y") + \
        pd.to_timedelta(day - 1, unit="D") + pd.to_timedelta(np.round(hour * 60), unit="m")
    end = pd.DatetimeIndex(end)
    return end - _step_of(table, end), end, ""


def _single_stamps(table: TextTable, column: str,
                   stamps: pd.DatetimeIndex) -> tuple[pd.DatetimeIndex, pd.DatetimeIndex, str]:
    """Start, end or middle of each record, decided from the first and last stamps: on the half
    step (hh:15, hh:45 of half-hours) they mark middles; a file whose first stamp is midnight, or
    whose last is one step before it, starts each record; one whose first stamp is one step after
    midnight, or whose last is midnight, ends each."""
    step = _step_of(table, stamps)
    if step >= pd.Timedelta(days=1):
        raise InputError(f"{table.name}: {column} holds stamps {_duration_text(step)} apart; {COARSE_SENTENCE}.")
    first, last = stamps[0], stamps[-1]
    since_midnight = [stamp - stamp.normalize() for stamp in (first, last)]
    if column.lower() == "timestamp_middle" or all(offset % step == step / 2 for offset in since_midnight):
        kind, start = "the middle", stamps - step / 2
    elif since_midnight[0] == pd.Timedelta(0) or since_midnight[1] == pd.Timedelta(days=1) - step:
        kind, start = "the start", stamps
    elif since_midnight[0] == step or since_midnight[1] == pd.Timedelta(0):
        kind, start = "the end", stamps - step
    else:
        kind, start = "the end (neither the first nor the last stamp tells)", stamps - step
    note = (f"Time: one {column} column of {_duration_text(step)} records, read as {kind} of each record "
            f"(first {first:%Y-%m-%d %H:%M}, last {last:%Y-%m-%d %H:%M}).")
    return pd.DatetimeIndex(start), pd.DatetimeIndex(start + step), note


def _duration_text(step: pd.Timedelta) -> str:
    minutes = int(step.total_seconds() // 60)
    if minutes >= 1440 and minutes % 1440 == 0:
        return f"{minutes // 1440} day" + ("s" if minutes > 1440 else "")
    return f"{minutes}-minute"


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
    variables: dict[str, np.ndarray] = {}
    units: dict[str, str] = {}
    metadata: dict[str, Any] = {}
    for dataset in datasets:
        metadata.update({str(key): value for key, value in dataset.attrs.items()})
        for key, variable in dataset.variables.items():
            if "time" in variable.dims and variable.size == len(times):
                variables[str(key)] = variable.values.reshape(len(times))
                units[str(key)] = variable.attrs.get("units", "")
            elif variable.size == 1 and key != "time":
                value = variable.values.reshape(-1)[0]
                metadata[str(key)] = value.decode() if isinstance(value, bytes) else value
    notes = []
    if partner is None:
        expected = _expected_partner(name)
        notes.append(f"No fluxes: {expected or 'a *_Flux.nc file'} is not beside {os.path.basename(name)}, so the "
                     "forcing holds meteorology only and nothing can be scored; put the PLUMBER2 Flux file of the "
                     "site beside it for observations.csv and field 12.")

    def reader(column: str) -> np.ndarray:
        values = np.asarray(variables[column], dtype=float)
        bad = np.isinf(values)
        if bad.any():
            raise InputError(f"{name}, variable {column}, time index {int(np.argmax(bad))}: not a finite number.")
        return values

    site = SiteFile(name, layouts.PLUMBER2, variables.keys(), start, end, list(range(len(times))),
                    reader, units, metadata, "netCDF" + (f" with {os.path.basename(partner)}" if partner else ""))
    site.notes = notes
    return site


def _expected_partner(name: str) -> str | None:
    directory, base = os.path.split(name)
    for mine, other in (("_Met", "_Flux"), ("Met", "Flux")):
        if mine in base:
            return os.path.join(directory, base.replace(mine, other, 1))
    return None
