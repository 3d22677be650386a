"""The file layouts prepare recognises, each described by data: how its header looks, how its
time is written, which columns may hold each quantity (in order of preference), the unit a
column has when the file does not say, and how its quality flags read.

Quantities and the units the pipeline works in:
    TA C, VPD hPa, RH %, QAIR kg kg-1, WS m s-1, SW_IN and LW_IN W m-2, P mm per record,
    PA kPa, CO2 umol mol-1; NEE, GPP_*, RECO_* umol m-2 s-1 (NEE positive = release);
    LE, H, NETRAD, G W m-2.
QC kinds: "class" (0 measured, 1-3 gap-filled), "fraction" (share of good data, 0-1: measured at
1), "flag" (0 best, 1, 2 worst: measured at 0), "none" (every value present is measured).
"""

from __future__ import annotations

import re
from collections.abc import Collection, Iterable
from dataclasses import dataclass, field

METEOROLOGY = ("TA", "VPD", "WS", "SW_IN", "LW_IN", "P", "PA", "CO2")
FLUXES = ("NEE", "LE", "H")
# FLUXNET2015's column per quantity: the examples of prepare's column options, kept for callers
# that name them.
DEFAULT_COLUMNS = {
    "TA": "TA_F", "VPD": "VPD_F", "WS": "WS_F", "SW_IN": "SW_IN_F", "LW_IN": "LW_IN_F",
    "P": "P_F", "PA": "PA_F", "CO2": "CO2_F_MDS",
    "NEE": "NEE_VUT_REF", "LE": "LE_F_MDS", "H": "H_F_MDS",
}
# Carried into observations.csv where the file has them (never used as forcing).
EXTRAS = ("NETRAD", "G", "GPP_NT", "RECO_NT", "GPP_DT", "RECO_DT", "LE_CORR", "H_CORR")
QC_KINDS = ("class", "fraction", "flag", "none")
# The QC values each kind can hold; any other is not a QC value (counted as not measured, said).
QC_VALID = {"class": (0, 1, 2, 3), "flag": (0, 1, 2)}

_SUFFIX = r"(?:_\d+_\d+_\d+)?"      # AmeriFlux / EddyPro biomet position suffix (_H_V_R)


@dataclass(frozen=True)
class Layout:
    name: str
    title: str
    time: str                       # "start_end", "date_time", "year_doy_hour", "netcdf"
    candidates: dict[str, tuple[tuple[str, str], ...]]  # quantity -> (column regex, default unit) pairs
    qc_columns: tuple[str, ...] = ()  # QC column name templates, {column} is the value column
    qc_kind: str = "class"
    fraction_qc: str = r"$^"        # QC columns (regex) that hold fractions in this layout
    metadata_columns: dict[str, str] = field(default_factory=dict)   # site key -> column holding it

    def qc_kind_of(self, qc_column: str) -> str:
        return "fraction" if re.fullmatch(self.fraction_qc, qc_column) else self.qc_kind


def _names(*patterns: str, unit: str) -> tuple[tuple[str, str], ...]:
    """(pattern, unit) pairs; every name may carry a position suffix (TA_1_1_1, FC_1_1_2)."""
    return tuple((pattern if pattern.endswith(_SUFFIX) else pattern + _SUFFIX, unit) for pattern in patterns)


def _netcdf_names(*patterns: str, unit: str) -> tuple[tuple[str, str], ...]:
    return tuple((pattern, unit) for pattern in patterns)


_FLUXNET_NEE = ("NEE_VUT_REF", "NEE_CUT_REF", "NEE_VUT_MEAN", "NEE_CUT_MEAN", "NEE_VUT_USTAR50",
                "NEE_CUT_USTAR50", "NEE_VUT_50", "NEE_CUT_50", "NEE", "NEE_F")
