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

from . import description, parfiles
from .errors import InputError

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
        self.values = {}
        self.sources = {}

    def set(self, key: str, value: object, source: str) -> None:
        if value is None or (isinstance(value, str) and value.strip() in ("", "-9999", "NA")):
            return
        if key in NUMERIC:
            try:
                value = float(value)
            except (TypeError, ValueError):
                raise InputError(f"{source}: {key} '{value}' is not a number.") from None
            if value == -9999:
                return
        else:
            value = str(value).strip().upper()
        self.values[key] = value
        self.sources[key] = source

    def update(self, mapping: Mapping[str, object], source: str) -> None:
        for name, value in mapping.items():
            key = key_of(name)
            if key:
                self.set(key, value, f"{source} ({name})")

    def get(self, key: str) -> float | str | None:
        return self.values.get(key)

    def where(self, key: str) -> str | None:
        return self.sources.get(key)


def read_site_info(path: str | os.PathLike) -> dict[str, str]:
    """{name: value} of a --site-info CSV in any of its three forms."""
    try:
        with open(path, encoding="utf-8-sig", newline="") as stream:
            rows = [row for row in csv.reader(stream) if any(cell.strip() for cell in row)]
    except (OSError, UnicodeDecodeError) as error:
        raise InputError(f"{path}: cannot read the site information ({error}).") from None
    if not rows:
        raise InputError(f"{path}: the site information file is empty.")
    header = [cell.strip().upper() for cell in rows[0]]
    if "VARIABLE" in header and "DATAVALUE" in header:
        name, value = header.index("VARIABLE"), header.index("DATAVALUE")
        return {row[name]: row[value] for row in rows[1:] if len(row) > max(name, value)}
    if all(len(row) == 2 for row in rows) and key_of(rows[0][0]):
        return {row[0]: row[1] for row in rows if len(row) >= 2}
    if len(rows) < 2:
        raise InputError(f"{path}: a header without a row of values.")
    return dict(zip(rows[0], rows[1]))


def foliage_bottom(canopy: float) -> tuple[float, str]:
    """The tree's foliage bottom under a canopy top: a quarter of it, as in canopia's default
    tree, but not below the default shrub's top, which canopia requires (shrub layer or not) and
    which a canopy lower than 6 m would otherwise put above the tree's foliage; then the reason."""
    shrub_top = description.parameter("shrub.par", "_ztop")["default"]
    if canopy * BOTTOM_SHARE >= shrub_top or canopy <= shrub_top:
        return canopy * BOTTOM_SHARE, ""
    return shrub_top, f"; raised from {canopy * BOTTOM_SHARE:g} m to the default shrub's top"


def parameter_values(site: SiteInfo) -> tuple[dict[str, dict[str, str]], list[str] | None, list[str]]:
    """{file: {parameter: text}} and the LAI table (or None) the metadata gives, with notes."""
    files, notes, lai_table = {}, [], None
    height = site.get("measurement_height")
    canopy = site.get("canopy_height")
    if height is not None:
        files.setdefault("site.par", {})["_zref"] = parfiles.format_value(height)
        notes.append(f"_zref {height:g} m (measurement height, from {site.where('measurement_height')})")
    if canopy is not None:
        bottom, why = foliage_bottom(canopy)
        files.setdefault("tree.par", {})["_ztop"] = parfiles.format_value(canopy)
        files["tree.par"]["_zbot"] = parfiles.format_value(bottom)
        notes.append(f"tree _ztop {canopy:g} m and _zbot {bottom:g} m (canopy height, from "
                     f"{site.where('canopy_height')}{why})")
    igbp = site.get("igbp")
    if igbp in EVERGREEN:
        lai = site.get("lai") or DEFAULT_EVERGREEN_LAI
        lai_table = [parfiles.format_value(lai)] * parfiles.DAYS
        origin = f"LAI from {site.where('lai')}" if site.get("lai") else "the default table's maximum"
        notes.append(f"evergreen leaf area {lai:g} all year ({igbp} from {site.where('igbp')}; {origin})")
    return files, lai_table, notes


def write_params(folder: str | os.PathLike, files: Mapping[str, Mapping[str, str]],
                 lai_table: list[str] | None) -> None:
    """Write the values into folder's files in one call (files canopia lacks come with its
    defaults); raises filetool.Refused with canopia's sentence, writing nothing, when canopia
    would refuse them."""
    os.makedirs(folder, exist_ok=True)
    edits = {os.path.join(folder, name): dict(values) for name, values in files.items()}
    if lai_table is not None:
        edits.setdefault(os.path.join(folder, "tree.foliage.par"), {}).update(parfiles.lai_values(lai_table))
    parfiles.set_folder_values(edits)
