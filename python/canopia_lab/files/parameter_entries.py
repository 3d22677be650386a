"""Parameter values to write by key ("tree.leaf.par:_vmax"): the entry naming a value's file,
parameter and range (a calibration's space, an ensemble's overrides), and the writing of a
set of values into a folder's files in one call."""

from __future__ import annotations

import dataclasses
import functools
import os
from collections.abc import Iterable, Mapping
from typing import Any

from . import parfiles


@dataclasses.dataclass(frozen=True)
class Entry:
    key: str            # "tree.leaf.par:_vmax"
    file: str           # "tree.leaf.par"
    name: str           # "_vmax"
    low: float
    high: float
    log: bool = False
    integer: bool = False
    lai: str = ""       # "", "evergreen" or "scale"


@functools.lru_cache(maxsize=8)
def _lai_table_of(path: str, stamp: tuple[int, int]) -> tuple[float, ...]:
    return tuple(parfiles.read_lai_table(path))


def _base_lai_table(path: str) -> tuple[float, ...]:
    """The base folder's leaf-area table, read once per file as it stands (every trial of a study
    scales the same table, and reading it costs a call of canopia-files)."""
    status = os.stat(path)
    return _lai_table_of(os.path.abspath(path), (status.st_mtime_ns, status.st_size))


def apply_values(entries: Iterable[Entry], values: Mapping[str, float], folder: str | os.PathLike,
                 base_dir: str | os.PathLike) -> None:
    """Write {key: value} into the parameter files in folder; a scale entry multiplies the
    leaf-area table of base_dir's file."""
    by_key = {entry.key: entry for entry in entries}
    per_file: dict[str, dict[str, Any]] = {}
    for key, value in values.items():
        entry = by_key[key]
        settings = per_file.setdefault(entry.file, {"values": {}, "lai": None})
        if entry.lai == "evergreen":
            settings["lai"] = [parfiles.format_value(value)] * parfiles.DAYS
        elif entry.lai == "scale":
            table = _base_lai_table(os.path.join(base_dir, entry.file))
            settings["lai"] = [parfiles.format_value(value * (day or 0.0)) for day in table]
        else:
            settings["values"][entry.name] = parfiles.format_value(value, entry.integer)
    edits = {}
    for file, settings in per_file.items():
        edits[os.path.join(folder, file)] = dict(settings["values"])
        if settings["lai"] is not None:
            edits[os.path.join(folder, file)].update(parfiles.lai_values(settings["lai"]))
    # One call for every file: values that only go together are checked together.
    parfiles.set_folder_values(edits)