_FLUXNET_PARTITION = {
    f"{flux}_{method}": _names(*(f"{flux}_{method}_{threshold}_{variant}" for threshold in ("VUT", "CUT")
                                 for variant in ("REF", "MEAN", "USTAR50", "50")), f"{flux}_{method}",
                               unit="umol m-2 s-1")
    for flux in ("GPP", "RECO") for method in ("NT", "DT")}

FLUXNET2015 = Layout(
    name="fluxnet2015",
    title="FLUXNET2015 / FLUXNET-CH4 / ICOS (FULLSET or SUBSET, HH or HR, with the ERA meteorology)",
    time="start_end",
    candidates={
        "TA": _names("TA_F", "TA_F_MDS", "TA", "TA_ERA", unit="C"),
        "VPD": _names("VPD_F", "VPD_F_MDS", "VPD", "VPD_ERA", unit="hPa"),
        "RH": _names("RH", "RH_F", unit="%"),
        "EA": _names("EA", "EA_F", "eair", "ea", "e_a", unit="kPa"),
        "WS": _names("WS_F", "WS", "WS_ERA", unit="m s-1"),
        "SW_IN": _names("SW_IN_F", "SW_IN_F_MDS", "SW_IN", "SW_IN_ERA", unit="W m-2"),
        "LW_IN": _names("LW_IN_F", "LW_IN_F_MDS", "LW_IN", "LW_IN_JSB_F", "LW_IN_ERA", unit="W m-2"),
        "P": _names("P_F", "P", "P_ERA", unit="mm"),
        "PA": _names("PA_F", "PA", "PA_ERA", unit="kPa"),
        "CO2": _names("CO2_F_MDS", "CO2_F", "CO2", unit="umol mol-1"),
        "NEE": _names(*_FLUXNET_NEE, unit="umol m-2 s-1"),
        "LE": _names("LE_F_MDS", "LE", "LE_F", unit="W m-2"),
        "H": _names("H_F_MDS", "H", "H_F", unit="W m-2"),
        "NETRAD": _names("NETRAD", "NETRAD_F", unit="W m-2"),
        "G": _names("G_F_MDS", "G", "G_F", unit="W m-2"),
        "LE_CORR": _names("LE_CORR", unit="W m-2"),
        "H_CORR": _names("H_CORR", unit="W m-2"),
        **_FLUXNET_PARTITION,
    },
    qc_columns=("{column}_QC",),
    qc_kind="class",
    # The mean over the u* thresholds carries the share of its versions that are good data.
    fraction_qc=r"NEE_(?:VUT|CUT)_MEAN_QC",
)

AMERIFLUX_BASE = Layout(
    name="ameriflux-base",
    title="AmeriFlux BASE (or another ONEFlux-style file without gap filling)",
    time="start_end",
    candidates={
        "TA": _names("TA" + _SUFFIX, "TA_PI_F" + _SUFFIX, unit="C"),
        "VPD": _names("VPD_PI" + _SUFFIX, "VPD" + _SUFFIX, "VPD_PI_F" + _SUFFIX, unit="hPa"),
        "RH": _names("RH" + _SUFFIX, "RH_PI_F" + _SUFFIX, unit="%"),
        "EA": _names("EA", "EA_PI_F", "eair", "ea", unit="kPa"),
        "WS": _names("WS" + _SUFFIX, "WS_PI_F" + _SUFFIX, unit="m s-1"),
        "SW_IN": _names("SW_IN" + _SUFFIX, "SW_IN_PI_F" + _SUFFIX, unit="W m-2"),
        "LW_IN": _names("LW_IN" + _SUFFIX, "LW_IN_PI_F" + _SUFFIX, unit="W m-2"),
        "P": _names("P" + _SUFFIX, "P_PI_F" + _SUFFIX, "P_RAIN" + _SUFFIX, unit="mm"),
        "PA": _names("PA" + _SUFFIX, "PA_PI_F" + _SUFFIX, unit="kPa"),
        "CO2": _names("CO2" + _SUFFIX, "CO2_PI_F" + _SUFFIX, unit="umol mol-1"),
        "NEE": _names("NEE_PI" + _SUFFIX, "NEE" + _SUFFIX, "FC" + _SUFFIX, unit="umol m-2 s-1"),
        "LE": _names("LE" + _SUFFIX, unit="W m-2"),
        "H": _names("H" + _SUFFIX, unit="W m-2"),
        "NETRAD": _names("NETRAD" + _SUFFIX, unit="W m-2"),
        "G": _names("G" + _SUFFIX, unit="W m-2"),
    },
    qc_columns=("{column}_QC", "{column}_SSITC_TEST"),
    qc_kind="none",
)

