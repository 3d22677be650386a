"""canopia's forcing file: write it from a prepared frame, read it back.

Fields, as canopia's description of its files names them: day, hour, minute
(end of the record), TA (C), VPD (kPa), WS (m s-1), SW_IN, LW_IN (W m-2),
P (mm h-1), PA (kPa), CO2 (umol mol-1) and optionally the observed net uptake
(UPTAKE = −NEE, umol m-2 s-1; −9999.9 = none).
"""

from __future__ import annotations

import os
import re
from collections.abc import Iterable, Iterator, Mapping, Sequence

import numpy as np
import pandas as pd

from ..common.atomic import replacing
from ..common.errors import InputError
from ..common.timeaxis import stamps_from_days
from . import description

_GRAMMAR = description.forcing()
_NAMES = [field["name"] for field in _GRAMMAR["fields"]]
MIN_FIELDS = _GRAMMAR["min_fields"]
MISSING_MAGNITUDE = _GRAMMAR["missing_magnitude"]
MISSING_UPTAKE = _GRAMMAR["missing_value"]
COMMENT = _GRAMMAR["comment"]
TIME_FIELDS = tuple(_NAMES[:3])
# The meteorological fields after the time; the optional field after them is the observation.
FIELDS = tuple(_NAMES[3:MIN_FIELDS])
UPTAKE = _NAMES[MIN_FIELDS]
# Printed decimals per field; the reference forcings of the project use the same.
DECIMALS = {"TA": 3, "VPD": 4, "WS": 3, "SW_IN": 2, "LW_IN": 2, "P": 4, "PA": 4, "CO2": 2,
            "UPTAKE": 4}
FIRST_YEAR_HEADER = "# First year: "
_DATE_IN_HEADER = re.compile(r"\b((?:19|20)\d\d)-\d\d-\d\d\b")


def format_line(day: int, hour: int, minute: int, values: Mapping[str, float], uptake: float | None) -> str:
    fields = [f"{day} {hour} {minute}"]
    fields += [f"{values[name]:.{DECIMALS[name]}f}" for name in FIELDS]
    if uptake is None or not np.isfinite(uptake):
        fields.append(f"{MISSING_UPTAKE:.1f}")
    else:
        fields.append(f"{uptake:.{DECIMALS[UPTAKE]}f}")
    return " ".join(fields)


def write_forcing(path: str, header_lines: Sequence[str], rows: Iterable[tuple]) -> None:
    """Write header lines (each given without '#') and rows of (day, hour, minute, values, uptake)."""
    with replacing(path) as stream:
        for line in header_lines:
            stream.write(f"{COMMENT} {line}\n" if line else f"{COMMENT}\n")
        for day, hour, minute, values, uptake in rows:
            stream.write(format_line(day, hour, minute, values, uptake) + "\n")


def write_forcing_columns(path: str, header_lines: Sequence[str], days: np.ndarray, hours: np.ndarray,
                          minutes: np.ndarray, columns: Mapping[str, np.ndarray], uptake: np.ndarray) -> None:
    """write_forcing from whole columns (uptake NaN where there is none): the same lines, made
    without a record object per line."""
    measured_format = " ".join(["%d %d %d"] + [f"%.{DECIMALS[name]}f" for name in FIELDS]
                               + [f"%.{DECIMALS[UPTAKE]}f"]) + "\n"
    missing_format = " ".join(["%d %d %d"] + [f"%.{DECIMALS[name]}f" for name in FIELDS]) \
        + f" {MISSING_UPTAKE:.1f}\n"
    present = np.isfinite(uptake)
    filled_uptake = np.where(present, uptake, 0.0)
    fields = [np.asarray(days), np.asarray(hours), np.asarray(minutes)]
    fields += [np.asarray(columns[name], dtype=float) for name in FIELDS] + [filled_uptake]
    with replacing(path) as stream:
        for line in header_lines:
            stream.write(f"{COMMENT} {line}\n" if line else f"{COMMENT}\n")
        # A slice of rows at a time: memory stays that of the columns, whatever the years.
        for first in range(0, len(present), _ROWS_PER_WRITE):
            rows = zip(present[first:first + _ROWS_PER_WRITE].tolist(),
                       *(field[first:first + _ROWS_PER_WRITE].tolist() for field in fields))
            stream.write("".join(measured_format % row[1:] if row[0] else missing_format % row[1:-1]
                                 for row in rows))


