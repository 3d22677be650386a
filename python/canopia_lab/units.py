"""Convert a column from the unit its file gives to the unit the pipeline works in."""

from __future__ import annotations

from collections.abc import Callable
from typing import Any

from .errors import InputError

# Units the pipeline works in, per quantity (see layouts).
WORKING_UNITS = {
    "TA": "C", "VPD": "hPa", "RH": "%", "QAIR": "kg kg-1", "WS": "m s-1", "SW_IN": "W m-2",
    "LW_IN": "W m-2", "P": "mm per record", "PA": "kPa", "CO2": "umol mol-1",
    "NEE": "umol m-2 s-1", "LE": "W m-2", "H": "W m-2", "NETRAD": "W m-2", "G": "W m-2",
    "GPP_NT": "umol m-2 s-1", "RECO_NT": "umol m-2 s-1", "GPP_DT": "umol m-2 s-1",
    "RECO_DT": "umol m-2 s-1", "LE_CORR": "W m-2", "H_CORR": "W m-2",
}
_PRESSURE_PA = {"pa": 1.0, "hpa": 100.0, "mbar": 100.0, "mb": 100.0, "kpa": 1000.0}
_SAME = {
    "W m-2": {"wm-2", "w/m2", "wm2", "w/m^2", "watt/m2", "wattm-2", "m-2w"},
    "m s-1": {"ms-1", "m/s", "ms^-1", "meters/second"},
    "umol mol-1": {"umolmol-1", "umol/mol", "ppm", "ppmv", "umolmol^-1", "umolmola-1", "umolmold-1"},
    "umol m-2 s-1": {"umolm-2s-1", "umol/m2/s", "umolco2m-2s-1", "umol/m^2/s", "umolm^-2s^-1",
                     "umolco2/m2/s", "umols-1m-2", "umolm-2s-1co2"},
    "%": {"%", "percent", "pct"},
    "kg kg-1": {"kgkg-1", "kg/kg", "1"},
}


def normalise(unit: str | None) -> str:
    text = (unit or "").strip().lower()
    for old, new in (("µ", "u"), ("μ", "u"), ("²", "2"), ("°", "deg"), ("·", ""), (" ", ""),
                     ("[", ""), ("]", ""), ("(", ""), (")", ""), ("_", ""), ("+1", "")):
        text = text.replace(old, new)
    return text


def converter(quantity: str, unit: str | None, step_seconds: float, where: str) -> Callable[[Any], Any]:
    """A function turning values in `unit` into WORKING_UNITS[quantity]; `where` names the
    column for the refusal of a unit it does not know."""
    text = normalise(unit)
    if text in ("", "-", "--", "none", "unitless"):
        return lambda values: values
    if quantity == "TA":
        if text in ("c", "degc", "degreec", "degreesc", "celsius", "degreescelsius", "degreecelsius"):
            return lambda values: values
        if text in ("k", "kelvin", "degk"):
            return lambda values: values - 273.15
    elif quantity in ("VPD", "PA"):
        if text in _PRESSURE_PA:
            factor = _PRESSURE_PA[text] / _PRESSURE_PA["hpa" if quantity == "VPD" else "kpa"]
            return lambda values: values * factor
    elif quantity == "P":
        per_record = {"mm": 1.0, "kgm-2": 1.0, "m": 1000.0,
                      "mm/s": step_seconds, "mms-1": step_seconds, "kgm-2s-1": step_seconds,
                      "kg/m2/s": step_seconds, "mm/h": step_seconds / 3600.0,
                      "mmh-1": step_seconds / 3600.0}
        if text in per_record:
            factor = per_record[text]
            return lambda values: values * factor
    elif quantity == "RH" and text in ("fraction", "0-1"):
        return lambda values: values * 100.0
    else:
        for working, names in _SAME.items():
            if WORKING_UNITS[quantity] == working and text in names | {normalise(working)}:
                return lambda values: values
    raise InputError(f"{where}: unit '{unit}' for {quantity} is not one prepare knows "
                     f"(it works in {WORKING_UNITS[quantity]}).")
