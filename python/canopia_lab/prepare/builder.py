"""prepare: a flux-site file of any known layout -> canopia forcing and observations.csv.

The pipeline: read the file (sitefile), pick each quantity's column (layouts), insert missing
records, fill short gaps, substitute what the file lacks (meteo), decide what counts as
measured (one decision for forcing field 12 and observations.csv), then write forcing.txt,
observations.csv and, when the site's metadata says something canopia can use, params/, all
or none.
"""

from __future__ import annotations

import os
import re
import tempfile
from collections.abc import Mapping
from dataclasses import dataclass, field
from typing import Any

import numpy as np
import pandas as pd

from ..common.errors import CanopiaRunError, InputError
from ..common.timeaxis import canopia_day
from ..files import parfiles
from ..run import parameter_sets
from . import gaps, layouts, meteo, sitemeta, units
from .gaps import FAST_MAX_FILL, LONGER_FILL_SPANS  # noqa: F401  (callers name the default limits here)
from .prepared_files import (FORCING_FIELDS, FORCING_UNITS, INVENTED_QC, MISSING, TO_FORCING,  # noqa: F401
                             header, write_all)
from .sitefile import COARSE_SENTENCE, HALF_HOUR, HOUR, SiteFile, read_site_file
from .units import converter

METEOROLOGY = layouts.METEOROLOGY
FLUXES = layouts.FLUXES
DEFAULT_COLUMNS = layouts.DEFAULT_COLUMNS
SETTABLE = METEOROLOGY
# Quantities a column option may name: the forcing's, the humidity sources and the fluxes.
COLUMN_OPTIONS = METEOROLOGY + ("RH", "EA") + FLUXES
# Quantities --max-fill may name.
FILLABLE = METEOROLOGY + ("RH", "EA", "QAIR")
_STAMP_FORMAT = "%Y%m%d%H%M"
# canopia's physical range of each forcing field, in the forcing's units (its description of its files).
_RANGES = {name: (float(FORCING_FIELDS[name]["min"]), float(FORCING_FIELDS[name]["max"])) for name in METEOROLOGY}
# The units a column of each quantity is found in, tried when its values fit none of the range.
_ALTERNATIVE_UNITS = {"TA": ("C", "K"), "VPD": ("hPa", "kPa", "Pa"), "PA": ("kPa", "hPa", "Pa"),
                      "P": ("mm", "mm/s", "m"), "EA": ("kPa", "hPa", "Pa")}
# A VPD column whose largest value over months stays below this (hPa) is in kPa, not hPa.
_SMALLEST_VPD_MAXIMUM_HPA = 1.5
# What a refusal offers for a quantity the file lacks.
_SUPPLY = {
    "TA": "no substitute: a file with air temperature is needed (or --set TA=C for a constant)",
    "SW_IN": "no substitute: a file with incoming short-wave radiation is needed",
    "VPD": "--rh COLUMN or --ea COLUMN:UNIT for a humidity column, or --set VPD=HPA (the file has neither "
           "VPD, RH, vapour pressure nor specific humidity)",
    "WS": "--set WS=M_PER_S, e.g. --set WS=2",
    "PA": "--elevation M (pressure from the barometric formula) or --set PA=KPA",
}


@dataclass
class Options:
    columns: dict[str, str] = field(default_factory=dict)     # quantity -> column name
    max_fill: int | None = None                               # every quantity; None: the defaults
    max_fills: dict[str, int] = field(default_factory=dict)   # quantity -> its own limit (wins)
    column_units: dict[str, str] = field(default_factory=dict)  # quantity -> unit of its named column
    period: tuple[Any, Any] | None = None                     # (first record start, last record end)
    fluxes: str | None = None                                 # a second file holding the fluxes
    igbp: str | None = None                                   # the site's vegetation class
    force: bool = False
    layout: str | None = None
    member: str | None = None
    settings: dict[str, float] = field(default_factory=dict)  # quantity -> constant (working units)
    elevation: float | None = None
    site_info: str | None = None
    latitude: float | None = None
    longitude: float | None = None
    utc_offset: float | None = None
    qc_kinds: dict[str, str] = field(default_factory=dict)    # QC column (or value column) -> kind
    canopia: str | None = None                                # checks params/ when given
    params: bool = True