_ROWS_PER_WRITE = 32768


def _data_lines(path: str | os.PathLike) -> Iterator[tuple[int, list[str]]]:
    """(line number, fields) of every line canopia reads as data: not a comment, MIN_FIELDS or more."""
    try:
        with open(path, encoding="utf-8-sig", errors="replace") as stream:
            for number, line in enumerate(stream, start=1):
                if line.startswith(COMMENT):
                    continue
                fields = line.replace(",", " ").split()
                if len(fields) >= MIN_FIELDS:
                    yield number, fields
    except OSError as error:
        raise InputError(f"{path}: cannot read the forcing file ({error.strerror}).") from error


def header_year(path: str) -> int | None:
    """The calendar year of the forcing's first line, from its header; None when it does not say."""
    with open(path, encoding="utf-8-sig", errors="replace") as stream:
        for line in stream:
            if not line.startswith(COMMENT):
                break
            if line.startswith(FIRST_YEAR_HEADER):
                return int(line[len(FIRST_YEAR_HEADER):].split()[0])
            found = _DATE_IN_HEADER.search(line)
            if found:
                return int(found.group(1))
    return None


def count_days(path: str | os.PathLike) -> int:
    """How many "day N" lines canopia will print: day changes from the second record on."""
    days, last = 0, None
    for index, (_, fields) in enumerate(_data_lines(path)):
        if index > 0 and fields[0] != last:
            days += 1
            last = fields[0]
    return days


def count_records(path: str | os.PathLike) -> int:
    """How many data lines canopia reads: the first gives its initial values, every later one
    becomes one row of each table."""
    return sum(1 for _ in _data_lines(path))


def records_and_last_stamp(path: str) -> tuple[int, tuple[float, float, float] | None]:
    """count_records and the last record's day, hour and minute (None when unreadable)."""
    records, last = 0, None
    for _, fields in _data_lines(path):
        records += 1
        last = fields
    try:
        return records, (float(last[0]), float(last[1]), float(last[2])) if last else None
    except ValueError:
        return records, None


def read_forcing(path: str, year: int | None = None) -> pd.DataFrame:
    """Read a canopia forcing into a DataFrame (columns day, hour, minute, the FIELDS, UPTAKE).

    UPTAKE is NaN where the file has no observation (field 12 absent or of
    magnitude MISSING_MAGNITUDE, 999.9, or more). With a year (default: the one the header
    names) the index holds each record's end time. The first line only
    gives canopia its initial values; it is kept here as row 0.
    """
    rows = []
    for number, fields in _data_lines(path):
        try:
            values: list[float] = [int(fields[0]), int(fields[1]), int(fields[2])]
            values += [float(field) for field in fields[len(TIME_FIELDS):MIN_FIELDS]]
            uptake = float(fields[MIN_FIELDS]) if len(fields) > MIN_FIELDS else np.nan
        except ValueError as error:
            raise InputError(f"{path}, line {number}: unreadable number ({error}).") from error
        values.append(uptake if abs(uptake) < MISSING_MAGNITUDE else np.nan)
        rows.append(values)
    if not rows:
        raise InputError(f"{path}: holds no forcing records.")
    frame = pd.DataFrame(rows, columns=[*TIME_FIELDS, *FIELDS, UPTAKE])
    if year is None:
        year = header_year(path)
    if year is not None:
        frame.index = stamps_from_days(frame["day"], frame["hour"], frame["minute"], year)
    return frame