EDDYPRO_FLUXNET = Layout(
    name="eddypro-fluxnet",
    title="EddyPro \"fluxnet\" output",
    time="start_end",
    candidates={
        "TA": _names("TA" + _SUFFIX, "TA_EP", unit="C"),
        "VPD": _names("VPD" + _SUFFIX, "VPD_EP", unit="hPa"),
        "RH": _names("RH" + _SUFFIX, "RH_EP", unit="%"),
        "EA": _names("VAPOR_PARTIAL_PRESSURE", unit="Pa"),
        "WS": _names("WS" + _SUFFIX, "WS", unit="m s-1"),
        "SW_IN": _names("SW_IN" + _SUFFIX, unit="W m-2"),
        "LW_IN": _names("LW_IN" + _SUFFIX, unit="W m-2"),
        "P": _names("P" + _SUFFIX, "P_RAIN" + _SUFFIX, unit="mm"),
        "PA": _names("PA" + _SUFFIX, "PA_EP", unit="kPa"),
        "CO2": _names("CO2", "CO2_MIXING_RATIO", unit="umol mol-1"),
        "NEE": _names("NEE", "FC", unit="umol m-2 s-1"),
        "LE": _names("LE", unit="W m-2"),
        "H": _names("H", unit="W m-2"),
        "NETRAD": _names("NETRAD" + _SUFFIX, unit="W m-2"),
        "G": _names("G" + _SUFFIX, "SHF" + _SUFFIX, unit="W m-2"),
    },
    qc_columns=("{column}_SSITC_TEST",),
    qc_kind="flag",
    metadata_columns={"latitude": "BADM_LOCATION_LAT", "longitude": "BADM_LOCATION_LONG",
                      "elevation": "BADM_LOCATION_ELEV", "canopy_height": "BADM_HEIGHTC",
                      "measurement_height": "BADM_INST_HEIGHT_SA"},
)

EDDYPRO_FULL = Layout(
    name="eddypro-full",
    title="EddyPro full output",
    time="date_time",
    candidates={
        "TA": _names("TA" + _SUFFIX, "air_temperature", unit="K"),
        "VPD": _names("VPD" + _SUFFIX, "VPD", unit="Pa"),
        "RH": _names("RH" + _SUFFIX, "RH", unit="%"),
        "EA": _names("e", unit="Pa"),
        "WS": _names("WS" + _SUFFIX, "wind_speed", unit="m s-1"),
        "SW_IN": _names("SW_IN" + _SUFFIX, "SWIN" + _SUFFIX, "Rg" + _SUFFIX, unit="W m-2"),
        "LW_IN": _names("LW_IN" + _SUFFIX, "LWIN" + _SUFFIX, unit="W m-2"),
        "P": _names("P" + _SUFFIX, "P_RAIN" + _SUFFIX, unit="m"),
        "PA": _names("PA" + _SUFFIX, "air_pressure", unit="Pa"),
        "CO2": _names("co2_mole_fraction", "co2_mixing_ratio", unit="umol mol-1"),
        "NEE": _names("co2_flux", unit="umol m-2 s-1"),
        "LE": _names("LE", unit="W m-2"),
        "H": _names("H", unit="W m-2"),
        "NETRAD": _names("RN" + _SUFFIX, "NETRAD" + _SUFFIX, unit="W m-2"),
        "G": _names("SHF" + _SUFFIX, "G" + _SUFFIX, unit="W m-2"),
    },
    qc_columns=("qc_{column}",),
    qc_kind="flag",
)

