"""Convert a column from the unit its file gives to the unit the pipeline works in.

Every conversion prepare needs is affine (a factor and an offset), so it is kept as one: the
forcing header can then state the whole way from the file's unit to canopia's.
"""

from __future__ import annotations

import re
from dataclasses import dataclass

import numpy as np

from ..common.errors import InputError

# Units the pipeline works in, per quantity (see layouts).
WORKING_UNITS = {
    "TA": "C", "VPD": "hPa", "RH": "%", "QAIR": "kg kg-1", "EA": "hPa", "WS": "m s-1", "SW_IN": "W m-2",
    "LW_IN": "W m-2", "P": "mm per record", "PA": "kPa", "CO2": "umol mol-1",
    "NEE": "umol m-2 s-1", "LE": "W m-2", "H": "W m-2", "NETRAD": "W m-2", "G": "W m-2",
    "GPP_NT": "umol m-2 s-1", "RECO_NT": "umol m-2 s-1", "GPP_DT": "umol m-2 s-1",
    "RECO_DT": "umol m-2 s-1", "LE_CORR": "W m-2", "H_CORR": "W m-2", "LAI": "m2 m-2",
}
_PRESSURE_PA = {"pa": 1.0, "hpa": 100.0, "mbar": 100.0, "mb": 100.0, "kpa": 1000.0}
_SAME = {
    "W m-2": {"wm-2", "w/m2", "wm2", "watt/m2", "wattm-2", "m-2w", "wattsm-2", "watts/m2"},
    "m s-1": {"ms-1", "m/s", "meters/second", "meterspersecond", "mps"},
    "umol mol-1": {"umolmol-1", "umol/mol", "ppm", "ppmv", "umolmola-1", "umolmold-1", "umolco2mol-1",
                   "umol/moldryair", "umolmol-1dryair"},
    "umol m-2 s-1": {"umolm-2s-1", "umol/m2/s", "umolco2m-2s-1", "umolco2/m2/s", "umols-1m-2", "umolm-2s-1co2",
                     "umol/m2s", "umolco2m-2s-1"},
    "%": {"%", "percent", "pct", "%rh", "rh%"},
    "kg kg-1": {"kgkg-1", "kg/kg", "1"},
    "m2 m-2": {"m2m-2", "m2/m2", "m^2/m^2", "1"},
}
_CELSIUS = {"c", "degc", "degreec", "degreesc", "celsius", "degreescelsius", "degreecelsius", "oc", "c_deg"}
_KELVIN = {"k", "kelvin", "degk", "degreesk"}
NO_UNIT = ("", "-", "--", "none", "unitless", "nan")


@dataclass(frozen=True)
class Conversion:
    """values * scale + offset."""
    scale: float = 1.0
    offset: float = 0.0

    def __call__(self, values: np.ndarray) -> np.ndarray:
        if self.scale == 1.0 and self.offset == 0.0:
            return values
        return values * self.scale + self.offset

    def then(self, scale: float) -> Conversion:
        return Conversion(self.scale * scale, self.offset * scale)

    def text(self) -> str:
        """' * 0.1', ' - 273.15', ' * 3600' or '' for no change, as the forcing header says it."""
        parts = []
        if self.scale != 1.0:
            parts.append(f" * {self.scale:.6g}")
        if self.offset != 0.0:
            parts.append(f" {'-' if self.offset < 0 else '+'} {abs(self.offset):.6g}")
        return "".join(parts)


def normalise(unit: str | None) -> str:
    """One spelling per unit: 'umol*m-2*s-1', 'µmol m⁻² s⁻¹', '[W m^-2]' and 'W*m-2' all lose their
    decorations; '/m2', '/s' become 'm-2', 's-1' where they follow a quantity."""
    text = (unit or "").strip().lower()
    for old, new in (("µ", "u"), ("μ", "u"), ("²", "2"), ("⁻", "-"), ("¹", "1"), ("°", "deg"), ("·", ""),
                     ("*", ""), ("^", ""), (" ", ""), ("[", ""), ("]", ""), ("(", ""), (")", ""), ("_", ""),
                     ("+1", ""), ("{", ""), ("}", "")):
        text = text.replace(old, new)
    return text


def _pattern_spellings(text: str) -> set[str]:
    """The text and its '/'-free spelling ('umol/m2/s' -> 'umolm-2s-1')."""
    spellings = {text}
    if "/" in text and "//" not in text:
        head, *divisors = text.split("/")
        spellings.add(head + "".join(re.sub(r"^([a-z]+)(\d*)$", _negative_power, d) for d in divisors))
    return spellings


def _negative_power(match: re.Match[str]) -> str:
    """'m2' -> 'm-2', 's' -> 's-1'."""
    return f"{match[1]}-{match[2] or '1'}"


def converter(quantity: str, unit: str | None, step_seconds: float, where: str) -> Conversion:
    """The conversion of values in `unit` into WORKING_UNITS[quantity]; `where` names the
    column for the refusal of a unit it does not know."""
    found = known(quantity, unit, step_seconds)
    if found is None:
        raise InputError(f"{where}: unit '{unit}' for {quantity} is not one prepare knows "
                         f"(it works in {WORKING_UNITS[quantity]}).")
    return found


def known(quantity: str, unit: str | None, step_seconds: float) -> Conversion | None:
    """The conversion, or None when prepare does not know the unit for this quantity."""
    for text in _pattern_spellings(normalise(unit)):
        found = _known(quantity, text, step_seconds)
        if found is not None:
            return found
    return None


def _known(quantity: str, text: str, step_seconds: float) -> Conversion | None:
    if text in NO_UNIT:
        return Conversion()
    if quantity == "TA":
        if text in _CELSIUS:
            return Conversion()
        if text in _KELVIN:
            return Conversion(1.0, -273.15)
    elif quantity in ("VPD", "PA", "EA"):
        if text in _PRESSURE_PA:
            return Conversion(_PRESSURE_PA[text] / _PRESSURE_PA["kpa" if quantity == "PA" else "hpa"])
    elif quantity == "P":
        per_record = {"mm": 1.0, "kgm-2": 1.0, "m": 1000.0, "mm/s": step_seconds, "mms-1": step_seconds,
                      "kgm-2s-1": step_seconds, "kg/m2/s": step_seconds, "mm/h": step_seconds / 3600.0,
                      "mmh-1": step_seconds / 3600.0, "mm/hr": step_seconds / 3600.0, "inch": 25.4, "in": 25.4}
        if text in per_record:
            return Conversion(per_record[text])
    elif quantity == "RH" and text in ("fraction", "0-1", "frac"):
        return Conversion(100.0)
    elif quantity == "CO2" and text in ("mgm-3", "mg/m3"):
        return None     # a density, not a mole fraction: needs temperature and pressure
    for working, names in _SAME.items():
        if WORKING_UNITS[quantity] == working and text in names | {normalise(working)}:
            return Conversion()
    return None


def split_column_unit(text: str) -> tuple[str, str | None]:
    """'VPD_PI:kPa' -> ('VPD_PI', 'kPa'); 'VPD_PI' -> ('VPD_PI', None)."""
    column, separator, unit = text.rpartition(":")
    if not separator or not column.strip():
        return text.strip(), None
    return column.strip(), unit.strip() or None
