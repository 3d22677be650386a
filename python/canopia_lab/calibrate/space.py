"""The search space of a calibration, read from a TOML file.

    [base]
    folder = "params"                 # optional: parameter files to start from (relative to this file)

    [objective]
    weights = {NEE = 1, LE = 0.2}     # weighted sum of RMSE / standard deviation of the observations
    no_worse = ["LE", "H"]            # optional: a penalty where these score worse than the base
    penalty = 10                      # optional: its weight (default 10)

    [parameters]
    "tree.leaf.par:_vmax" = {low = 10, high = 120, log = true}
    "site.par:_dt" = {low = 5, high = 30, int = true}
    "tree.foliage.par:_lai" = {low = 1, high = 8, evergreen = true}   # every day the same
    "shrub.foliage.par:_lai" = {low = 0.5, high = 2, scale = true}    # factor on the base table

Every mistake is an InputError of one sentence naming the entry.
"""

from __future__ import annotations

import dataclasses
import hashlib
import json
import math
import os
import tomllib
from collections.abc import Callable, Iterable, Mapping
from typing import Any

from ..common.errors import InputError
from ..evaluate.objective import TERMS
from ..files import parameter_entries, parfiles
from ..files.parameter_entries import Entry

VARIABLES = ("NEE", "LE", "H")
DEFAULT_WEIGHTS = {"NEE": 1.0}
DEFAULT_PENALTY = 10.0
_ENTRY_KEYS = {"low", "high", "log", "int", "evergreen", "scale"}
_TABLES = {"base", "objective", "parameters"}


@dataclasses.dataclass(frozen=True)
class Objective:
    weights: dict[str, float]
    no_worse: tuple[str, ...] = ()
    penalty: float = DEFAULT_PENALTY


@dataclasses.dataclass(frozen=True)
class Space:
    path: str
    base: str | None    # folder of parameter files, or None for canopia's defaults
    objective: Objective
    entries: tuple[Entry, ...]

    def fingerprint(self) -> str:
        """A digest of what decides trial values and scores, to refuse resuming another space."""
        text = json.dumps({"entries": [dataclasses.asdict(entry) for entry in self.entries],
                           "objective": dataclasses.asdict(self.objective)}, sort_keys=True)
        return hashlib.sha256(text.encode()).hexdigest()[:16]


def _number(path: str | os.PathLike, key: str, entry: Mapping[str, Any], field: str) -> float:
    value = entry.get(field)
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value):
        raise InputError(f"{path}: \"{key}\" needs a finite number for {field}.")
    return float(value)


def _flag(path: str | os.PathLike, key: str, entry: Mapping[str, Any], field: str) -> bool:
    value = entry.get(field, False)
    if not isinstance(value, bool):
        raise InputError(f"{path}: \"{key}\" has {field} = {value!r}; use true or false.")
    return value


def _entry(path: str | os.PathLike, key: str, entry: Any) -> Entry:
    if not isinstance(entry, dict):
        raise InputError(f"{path}: \"{key}\" must be a table such as {{low = 1, high = 2}}.")
    if ":" not in key:
        raise InputError(f"{path}: \"{key}\" must name a file and a parameter as \"tree.leaf.par:_vmax\".")
    file, name = key.split(":", 1)
    unknown = sorted(set(entry) - _ENTRY_KEYS)
    if unknown:
        raise InputError(f"{path}: \"{key}\" has an unknown setting {unknown[0]!r} "
                         f"(known: {', '.join(sorted(_ENTRY_KEYS))}).")
    low, high = _number(path, key, entry, "low"), _number(path, key, entry, "high")
    log, integer = _flag(path, key, entry, "log"), _flag(path, key, entry, "int")
    evergreen, scale = _flag(path, key, entry, "evergreen"), _flag(path, key, entry, "scale")
    if low >= high:
        raise InputError(f"{path}: \"{key}\" has low {low:g} not below high {high:g}.")
    if log and low <= 0:
        raise InputError(f"{path}: \"{key}\" is on a log scale and needs low above 0, not {low:g}.")
    is_lai = name == parfiles.LAI and parfiles.is_foliage_file(file)
    if is_lai and evergreen == scale:
        raise InputError(f"{path}: \"{key}\" sets the leaf-area table and needs exactly one of "
                         "evergreen = true or scale = true.")
    if not is_lai and (evergreen or scale):
        raise InputError(f"{path}: \"{key}\" is not a foliage leaf-area table; evergreen and scale "
                         "apply only to \"tree.foliage.par:_lai\" and \"shrub.foliage.par:_lai\".")
    if integer and (low != int(low) or high != int(high)):
        raise InputError(f"{path}: \"{key}\" is an integer range and needs whole low and high.")
    return Entry(key, file, name, low, high, log, integer,
                 "evergreen" if evergreen else "scale" if scale else "")


