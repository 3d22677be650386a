"""canopia's parameter files: read values, set values in place.

canopia-lab parses no parameter file itself: canopia-files (filetool.py) reads
a folder as canopia reads it and sets values as canopia would accept them.
Which files read commas as separators, each file's parameters and its own
kinds of lines (the soil's layer lines, the foliage's leaf-area table: "_lai"
followed by the day number) come from canopia's description of its files
(description.py).
"""

from __future__ import annotations

import os
from collections.abc import Mapping, Sequence

from . import description, filetool

# The foliage's leaf-area table: its lines are "_lai" and the day number.
LAI = "_lai"
DAYS = 365


def commas_separate(file_name: str) -> bool:
    """Does canopia read commas in this file as separators (files it does not know: yes)?"""
    entry = description.parameter_file(file_name)
    return entry["commas_separate"] if entry else True


def is_foliage_file(file_name: str) -> bool:
    """Does the file hold a leaf-area table?"""
    return LAI in description.other_line_names(file_name)


def declared_names(file_name: str) -> list[str]:
    """The parameters canopia declares for this file, in order (none for a file it does not read)."""
    entry = description.parameter_file(file_name)
    return [item["name"] for item in entry["parameters"]] if entry else []


def check_value(file_name: str, name: str, value: float) -> str | None:
    """None when canopia's range for the parameter admits the value (or there is no plain range),
    else the sentence canopia would refuse it with, and why."""
    item = description.parameter(file_name, name)
    if not item:
        return None
    broken = description.out_of_range(item, value)
    if broken is None:
        return None
    base = os.path.basename(os.fspath(file_name))
    return f"{base}{item['message'] or ': bad value.'} ({name} {value:g} {broken})"


def _reading(path: str) -> dict:
    """canopia's reading of the file (canopia-files); an empty one for a file canopia does not read."""
    return filetool.parameter_file(path) or {"parameters": [], "lines": [], "exists": os.path.exists(path)}


def parameter_names(path: str) -> list[str]:
    """Parameters a file sets, in order: the declared parameters its lines name (not the
    component's own kinds of lines: the soil's layer lines, the foliage's leaf-area lines)."""
    names: list[str] = []
    for line in _reading(path)["lines"]:
        if line["kind"] == "parameter" and line["name"] not in names:
            names.append(line["name"])
    return names


def read_values(path: str) -> dict[str, float]:
    """{name: value} of the parameters the file sets, as canopia reads them (the last line naming
    one wins; leaf-area lines excluded, see read_lai_table)."""
    return {item["name"]: item["value"] for item in _reading(path)["parameters"]
            if item["line"] is not None and item["value"] is not None}


def read_lai_table(path: str) -> list[float]:
    """The leaf-area table (365 values, day 1 first) canopia holds after reading the foliage file
    at path: its "_lai" lines over canopia's defaults."""
    return list(_reading(path).get("lai") or [])


def format_value(value: float, integer: bool = False) -> str:
    """Values as canopia writes them: integers in decimal, reals with six significant digits."""
    if integer:
        return str(int(round(value)))
    return f"{float(value):.6g}"


def lai_values(lai_table: Sequence[str]) -> dict[str, str]:
    """The foliage file's leaf-area lines for a table of 365 texts, by name ("_lai1" ...)."""
    return {f"{LAI}{day}": text for day, text in enumerate(lai_table, start=1)}


def set_folder_values(edits: Mapping[str, Mapping[str, str]]) -> None:
    """Set parameters in files of one folder, {path: {name: text}}, in one call of canopia-files:
    every line naming a parameter gets the text as its value (keeping its remark), a parameter
    without a line gets one as canopia writes it, a missing file is written as canopia would
    write it. Raises filetool.Refused with canopia's sentence, writing nothing, when canopia
    would refuse the values."""
    filetool.set_values(edits)


def set_values(path: str, values: Mapping[str, str], lai_table: Sequence[str] | None = None) -> None:
    """set_folder_values for one file; lai_table (365 texts) sets the leaf-area lines too."""
    values = dict(values)
    if lai_table is not None:
        values.update(lai_values(lai_table))
    set_folder_values({path: values})