REDDYPROC = Layout(
    name="reddyproc",
    title="REddyProc input text (Year, DoY, Hour)",
    time="year_doy_hour",
    candidates={
        "TA": _names("Tair", "TA", "Ta", unit="C"),
        "VPD": _names("VPD", unit="hPa"),
        "RH": _names("rH", "RH", unit="%"),
        "EA": _names("ea", "eair", "e", unit="hPa"),
        "WS": _names("WS", "Ws", "U", unit="m s-1"),
        "SW_IN": _names("Rg", "SW_IN", unit="W m-2"),
        "LW_IN": _names("LW_IN", "Rlw", unit="W m-2"),
        "P": _names("P", "Precip", "Rain", unit="mm"),
        "PA": _names("PA", "Pa", "Press", unit="kPa"),
        "CO2": _names("CO2", unit="umol mol-1"),
        "NEE": _names("NEE", "FC", unit="umol m-2 s-1"),
        "LE": _names("LE", unit="W m-2"),
        "H": _names("H", unit="W m-2"),
        "NETRAD": _names("Rn", "NETRAD", unit="W m-2"),
        "G": _names("G", unit="W m-2"),
    },
    qc_columns=("{column}_QC", "{column}_qc", "{column}_fqc", "qc_{column}"),
    qc_kind="none",
)

PLUMBER2 = Layout(
    name="plumber2",
    title="PLUMBER2 / ALMA netCDF (*_Met.nc with *_Flux.nc)",
    time="netcdf",
    candidates={
        "TA": _netcdf_names("Tair", unit="K"),
        "VPD": _netcdf_names("VPD", unit="hPa"),
        "RH": _netcdf_names("RH", unit="%"),
        "QAIR": _netcdf_names("Qair", unit="kg kg-1"),
        "LAI": _netcdf_names("LAI", unit="m2 m-2"),
        "WS": _netcdf_names("Wind", unit="m s-1"),
        "SW_IN": _netcdf_names("SWdown", unit="W m-2"),
        "LW_IN": _netcdf_names("LWdown", unit="W m-2"),
        "P": _netcdf_names("Precip", "Rainf", unit="kg m-2 s-1"),
        "PA": _netcdf_names("Psurf", unit="Pa"),
        "CO2": _netcdf_names("CO2air", unit="ppm"),
        "NEE": _netcdf_names("NEE", unit="umol m-2 s-1"),
        "LE": _netcdf_names("Qle", unit="W m-2"),
        "H": _netcdf_names("Qh", unit="W m-2"),
        "NETRAD": _netcdf_names("Rnet", unit="W m-2"),
        "G": _netcdf_names("Qg", unit="W m-2"),
        "GPP_NT": _netcdf_names("GPP", unit="umol m-2 s-1"),
    },
    qc_columns=("{column}_qc",),
    qc_kind="class",
)

LAYOUTS = {layout.name: layout for layout in
           (FLUXNET2015, AMERIFLUX_BASE, EDDYPRO_FLUXNET, EDDYPRO_FULL, REDDYPROC, PLUMBER2)}
_FLUXNET_NAME = re.compile(r"^(?:TA|SW_IN|LW_IN|VPD|PA|P|WS|NEE|LE|H|GPP|RECO|CO2|G)_"
                           r"(?:F|F_MDS|ERA|VUT_\w+|CUT_\w+|NT_\w+|DT_\w+)$")
