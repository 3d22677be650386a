"""canopia's parameter files as text: read values, set values in place, and a complete set.

A line is "name value remark"; the first field names the parameter, the last
occurrence of a name wins, unknown names are ignored. Plant and leaf files
keep commas inside fields, the others read commas as separators. The soil
never reads its first line. The foliage's leaf-area table is 365 lines whose
first field holds "_lai" followed by the day number.
"""

import os
import re
import shutil
import tempfile

from . import runner
from .errors import CanopiaRunError

LAI = "_lai"
DAYS = 365
_NO_COMMA_FILES = ("tree.par", "shrub.par", "tree.leaf.par", "shrub.leaf.par")
_FIRST_LINE_SKIPPED = ("soil.par",)
_LEADING_NUMBER = re.compile(r"^\s*[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")
_LEADING_INTEGER = re.compile(r"^[-+]?\d+")
# Component-specific lines that are not parameters: the soil's layer thicknesses.
_LAYER_MARK = "_dz"


def commas_separate(file_name):
    return os.path.basename(file_name) not in _NO_COMMA_FILES


def is_foliage_file(file_name):
    return os.path.basename(file_name).endswith(".foliage.par")


def _fields(line, commas):
    return (line.replace(",", " ") if commas else line).split()


def read_number(text):
    """The value canopia reads from a field: its leading decimal number, 0 when there is none."""
    match = _LEADING_NUMBER.match(text)
    return float(match.group(0)) if match else 0.0


def lai_day(first_field):
    """Day number of a leaf-area line ("_lai120" -> 120), 0 when none follows "_lai"."""
    match = _LEADING_INTEGER.match(first_field[first_field.find(LAI) + len(LAI):])
    return int(match.group(0)) if match else 0


def _read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as stream:
        return stream.read().splitlines()


def _parameter_lines(path):
    """(index, fields) of every line canopia interprets (the soil's first line is never read)."""
    commas = commas_separate(path)
    lines = _read_lines(path)
    start = 1 if os.path.basename(path) in _FIRST_LINE_SKIPPED else 0
    for index in range(start, len(lines)):
        fields = _fields(lines[index], commas)
        if len(fields) >= 2:
            yield index, fields


def parameter_names(path):
    """Names a default file declares, in order: its lines beginning with "_" other than the
    foliage's leaf-area lines and the soil's layer lines."""
    names = []
    for _, fields in _parameter_lines(path):
        name = fields[0]
        if not name.startswith("_") or name in names or _LAYER_MARK in name:
            continue
        if is_foliage_file(path) and name.startswith(LAI):
            continue
        names.append(name)
    return names


def read_values(path):
    """{name: value} as canopia would read the file, the last occurrence winning (leaf-area
    lines excluded; see read_lai_table)."""
    values = {}
    foliage = is_foliage_file(path)
    for _, fields in _parameter_lines(path):
        if foliage and LAI in fields[0]:
            continue
        values[fields[0]] = read_number(fields[1])
    return values


def read_lai_table(path, table=None):
    """The leaf-area table after reading path's "_lai" lines over `table` (list of 365 values)."""
    table = list(table) if table is not None else [None] * DAYS
    fixed = set(parameter_names(path))
    for _, fields in _parameter_lines(path):
        if LAI in fields[0] and fields[0] not in fixed:
            day = lai_day(fields[0])
            if 1 <= day <= DAYS:
                table[day - 1] = read_number(fields[1])
    return table


def format_value(value, integer=False):
    """Values as canopia writes them: integers in decimal, reals with six significant digits."""
    if integer:
        return str(int(round(value)))
    return f"{float(value):.6g}"


_SET_REMARK = "    ->set by canopia-lab"


def set_values(path, values, lai_table=None):
    """Set parameters in the file at path: {name: text} replaces the value of every line that
    names the parameter (keeping its remark) or adds a line; lai_table (365 texts) does the same
    for the leaf-area lines. The file keeps its other lines and their order."""
    commas = commas_separate(path)
    separator = r"[\s,]+" if commas else r"\s+"
    token = r"[^\s,]+" if commas else r"\S+"
    line_form = re.compile(rf"^(\s*)({token})({separator})({token})(.*)$")
    lines = _read_lines(path) if os.path.exists(path) else ["Parameters (name, value, remark):"]
    start = 1 if os.path.basename(path) in _FIRST_LINE_SKIPPED else 0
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
    with open(path, "w", encoding="utf-8", newline="\n") as stream:
        stream.write("\n".join(lines) + "\n")


def write_excerpt(forcing, path, records=3):
    """The forcing's header and first `records` data lines: enough for canopia to read its
    parameters and write the missing files."""
    kept, data = [], 0
    with open(forcing, encoding="utf-8-sig", errors="replace") as stream:
        for line in stream:
            if not line.startswith("#") and line.strip():
                data += 1
                if data > records:
                    break
            kept.append(line)
    with open(path, "w", encoding="utf-8", newline="\n") as stream:
        stream.writelines(kept)


def complete_set(base_dir, forcing, canopia, out_dir, work_dir=None):
    """Copy base_dir's .par files (none when base_dir is None) to out_dir, with every file canopia
    reads: a short run on an excerpt of the forcing writes the missing ones with their defaults,
    and the parameters a base file leaves out get their default lines.

    Raises CanopiaRunError when canopia rejects the base parameters."""
    with tempfile.TemporaryDirectory(prefix="canopia-par-", dir=work_dir) as scratch:
        excerpt = os.path.join(scratch, "excerpt.txt")
        write_excerpt(forcing, excerpt)
        run_dir = os.path.join(scratch, "run")
        runner.run_canopia(excerpt, run_dir, canopia, params_dir=base_dir, progress=False)
        os.makedirs(out_dir, exist_ok=True)
        for name in sorted(os.listdir(run_dir)):
            if name.endswith(".par"):
                shutil.copyfile(os.path.join(run_dir, name), os.path.join(out_dir, name))
        defaults_dir = os.path.join(scratch, "defaults")
        runner.run_canopia(excerpt, defaults_dir, canopia, progress=False)
        for name in sorted(os.listdir(out_dir)):
            if name.endswith(".par") and os.path.isfile(os.path.join(defaults_dir, name)):
                _fill_from_defaults(os.path.join(out_dir, name), os.path.join(defaults_dir, name))


def _fill_from_defaults(path, default_path):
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
        with open(path, "w", encoding="utf-8", newline="\n") as stream:
            stream.write(text)
    if is_foliage_file(path) and None in read_lai_table(path):
        table = read_lai_table(path, read_lai_table(default_path))
        set_values(path, {}, [format_value(value) for value in table])


def probe(params_dir, forcing, canopia, apply, work_dir=None):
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
