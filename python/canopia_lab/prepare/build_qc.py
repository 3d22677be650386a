"""The fifth step of prepare's build: the fluxes with what counts as measured (one decision for
forcing field 12 and observations.csv), records filled beyond the defaults left unscored, and
every forcing value checked against canopia's range."""

from __future__ import annotations

import re
from collections.abc import Mapping

import numpy as np
import pandas as pd

from . import layouts, units
from .build_state import ALTERNATIVE_UNITS, FLUXES, METEOROLOGY, RANGES, SMALLEST_VPD_MAXIMUM_HPA, column_option
from .build_substitutes import Substitution
from .prepared_files import FORCING_UNITS, TO_FORCING


class QualityControl(Substitution):
    """The fluxes and what of them counts as measured; the forcing within canopia's ranges."""

    def _check_qc_options(self) -> None:
        for column in self.options.qc_kinds:
            if column not in self.site.names:
                qc_columns = [name for name in self.site.names
                              if re.search(r"(?:_QC|_qc|_SSITC_TEST|_fqc)(?:_\d+_\d+_\d+)?$|^qc_", name)]
                shown = ", ".join(qc_columns[:8]) + (" ..." if len(qc_columns) > 8 else "") or "none"
                self.problems.append(f"--qc-kind {column}={self.options.qc_kinds[column]}: the file has no column "
                                     f"{column} (its QC columns: {shown}).")

    def _observation(self, quantity: str, frame: pd.DataFrame) -> None:
        found = self._column(quantity)
        if found is None:
            if quantity in FLUXES:
                self.notes.append(f"{quantity}: no column in the file; nothing to score it against.")
                frame[quantity] = np.nan
                frame[quantity + "_MEASURED"] = False
            return
        column, values, _ = found
        if quantity not in FLUXES:
            frame[quantity] = values
            self.origins[quantity] = column
            self.notes.append(f"observations.csv: {quantity} from {column}.")
            return
        qc_column = layouts.find_qc_column(self.site.layout, column, self.site.names)
        qc = self._expand(self._raw(qc_column)) if qc_column else None
        kind, reason = decide_qc(self.site.layout, column, qc_column, qc, self.options.qc_kinds)
        measured = measured_mask(values, qc, kind)
        self._warn_invalid_qc(quantity, qc_column, qc, kind)
        frame[quantity] = values
        frame[quantity + "_MEASURED"] = measured
        if qc is not None:
            frame[quantity + "_SOURCE_QC"] = qc
        self.origins[quantity] = column
        self.qc_decisions[quantity] = (column, qc_column, kind)
        present = int(np.isfinite(values).sum())
        self.notes.append(f"QC of {quantity} ({column}): {reason}; {int(measured.sum())} of {present} values "
                          "count as measured.")

    def _warn_invalid_qc(self, quantity: str, qc_column: str | None, qc: np.ndarray | None, kind: str) -> None:
        """A QC value its kind cannot hold (a class of 7, a flag of -1) counts as not measured, said."""
        if qc is None or qc_column is None:
            return
        held = qc[np.isfinite(qc)]
        if kind in layouts.QC_VALID:
            invalid = held[~np.isin(held, layouts.QC_VALID[kind])]
        elif kind == "fraction":
            invalid = held[(held < 0) | (held > 1)]
        else:
            return
        if invalid.size:
            shown = ", ".join(f"{value:g}" for value in np.unique(invalid)[:5])
            self.notes.append(f"Warning: {qc_column} holds {invalid.size} values a {kind} QC cannot have ({shown}); "
                              f"those {quantity} values count as not measured.")

    def _exclude_invented(self, frame: pd.DataFrame) -> None:
        """Records whose forcing was filled beyond the default limits are not scored: the model ran
        on a line there, not on the weather."""
        invented = np.zeros(len(frame), dtype=bool)
        labels = np.full(len(frame), "", dtype=object)
        for quantity, mask in self.beyond_default.items():
            invented |= mask
            labels[mask] = [f"{label}+{quantity}" if label else quantity for label in labels[mask]]
        frame["FORCING_FILLED"] = labels
        if not invented.any():
            return
        excluded = []
        for flux in FLUXES:
            measured = frame[flux + "_MEASURED"].to_numpy()
            lost = int((measured & invented).sum())
            frame[flux + "_MEASURED"] = measured & ~invented
            frame[flux + "_INVENTED"] = measured & invented
            excluded.append(f"{flux} {lost}")
        self.notes.append(f"Scoring: {int(invented.sum())} records whose forcing was filled beyond the default limits "
                          f"are not scored (measured values left out: {', '.join(excluded)}); observations.csv marks "
                          "them in FORCING_FILLED and with QC 2.")

    def _check_ranges(self, frame: pd.DataFrame) -> None:
        """Every forcing value within canopia's physical range after conversion, whatever the file's
        unit said; a column whose values fit another unit is named with the option that says it."""
        seconds = self.step.total_seconds()
        for quantity in METEOROLOGY:
            low, high = RANGES[quantity]
            values = frame[quantity].to_numpy() * TO_FORCING.get(quantity, lambda s: 1.0)(seconds)
            outside = np.isfinite(values) & ((values < low) | (values > high))
            if not outside.any():
                self._check_magnitude(quantity, frame)
                continue
            first = int(np.argmax(outside))
            unit = FORCING_UNITS[quantity]
            source = self.origins.get(quantity, quantity)
            text = (f"{quantity} ({source}): {int(outside.sum())} values outside canopia's range {low:g} to {high:g} "
                    f"{unit} after conversion (the first {values[first]:.6g} {unit}, {self.where(first)})")
            fits = self._units_that_fit(quantity, frame)
            if fits:
                column = self.raw[quantity][0]
                text += (f"; the values fit {' or '.join(fits)}: {column_option(quantity)} {column}:{fits[0]} "
                         "if that is the column's unit")
            else:
                text += "; the file holds values no unit makes physical there (check the column)"
            self.problems.append(text + ".")

    def _as_read(self, quantity: str, frame: pd.DataFrame) -> np.ndarray:
        """A quantity's values in its column's own unit (the conversion undone)."""
        conversion = self.conversions[quantity]
        return (frame[quantity].to_numpy() - conversion.offset) / conversion.scale

    def _units_that_fit(self, quantity: str, frame: pd.DataFrame) -> list[str]:
        if quantity not in self.raw or quantity not in self.conversions:
            return []
        column, given = self.raw[quantity]
        values = self._as_read(quantity, frame)
        low, high = RANGES[quantity]
        to_forcing = TO_FORCING.get(quantity)
        factor = to_forcing(self.step.total_seconds()) if to_forcing else 1.0
        fits = []
        for unit in ALTERNATIVE_UNITS.get(quantity, ()):
            if units.normalise(unit) == units.normalise(given):
                continue
            conversion = units.known(quantity, unit, self.step.total_seconds())
            if conversion is None:
                continue
            converted = conversion(values[np.isfinite(values)]) * factor
            if converted.size and converted.min() >= low and converted.max() <= high:
                fits.append(unit)
        return fits

    def _check_magnitude(self, quantity: str, frame: pd.DataFrame) -> None:
        """A column within range but far too small for its unit: VPD in kPa read as hPa."""
        if quantity != "VPD" or quantity not in self.raw or not self.origins["VPD"].startswith(self.raw["VPD"][0]):
            return
        column, unit = self.raw[quantity]
        converted = frame[quantity].to_numpy()
        days = (self.full_end[-1] - self.full_end[0]) / pd.Timedelta(days=1)
        finite = converted[np.isfinite(converted)]
        if finite.size < 10 or days < 2 or finite.max() >= SMALLEST_VPD_MAXIMUM_HPA:
            return
        text = (f"VPD ({column}, read as {unit}): its largest value is {finite.max():.3g} hPa over {days:.0f} days, "
                "too small for a real site's air; if the column is in kPa, say so: "
                f"--vpd {column}:kPa")
        if days >= 90:
            self.problems.append(text + ".")
        else:
            self.notes.append("Warning: " + text + ".")


