"""How far a gap of a meteorological quantity may be bridged by a straight line, and which
periods of a file hold complete forcing.

Three limits per quantity:
- the default: what prepare fills unasked (a few records of the quantities that drive the
  fluxes directly, a day of the slowly changing pressure and CO2, four hours of wind);
- what the user allows with --max-fill (records filled beyond the default are excluded from
  scoring: the model ran on invented forcing there);
- what interpolation can honestly bridge, the most a refusal ever suggests: a few hours, a few
  days for pressure and CO2, and radiation never across a sunrise or sunset (within one night a
  line of zeros is the truth).
"""

from __future__ import annotations

import re
from dataclasses import dataclass

import numpy as np
import pandas as pd

from . import meteo

FAST_MAX_FILL = 4
LONGER_FILL_SPANS = {"PA": pd.Timedelta(hours=24), "CO2": pd.Timedelta(hours=24), "WS": pd.Timedelta(hours=4)}
HONEST_SPANS = {"PA": pd.Timedelta(days=3), "CO2": pd.Timedelta(days=3), "WS": pd.Timedelta(hours=12)}
HONEST_SPAN = pd.Timedelta(hours=3)
RADIATION = ("SW_IN", "LW_IN")
NIGHT_SW_IN = 5.0          # W m-2: below it a record is night in the file's own radiation


def default_limit(quantity: str, step: pd.Timedelta) -> int:
    if quantity in LONGER_FILL_SPANS:
        return max(FAST_MAX_FILL, int(LONGER_FILL_SPANS[quantity] / step))
    return FAST_MAX_FILL


def honest_limit(quantity: str, step: pd.Timedelta) -> int:
    return max(default_limit(quantity, step), int(HONEST_SPANS.get(quantity, HONEST_SPAN) / step))


