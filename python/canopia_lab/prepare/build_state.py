"""What the steps of prepare's build share: the options, the site file, the notes and problems,
and what each step leaves for the next (declared here, set by the step that makes it)."""

from __future__ import annotations

from dataclasses import dataclass, field
from typing import Any

import numpy as np
import pandas as pd

from ..common.errors import InputError
from . import layouts, sitemeta, units
from .prepared_files import FORCING_FIELDS
from .sitefile import SiteFile

METEOROLOGY = layouts.METEOROLOGY
FLUXES = layouts.FLUXES
DEFAULT_COLUMNS = layouts.DEFAULT_COLUMNS
SETTABLE = METEOROLOGY
# Quantities a column option may name: the forcing's, the humidity sources and the fluxes.
COLUMN_OPTIONS = METEOROLOGY + ("RH", "EA") + FLUXES
# Quantities --max-fill may name.
FILLABLE = METEOROLOGY + ("RH", "EA", "QAIR")
STAMP_FORMAT = "%Y%m%d%H%M"
# canopia's physical range of each forcing field, in the forcing's units (its description of its files).
RANGES = {name: (float(FORCING_FIELDS[name]["min"]), float(FORCING_FIELDS[name]["max"])) for name in METEOROLOGY}
# The units a column of each quantity is found in, tried when its values fit none of the range.
ALTERNATIVE_UNITS = {"TA": ("C", "K"), "VPD": ("hPa", "kPa", "Pa"), "PA": ("kPa", "hPa", "Pa"),
                     "P": ("mm", "mm/s", "m"), "EA": ("kPa", "hPa", "Pa")}
# A VPD column whose largest value over months stays below this (hPa) is in kPa, not hPa.
SMALLEST_VPD_MAXIMUM_HPA = 1.5
# What a refusal offers for a quantity the file lacks.
SUPPLY = {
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


class Problems(list):
    def raise_if_any(self, name: str) -> None:
        if self:
            listed = "\n".join(f"  - {problem}" for problem in self)
            raise InputError(f"{name}: cannot be prepared as it stands ({len(self)} "
                             f"{'problem' if len(self) == 1 else 'problems'}):\n{listed}")


class BuildState:
    """The state every step of the build reads and adds to."""

    # Set by the time axis: the records kept by --period (None: all), their lines in the file, the
    # record ends of the full axis, where the file's records sit on it, the step, each record's line.
    keep: np.ndarray | None
    site_lines: list[int | None]
    full_end: pd.DatetimeIndex
    positions: np.ndarray
    step: pd.Timedelta
    lines: list[int | None]
    # Set by gap filling: day and night, and what told them; by the site parameters: params/.
    light: np.ndarray
    light_source: str
    params: tuple[dict[str, dict[str, str]], list[str] | None]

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
        self.problems = Problems()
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


def candidate_names(layout: layouts.Layout, quantity: str) -> str:
    names = [pattern.replace(r"(?:_\d+_\d+_\d+)?", "") for pattern, _ in layout.candidates.get(quantity, ())]
    if not names:
        return "nothing in this layout"
    suffixed = any(r"(?:_\d+_\d+_\d+)?" in pattern for pattern, _ in layout.candidates.get(quantity, ()))
    return ", ".join(names) + (", each also with a position suffix such as _1_1_1" if suffixed else "")


def column_option(quantity: str) -> str:
    """The column option of a quantity: --ta, --sw-in, --rh ..."""
    return "--" + quantity.lower().replace("_", "-")


def duration_text(step: pd.Timedelta) -> str:
    minutes = int(step.total_seconds() // 60)
    if minutes >= 1440 and minutes % 1440 == 0:
        return f"{minutes // 1440} day" + ("s" if minutes > 1440 else "")
    return f"{minutes} min"