# Names that only one layout writes: each kind found is strong evidence for its layout.
_MARKERS = {
    "fluxnet2015": (_FLUXNET_NAME, re.compile(r"_ERA$"), re.compile(r"_(?:VUT|CUT)_(?:REF|MEAN|USTAR50)")),
    "ameriflux-base": (re.compile(r"_PI(?:_F)?(?:_\d+_\d+_\d+)?$"), re.compile(r"^#site$"),
                       re.compile(r"^#version$")),
    "eddypro-fluxnet": (re.compile(r"^FILENAME_HF$"), re.compile(r"_EP$"), re.compile(r"_RANDUNC_HF$"),
                        re.compile(r"^DOY_START$")),
    "eddypro-full": (re.compile(r"^(?:air_temperature|co2_flux|h2o_flux|filename)$"), re.compile(r"^qc_")),
    "reddyproc": (re.compile(r"^(?:Tair|Rg|rH|Ustar)$"),),
}
MARKER_WEIGHT = 3
QUANTITIES_SCORED = METEOROLOGY + FLUXES + ("RH", "EA")


def is_header(names: Iterable[str]) -> bool:
    """Does a line of column names hold the time columns of one of the text layouts?"""
    lower = {name.lower() for name in names}
    return bool(set(STAMP_COLUMNS) & lower or {"date", "time"} <= lower or {"year", "doy", "hour"} <= lower)


STAMP_COLUMNS = ("timestamp_start", "timestamp_end", "timestamp", "timestamp_middle", "datetime")


@dataclass(frozen=True)
class Recognition:
    layout: Layout | None
    runner_up: Layout | None
    scores: dict[str, int]

    def evidence(self) -> str:
        """'scored 12 on recognised columns; runner-up ameriflux-base 11', empty when not close."""
        if self.layout is None:
            return ""
        best = self.scores[self.layout.name]
        text = f"score {best} from the columns it recognises"
        if self.runner_up is not None:
            second = self.scores[self.runner_up.name]
            text += f"; runner-up {self.runner_up.name} at {second}: --layout {self.runner_up.name} if that is the file"
        return text


def score(layout: Layout, names: Collection[str], metadata_keys: Collection[str] = ()) -> int:
    """Quantities the layout finds a column for, plus MARKER_WEIGHT per kind of name only it writes."""
    found = sum(1 for quantity in QUANTITIES_SCORED if candidate_columns(layout, quantity, names))
    keys = [f"#{key}" for key in metadata_keys]
    markers = sum(1 for marker in _MARKERS.get(layout.name, ())
                  if any(marker.search(name) for name in list(names) + keys))
    return found + MARKER_WEIGHT * markers


def recognise_scored(names: Collection[str], metadata_keys: Collection[str] = ()) -> Recognition:
    """The text layout whose columns the header fits best, and the runner-up when close (within
    a marker's weight); ties go to the order of LAYOUTS."""
    scores = {layout.name: score(layout, names, metadata_keys) for layout in LAYOUTS.values()
              if layout.time != "netcdf"}
    ranked = sorted(scores, key=lambda name: -scores[name])      # stable: LAYOUTS order breaks ties
    best = ranked[0]
    if scores[best] == 0:
        # No column it knows: the layout its time columns belong to, so that the refusal can name
        # the column options.
        lower = {name.lower() for name in names}
        for layout, columns in ((AMERIFLUX_BASE, set(STAMP_COLUMNS)), (EDDYPRO_FULL, {"date", "time"}),
                                (REDDYPROC, {"year", "doy", "hour"})):
            if (columns & lower if layout is AMERIFLUX_BASE else columns <= lower):
                return Recognition(layout, None, scores)
        return Recognition(None, None, scores)
    second = ranked[1]
    close = scores[second] > 0 and scores[best] - scores[second] <= MARKER_WEIGHT
    return Recognition(LAYOUTS[best], LAYOUTS[second] if close else None, scores)


def recognise(names: Collection[str]) -> Layout | None:
    """The layout of a text header, None when none fits."""
    return recognise_scored(names).layout