@dataclass
class Prepared:
    layout: str
    title: str
    records: int
    measured: dict[str, int]
    notes: list[str]
    substitutions: int
    params_dir: str | None = None


class _Problems(list):
    def raise_if_any(self, name: str) -> None:
        if self:
            listed = "\n".join(f"  - {problem}" for problem in self)
            raise InputError(f"{name}: cannot be prepared as it stands ({len(self)} "
                             f"{'problem' if len(self) == 1 else 'problems'}):\n{listed}")


def prepare(csv_path: str | os.PathLike, out_dir: str, columns: Mapping[str, str] | None = None,
            max_fill: int | None = None,
            force: bool = False, options: Options | None = None) -> Prepared:
    """Write out_dir/forcing.txt, out_dir/observations.csv (and out_dir/params/ when the site's
    metadata gives heights or an evergreen class) from a site file; returns a Prepared.
    `options` (an Options) carries everything; without it, columns, max_fill and force do."""
    options = options or Options(max_fill=max_fill, force=force)
    if columns:
        options.columns = dict(options.columns, **columns)
    _check_outputs(out_dir, options.force)
    site = read_site_file(csv_path, options.layout, options.member, options.fluxes)
    builder = _Builder(site, options)
    frame = builder.build()
    site.release()          # the file's columns are in the frame now
    params = builder.params
    notes = builder.notes
    lines = header(site, builder, frame)
    kept = write_all(out_dir, lines, frame, builder, params, options)
    measured = {flux: int(frame[flux + "_MEASURED"].to_numpy()[kept].sum()) for flux in FLUXES}
    title = site.layout.title + (f"; {site.dialect}" if site.dialect else "")
    return Prepared(site.layout.name, title, int(kept.sum()) + 1, measured, notes, builder.substitution_count,
                    os.path.join(out_dir, "params") if params[0] or params[1] is not None else None)


def _check_outputs(out_dir: str, force: bool) -> None:
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise InputError(f"{out_dir}: exists and is not a folder.")
    if not force:
        for name in ("forcing.txt", "observations.csv", "params"):
            output = os.path.join(out_dir, name)
            if os.path.exists(output):
                raise InputError(f"{output}: exists already; pass --force to replace it.")


def _vapour_pressure_scale(unit: str) -> float:
    """The factor from a vapour-pressure unit prepare knows to hPa."""
    conversion = units.known("EA", unit, 1)
    if conversion is None:
        raise InputError(f"EA: unit {unit} is not a vapour-pressure unit prepare knows.")
    return conversion.scale


