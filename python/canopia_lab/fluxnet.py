"""prepare: a flux-site file of any known layout -> canopia forcing and observations.csv.

The pipeline: read the file (sitefile), pick each quantity's column (layouts), insert missing
records, fill short gaps, substitute what the file lacks (meteo), decide what counts as
measured (one decision for forcing field 12 and observations.csv), then write forcing.txt,
observations.csv and, when the site's metadata says something canopia can use, params/, all
or none.
"""

from __future__ import annotations

import calendar
import contextlib
import os
import shutil
import tempfile
from collections.abc import Iterator, Mapping
from dataclasses import dataclass, field
from typing import Any

import numpy as np
import pandas as pd

from . import layouts, meteo, parfiles, sitemeta
from .errors import CanopiaRunError, InputError, naming
from .forcing import FIELDS, FIRST_YEAR_HEADER, write_forcing
from .sitefile import COARSE_SENTENCE, HALF_HOUR, HOUR, SiteFile, read_site_file
from .timeaxis import canopia_day
from .units import converter

MISSING = -9999
METEOROLOGY = layouts.METEOROLOGY
FLUXES = layouts.FLUXES
# Kept for callers that name FLUXNET2015's columns per quantity.
DEFAULT_COLUMNS = {
    "TA": "TA_F", "VPD": "VPD_F", "WS": "WS_F", "SW_IN": "SW_IN_F", "LW_IN": "LW_IN_F",
    "P": "P_F", "PA": "PA_F", "CO2": "CO2_F_MDS",
    "NEE": "NEE_VUT_REF", "LE": "LE_F_MDS", "H": "H_F_MDS",
}
SETTABLE = METEOROLOGY
# Gap limits when --max-fill is not given: radiation, temperature, humidity and rain drive the
# fluxes directly and are interpolated over a few records only; air pressure and CO2 change
# slowly, so a gap of up to a day is filled; wind enters the exchange through its square root and
# logarithm, so a line across a few hours costs little.
FAST_MAX_FILL = 4
LONGER_FILL_SPANS = {"PA": pd.Timedelta(hours=24), "CO2": pd.Timedelta(hours=24), "WS": pd.Timedelta(hours=4)}
_STAMP_FORMAT = "%Y%m%d%H%M"
# What a refusal offers for a quantity the file lacks.
_SUPPLY = {
    "TA": "no substitute: a file with air temperature is needed (or --set TA=C for a constant)",
    "SW_IN": "no substitute: a file with incoming short-wave radiation is needed",
    "VPD": "--set VPD=HPA (the file has neither VPD, RH nor specific humidity)",
    "WS": "--set WS=M_PER_S, e.g. --set WS=2",
    "PA": "--elevation M (pressure from the barometric formula) or --set PA=KPA",
}


@dataclass
class Options:
    columns: dict[str, str] = field(default_factory=dict)     # quantity -> column name
    max_fill: int | None = None                               # None: FAST_MAX_FILL or LONGER_FILL_SPANS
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
    site = read_site_file(csv_path, options.layout, options.member)
    builder = _Builder(site, options)
    frame = builder.build()
    params = builder.params
    notes = builder.notes
    header = _header(site, builder, frame)
    kept = _write_all(out_dir, header, frame, builder, params, options)
    measured = {flux: int(kept[flux + "_MEASURED"].sum()) for flux in FLUXES}
    title = site.layout.title + (f"; {site.dialect}" if site.dialect else "")
    return Prepared(site.layout.name, title, len(kept) + 1, measured, notes, builder.substitution_count,
                    os.path.join(out_dir, "params") if params[0] or params[1] is not None else None)


def _check_outputs(out_dir: str, force: bool) -> None:
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise InputError(f"{out_dir}: exists and is not a folder.")
    if not force:
        for name in ("forcing.txt", "observations.csv", "params"):
            output = os.path.join(out_dir, name)
            if os.path.exists(output):
                raise InputError(f"{output}: exists already; pass --force to replace it.")