def decide_qc(layout: layouts.Layout, column: str, qc_column: str | None, qc: np.ndarray | None,
              overrides: Mapping[str, str]) -> tuple[str, str]:
    """(kind, reason) of a flux's QC: --qc-kind first, else the layout's rule for the column's
    name, checked against what the column holds."""
    for key in (qc_column, column):
        if key and key in overrides:
            return overrides[key], f"{qc_column or 'no QC column'} read as {overrides[key]} (--qc-kind {key})"
    if qc_column is None:
        return "none", "no QC column: every value present counts as measured"
    kind = layouts.qc_kind_of(layout, qc_column)
    held = qc[np.isfinite(qc)] if qc is not None else np.array([])
    if kind == "class" and held.size and ((held > 0) & (held < 1)).any():
        return "fraction", (f"{qc_column} holds values between 0 and 1: read as the fraction of good data "
                            "(measured at 1)")
    if kind == "fraction" and held.size and (held > 1).any():
        return "class", f"{qc_column} holds values above 1: read as classes (measured at 0)"
    return kind, {
        "class": f"{qc_column} read as classes (0 measured, 1-3 gap-filled)",
        "fraction": f"{qc_column} read as the fraction of good data (measured at 1)",
        "flag": f"{qc_column} read as flags (0 best, 2 worst: measured at 0)",
        "none": f"{qc_column} ignored: every value present counts as measured",
    }[kind]


def measured_mask(values: np.ndarray, qc: np.ndarray | None, kind: str) -> np.ndarray:
    present = np.isfinite(values)
    if kind == "none" or qc is None:
        return present
    if kind == "fraction":
        return present & (qc >= 1.0 - 1e-9)
    return present & (qc == 0)