def candidate_columns(layout: Layout, quantity: str, names: Iterable[str]) -> list[tuple[str, str]]:
    """(column, default unit) of every column among names that may hold a quantity, in the
    layout's order of preference (several columns matching one pattern: lowest suffix first)."""
    return [pair for group in candidate_groups(layout, quantity, names) for pair in group]


def candidate_groups(layout: Layout, quantity: str, names: Iterable[str]) -> list[list[tuple[str, str]]]:
    """candidate_columns grouped by pattern: the sensors of one variable at several positions
    (TA_1_1_1, TA_1_2_1) are one group."""
    groups: list[list[tuple[str, str]]] = []
    seen: set[str] = set()
    names = sorted(names)
    for pattern, unit in layout.candidates.get(quantity, ()):
        group = [(name, unit) for name in names if re.fullmatch(pattern, name) and name not in seen]
        seen.update(name for name, _ in group)
        if group:
            groups.append(group)
    return groups


_POSITION = re.compile(r"^(.*?)(_\d+_\d+_\d+)$")


def find_qc_column(layout: Layout, column: str, names: Collection[str]) -> str | None:
    """The QC column of a value column: the layout's templates, with the position suffix where
    the file puts it (FC_1_1_1_SSITC_TEST, FC_SSITC_TEST_1_1_1); a column without a suffix takes
    the one suffixed QC column of its name when there is exactly one."""
    match = _POSITION.match(column)
    base, suffix = (match[1], match[2]) if match else (column, "")
    for template in layout.qc_columns:
        tries = [template.format(column=column)]
        if suffix:
            tries.append(template.format(column=base) + suffix)
        for candidate in tries:
            if candidate in names:
                return candidate
        if not suffix:
            suffixed = [name for name in names if re.fullmatch(re.escape(template.format(column=column))
                                                               + r"_\d+_\d+_\d+", name)]
            if len(suffixed) == 1:
                return suffixed[0]
    return None


def qc_kind_of(layout: Layout, qc_column: str) -> str:
    """How a QC column reads: by its name where the name says it (SSITC tests and EddyPro's qc_
    columns are flags in every layout), else the layout's rule."""
    if re.search(r"_SSITC_TEST(?:_\d+_\d+_\d+)?$", qc_column) or qc_column.startswith("qc_"):
        return "flag"
    return layout.qc_kind_of(qc_column)


def plausible_columns(quantity: str, names: Iterable[str]) -> list[str]:
    """Columns whose name suggests a quantity although no layout lists them
    (TA_T1_47_1_gfXG_IRGA72, U_IRGA72): what a refusal offers for --ta, --ws ..."""
    tokens = {"TA": ("TA", "TAIR", "T_AIR", "AIRTC", "AIR_TEMPERATURE"), "VPD": ("VPD",),
              "RH": ("RH", "RELATIVE_HUMIDITY"), "EA": ("EA", "EAIR", "VAPOR_PARTIAL_PRESSURE", "VP"),
              "WS": ("WS", "U", "WIND", "WIND_SPEED", "WSPD"), "SW_IN": ("SW_IN", "RG", "SWIN", "GLOBRAD", "RSDN"),
              "LW_IN": ("LW_IN", "LWIN", "RLDN"), "P": ("P", "PRECIP", "RAIN", "P_RAIN"),
              "PA": ("PA", "PRESS", "AIR_PRESSURE"), "CO2": ("CO2", "CO2_MIXING_RATIO"),
              "NEE": ("NEE", "FC", "CO2_FLUX"), "LE": ("LE",), "H": ("H",)}.get(quantity, (quantity,))
    found = []
    for name in names:
        upper = name.upper()
        if any(upper == token or upper.startswith(token + "_") for token in tokens):
            if not re.search(r"_(?:QC|SSITC_TEST|FLAG|QCF?)$", upper):
                found.append(name)
    return found