def runs(missing: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """(first index, length) of every run of True."""
    edges = np.diff(np.concatenate((np.zeros(1, np.int8), missing.astype(np.int8), np.zeros(1, np.int8))))
    starts = np.flatnonzero(edges == 1)
    return starts, np.flatnonzero(edges == -1) - starts


def run_lengths(missing: np.ndarray) -> np.ndarray:
    """Per record, the length of the run of True it belongs to (0 outside runs)."""
    lengths = np.zeros(len(missing), dtype=int)
    for start, length in zip(*runs(missing)):
        lengths[start:start + length] = length
    return lengths


def daylight(ends: pd.DatetimeIndex, step: pd.Timedelta, sw_in: np.ndarray | None,
             position: tuple[float, float, float] | None) -> tuple[np.ndarray, str]:
    """Per record, is the sun up; and how that was known. From the sun's elevation when the
    site's position and time zone are known, else from the file's own short-wave radiation: a
    time of day is day on a date when most days within a week of it have SW_IN above
    NIGHT_SW_IN then."""
    if position is not None:
        latitude, longitude, offset = position
        height = meteo.solar_elevation(ends - step / 2, latitude, longitude, offset)
        return height > 0.0, "the sun's elevation at the site"
    if sw_in is None or not np.isfinite(sw_in).any():
        return np.zeros(len(ends), dtype=bool), "no radiation"
    per_day = int(pd.Timedelta(days=1) / step)
    slot = ((ends - step - (ends - step).normalize()) / step).astype(int)
    day = ((ends - step).normalize() - (ends[0] - step).normalize()).days
    grid = np.full((int(day.max()) + 1, per_day), np.nan)
    grid[np.asarray(day), np.asarray(slot)] = np.where(np.isfinite(sw_in), (sw_in > NIGHT_SW_IN).astype(float), np.nan)
    share = pd.DataFrame(grid).rolling(15, center=True, min_periods=1).mean().to_numpy()
    # Slots never measured within a week: the nearest slot's answer of the same day.
    share = pd.DataFrame(share.T).ffill().bfill().to_numpy().T
    return share[np.asarray(day), np.asarray(slot)] >= 0.5, "the file's own SW_IN by time of day"


def crosses_sun(light: np.ndarray, start: int, length: int) -> bool:
    """Does a gap, with the records either side of it, hold both day and night?"""
    segment = light[max(start - 1, 0):min(start + length + 1, len(light))]
    return bool(segment.any() and not segment.all())


def within_night(light: np.ndarray, start: int, length: int) -> bool:
    return not light[max(start - 1, 0):min(start + length + 1, len(light))].any()


def honestly_bridged(quantity: str, light: np.ndarray, start: int, length: int, step: pd.Timedelta) -> bool:
    """Can a line across this gap be taken for the quantity's truth?"""
    if quantity in RADIATION:
        if crosses_sun(light, start, length):
            return False
        return within_night(light, start, length) or length <= honest_limit(quantity, step)
    return length <= honest_limit(quantity, step)


@dataclass
class Period:
    first: pd.Timestamp       # start of its first record
    last: pd.Timestamp        # end of its last record
    records: int

    def option(self) -> str:
        """The --period that selects the whole days of the period (its stamps when shorter)."""
        first_day = self.first.normalize() + (pd.Timedelta(0) if self.first == self.first.normalize()
                                              else pd.Timedelta(days=1))
        last_day = self.last.normalize() - pd.Timedelta(days=1)
        if last_day >= first_day:
            return f"--period {first_day:%Y-%m-%d}:{last_day:%Y-%m-%d}"
        return f"--period {self.first:%Y%m%d%H%M}:{self.last:%Y%m%d%H%M}"


def complete_periods(bad: np.ndarray, ends: pd.DatetimeIndex, step: pd.Timedelta) -> str:
    """The sentence naming where the forcing is complete: the longest period, and the calendar
    years or months that are whole in the file and complete."""
    good = ~bad
    if not good.any():
        return "no record holds complete forcing"
    starts, lengths = runs(good)
    best = int(np.argmax(lengths))
    first, count = int(starts[best]), int(lengths[best])
    period = Period(ends[first] - step, ends[first + count - 1], count)
    days = count * step / pd.Timedelta(days=1)
    text = (f"the forcing is complete from {period.first:%Y-%m-%d %H:%M} to {period.last:%Y-%m-%d %H:%M} "
            f"({days:.1f} days, the longest such period)")
    whole = _whole_units(good, ends, step)
    if whole:
        text += f"; complete {whole}"
    return text + f": {period.option()} prepares it"


def _whole_units(good: np.ndarray, ends: pd.DatetimeIndex, step: pd.Timedelta) -> str:
    starts = ends - step
    frame = pd.DataFrame({"good": good, "year": starts.year, "month": starts.strftime("%Y-%m")})
    years = []
    for year, group in frame.groupby("year"):
        expected = (pd.Timestamp(year + 1, 1, 1) - pd.Timestamp(year, 1, 1)) / step
        if len(group) == expected and group["good"].all():
            years.append(str(year))
    if years:
        return "years " + ", ".join(years)
    months = []
    for month, group in frame.groupby("month"):
        begin = pd.Timestamp(month + "-01")
        expected = ((begin + pd.offsets.MonthBegin(1)) - begin) / step
        if len(group) == expected and group["good"].all():
            months.append(month)
    if months:
        shown = months if len(months) <= 12 else months[:12] + [f"... ({len(months)} in all)"]
        return "months " + ", ".join(shown)
    return ""


_PERIOD_PART = re.compile(r"^\d{4}(?:-?\d\d(?:-?\d\d(?:[ T]?\d\d:?\d\d)?)?)?$")


def parse_period(text: str) -> tuple[pd.Timestamp | None, pd.Timestamp | None]:
    """--period START:END as (first record start, last record end); either may be empty. A date
    (YYYY, YYYY-MM, YYYY-MM-DD or YYYYMMDD) names whole days: END includes its day (month, year);
    YYYYMMDDHHMM or 'YYYY-MM-DD HH:MM' names a record boundary."""
    parts = _split_period(text)
    if parts is None:
        raise ValueError(f"--period {text}: expected START:END, e.g. --period 2019-01-01:2019-12-31.")
    bounds: list[pd.Timestamp | None] = []
    for part, is_end in zip(parts, (False, True)):
        part = part.strip()
        if not part:
            bounds.append(None)
            continue
        if not _PERIOD_PART.match(part):
            raise ValueError(f"--period {text}: '{part}' is not a date (YYYY-MM-DD) or a stamp (YYYYMMDDHHMM).")
        bounds.append(_bound(part, is_end, text))
    if bounds[0] is not None and bounds[1] is not None and bounds[1] <= bounds[0]:
        raise ValueError(f"--period {text}: the end is not after the start.")
    return bounds[0], bounds[1]


def _split_period(text: str) -> tuple[str, str] | None:
    """Split at the colon between the two bounds (a bound may hold one, as in 2019-07-01 12:00)."""
    for index, character in enumerate(text):
        if character != ":":
            continue
        before, after = text[:index], text[index + 1:]
        if before[-2:].isdigit() and after[:2].isdigit() and re.search(r"[ T]\d\d$", before):
            continue        # the colon of a time of day
        return before, after
    return None


def _bound(part: str, is_end: bool, text: str) -> pd.Timestamp:
    digits = re.sub(r"[^0-9]", "", part)
    try:
        if len(digits) == 4:
            value = pd.Timestamp(int(digits), 1, 1)
            return value + pd.offsets.DateOffset(years=1) if is_end else value
        if len(digits) == 6:
            value = pd.Timestamp(int(digits[:4]), int(digits[4:]), 1)
            return value + pd.offsets.DateOffset(months=1) if is_end else value
        if len(digits) == 8:
            value = pd.Timestamp(int(digits[:4]), int(digits[4:6]), int(digits[6:]))
            return value + pd.Timedelta(days=1) if is_end else value
        if len(digits) == 12:
            return pd.Timestamp(int(digits[:4]), int(digits[4:6]), int(digits[6:8]), int(digits[8:10]),
                                int(digits[10:]))
    except ValueError:
        pass
    raise ValueError(f"--period {text}: '{part}' is not a date (YYYY-MM-DD) or a stamp (YYYYMMDDHHMM).")