class _Builder:
    """Turns a SiteFile into the frame of forcing quantities and observations."""

    def __init__(self, site: SiteFile, options: Options) -> None:
        self.site = site
        self.options = options
        self.notes = []
        self.origins = {}               # quantity -> text for the forcing header
        self.substitutions = {}         # quantity -> count of substituted values
        self.filled = {}                # quantity -> count of interpolated values
        self.longest_gaps = {}          # quantity -> its longest run of missing values
        self.gap_problems = []          # (text, longest gap) of the runs too long to fill
        self.qc_decisions = {}
        self.problems = _Problems()
        self.info = self._site_info()

    @property
    def substitution_count(self) -> int:
        return sum(self.substitutions.values())

    def _site_info(self) -> sitemeta.SiteInfo:
        info = sitemeta.SiteInfo()
        info.update(self.site.metadata, f"{self.site.name}")
        if self.options.site_info:
            info.update(sitemeta.read_site_info(self.options.site_info), self.options.site_info)
        for key, value, flag in (("latitude", self.options.latitude, "--lat"),
                                 ("longitude", self.options.longitude, "--lon"),
                                 ("utc_offset", self.options.utc_offset, "--utc-offset"),
                                 ("elevation", self.options.elevation, "--elevation")):
            if value is not None:
                info.set(key, value, flag)
        return info

    # -- time axis -------------------------------------------------------------------------
    def _time_axis(self) -> pd.DatetimeIndex:
        site = self.site
        start, end = site.start, site.end
        lengths = end - start
        step = pd.Series(lengths).mode().iloc[0]
        if step >= pd.Timedelta(days=1) or step > HOUR:
            raise InputError(f"{site.name}: records of {_duration(step)}; {COARSE_SENTENCE}.")
        if step not in (HALF_HOUR, HOUR):
            raise InputError(f"{site.name}: records of {_duration(step)}; canopia-lab prepare reads "
                             "half-hourly or hourly records (aggregate shorter ones first).")
        odd = np.flatnonzero(np.asarray(lengths != step))
        if odd.size:
            first = int(odd[0])
            raise InputError(f"{site.name}, {site.where(first)}: record from {start[first]:%Y%m%d%H%M} to "
                             f"{end[first]:%Y%m%d%H%M} is not {_duration(step)} long (irregular time stamps).")
        differences = np.asarray(start[1:] - end[:-1])
        for index in np.flatnonzero(differences != np.timedelta64(0)):
            gap = pd.Timedelta(differences[index])
            if gap < pd.Timedelta(0):
                what = "time stamps do not increase" if start[index + 1] <= start[index] else "records overlap"
                raise InputError(f"{site.name}, {site.where(index + 1)}: record starting {start[index + 1]:%Y%m%d%H%M} "
                                 f"does not follow the previous one ending {end[index]:%Y%m%d%H%M} ({what}).")
            if gap % step != pd.Timedelta(0):
                raise InputError(f"{site.name}, {site.where(index + 1)}: record starting {start[index + 1]:%Y%m%d%H%M} "
                                 f"is not a whole number of records after {end[index]:%Y%m%d%H%M} "
                                 "(irregular time stamps).")
        full_end = pd.date_range(end[0], end[-1], freq=step)
        positions = full_end.get_indexer(end)
        inserted = len(full_end) - len(end)
        if inserted:
            gaps = np.flatnonzero(np.diff(positions) > 1)
            first = int(gaps[0])
            self.notes.append(f"Inserted {inserted} missing records in {len(gaps)} gaps of the time stamps "
                              f"(the first after {site.where(first)}, {positions[first + 1] - positions[first] - 1} "
                              "records); they are treated like -9999.")
            self.substitutions["inserted records"] = inserted
        lines = [None] * len(full_end)
        for position, line in zip(positions, site.lines):
            lines[position] = line
        self.positions, self.full_end, self.step = positions, full_end, step
        self.lines = lines
        return full_end

    def _expand(self, values: np.ndarray) -> np.ndarray:
        full = np.full(len(self.full_end), np.nan)
        full[self.positions] = values
        return full

    def where(self, position: int) -> str:
        return self.site.where(position, self.lines)

    # -- columns ---------------------------------------------------------------------------
    def _column(self, quantity: str) -> tuple[str, np.ndarray, str] | None:
        """(column, values in working units) of the first candidate holding any value, or None."""
        site, layout = self.site, self.site.layout
        forced = self.options.columns.get(quantity)
        if forced:
            if forced not in site.names:
                option = "--" + quantity.lower().replace("_", "-")
                self.problems.append(f"{quantity}: no column {forced} (given with {option}).")
                return None
            default = layout.candidates[quantity][0][1] if layout.candidates.get(quantity) else ""
            candidates = [(forced, default)]
        else:
            candidates = layouts.candidate_columns(layout, quantity, site.names)
        for column, unit in candidates:
            values = site.values(column)
            if np.isnan(values).all():
                self.notes.append(f"{quantity}: column {column} holds no value; not used.")
                continue
            convert = converter(quantity, site.unit(column, unit), self.step.total_seconds(),
                                f"{site.name}, column {column}")
            return column, self._expand(convert(values)), site.unit(column, unit)
        return None

    def max_fill(self, quantity: str) -> int:
        """The longest run of missing values of a quantity that is interpolated."""
        if self.options.max_fill is not None:
            return self.options.max_fill
        if quantity in LONGER_FILL_SPANS:
            return max(FAST_MAX_FILL, int(LONGER_FILL_SPANS[quantity] / self.step))
        return FAST_MAX_FILL

    def _fill(self, quantity: str, column: str, values: np.ndarray) -> np.ndarray:
        """Interpolate runs of at most max_fill(quantity) missing values (nearest at the ends); a
        longer run becomes a problem naming its start and the --max-fill that would fill it."""
        missing = np.isnan(values)
        if not missing.any():
            return values
        run_ids = np.cumsum(~missing)
        lengths = pd.Series(missing).groupby(run_ids).transform("sum").to_numpy()
        limit = self.max_fill(quantity)
        too_long = missing & (lengths > limit)
        longest = self.longest_gaps[quantity] = int(lengths[missing].max())
        if too_long.any():
            first = int(np.argmax(too_long))
            self.gap_problems.append((
                f"{quantity} ({column}) is missing for {int(lengths[first])} consecutive records from the record "
                f"ending {self.full_end[first]:%Y%m%d%H%M} ({self.where(first)}); the longest such gap is "
                f"{longest} records", longest))
            return values
        self.filled[quantity] = int(missing.sum())
        self.notes.append(f"{quantity} ({column}): {int(missing.sum())} missing values filled by linear "
                          f"interpolation (longest gap {longest} record{'s' if longest > 1 else ''}; at most {limit} "
                          "are filled" + ("" if self.options.max_fill is not None else
                                          f", the default for {quantity}") + ").")
        return pd.Series(values).interpolate(method="linear", limit_direction="both").to_numpy()

    def _gap_problems(self) -> None:
        """The gaps too long to fill, each with the --max-fill that fills it; since --max-fill
        applies to every quantity, that is the longest gap of any quantity, also those the
        defaults filled."""
        needed = max(self.longest_gaps.values(), default=0)
        for text, longest in self.gap_problems:
            also = "" if needed == longest else f" (and the {needed}-record gap of another quantity)"
            self.problems.append(f"{text}: --max-fill {needed} interpolates them{also}.")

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
        frame = pd.DataFrame({"END": end, "START": end - self.step})
        for quantity in ("TA", "SW_IN", "WS", "P", "CO2", "PA", "VPD", "LW_IN"):
            values = self._meteorology(quantity)
            if values is None:
                values = self._substitute(quantity, frame)
            frame[quantity] = values
        for flux in FLUXES + layouts.EXTRAS:
            self._observation(flux, frame)
        self.params = self._parameters()
        self._gap_problems()
        self.problems.raise_if_any(self.site.name)
        for quantity in METEOROLOGY:
            values = frame[quantity].to_numpy()
            if not np.isfinite(values).all():       # a guard: the forcing never holds a non-finite value
                first = int(np.argmax(~np.isfinite(values)))
                raise InputError(f"{self.site.name}, {self.where(first)}: {quantity} is not finite after "
                                 "conversion.")
        return frame

    def _substitute(self, quantity: str, frame: pd.DataFrame) -> np.ndarray:
        if quantity == "VPD":
            for source, derive in (("RH", lambda rh: meteo.vpd_from_rh(frame["TA"].to_numpy(), rh)),
                                   ("QAIR", lambda q: meteo.vpd_from_specific_humidity(
                                       frame["TA"].to_numpy(), q, frame["PA"].to_numpy()))):
                found = self._column(source)
                if found and "TA" in frame and (source == "RH" or "PA" in frame):
                    column, values, _ = found
                    values = self._fill(source, column, values)
                    needed = ["TA"] + (["PA"] if source == "QAIR" else [])
                    if np.isnan(values).any() or frame[needed].isna().any().any():
                        return np.full(len(frame), np.nan)
                    self.substitutions["VPD"] = len(frame)
                    self.origins["VPD"] = f"from {column} and air temperature (Tetens)"
                    self.notes.append(f"VPD: computed from {column} and TA for all {len(frame)} records.")
                    return derive(values)
        if quantity == "PA":
            elevation = self.info.get("elevation")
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
        self.problems.append(f"{quantity}: the file has no column for it (looked for "
                             f"{_candidate_names(self.site.layout, quantity)}); {_SUPPLY[quantity]}.")
        return np.full(len(frame), np.nan)

    def _no_rain(self, frame: pd.DataFrame) -> np.ndarray:
        """No rain for a file without a precipitation column (eddy-covariance processing output
        often has none), said loudly: the soil then gets no water from above."""
        self.substitutions["P"] = len(frame)
        self.origins["P"] = "none in the file: no rain assumed"
        self.notes.append(f"P: the file has no precipitation (looked for {_candidate_names(self.site.layout, 'P')}); "
                          f"no rain is assumed for all {len(frame)} records, so the soil water and the water "
                          "budget lack it; --set P=MM_PER_RECORD or a file with rain for the site's own.")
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
        latitude, longitude = self.info.get("latitude"), self.info.get("longitude")
        offset, elevation = self.info.get("utc_offset"), self.info.get("elevation") or 0.0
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
        qc = self._expand(self.site.values(qc_column)) if qc_column else None
        kind, reason = decide_qc(self.site.layout, column, qc_column, qc, self.options.qc_kinds)
        measured = measured_mask(values, qc, kind)
        frame[quantity] = values
        frame[quantity + "_MEASURED"] = measured
        if qc is not None:
            frame[quantity + "_SOURCE_QC"] = qc
        self.origins[quantity] = column
        self.qc_decisions[quantity] = (column, qc_column, kind)
        present = int(np.isfinite(values).sum())
        self.notes.append(f"QC of {quantity} ({column}): {reason}; {int(measured.sum())} of {present} values "
                          "count as measured.")

    def _parameters(self) -> tuple[dict[str, dict[str, str]], list[str] | None]:
        """(files, LAI table) of params/ from the site's metadata, checked by canopia. When canopia
        refuses them, the values it cannot take are left at its defaults one group at a time
        (the canopy heights, then the measurement height, then the whole folder), with a note."""
        if not self.options.params:
            return {}, None
        files, lai_table, notes = sitemeta.parameter_values(self.info)
        if not files and lai_table is None:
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
                return parfiles.probe(folder, probe_forcing, canopia, lambda run_dir: None) or ""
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
    kind = layout.qc_kind_of(qc_column)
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
    names = [pattern.replace(r"(?:_\d+_\d+_\d+)?", "[_H_V_R]") for pattern, _ in layout.candidates.get(quantity, ())]
    return ", ".join(names) if names else "nothing in this layout"


