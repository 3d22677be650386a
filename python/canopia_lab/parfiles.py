"""canopia's parameter files as text: read values, set values in place, and a complete set.

A line is "name value remark"; the first field names the parameter, the last
occurrence of a name wins, unknown names are ignored. Which files read commas
as separators, which never read their first line, each file's parameters and
its own kinds of lines (the soil's layer lines, the foliage's leaf-area
table: "_lai" followed by the day number) come from canopia's description
of its files (description.py).
"""

from __future__ import annotations

import os
import re
import tempfile
from collections.abc import Callable, Iterator, Sequence

from . import atomic, description, runner
from .errors import CanopiaRunError

# The foliage's leaf-area table: its lines are "_lai" and the day number.
LAI = "_lai"
DAYS = 365
DEFAULT_TITLE = "Parameters (name, value, remark):"
_LEADING_NUMBER = re.compile(r"^\s*[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")
_LEADING_INTEGER = re.compile(r"^[-+]?\d+")


def commas_separate(file_name: str) -> bool:
    """Does canopia read commas in this file as separators (files it does not know: yes)?"""
    entry = description.parameter_file(file_name)
    return entry["commas_separate"] if entry else True


def _first_line(file_name: str) -> int:
    """Index of the first line canopia reads."""
    entry = description.parameter_file(file_name)
    return 1 if entry and entry["skip_first_line"] else 0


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
    broken = description.out_of_range(item, value) if item else None
    if broken is None:
        return None
    base = os.path.basename(os.fspath(file_name))
    return f"{base}{item['message'] or ': bad value.'} ({name} {value:g} {broken})"


def _fields(line: str, commas: bool) -> list[str]:
    return (line.replace(",", " ") if commas else line).split()


def read_number(text: str) -> float:
    """The value canopia reads from a field: its leading decimal number, 0 when there is none."""
    match = _LEADING_NUMBER.match(text)
    return float(match.group(0)) if match else 0.0


def lai_day(first_field: str) -> int:
    """Day number of a leaf-area line ("_lai120" -> 120), 0 when none follows "_lai"."""
    match = _LEADING_INTEGER.match(first_field[first_field.find(LAI) + len(LAI):])
    return int(match.group(0)) if match else 0


def _read_lines(path: str) -> list[str]:
    with open(path, encoding="utf-8", errors="replace") as stream:
        return stream.read().splitlines()


def _parameter_lines(path: str) -> Iterator[tuple[int, list[str]]]:
    """(index, fields) of every line canopia interprets (from the first line it reads)."""
    commas = commas_separate(path)
    lines = _read_lines(path)
    for index in range(_first_line(path), len(lines)):
        fields = _fields(lines[index], commas)
        if len(fields) >= 2:
            yield index, fields


def parameter_names(path: str) -> list[str]:
    """Names a file sets, in order: its lines beginning with "_" other than the component's own
    kinds of lines (the soil's layer lines, the foliage's leaf-area lines)."""
    names = []
    others = description.other_line_names(path)
    for _, fields in _parameter_lines(path):
        name = fields[0]
        if not name.startswith("_") or name in names or any(mark in name for mark in others):
            continue
        names.append(name)
    return names


def read_values(path: str) -> dict[str, float]:
    """{name: value} as canopia would read the file, the last occurrence winning (leaf-area
    lines excluded; see read_lai_table)."""
    values = {}
    foliage = is_foliage_file(path)
    for _, fields in _parameter_lines(path):
        if foliage and LAI in fields[0]:
            continue
        values[fields[0]] = read_number(fields[1])
    return values


def read_lai_table(path: str, table: Sequence[float | None] | None = None) -> list[float | None]:
    """The leaf-area table after reading path's "_lai" lines over `table` (list of 365 values)."""
    table = list(table) if table is not None else [None] * DAYS
    fixed = set(parameter_names(path))
    for _, fields in _parameter_lines(path):
        if LAI in fields[0] and fields[0] not in fixed:
            day = lai_day(fields[0])
            if 1 <= day <= DAYS:
                table[day - 1] = read_number(fields[1])
    return table


def format_value(value: float, integer: bool = False) -> str:
    """Values as canopia writes them: integers in decimal, reals with six significant digits."""
    if integer:
        return str(int(round(value)))
    return f"{float(value):.6g}"


_SET_REMARK = "    ->set by canopia-lab"


