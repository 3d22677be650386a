"""The second step of prepare's build: each quantity's column (a named one, or of several sensors
the most complete) in working units, and what the file itself marks as gap-filled."""

from __future__ import annotations

import numpy as np

from . import layouts
from .build_state import FILLABLE, column_option
from .build_time_axis import TimeAxis
from .units import converter


class ColumnChoice(TimeAxis):
    """Each quantity's column, in working units."""

    def _column(self, quantity: str) -> tuple[str, np.ndarray, str] | None:
        """(column, values in working units, unit) of the first candidate holding any value (of
        several sensors of one variable, the most complete), or None."""
        site, layout = self.site, self.site.layout
        forced = self.options.columns.get(quantity)
        if forced:
            if forced not in site.names:
                self.problems.append(f"{quantity}: no column {forced} (given with {column_option(quantity)}); "
                                     f"{self._offer(quantity)}.")
                return None
            default = layout.candidates[quantity][0][1] if layout.candidates.get(quantity) else ""
            unit = self.options.column_units.get(quantity) or site.unit(forced, default)
            groups = [[(forced, unit)]]
        else:
            groups = layouts.candidate_groups(layout, quantity, site.names)
        for group in groups:
            column, values = self._most_complete(quantity, group)
            if values is None:
                continue
            unit = dict(group)[column] if forced else site.unit(column, dict(group)[column])
            conversion = converter(quantity, unit, self.step.total_seconds(), f"{site.name}, column {column}")
            self.conversions[quantity] = conversion
            self.raw[quantity] = (column, unit)
            if quantity in FILLABLE:
                self._count_source_filled(quantity, column)
            return column, self._expand(conversion(values)), unit
        return None

    def _most_complete(self, quantity: str, group: list[tuple[str, str]]) -> tuple[str, np.ndarray | None]:
        """Of the sensors of one variable (TA_1_1_1, TA_1_2_1 ...), the one holding most values."""
        counted = []
        for column, _ in group:
            values = self._raw(column)
            present = int(np.isfinite(values).sum())
            if not present:
                self.notes.append(f"{quantity}: column {column} holds no value; not used.")
                continue
            counted.append((present, column, values))
        if not counted:
            return group[0][0], None
        present, column, values = max(counted, key=lambda entry: entry[0])   # first of equals: lowest suffix
        if len(counted) > 1:
            others = ", ".join(f"{name} {count}" for count, name, _ in counted if name != column)
            self.notes.append(f"{quantity}: of {len(counted)} sensors, {column} holds most values ({present}; "
                              f"{others}); it is used.")
        return column, values

    def _count_source_filled(self, quantity: str, column: str) -> None:
        """Values the file itself marks as gap-filled (QC above 0 of a FLUXNET _F column)."""
        qc_column = layouts.find_qc_column(self.site.layout, column, self.site.names)
        if qc_column is None or layouts.qc_kind_of(self.site.layout, qc_column) != "class":
            return
        qc = self._raw(qc_column)
        filled = int(((qc > 0) & np.isfinite(qc)).sum())
        if filled:
            self.source_filled[quantity] = self.source_filled.get(quantity, 0) + filled
            every = " (every record)" if filled == len(qc) else ""
            self.notes.append(f"{quantity} ({column}): {filled} of {len(qc)} values{every} are gap-filled in the "
                              f"source ({qc_column} above 0), not measured.")

    def _offer(self, quantity: str) -> str:
        """What a refusal offers for a quantity: the column options, with the file's columns that
        might hold it."""
        plausible = layouts.plausible_columns(quantity, self.site.names)
        option = column_option(quantity)
        if plausible:
            shown = ", ".join(plausible[:6]) + (" ..." if len(plausible) > 6 else "")
            return f"{option} COLUMN[:UNIT] names its column (the file has {shown})"
        return f"{option} COLUMN[:UNIT] names its column if the file has one under another name"
