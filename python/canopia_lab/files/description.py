"""canopia's description of its own files, as canopia-describe prints it.

The committed copy (data/canopia_files.json) names every parameter file with
its rules (which separate fields by commas, which skip their first line),
each parameter's type, default, remark, range and message, each table's
header lines with units and roles, and the forcing's grammar. The modules of
this package take file grammars, defaults, ranges and columns from here
instead of rules of their own. ``python -m canopia_lab.files.description lua`` writes
the same description as the Lua table the desktop reads.
"""

from __future__ import annotations

import functools
import json
import math
import os
import sys
from typing import Any

DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "data", "canopia_files.json")


@functools.lru_cache(maxsize=None)
def load(path: str = DATA) -> dict[str, Any]:
    """The description (read once)."""
    with open(path, encoding="utf-8") as stream:
        return json.load(stream)


def parameter_file(file_name: str) -> dict[str, Any] | None:
    """The description of a parameter file by its name ("tree.leaf.par" or a path to one), None
    when canopia reads no file of that name."""
    base = os.path.basename(os.fspath(file_name))
    for entry in load()["parameter_files"]:
        if entry["file"] == base:
            return entry
    return None


def parameter_files() -> list[dict[str, Any]]:
    return load()["parameter_files"]


def parameter(file_name: str, name: str) -> dict[str, Any] | None:
    """One parameter's description, None when the file declares no such parameter."""
    entry = parameter_file(file_name)
    for item in entry["parameters"] if entry else ():
        if item["name"] == name:
            return item
    return None


def other_line_names(file_name: str) -> list[str]:
    """Marks of the component's own lines in a file ("_dz", "_lai")."""
    entry = parameter_file(file_name)
    return [item["name"] for item in entry["other_lines"]] if entry else []


def out_of_range(item: dict[str, Any], value: float) -> str | None:
    """How a value breaks the parameter's range ("must be > 0"), None when inside it or when the
    range is not a plain one. An integer parameter is judged by the integer canopia reads."""
    low, high = item.get("min"), item.get("max")
    if isinstance(value, float) and math.isnan(value):
        return "is not a number"
    if item["type"] == "integer" and math.isfinite(value):
        value = math.trunc(value)  # canopia reads the leading integer of "1.5": 1
    if low is not None and (value <= low if item["min_exclusive"] else value < low):
        return f"must be {'>' if item['min_exclusive'] else '>='} {low:g}"
    if high is not None and (value >= high if item["max_exclusive"] else value > high):
        return f"must be {'<' if item['max_exclusive'] else '<='} {high:g}"
    return None


def table(file_name: str) -> dict[str, Any] | None:
    base = os.path.basename(os.fspath(file_name))
    for entry in load()["tables"]:
        if entry["file"] == base:
            return entry
    return None


def header_title(header: str) -> str:
    """A header line's text without its unit: "Sensible heat flux (W m-2)" -> "Sensible heat flux"."""
    text = header.strip()
    if text.endswith(")") and "(" in text:
        text = text[:text.rfind("(")]
    return text.strip()


def column_with_role(file_name: str, role: str) -> str:
    """The title (the column name read_table gives) of the table column with this role."""
    for column in (table(file_name) or {"columns": ()})["columns"]:
        if column.get("role") == role:
            return header_title(column["header"])
    raise KeyError(f"{file_name} has no column with the role {role!r}")


def latent_heat(physics: int) -> tuple[float, float]:
    """(J kg-1 at 0 C, J kg-1 per degree) of the latent heat of vaporisation formula set `physics`
    turns evaporated water into heat with, as canopia states it."""
    for entry in load().get("formula_sets", []):
        if entry["physics"] == physics:
            return float(entry["latent_heat_at_0C"]), float(entry["latent_heat_per_degree"])
    raise KeyError(f"canopia's description has no formula set {physics}")


def forcing() -> dict[str, Any]:
    return load()["forcing"]


def _lua_value(value: Any, indent: str) -> str:
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return repr(value)
    if isinstance(value, str):
        return '"' + "".join(c if c.isprintable() and c not in '"\\' else f"\\{ord(c):03d}" for c in value) + '"'
    inner = indent + "  "
    if isinstance(value, list):
        if not value:
            return "{}"
        return "{\n" + "".join(f"{inner}{_lua_value(item, inner)},\n" for item in value) + indent + "}"
    items = [f"{key} = {_lua_value(item, inner)}" for key, item in value.items() if item is not None]
    if all(not isinstance(item, (dict, list)) for item in value.values()):
        return "{" + ", ".join(items) + "}"
    return "{\n" + "".join(f"{inner}{item},\n" for item in items) + indent + "}"


def to_lua(description: dict[str, Any]) -> str:
    """The description as a Lua chunk returning the same structure (JSON null: the key is absent)."""
    return ("-- Generated by scripts/describe.sh from canopia-describe: do not edit.\n"
            "-- canopia's description of its files (python/canopia_lab/data/canopia_files.json).\n"
            "return " + _lua_value(description, "") + "\n")


def main(argv: list[str] | None = None) -> int:
    """`lua [JSON]`: print the Lua table of the description (default: the committed JSON)."""
    argv = sys.argv[1:] if argv is None else argv
    if not argv or argv[0] != "lua" or len(argv) > 2:
        print("usage: python -m canopia_lab.files.description lua [canopia_files.json]", file=sys.stderr)
        return 2
    with open(argv[1] if len(argv) > 1 else DATA, encoding="utf-8") as stream:
        sys.stdout.write(to_lua(json.load(stream)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
