"""Parameter sets by vegetation type: the physiology a new site starts from, chosen by its IGBP class.

Each set is a file of data/vegetation/ (TOML): the class it is for, the formula set (`_physics`)
it was fitted with, the sites, objective and trials of the multi-site calibration that made it,
and per parameter its value and the range the search moved within. The site's own structure
(canopy height, leaf area, measurement height) comes from its metadata, never from a set.

classes.toml maps every IGBP class to the set it uses: its own, or the nearest in kind with the
reason, or none (a surface canopia does not model).
"""

from __future__ import annotations

import dataclasses
import functools
import os
import tomllib
from collections.abc import Mapping

from ..common.errors import InputError
from ..files import parfiles

FOLDER = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data", "vegetation")
CLASSES = "classes.toml"


@dataclasses.dataclass(frozen=True)
class VegetationSet:
    name: str                       # the set's file name without .toml (ENF, EBF, ...)
    title: str
    physics: int                    # the formula set it was fitted with
    sites: tuple[str, ...]
    values: dict[str, float]        # "file:_name" -> value
    evergreen: bool                 # the leaf-area table of its sites: the same every day


@dataclasses.dataclass(frozen=True)
class Choice:
    igbp: str
    set: VegetationSet | None       # None: canopia's defaults
    reason: str                     # how the class came to this set


def _read(path: str) -> dict:
    try:
        with open(path, "rb") as stream:
            return tomllib.load(stream)
    except (OSError, tomllib.TOMLDecodeError) as error:
        raise InputError(f"{path}: not a readable vegetation set ({error}).") from None


@functools.lru_cache(maxsize=None)
def load(name: str) -> VegetationSet:
    data = _read(os.path.join(FOLDER, name + ".toml"))
    values = {key: float(entry["value"]) for key, entry in data.get("parameters", {}).items()}
    return VegetationSet(name, data["title"], int(data["physics"]), tuple(data.get("sites", ())), values,
                         bool(data.get("evergreen", False)))


@functools.lru_cache(maxsize=None)
def classes() -> dict[str, dict[str, str]]:
    return _read(os.path.join(FOLDER, CLASSES))


def choose(igbp: str | None) -> Choice | None:
    """The set for an IGBP class (None without a class)."""
    if not igbp:
        return None
    table = classes()
    entry = table.get(igbp.upper())
    if entry is None:
        known = ", ".join(sorted(table))
        raise InputError(f"IGBP class {igbp}: not one canopia-lab knows ({known}).")
    name = entry.get("set")
    if not name:
        return Choice(igbp.upper(), None, entry.get("reason", "no vegetation set"))
    if not os.path.isfile(os.path.join(FOLDER, name + ".toml")):
        return Choice(igbp.upper(), None, f"the {name} set is not fitted yet")
    chosen = load(name)
    reason = entry.get("reason") or f"its own set, fitted at {', '.join(chosen.sites)}"
    return Choice(igbp.upper(), chosen, reason)


def files_of(chosen: VegetationSet) -> dict[str, dict[str, str]]:
    """{parameter file: {name: text}} of a set, as params/ writes them."""
    files: dict[str, dict[str, str]] = {}
    for key, value in chosen.values.items():
        file, _, name = key.partition(":")
        files.setdefault(file, {})[name] = parfiles.format_value(value)
    return files


def merged(structure: Mapping[str, Mapping[str, str]], chosen: VegetationSet) -> dict[str, dict[str, str]]:
    """The set's physiology under the site's own structure: a value the metadata gives wins."""
    files = {file: dict(values) for file, values in files_of(chosen).items()}
    for file, values in structure.items():
        files.setdefault(file, {}).update(values)
    return files
