"""The first step of prepare's build: the file's records on a regular time axis, a period cut out,
missing records inserted; and the file's columns on that axis."""

from __future__ import annotations

import numpy as np
import pandas as pd

from ..common.errors import InputError
from .build_state import duration_text
from .build_state import BuildState
from .sitefile import COARSE_SENTENCE, HALF_HOUR, HOUR


class TimeAxis(BuildState):
    """The records on a regular axis, and the file's columns on it."""

    def _time_axis(self) -> pd.DatetimeIndex:
        site = self.site
        start, end = site.start, site.end
        self.keep = None
        if self.options.period:
            first, last = self.options.period
            keep = np.ones(len(end), dtype=bool)
            if first is not None:
                keep &= np.asarray(start >= first)
            if last is not None:
                keep &= np.asarray(end <= last)
            if not keep.any():
                raise InputError(f"{site.name}: no record within --period (the file runs from "
                                 f"{start[0]:%Y-%m-%d %H:%M} to {end[-1]:%Y-%m-%d %H:%M}).")
            self.keep = np.flatnonzero(keep)
            start, end = start[self.keep], end[self.keep]
            self.notes.append(f"Period: {len(self.keep)} of the file's {len(keep)} records, from "
                              f"{start[0]:%Y-%m-%d %H:%M} to {end[-1]:%Y-%m-%d %H:%M} (--period).")
        self.site_lines = site.lines if self.keep is None else [site.lines[index] for index in self.keep]
        lengths = end - start
        step = pd.Series(lengths).mode().iloc[0]
        if step >= pd.Timedelta(days=1) or step > HOUR:
            raise InputError(f"{site.name}: records of {duration_text(step)}; {COARSE_SENTENCE}.")
        if step not in (HALF_HOUR, HOUR):
            raise InputError(f"{site.name}: records of {duration_text(step)}; canopia-lab prepare reads "
                             "half-hourly or hourly records (aggregate shorter ones first: half-hourly means, "
                             "sums for rain).")
        odd = np.flatnonzero(np.asarray(lengths != step))
        if odd.size:
            first = int(odd[0])
            raise InputError(f"{site.name}, {self._line(first)}: record from {start[first]:%Y%m%d%H%M} to "
                             f"{end[first]:%Y%m%d%H%M} is not {duration_text(step)} long (irregular time stamps).")
        differences = np.asarray(start[1:] - end[:-1])
        for index in np.flatnonzero(differences != np.timedelta64(0)):
            gap = pd.Timedelta(differences[index])
            if gap < pd.Timedelta(0):
                what = "time stamps do not increase" if start[index + 1] <= start[index] else "records overlap"
                raise InputError(f"{site.name}, {self._line(index + 1)}: record starting {start[index + 1]:%Y%m%d%H%M} "
                                 f"does not follow the previous one ending {end[index]:%Y%m%d%H%M} ({what}).")
            if gap % step != pd.Timedelta(0):
                raise InputError(f"{site.name}, {self._line(index + 1)}: record starting {start[index + 1]:%Y%m%d%H%M} "
                                 f"is not a whole number of records after {end[index]:%Y%m%d%H%M} "
                                 "(irregular time stamps).")
        full_end = pd.date_range(end[0], end[-1], freq=step)
        positions = full_end.get_indexer(end)
        inserted = len(full_end) - len(end)
        if inserted:
            gaps_found = np.flatnonzero(np.diff(positions) > 1)
            first = int(gaps_found[0])
            self.notes.append(f"Inserted {inserted} missing records in {len(gaps_found)} gaps of the time stamps "
                              f"(the first after {self._line(first)}, {positions[first + 1] - positions[first] - 1} "
                              "records); they are treated like -9999.")
            self.substitutions["inserted records"] = inserted
        lines: list[int | None] = [None] * len(full_end)
        for position, line in zip(positions, self.site_lines):
            lines[position] = line
        self.positions, self.full_end, self.step = positions, full_end, step
        self.lines = lines
        return full_end

    def _line(self, index: int) -> str:
        return self.site.where(index, self.site_lines)

    def _raw(self, column: str) -> np.ndarray:
        values = self.site.values(column)
        return values if self.keep is None else values[self.keep]

    def _expand(self, values: np.ndarray) -> np.ndarray:
        full = np.full(len(self.full_end), np.nan)
        full[self.positions] = values
        return full

    def where(self, position: int) -> str:
        return self.site.where(position, self.lines)
