"""Site metadata (position, time zone, vegetation, heights) and the parameter folder made of it.

Sources, later ones winning: the data file's own metadata (AmeriFlux '#' lines, EddyPro's
BADM columns, netCDF attributes), a --site-info CSV of the FLUXNET BADM kind (long:
VARIABLE,DATAVALUE; two columns: key,value; or wide: one row under a header), and the
options --lat, --lon, --utc-offset, --elevation.
"""

from __future__ import annotations

import csv
import os
from collections.abc import Mapping

import numpy as np

from ..common import atomic
from ..common.errors import InputError
from ..files import description, parfiles
from . import badm, vegetation_sets

# Site keys and the names they go by in BADM tables, file headers and netCDF attributes.
SYNONYMS = {
    "latitude": ("location_lat", "lat", "latitude", "site_latitude"),
    "longitude": ("location_long", "location_lon", "lon", "long", "longitude", "site_longitude"),
    "elevation": ("location_elev", "elev", "elevation", "altitude", "site_elevation"),
    "utc_offset": ("utc_offset", "time_zone_offset", "timezone_offset", "utcoffset", "tz_offset"),
    "igbp": ("igbp", "igbp_veg_short", "vegetation_type", "igbp_class"),
    "canopy_height": ("heightc", "canopy_height", "canopyheight", "height_c"),
    "measurement_height": ("var_info_height", "inst_height_sa", "reference_height", "measurement_height",
                           "tower_height", "zref"),
    "lai": ("lai_max", "lai_tot", "lai", "lai_o_max"),
}
NUMERIC = ("latitude", "longitude", "elevation", "utc_offset", "canopy_height", "measurement_height", "lai")
EVERGREEN = ("ENF", "EBF")
IGBP_CLASSES = {
    "ENF": "evergreen needleleaf forest", "EBF": "evergreen broadleaf forest", "DNF": "deciduous needleleaf forest",
    "DBF": "deciduous broadleaf forest", "MF": "mixed forest", "CSH": "closed shrubland", "OSH": "open shrubland",
    "WSA": "woody savanna", "SAV": "savanna", "GRA": "grassland", "WET": "permanent wetland", "CRO": "cropland",
    "CVM": "cropland/natural vegetation mosaic", "URB": "urban and built-up land", "SNO": "snow and ice",
    "BSV": "barren or sparsely vegetated", "WAT": "water",
}
NOT_VEGETATED = ("WAT", "SNO", "BSV", "URB")
DEFAULT_EVERGREEN_LAI = 6.0     # the maximum of canopia's default (deciduous) table
BOTTOM_SHARE = 0.25             # foliage bottom / top of canopia's default tree (5 m of 20 m)


def key_of(name: str) -> str | None:
    """The site key a metadata name stands for, or None."""
    text = name.strip().lower().replace(" ", "_").replace("-", "_")
    for candidate in (text, text.removeprefix("badm_"), text.removeprefix("site_")):
        for key, synonyms in SYNONYMS.items():
            if candidate in synonyms:
                return key
    return None


class SiteInfo:
    """{key: value} with where each value came from."""

    def __init__(self) -> None:
        self.values: dict[str, float | str | list[float]] = {}
        self.sources: dict[str, str] = {}

    def set(self, key: str, value: object, source: str) -> None:
        if value is None or (isinstance(value, str) and value.strip() in ("", "-9999", "NA")):
            return
        kept: float | str | list[float]
        if key == "lai_table":
            if not isinstance(value, (list, tuple)):
                raise InputError(f"{source}: {key} is not a daily series.")
            kept = [float(day) for day in value]
        elif key in NUMERIC:
            try:
                if not isinstance(value, (int, float, str, np.number)):
                    raise TypeError(value)
                kept = float(value)
            except (TypeError, ValueError):
                raise InputError(f"{source}: {key} '{value}' is not a number.") from None
            if kept == -9999:
                return
        else:
            kept = str(value).strip().upper()
        self.values[key] = kept
        self.sources[key] = source

    def update(self, mapping: Mapping[str, object], source: str) -> None:
        for name, value in mapping.items():
            key = key_of(name)
            if key:
                self.set(key, value, f"{source} ({name})")

    def get(self, key: str) -> float | str | list[float] | None:
        return self.values.get(key)

    def number(self, key: str) -> float | None:
        """A numeric item (one of NUMERIC), or None."""
        value = self.values.get(key)
        return value if isinstance(value, float) else None

    def text(self, key: str) -> str | None:
        """A text item (such as igbp), or None."""
        value = self.values.get(key)
        return value if isinstance(value, str) else None

    def series(self, key: str) -> list[float] | None:
        """A daily series (lai_table), or None."""
        value = self.values.get(key)
        return value if isinstance(value, list) else None

    def where(self, key: str) -> str | None:
        return self.sources.get(key)