def set_values(path: str, values: dict[str, str], lai_table: Sequence[str] | None = None) -> None:
    """Set parameters in the file at path: {name: text} replaces the value of every line that
    names the parameter (keeping its remark) or adds a line; lai_table (365 texts) does the same
    for the leaf-area lines. The file keeps its other lines and their order."""
    commas = commas_separate(path)
    separator = r"[\s,]+" if commas else r"\s+"
    token = r"[^\s,]+" if commas else r"\S+"
    line_form = re.compile(rf"^(\s*)({token})({separator})({token})(.*)$")
    entry = description.parameter_file(path)
    lines = _read_lines(path) if os.path.exists(path) else [entry["title"] if entry else DEFAULT_TITLE]
    start = _first_line(path)
    pending = dict(values)
    lai_pending = set(range(1, DAYS + 1)) if lai_table is not None else set()
    for index in range(start, len(lines)):
        match = line_form.match(lines[index])
        if not match:
            continue
        name = match.group(2)
        if name in values:
            text = values[name]
            pending.pop(name, None)
        elif lai_table is not None and LAI in name and name not in values and 1 <= lai_day(name) <= DAYS:
            text = lai_table[lai_day(name) - 1]
            lai_pending.discard(lai_day(name))
        else:
            continue
        lines[index] = match.group(1) + name + match.group(3) + text + match.group(5)
    lines += [f"{name}   {text}{_SET_REMARK}" for name, text in pending.items()]
    lines += [f"{LAI}{day}     {lai_table[day - 1]}    ->LAI on day {day}" for day in sorted(lai_pending)]
    atomic.write_text(path, "\n".join(lines) + "\n")


def write_excerpt(forcing: str, path: str, records: int = 3) -> None:
    """The forcing's header and first `records` data lines: enough for canopia to read its
    parameters and write the missing files."""
    kept, data = [], 0
    comment = description.forcing()["comment"]
    with open(forcing, encoding="utf-8-sig", errors="replace") as stream:
        for line in stream:
            if not line.startswith(comment) and line.strip():
                data += 1
                if data > records:
                    break
            kept.append(line)
    atomic.write_text(path, "".join(kept))


def complete_set(base_dir: str | None, forcing: str, canopia: str, out_dir: str,
                 work_dir: str | None = None) -> None:
    """Copy base_dir's .par files (none when base_dir is None) to out_dir, with every file canopia
    reads: a short run on an excerpt of the forcing writes the missing ones with their defaults,
    and the parameters a base file leaves out get their default lines.

    Raises CanopiaRunError when canopia rejects the base parameters."""
    with tempfile.TemporaryDirectory(prefix="canopia-par-", dir=work_dir) as scratch:
        excerpt = os.path.join(scratch, "excerpt.txt")
        write_excerpt(forcing, excerpt)
        run_dir = os.path.join(scratch, "run")
        runner.run_canopia(excerpt, run_dir, canopia, params_dir=base_dir, progress=False)
        atomic.make_folder(out_dir)
        for name in sorted(os.listdir(run_dir)):
            if name.endswith(".par"):
                atomic.copy_file(os.path.join(run_dir, name), os.path.join(out_dir, name))
        defaults_dir = os.path.join(scratch, "defaults")
        runner.run_canopia(excerpt, defaults_dir, canopia, progress=False)
        for name in sorted(os.listdir(out_dir)):
            if name.endswith(".par") and os.path.isfile(os.path.join(defaults_dir, name)):
                _fill_from_defaults(os.path.join(out_dir, name), os.path.join(defaults_dir, name))


def _fill_from_defaults(path: str, default_path: str) -> None:
    """Give a base file that names only some parameters the others' default lines (and a partial
    leaf-area table the other days' defaults): canopia reads the same values, and every file
    then shows every parameter, as a file canopia wrote does."""
    present = set(parameter_names(path))
    missing = [name for name in parameter_names(default_path) if name not in present]
    if missing:
        commas = commas_separate(path)
        lines = [line for line in _read_lines(default_path)
                 if (_fields(line, commas) or [""])[0] in missing]
        text = "".join(line + "\n" for line in _read_lines(path) + lines)
        atomic.write_text(path, text)
    if is_foliage_file(path) and None in read_lai_table(path):
        table = read_lai_table(path, read_lai_table(default_path))
        set_values(path, {}, [format_value(value) for value in table])


def probe(params_dir: str, forcing: str, canopia: str, apply: Callable[[str], None],
          work_dir: str | None = None) -> str | None:
    """Run canopia briefly on params_dir's files changed by apply(folder); None when canopia
    accepts them, else its message with the scratch folder left out ("tree.leaf.par: Bad ...")."""
    with tempfile.TemporaryDirectory(prefix="canopia-probe-", dir=work_dir) as scratch:
        excerpt = os.path.join(scratch, "excerpt.txt")
        write_excerpt(forcing, excerpt)
        run_dir = os.path.join(scratch, "run")
        runner.prepare_run_folder(run_dir, params_dir)
        apply(run_dir)
        try:
            runner.run_canopia(excerpt, run_dir, canopia, progress=False)
        except CanopiaRunError as error:
            return str(error).replace(run_dir + os.sep, "").replace(run_dir, "")
    return None