def _duration(step: pd.Timedelta) -> str:
    minutes = int(step.total_seconds() // 60)
    if minutes >= 1440 and minutes % 1440 == 0:
        return f"{minutes // 1440} day" + ("s" if minutes > 1440 else "")
    return f"{minutes} min"


def _is_feb29(times: pd.Series | pd.Index) -> pd.Series:
    times = pd.DatetimeIndex(times)
    return pd.Series((times.month == 2) & (times.day == 29), index=range(len(times)))


def _forcing_rows(kept: pd.DataFrame, step: pd.Timedelta) -> Iterator[tuple]:
    records_per_hour = 3600.0 / step.total_seconds()
    records = kept.to_dict("records")
    start = records[0]["START"]

    def values(record: Mapping[str, Any]) -> dict[str, Any]:
        converted = {key: record[key] for key in FIELDS}
        converted["VPD"] = converted["VPD"] / 10.0              # hPa -> kPa
        converted["P"] = converted["P"] * records_per_hour       # mm per record -> mm h-1
        return converted

    # A file starting on 29 February 00:00 starts canopia's clock on day 60.
    yield canopia_day(start) or 60, start.hour, start.minute, values(records[0]), None
    for record in records:
        end = record["END"]
        uptake = -record["NEE"] if record["NEE_MEASURED"] else None
        yield canopia_day(end), end.hour, end.minute, values(record), uptake


_FIELD_TITLES = (("TA", "4 air temperature (C)"), ("VPD", "5 vapour pressure deficit (kPa)"),
                 ("WS", "6 wind speed (m s-1)"), ("SW_IN", "7 global radiation (W m-2)"),
                 ("LW_IN", "8 downward long-wave radiation (W m-2)"), ("P", "9 precipitation (mm h-1)"),
                 ("PA", "10 air pressure (kPa)"), ("CO2", "11 CO2 (umol mol-1)"))


def _header(site: SiteFile, builder: _Builder, frame: pd.DataFrame) -> list[str]:
    step = builder.step
    minutes = int(step.total_seconds() // 60)
    first, last = frame["START"].iloc[0], frame["END"].iloc[-1]
    dropped = int(_is_feb29(frame["END"]).sum())
    leap_years = sorted({year for year in range(first.year, last.year + 1) if calendar.isleap(year)})
    conversions = {"VPD": " / 10 (hPa -> kPa)", "P": f" * {60 // minutes} (mm per record -> mm h-1)"}
    lines = [
        "canopia forcing written by canopia-lab prepare",
        f"Source: {os.path.abspath(site.name) if os.path.exists(site.name) else site.name} "
        f"({len(site.end)} records of {minutes} min, {first:%Y-%m-%d %H:%M} to {last:%Y-%m-%d %H:%M})",
        f"Layout: {site.layout.title}" + (f"; {site.dialect}" if site.dialect else ""),
        f"{FIRST_YEAR_HEADER[2:]}{first.year}",
        "Columns: 1 day of year 2 hour 3 minute (end of each record; the first line is the first "
        "record's start with its values, initial state only)",
    ]
    for quantity, title in _FIELD_TITLES:
        lines.append(f"  {title} = {builder.origins[quantity]}{conversions.get(quantity, '')}")
    nee = builder.qc_decisions.get("NEE")
    if nee:
        column, qc_column, kind = nee
        lines.append(f"  12 observed net uptake (umol m-2 s-1) = -{column} where measured "
                     f"({qc_column or 'no QC column'}, {kind}), -9999.9 elsewhere")
    else:
        lines.append("  12 observed net uptake: none in the file (-9999.9)")
    substituted = builder.substitutions
    lines.append(f"Substitutions: {sum(substituted.values())} values"
                 + (" (" + ", ".join(f"{key} {count}" for key, count in substituted.items()) + ")"
                    if substituted else ""))
    limits = (f"{builder.options.max_fill}" if builder.options.max_fill is not None else
              f"{FAST_MAX_FILL}, " + ", ".join(f"{key} {builder.max_fill(key)}" for key in LONGER_FILL_SPANS))
    lines.append("Missing values filled by linear interpolation (nearest value at the ends, at most "
                 f"{limits} in a row): "
                 + (", ".join(f"{key} {count}" for key, count in builder.filled.items()) or "none"))
    if dropped:
        lines.append("canopia has no day 366: records ending on 29 February were dropped "
                     f"({dropped} records, years {', '.join(map(str, leap_years))}); "
                     "day numbers after it are those of a common year")
    if last.year > first.year:
        lines.append("Several years: a decreasing day number starts the next year")
    return lines


def _observations_table(frame: pd.DataFrame, builder: _Builder) -> pd.DataFrame:
    table = pd.DataFrame({"TIMESTAMP_END": pd.DatetimeIndex(frame["END"]).strftime(_STAMP_FORMAT)})
    for flux in FLUXES:
        table[flux] = frame[flux]
        qc = np.where(frame[flux + "_MEASURED"], 0, np.where(np.isfinite(frame[flux]), 1, MISSING))
        table[flux + "_QC"] = qc.astype(int)
        if flux + "_SOURCE_QC" in frame:
            table[flux + "_SOURCE_QC"] = frame[flux + "_SOURCE_QC"]
    for extra in layouts.EXTRAS:
        if extra in frame:
            table[extra] = frame[extra]
    return table


def _write_all(out_dir: str, header: list[str], frame: pd.DataFrame, builder: _Builder,
               params: tuple[dict[str, dict[str, str]], list[str] | None], options: Options) -> pd.DataFrame:
    """Stage every output in a scratch folder inside out_dir, check params/ with canopia, then
    move them into place: all outputs or none. Returns the records written (29 February dropped)."""
    files, lai_table = params
    kept = frame[~_is_feb29(frame["END"]).to_numpy()].reset_index(drop=True)
    if kept.empty:
        raise InputError(f"{builder.site.name}: no records left after dropping 29 February.")
    made = not os.path.isdir(out_dir)
    os.makedirs(out_dir, exist_ok=True)
    staging = tempfile.mkdtemp(prefix=".prepare-", dir=out_dir)
    try:
        # A failed write names the file the user asked for, not its staged copy.
        with naming(os.path.join(out_dir, "forcing.txt")):
            write_forcing(os.path.join(staging, "forcing.txt"), header, _forcing_rows(kept, builder.step))
        table = _observations_table(frame, builder)
        with naming(os.path.join(out_dir, "observations.csv")):
            table.to_csv(os.path.join(staging, "observations.csv"), index=False, na_rep=str(MISSING),
                         lineterminator="\n", float_format="%.6g")
        names = ["forcing.txt", "observations.csv"]
        if files or lai_table is not None:
            with naming(os.path.join(out_dir, "params")):
                sitemeta.write_params(os.path.join(staging, "params"), files, lai_table)
            names.append("params")
        for name in names:
            target = os.path.join(out_dir, name)
            if os.path.isdir(target) and not os.path.islink(target):
                shutil.rmtree(target)
            os.replace(os.path.join(staging, name), target)
    except BaseException:
        shutil.rmtree(staging, ignore_errors=True)
        if made:
            with contextlib.suppress(OSError):
                os.rmdir(out_dir)
        raise
    shutil.rmtree(staging, ignore_errors=True)
    return kept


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