def read_site_info(path: str | os.PathLike) -> dict[str, str]:
    """{name: value} of a --site-info CSV in any of its three forms."""
    try:
        with open(path, "rb") as stream:
            if stream.read(4) == b"PK\x03\x04":         # a BIF spreadsheet as AmeriFlux ships it
                stream.seek(0)
                return badm.read_badm_bytes(stream.read(), os.fspath(path))
        with open(path, encoding="utf-8-sig", newline="") as stream:
            rows = [row for row in csv.reader(stream) if any(cell.strip() for cell in row)]
    except (OSError, UnicodeDecodeError) as error:
        raise InputError(f"{path}: cannot read the site information ({error}).") from None
    if not rows:
        raise InputError(f"{path}: the site information file is empty.")
    long_form = badm.badm_values(rows)
    if long_form is not None:
        return long_form
    header = [cell.strip().upper() for cell in rows[0]]
    if all(len(row) == 2 for row in rows):
        # Two columns: pairs, under a header such as KEY,VALUE or none.
        body = rows[1:] if not key_of(rows[0][0]) and header[1] in _VALUE_HEADERS else rows
        pairs = {row[0]: row[1] for row in body}
        if not any(key_of(name) for name in pairs):
            raise InputError(f"{path}: none of its keys is one prepare knows ({', '.join(list(pairs)[:6])}; "
                             "known: LOCATION_LAT, LOCATION_LONG, LOCATION_ELEV, UTC_OFFSET, IGBP, HEIGHTC, "
                             "VAR_INFO_HEIGHT, LAI_MAX).")
        return pairs
    if len(rows) < 2:
        raise InputError(f"{path}: a header without a row of values.")
    wide = dict(zip(rows[0], rows[1]))
    if not any(key_of(name) for name in wide):
        raise InputError(f"{path}: none of its columns is a key prepare knows ({', '.join(list(wide)[:6])}).")
    return wide


_VALUE_HEADERS = ("VALUE", "DATAVALUE", "VAL", "VALUES")


def foliage_bottom(canopy: float) -> tuple[float, str]:
    """The tree's foliage bottom under a canopy top: a quarter of it, as in canopia's default
    tree, but not below the default shrub's top, which canopia requires (shrub layer or not) and
    which a canopy lower than 6 m would otherwise put above the tree's foliage; then the reason."""
    shrub = description.parameter("shrub.par", "_ztop")
    if shrub is None:
        raise LookupError("canopia's description of its files lacks shrub.par's _ztop.")
    shrub_top = shrub["default"]
    if canopy * BOTTOM_SHARE >= shrub_top or canopy <= shrub_top:
        return canopy * BOTTOM_SHARE, ""
    return shrub_top, f"; raised from {canopy * BOTTOM_SHARE:g} m to the default shrub's top"


# site.par's place of the site and the metadata each comes from.
PLACE_PARAMETERS = (("_lat", "latitude"), ("_lon", "longitude"), ("_utc", "utc_offset"))


def parameter_values(site: SiteInfo) -> tuple[dict[str, dict[str, str]], list[str] | None, list[str]]:
    """{file: {parameter: text}} and the LAI table (or None) the metadata gives, with notes."""
    files: dict[str, dict[str, str]] = {}
    notes: list[str] = []
    lai_table: list[str] | None = None
    height = site.number("measurement_height")
    canopy = site.number("canopy_height")
    if height is not None:
        files.setdefault("site.par", {})["_zref"] = parfiles.format_value(height)
        notes.append(f"_zref {height:g} m (measurement height, from {site.where('measurement_height')})")
    place = {name: site.number(key) for name, key in PLACE_PARAMETERS}
    known = {name: value for name, value in place.items() if value is not None}
    if len(known) == len(place):
        # Where the sun stands, for the formula sets that follow it; the others keep the lines unread.
        for name, value in known.items():
            files.setdefault("site.par", {})[name] = parfiles.format_value(value)
        notes.append("_lat, _lon, _utc " + ", ".join(f"{value:g}" for value in known.values()) +
                     f" (the site's place and clock, from {site.where('latitude')})")
    if canopy is not None:
        bottom, why = foliage_bottom(canopy)
        files.setdefault("tree.par", {})["_ztop"] = parfiles.format_value(canopy)
        files["tree.par"]["_zbot"] = parfiles.format_value(bottom)
        notes.append(f"tree _ztop {canopy:g} m and _zbot {bottom:g} m (canopy height, from "
                     f"{site.where('canopy_height')}{why})")
    igbp = site.text("igbp")
    choice = vegetation_sets.choose(str(igbp)) if igbp else None
    if choice is not None and choice.set is not None:
        files = vegetation_sets.merged(files, choice.set)
        notes.append(f"the {choice.set.name} parameter set ({choice.set.title}; {igbp} from {site.where('igbp')}: "
                     f"{choice.reason}; fitted with _physics {choice.set.physics})")
    elif choice is not None:
        notes.append(f"no vegetation parameter set for {igbp} ({choice.reason}): canopia's defaults")
    series = site.series("lai_table")
    if series is not None:
        lai_table = [parfiles.format_value(round(value, 3)) for value in series]
        notes.append(f"leaf area table from {site.where('lai_table')} (daily means, {min(series):.2f} to "
                     f"{max(series):.2f})")
    elif igbp in EVERGREEN:
        lai = site.number("lai") or DEFAULT_EVERGREEN_LAI
        lai_table = [parfiles.format_value(lai)] * parfiles.DAYS
        origin = f"LAI from {site.where('lai')}" if site.get("lai") else "the default table's maximum"
        notes.append(f"evergreen leaf area {lai:g} all year ({igbp} from {site.where('igbp')}; {origin})")
    return files, lai_table, notes


def write_params(folder: str | os.PathLike, files: Mapping[str, Mapping[str, str]],
                 lai_table: list[str] | None) -> None:
    """Write the values into folder's files in one call (files canopia lacks come with its
    defaults); raises filetool.Refused with canopia's sentence, writing nothing, when canopia
    would refuse them."""
    atomic.make_folder(folder)
    edits = {os.path.join(folder, name): dict(values) for name, values in files.items()}
    if lai_table is not None:
        edits.setdefault(os.path.join(folder, "tree.foliage.par"), {}).update(parfiles.lai_values(lai_table))
    parfiles.set_folder_values(edits)