class _Builder:
    """Turns a SiteFile into the frame of forcing quantities and observations."""

    def __init__(self, site: SiteFile, options: Options) -> None:
        self.site = site
        self.options = options
        self.notes = list(site.notes)
        # Per quantity: the text for the forcing header; the conversion from its column to working
        # units; the count of substituted and of interpolated values; the values the file marks as
        # gap-filled (or a companion filled); its longest run of missing values.
        self.origins: dict[str, str] = {}
        self.conversions: dict[str, units.Conversion] = {}
        self.substitutions: dict[str, int] = {}
        self.filled: dict[str, int] = {}
        self.source_filled: dict[str, int] = {}
        self.longest_gaps: dict[str, int] = {}
        # (quantity, text, longest refused run, all honestly bridgeable)
        self.gap_problems: list[tuple[str, str, int, bool]] = []
        self.unfillable: np.ndarray | None = None       # records whose forcing no limit allows to fill
        self.beyond_default: dict[str, np.ndarray] = {}  # quantity -> records filled beyond the default limit
        self.raw: dict[str, tuple[str, str]] = {}       # quantity -> (column, unit as read) for the range check
        self.qc_decisions: dict[str, tuple[str, str | None, str]] = {}
        self.problems = _Problems()
        self.info = self._site_info()

    @property
    def substitution_count(self) -> int:
        return sum(self.substitutions.values())

    def _site_info(self) -> sitemeta.SiteInfo:
        info = sitemeta.SiteInfo()
        source = self.site.metadata_source or self.site.name
        info.update(self.site.metadata, f"{source}")
        if self.options.site_info:
            info.update(sitemeta.read_site_info(self.options.site_info), self.options.site_info)
        for key, value, flag in (("latitude", self.options.latitude, "--lat"),
                                 ("longitude", self.options.longitude, "--lon"),
                                 ("utc_offset", self.options.utc_offset, "--utc-offset"),
                                 ("elevation", self.options.elevation, "--elevation"),
                                 ("igbp", self.options.igbp, "--igbp")):
            if value is not None:
                info.set(key, value, flag)
        return info

    # -- time axis -------------------------------------------------------------------------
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
            raise InputError(f"{site.name}: records of {_duration(step)}; {COARSE_SENTENCE}.")
        if step not in (HALF_HOUR, HOUR):
            raise InputError(f"{site.name}: records of {_duration(step)}; canopia-lab prepare reads "
                             "half-hourly or hourly records (aggregate shorter ones first: half-hourly means, "
                             "sums for rain).")
        odd = np.flatnonzero(np.asarray(lengths != step))
        if odd.size:
            first = int(odd[0])
            raise InputError(f"{site.name}, {self._line(first)}: record from {start[first]:%Y%m%d%H%M} to "
                             f"{end[first]:%Y%m%d%H%M} is not {_duration(step)} long (irregular time stamps).")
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

    # -- columns ---------------------------------------------------------------------------
    def _column(self, quantity: str) -> tuple[str, np.ndarray, str] | None:
        """(column, values in working units, unit) of the first candidate holding any value (of
        several sensors of one variable, the most complete), or None."""
        site, layout = self.site, self.site.layout
        forced = self.options.columns.get(quantity)
        if forced:
            if forced not in site.names:
                self.problems.append(f"{quantity}: no column {forced} (given with {_option(quantity)}); "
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
        option = _option(quantity)
        if plausible:
            shown = ", ".join(plausible[:6]) + (" ..." if len(plausible) > 6 else "")
            return f"{option} COLUMN[:UNIT] names its column (the file has {shown})"
        return f"{option} COLUMN[:UNIT] names its column if the file has one under another name"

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
                                     f"that fills them ({_option(quantity)} COLUMN).")
        if self.gap_problems and self.unfillable is not None:
            self.problems.append("Complete forcing: " + gaps.complete_periods(self.unfillable, self.full_end, self.step)
                                 + ".")

    def _constant(self, quantity: str, value: float, why: str) -> np.ndarray:
        self.substitutions[quantity] = len(self.full_end)
        self.origins[quantity] = why
        self.notes.append(f"{quantity}: {why} for all {len(self.full_end)} records.")
        return np.full(len(self.full_end), float(value))

    def _meteorology(self, quantity: str) -> np.ndarray | None:
        found = self._column(quantity)
        setting = self.options.settings.get(quantity)
        if found:
            column, values, unit = found
            if setting is not None:
                self.notes.append(f"--set {quantity}={setting:g} not used: the file has column {column}.")
            self.origins[quantity] = f"{column} ({unit})"
            return self._fill(quantity, column, values)
        if setting is not None:
            return self._constant(quantity, setting, f"constant {setting:g} (--set {quantity}={setting:g})")
        if self.options.columns.get(quantity):      # named but absent: already a problem
            return np.full(len(self.full_end), np.nan)
        return None

    # -- the whole frame -------------------------------------------------------------------
    def build(self) -> pd.DataFrame:
        end = self._time_axis()
        self._check_qc_options()
        frame = pd.DataFrame({"END": end, "START": end - self.step})
        for quantity in ("TA", "SW_IN", "WS", "P", "CO2", "PA", "VPD", "LW_IN"):
            values = self._meteorology(quantity)
            if values is None:
                values = self._substitute(quantity, frame)
            frame[quantity] = values
        for flux in FLUXES + layouts.EXTRAS:
            self._observation(flux, frame)
        self._leaf_area()
        self._vegetation()
        self.params = self._parameters()
        self._gap_problems()
        self._check_ranges(frame)
        self.problems.raise_if_any(self.site.name)
        for quantity in METEOROLOGY:
            written = frame[quantity].to_numpy()
            if not np.isfinite(written).all():       # a guard: the forcing never holds a non-finite value
                first = int(np.argmax(~np.isfinite(written)))
                raise InputError(f"{self.site.name}, {self.where(first)}: {quantity} is not finite after "
                                 "conversion.")
        self._exclude_invented(frame)
        return frame

    def _check_qc_options(self) -> None:
        for column in self.options.qc_kinds:
            if column not in self.site.names:
                qc_columns = [name for name in self.site.names
                              if re.search(r"(?:_QC|_qc|_SSITC_TEST|_fqc)(?:_\d+_\d+_\d+)?$|^qc_", name)]
                shown = ", ".join(qc_columns[:8]) + (" ..." if len(qc_columns) > 8 else "") or "none"
                self.problems.append(f"--qc-kind {column}={self.options.qc_kinds[column]}: the file has no column "
                                     f"{column} (its QC columns: {shown}).")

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
            low, high = _RANGES[quantity]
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
                text += (f"; the values fit {' or '.join(fits)}: {_option(quantity)} {column}:{fits[0]} if that is "
                         "the column's unit")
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
        low, high = _RANGES[quantity]
        to_forcing = TO_FORCING.get(quantity)
        factor = to_forcing(self.step.total_seconds()) if to_forcing else 1.0
        fits = []
        for unit in _ALTERNATIVE_UNITS.get(quantity, ()):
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
        if finite.size < 10 or days < 2 or finite.max() >= _SMALLEST_VPD_MAXIMUM_HPA:
            return
        text = (f"VPD ({column}, read as {unit}): its largest value is {finite.max():.3g} hPa over {days:.0f} days, "
                "too small for a real site's air; if the column is in kPa, say so: "
                f"--vpd {column}:kPa")
        if days >= 90:
            self.problems.append(text + ".")
        else:
            self.notes.append("Warning: " + text + ".")

    def _leaf_area(self) -> None:
        """A leaf-area series of the file (PLUMBER2's LAI) becomes the leaf-area table: the mean of
        each of canopia's days over the file's years."""
        candidates = layouts.candidate_columns(self.site.layout, "LAI", self.site.names)
        if not candidates or not self.options.params:
            return
        column = candidates[0][0]
        values = self._expand(self._raw(column))
        if not np.isfinite(values).any():
            return
        days = pd.Series([canopia_day(stamp - self.step / 2) for stamp in self.full_end], dtype="float")
        daily = pd.Series(values).groupby(days).mean().reindex(range(1, parfiles.DAYS + 1))
        daily = daily.interpolate(limit_direction="both")
        if daily.isna().any():
            return
        self.info.set("lai_table", daily.round(3).tolist(), f"{self.site.name} ({column})")

    def _vegetation(self) -> None:
        igbp = self.info.text("igbp")
        if igbp is None:
            return
        if igbp not in sitemeta.IGBP_CLASSES:
            self.problems.append(f"IGBP class {igbp} (from {self.info.where('igbp')}) is not an IGBP class; "
                                 f"--igbp CLASS names one ({', '.join(sitemeta.IGBP_CLASSES)}).")
        elif igbp in sitemeta.NOT_VEGETATED and self.info.where("igbp") != "--igbp":
            self.problems.append(f"IGBP class {igbp} ({sitemeta.IGBP_CLASSES[igbp]}, from {self.info.where('igbp')}): "
                                 "not vegetation, and canopia models a forest; if the flux footprint is vegetated, "
                                 "name its class with --igbp CLASS (e.g. --igbp ENF).")
        else:
            self.notes.append(f"Vegetation: IGBP {igbp} ({sitemeta.IGBP_CLASSES[igbp]}, from "
                              f"{self.info.where('igbp')}).")

    def _substitute(self, quantity: str, frame: pd.DataFrame) -> np.ndarray:
        if quantity == "VPD":
            found = self._humidity(frame)
            if found is not None:
                return found
        if quantity == "PA":
            elevation = self.info.number("elevation")
            if elevation is not None:
                self.substitutions["PA"] = len(frame)
                self.origins["PA"] = f"barometric formula at {elevation:g} m (from {self.info.where('elevation')})"
                self.notes.append(f"PA: {meteo.barometric_pressure(elevation):.2f} kPa from the barometric formula at "
                                  f"{elevation:g} m ({self.info.where('elevation')}) for all {len(frame)} records.")
                return np.full(len(frame), meteo.barometric_pressure(elevation))
        if quantity == "LW_IN":
            return self._longwave(frame)
        if quantity == "CO2":
            return self._global_co2(frame)
        if quantity == "P":
            return self._no_rain(frame)
        supply = _SUPPLY[quantity]
        offer = self._offer(quantity)
        self.problems.append(f"{quantity}: the file has no column for it (looked for "
                             f"{_candidate_names(self.site.layout, quantity)}); {offer}; else {supply}.")
        return np.full(len(frame), np.nan)

    def _humidity(self, frame: pd.DataFrame) -> np.ndarray | None:
        """VPD from relative humidity, vapour pressure or specific humidity, whichever the file has
        (in that order, or the one a column option names)."""
        ta = frame["TA"].to_numpy()
        sources = (("RH", "relative humidity", lambda rh: meteo.vpd_from_rh(ta, rh)),
                   ("EA", "vapour pressure", lambda ea: meteo.vpd_from_vapour_pressure(ta, ea)),
                   ("QAIR", "specific humidity", lambda q: meteo.vpd_from_specific_humidity(ta, q,
                                                                                            frame["PA"].to_numpy())))
        named = [source for source in sources if self.options.columns.get(source[0])]
        for source, what, derive in named or sources:
            found = self._column(source)
            if not found:
                continue
            column, values, unit = found
            if source == "EA" and not self._plausible_vapour_pressure(column, values, unit, ta):
                return np.full(len(frame), np.nan)
            values = self._fill(source, column, values)
            needed = ["TA"] + (["PA"] if source == "QAIR" else [])
            if np.isnan(values).any() or frame[needed].isna().any().any():
                return np.full(len(frame), np.nan)
            self.substitutions["VPD"] = len(frame)
            self.origins["VPD"] = f"from {column} ({unit}, {what}) and air temperature (Tetens)"
            self.notes.append(f"VPD: computed from {column} and TA ({what}, {unit}) for all {len(frame)} records.")
            return derive(values)
        return None

    def _plausible_vapour_pressure(self, column: str, values: np.ndarray, unit: str, ta: np.ndarray) -> bool:
        """Vapour pressure above saturation, or far below it everywhere, means the unit is wrong."""
        saturation = meteo.saturation_vapour_pressure(ta)
        both = np.isfinite(values) & np.isfinite(saturation)
        if not both.any():
            return True
        ratio = values[both] / saturation[both]
        if (ratio > 1.2).mean() > 0.05 or np.median(ratio) < 0.03:
            given = _vapour_pressure_scale(unit)
            fits = [candidate for candidate in ("hPa", "kPa", "Pa")
                    if units.normalise(candidate) != units.normalise(unit)
                    and 0.03 <= np.median(ratio * _vapour_pressure_scale(candidate) / given) <= 1.2]
            self.problems.append(f"EA ({column}, read as {unit}): the vapour pressure is "
                                 f"{np.median(ratio) * 100:.0f} % of saturation at the median, impossible for air"
                                 + (f"; the values fit {fits[0]}: --ea {column}:{fits[0]}" if fits else "") + ".")
            return False
        return True

    def _no_rain(self, frame: pd.DataFrame) -> np.ndarray:
        """No rain for a file without a precipitation column (eddy-covariance processing output
        often has none), said loudly: the soil then gets no water from above."""
        self.substitutions["P"] = len(frame)
        self.origins["P"] = "none in the file: no rain assumed (0)"
        self.conversions.pop("P", None)
        self.notes.append(f"P: the file has no precipitation (looked for {_candidate_names(self.site.layout, 'P')}); "
                          f"no rain is assumed for all {len(frame)} records, so the soil water and the water "
                          "budget lack it; --set P=MM_PER_RECORD, --p COLUMN[:UNIT] or a file with rain for the "
                          "site's own.")
        return np.zeros(len(frame))

    def _global_co2(self, frame: pd.DataFrame) -> np.ndarray:
        """The global annual mean of each record's year (by its middle) for a file without CO2."""
        years = (pd.DatetimeIndex(frame["END"]) - self.step / 2).year.to_numpy()
        values = meteo.global_co2(years)
        first, last = min(meteo.GLOBAL_CO2), max(meteo.GLOBAL_CO2)
        outside = sorted({int(year) for year in years if not first <= year <= last})
        extrapolated = (f"; {', '.join(map(str, outside))} beyond the table ({first}-{last}): the nearest year "
                        f"plus the mean growth of the table's {meteo.TREND_YEARS} years at that end" if outside else "")
        by_year = ", ".join(f"{int(year)} {value:.2f}" for year, value in
                            sorted(set(zip(years.tolist(), np.round(values, 2).tolist()))))
        self.substitutions["CO2"] = len(frame)
        self.origins["CO2"] = f"global annual mean (NOAA marine surface): {by_year}{extrapolated}"
        self.notes.append(f"CO2: the file has none (looked for {_candidate_names(self.site.layout, 'CO2')}); the "
                          f"global annual mean of NOAA's marine surface sites for all {len(frame)} records "
                          f"({by_year} umol mol-1{extrapolated}); --set CO2=PPM for another value.")
        return values

    def _longwave(self, frame: pd.DataFrame) -> np.ndarray:
        needed = {"latitude": "--lat DEG", "longitude": "--lon DEG", "utc_offset": "--utc-offset HOURS"}
        lacking = [flag for key, flag in needed.items() if self.info.get(key) is None]
        if lacking:
            self.problems.append(
                "LW_IN: the file has no long-wave column (looked for "
                f"{_candidate_names(self.site.layout, 'LW_IN')}); to estimate it from TA, humidity and the "
                f"cloudiness of SW_IN prepare needs the site's position and time zone: pass {', '.join(lacking)} "
                "(or --site-info FILE), or --set LW_IN=W_M2.")
            return np.full(len(frame), np.nan)
        if frame[["TA", "VPD", "SW_IN"]].isna().any().any():
            return np.full(len(frame), np.nan)
        latitude, longitude = self.info.number("latitude"), self.info.number("longitude")
        offset, elevation = self.info.number("utc_offset"), self.info.number("elevation") or 0.0
        assert latitude is not None and longitude is not None and offset is not None  # lacking is empty
        middle = pd.DatetimeIndex(frame["END"]) - self.step / 2
        clear, height = meteo.clear_sky_shortwave(middle, latitude, longitude, offset, elevation)
        cloud = meteo.cloud_fraction(frame["SW_IN"].to_numpy(), clear, height)
        if cloud is None:
            self.problems.append("LW_IN: the sun is never 10 degrees high in the file; the cloudiness for the "
                                 "long-wave estimate is unknown: pass --set LW_IN=W_M2.")
            return np.full(len(frame), np.nan)
        self.substitutions["LW_IN"] = len(frame)
        self.origins["LW_IN"] = (f"estimated: Brutsaert clear-sky emissivity, Crawford-Duchon cloudiness from SW_IN "
                                 f"(site {latitude:g} N {longitude:g} E, UTC{offset:+g})")
        self.notes.append(f"LW_IN: estimated for all {len(frame)} records from TA, VPD and the cloudiness of SW_IN "
                          f"(Brutsaert, Crawford-Duchon; {latitude:g} N {longitude:g} E, UTC{offset:+g}, from "
                          f"{self.info.where('latitude')}); mean cloud fraction {np.mean(cloud):.2f}.")
        return meteo.longwave_estimate(frame["TA"].to_numpy(), frame["VPD"].to_numpy(), cloud)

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

    def _parameters(self) -> tuple[dict[str, dict[str, str]], list[str] | None]:
        """(files, LAI table) of params/ from the site's metadata, checked by canopia. When canopia
        refuses them, the values it cannot take are left at its defaults one group at a time
        (the canopy heights, then the measurement height, then the whole folder), with a note."""
        if not self.options.params:
            return {}, None
        files, lai_table, notes = sitemeta.parameter_values(self.info)
        if not files and lai_table is None:
            self.notes.append("params/: none written: the site's metadata gives no measurement or canopy height, "
                              "evergreen class or leaf area, so canopia's defaults are used (--site-info FILE gives "
                              "them).")
            return {}, None
        self.notes.extend(f"params/: {note}" for note in notes)
        canopia = self.options.canopia
        if not canopia or not os.access(canopia, os.X_OK):
            self.notes.append("params/: not checked (canopia is not built); run checks it.")
            return files, lai_table
        message = self._probe(files, lai_table, canopia)
        if not message:
            return files, lai_table
        sources = "; ".join(f"{key.replace('_', ' ')} {self.info.get(key)} from {self.info.where(key)}"
                            for key in ("measurement_height", "canopy_height", "igbp", "lai")
                            if self.info.get(key) is not None)
        refused = f"params/: canopia refuses the parameters made of the site's metadata (\"{message}\"; {sources})"
        dropped = []
        for what, file, names in _DROPPABLE:
            if not any(name in files.get(file, {}) for name in names):
                continue
            files = {name: dict(values) for name, values in files.items()}
            for name in names:
                files[file].pop(name, None)
            files = {name: values for name, values in files.items() if values}
            dropped.append(what)
            if (files or lai_table is not None) and not self._probe(files, lai_table, canopia):
                self.notes.append(f"{refused}: {' and '.join(dropped)} left at canopia's defaults; the rest is used.")
                return files, lai_table
        self.notes.append(f"{refused}: no params/ written, canopia's defaults are used (--site-info FILE gives "
                          "other values).")
        return {}, None

    def _probe(self, files: dict[str, dict[str, str]], lai_table: list[str] | None, canopia: str) -> str:
        """canopia's refusal of a parameter folder ('' when it takes it)."""
        with tempfile.TemporaryDirectory(prefix="canopia-params-") as scratch:
            folder = os.path.join(scratch, "params")
            probe_forcing = os.path.join(scratch, "probe.txt")
            with open(probe_forcing, "w", encoding="utf-8") as stream:
                stream.write("".join(f"1 {hour} 0 10 0.5 2 0 300 0 100 400\n" for hour in range(3)))
            try:
                # canopia's own check of the values, before they are written.
                sitemeta.write_params(folder, files, lai_table)
                return parameter_sets.probe(folder, probe_forcing, canopia, lambda run_dir: None) or ""
            except CanopiaRunError as error:
                return str(error).replace(folder + os.sep, "")


