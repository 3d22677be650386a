"""canopia's clock: day of year 1..365, hour, minute, and no 29 February.

A decreasing day starts the next year. In a leap year, canopia's day 60 is
1 March: the forcing writer drops 29 February, so day numbers after it shift.
"""

from __future__ import annotations

import calendar
import datetime

import numpy as np
import pandas as pd
from numpy.typing import ArrayLike


def canopia_day(stamp: datetime.date) -> int | None:
    """Day 1..365 of a datetime in canopia's calendar; None for 29 February."""
    if stamp.month == 2 and stamp.day == 29:
        return None
    day = stamp.timetuple().tm_yday
    if calendar.isleap(stamp.year) and stamp.month > 2:
        day -= 1
    return day


def stamps_from_days(days: ArrayLike, hours: ArrayLike, minutes: ArrayLike, first_year: int) -> pd.DatetimeIndex:
    """Datetimes of canopia (day, hour, minute) rows; the year advances when the day decreases."""
    days = np.asarray(days, dtype=int)
    years = first_year + np.concatenate([[0], np.cumsum(np.diff(days) < 0)]).astype(int)
    offsets = days - 1
    leap_shift = np.array([calendar.isleap(y) for y in years]) & (days >= 60)
    offsets = offsets + leap_shift
    year_starts = pd.to_datetime([f"{y}-01-01" for y in years])
    return pd.DatetimeIndex(
        year_starts
        + pd.to_timedelta(offsets, unit="D")
        + pd.to_timedelta(np.asarray(hours, dtype=int), unit="h")
        + pd.to_timedelta(np.asarray(minutes, dtype=int), unit="m"),
        name="time",
    )


def record_days(index: ArrayLike | pd.Index) -> pd.DatetimeIndex:
    """The day each record belongs to, from its interval: stamps mark record ends, so a record
    ending at 00:00 belongs to the day before."""
    return (pd.DatetimeIndex(index) - pd.Timedelta(seconds=1)).normalize()


def record_months(index: ArrayLike | pd.Index) -> pd.Index:
    """YYYY-MM of each record's interval (a record ending at 1 January 00:00 is December's)."""
    return (pd.DatetimeIndex(index) - pd.Timedelta(seconds=1)).strftime("%Y-%m")
