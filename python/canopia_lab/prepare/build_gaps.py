"""The third step of prepare's build: a column's gaps taken from the file's gap-filled companions
or bridged by a line within the limits, and the gaps too long to fill as problems."""

from __future__ import annotations

import re

import numpy as np
import pandas as pd

from . import gaps, layouts
from .build_columns import ColumnChoice
from .build_state import column_option
from .units import converter


class GapFilling(ColumnChoice):
    """A column's gaps filled within the limits, or refused."""

    def max_fill(self, quantity: str) -> int:
        """The longest run of missing values of a quantity that is interpolated."""
        if quantity in self.options.max_fills:
            return self.options.max_fills[quantity]
        if self.options.max_fill is not None:
            return self.options.max_fill
        return gaps.default_limit(quantity, self.step)

    def _companions(self, quantity: str, column: str) -> list[tuple[str, np.ndarray]]:
        """The file's gap-filled or reanalysis columns of the same quantity (TA_F, TA_ERA,
        SW_IN_PI_F ...) after the one used, in working units."""
        found = []
        for name, unit in layouts.candidate_columns(self.site.layout, quantity, self.site.names):
            if name == column or not re.search(r"_(?:F|F_MDS|ERA|PI_F|JSB_F)(?:_\d+_\d+_\d+)?$", name):
                continue
            values = self._raw(name)
            if not np.isfinite(values).any():
                continue
            conversion = converter(quantity, self.site.unit(name, unit), self.step.total_seconds(),
                                   f"{self.site.name}, column {name}")
            found.append((name, self._expand(conversion(values))))
        return found

    def _fill(self, quantity: str, column: str, values: np.ndarray) -> np.ndarray:
        """Take the gaps from a gap-filled companion column where the file has one; interpolate
        runs of at most max_fill(quantity) missing values (nearest at the ends), never radiation
        across a sunrise or sunset beyond the default; a longer run becomes a problem."""
        missing = np.isnan(values)
        if not missing.any():
            return values
        if not self.options.columns.get(quantity):
            for name, companion in self._companions(quantity, column):
                take = missing & np.isfinite(companion)
                if take.any():
                    values = np.where(take, companion, values)
                    self.source_filled[quantity] = self.source_filled.get(quantity, 0) + int(take.sum())
                    self.origins[quantity] = self.origins.get(quantity, column) + f", gaps from {name}"
                    self.notes.append(f"{quantity} ({column}): {int(take.sum())} missing values taken from {name} "
                                      "(the file's gap-filled or reanalysis series).")
                    missing = np.isnan(values)
            if not missing.any():
                return values
        starts, lengths = gaps.runs(missing)
        limit, default = self.max_fill(quantity), gaps.default_limit(quantity, self.step)
        light = self._daylight()
        refused = lengths > limit
        if quantity in gaps.RADIATION:
            refused |= np.array([length > default and gaps.crosses_sun(light, start, length)
                                 for start, length in zip(starts, lengths)], dtype=bool)
        longest = self.longest_gaps[quantity] = int(lengths.max())
        if refused.any():
            first = int(np.flatnonzero(refused)[0])
            position = int(starts[first])
            honest = all(gaps.honestly_bridged(quantity, light, int(start), int(length), self.step)
                         for start, length in zip(starts[refused], lengths[refused]))
            self.gap_problems.append((quantity, (
                f"{quantity} ({column}) is missing for {int(lengths[first])} consecutive records from the record "
                f"ending {self.full_end[position]:%Y%m%d%H%M} ({self.where(position)}); {int(refused.sum())} such "
                f"gap{'s' if refused.sum() > 1 else ''}, the longest {int(lengths[refused].max())} records"),
                int(lengths[refused].max()), honest))
            bad = np.zeros(len(values), dtype=bool)
            for start, length in zip(starts[refused], lengths[refused]):
                bad[start:start + length] = True
            self.unfillable = bad if self.unfillable is None else (self.unfillable | bad)
            return values
        beyond = np.zeros(len(values), dtype=bool)
        for start, length in zip(starts, lengths):
            if length > default:
                beyond[start:start + length] = True
        if beyond.any():
            self.beyond_default[quantity] = beyond
        self.filled[quantity] = int(missing.sum())
        asked = quantity in self.options.max_fills or self.options.max_fill is not None
        self.notes.append(f"{quantity} ({column}): {int(missing.sum())} missing values filled by linear "
                          f"interpolation (longest gap {longest} record{'s' if longest > 1 else ''}; at most {limit} "
                          "are filled" + (f", the default for {quantity}" if not asked else "") + ")"
                          + (f"; {int(beyond.sum())} of them beyond the default {default}: those records are not "
                             "scored" if beyond.any() else "") + ".")
        return pd.Series(values).interpolate(method="linear", limit_direction="both").to_numpy()

    def _daylight(self) -> np.ndarray:
        if getattr(self, "light", None) is None:
            latitude, longitude, offset = (self.info.number(key) for key in ("latitude", "longitude", "utc_offset"))
            known = (None if latitude is None or longitude is None or offset is None
                     else (latitude, longitude, offset))
            sw_in = None
            if known is None:
                column = (self.options.columns.get("SW_IN")
                          or next(iter(layouts.candidate_columns(self.site.layout, "SW_IN", self.site.names)),
                                  (None,))[0])
                if column in self.site.names:
                    sw_in = self._expand(self._raw(column))
            self.light, self.light_source = gaps.daylight(self.full_end, self.step, sw_in, known)
        return self.light

    def _gap_problems(self) -> None:
        """The gaps too long to fill: per quantity the --max-fill that fills them where a line can
        honestly bridge them, and where the forcing is complete."""
        for quantity, text, longest, honest in self.gap_problems:
            if honest:
                also = ""
                if quantity in gaps.RADIATION:
                    also = " (none crosses a sunrise or sunset)"
                self.problems.append(f"{text}: --max-fill {quantity}={longest} interpolates them{also}.")
            else:
                limit = gaps.honest_limit(quantity, self.step)
                rule = (f"at most {limit} records in daylight, any within one night, never across a sunrise or "
                        f"sunset (day and night from {self.light_source})" if quantity in gaps.RADIATION
                        else f"at most {limit} records")
                self.problems.append(f"{text}: longer than a straight line can honestly bridge for {quantity} "
                                     f"({rule}); cut the file to a complete period (below) or give a column "
                                     f"that fills them ({column_option(quantity)} COLUMN).")
        if self.gap_problems and self.unfillable is not None:
            self.problems.append("Complete forcing: " + gaps.complete_periods(self.unfillable, self.full_end, self.step)
                                 + ".")