# What prepare leaves at canopia's defaults, in this order, when canopia refuses the metadata's values.
_DROPPABLE = (("the canopy heights (tree _ztop, _zbot)", "tree.par", ("_ztop", "_zbot")),
              ("the measurement height (_zref)", "site.par", ("_zref",)))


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


def _candidate_names(layout: layouts.Layout, quantity: str) -> str:
    names = [pattern.replace(r"(?:_\d+_\d+_\d+)?", "") for pattern, _ in layout.candidates.get(quantity, ())]
    if not names:
        return "nothing in this layout"
    suffixed = any(r"(?:_\d+_\d+_\d+)?" in pattern for pattern, _ in layout.candidates.get(quantity, ()))
    return ", ".join(names) + (", each also with a position suffix such as _1_1_1" if suffixed else "")


def _option(quantity: str) -> str:
    """The column option of a quantity: --ta, --sw-in, --rh ..."""
    return "--" + quantity.lower().replace("_", "-")


def _duration(step: pd.Timedelta) -> str:
    minutes = int(step.total_seconds() // 60)
    if minutes >= 1440 and minutes % 1440 == 0:
        return f"{minutes // 1440} day" + ("s" if minutes > 1440 else "")
    return f"{minutes} min"


def read_observations(path: str | os.PathLike) -> pd.DataFrame:
    """observations.csv as written by prepare: index = record end time, columns NEE, NEE_QC, LE,
    LE_QC, H, H_QC (and the extra columns the file carried)."""
    try:
        table = pd.read_csv(path, dtype={"TIMESTAMP_END": str}, encoding="utf-8-sig")
    except (OSError, UnicodeDecodeError, pd.errors.ParserError, pd.errors.EmptyDataError) as error:
        raise InputError(f"{path}: not a readable observations CSV ({str(error).splitlines()[0]}).") from error
    needed = ["TIMESTAMP_END", "NEE", "NEE_QC", "LE", "LE_QC", "H", "H_QC"]
    missing = [column for column in needed if column not in table.columns]
    if missing:
        raise InputError(f"{path}: missing column {', '.join(missing)}.")
    stamps = pd.to_datetime(table["TIMESTAMP_END"].str.strip(), format=_STAMP_FORMAT)
    table.index = pd.DatetimeIndex(stamps, name="time")
    table = table.drop(columns="TIMESTAMP_END").replace(MISSING, np.nan)
    return table