def _finite_non_negative(value: object) -> bool:
    """An objective's weights and penalty multiply scores: inf or nan would make every trial's
    objective inf or nan, and every trial a failure."""
    return (not isinstance(value, bool) and isinstance(value, (int, float)) and math.isfinite(value)
            and value >= 0)


def _objective(path: str | os.PathLike, table: Mapping[str, Any]) -> Objective:
    unknown = sorted(set(table) - {"weights", "no_worse", "penalty"})
    if unknown:
        raise InputError(f"{path}: [objective] has an unknown setting {unknown[0]!r} "
                         "(known: weights, no_worse, penalty).")
    weights = table.get("weights", DEFAULT_WEIGHTS)
    if not isinstance(weights, dict) or not weights:
        raise InputError(f"{path}: [objective] weights must be a table such as {{NEE = 1, LE = 0.2}}.")
    for variable, weight in weights.items():
        if variable not in TERMS:
            raise InputError(f"{path}: [objective] weights name {variable!r}; use {', '.join(TERMS)}.")
        if not _finite_non_negative(weight):
            raise InputError(f"{path}: [objective] weight of {variable} must be a finite number of 0 or more, "
                             f"not {weight!r}.")
    if not any(weight > 0 for weight in weights.values()):
        raise InputError(f"{path}: [objective] weights are all 0.")
    no_worse = table.get("no_worse", [])
    if not isinstance(no_worse, list) or any(variable not in VARIABLES for variable in no_worse):
        raise InputError(f"{path}: [objective] no_worse must be a list of NEE, LE and H.")
    penalty = table.get("penalty", DEFAULT_PENALTY)
    if not _finite_non_negative(penalty):
        raise InputError(f"{path}: [objective] penalty must be a finite number of 0 or more, not {penalty!r}.")
    return Objective({key: float(value) for key, value in weights.items()}, tuple(no_worse), float(penalty))


def load_space(path: str | os.PathLike) -> Space:
    """Read and check the form of a SPACE file (not yet against canopia's files: see check_space)."""
    try:
        with open(path, "rb") as stream:
            document = tomllib.load(stream)
    except OSError as error:
        raise InputError(f"{path}: cannot read the space file ({error.strerror}).") from error
    except tomllib.TOMLDecodeError as error:
        raise InputError(f"{path}: not valid TOML ({error}).") from error
    unknown = sorted(set(document) - _TABLES)
    if unknown:
        raise InputError(f"{path}: unknown entry {unknown[0]!r} at the top level "
                         "(known: [base], [objective], [parameters]).")
    base = document.get("base", {})
    if not isinstance(base, dict) or set(base) - {"folder"}:
        raise InputError(f"{path}: [base] takes only folder = \"DIR\".")
    folder = base.get("folder")
    if folder is not None:
        folder = os.path.join(os.path.dirname(os.path.abspath(path)), str(folder))
        if not os.path.isdir(folder):
            raise InputError(f"{path}: [base] folder {folder} does not exist.")
    parameters = document.get("parameters", {})
    if not isinstance(parameters, dict) or not parameters:
        raise InputError(f"{path}: [parameters] names no parameter to calibrate.")
    entries = tuple(_entry(path, key, value) for key, value in parameters.items())
    return Space(os.fspath(path), folder, _objective(path, document.get("objective", {})), entries)


def check_space(space: Space, params_dir: str | os.PathLike,
                probe: Callable[[Callable[[str], None]], str | None]) -> None:
    """Check every entry against a complete parameter folder: its file and name exist and canopia
    accepts both ends of its range. probe(apply) runs canopia on the folder changed by apply and
    returns canopia's message or None."""
    for entry in space.entries:
        path = os.path.join(params_dir, entry.file)
        if os.path.basename(entry.file) != entry.file or not os.path.isfile(path):
            files = ", ".join(sorted(name for name in os.listdir(params_dir) if name.endswith(".par")))
            raise InputError(f"{space.path}: \"{entry.key}\" names no parameter file canopia reads "
                             f"(it reads {files}).")
        if not entry.lai and entry.name not in parfiles.parameter_names(path):
            raise InputError(f"{space.path}: \"{entry.key}\": {entry.file} has no parameter {entry.name}.")
        for label, value in (("low", entry.low), ("high", entry.high)):
            def apply(folder: str, value: float = value) -> None:
                apply_values(space, {entry.key: value}, folder, params_dir)

            message = probe(apply)
            if message:
                raise InputError(f"{space.path}: \"{entry.key}\" {label} {value:g} is outside the values "
                                 f"canopia accepts ({message}).")


def apply_values(space_or_entries: Space | Iterable[Entry], values: Mapping[str, float], folder: str | os.PathLike,
                 base_dir: str | os.PathLike) -> None:
    """parameter_entries.apply_values with a space's entries (or the entries themselves)."""
    entries = space_or_entries.entries if isinstance(space_or_entries, Space) else space_or_entries
    parameter_entries.apply_values(entries, values, folder, base_dir)
