"""Edge-case parameter lines: what canopia-files and canopia-lab show is what canopia uses.

Each line is written into an otherwise default folder; the value the program and canopia-lab
show is checked against canopia itself: a run with the line writes the same tables as a run with
the plain value shown (and a run with another value writes other tables, so the parameter does
reach them), and a refused line stops canopia with the sentence shown.
"""

import filecmp
import os
import subprocess

import pytest

from canopia_lab.files import filetool, parfiles

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLE_JULY = os.path.join(ROOT, "examples", "forcing-july.txt")
DAY = 182   # the forcing's day: its leaf area is the one the runs use
TITLE = "Parameters (name, value, remark):"

# file, line, name, what canopia reads (None: the line is ignored and the default stays;
# a str: the refusal after the file's path), another value that changes the tables
CASES = [
    ("site.par", "_dt 5.9", "_dt", 5, "60"),
    ("site.par", "_dt 1e3", "_dt", 1, "60"),
    ("site.par", "_dt +20", "_dt", 20, "60"),
    ("site.par", "_dt\t\t20\t->tabs around", "_dt", 20, "60"),
    ("site.par", "_dt 30,remark after a comma", "_dt", 30, "60"),
    ("site.par", "_zref 35.5    ->Windows line end\r", "_zref", 35.5, "25"),
    ("site.par", "_zref    ->reference height (the value deleted)", "_zref", ": Bad site reference height.", "25"),
    ("site.par", "_zref 1e999", "_zref", ": Bad site reference height.", "25"),
    ("site.par", "_physics -0", "_physics", 0, "1"),
    ("site.par", "_type 0x1", "_type", 0, "1"),
    ("tree.foliage.par", f"_lai{DAY} 2.5kg", f"_lai{DAY}", 2.5, "4"),
    ("tree.foliage.par", f"_lai{DAY} 0x2", f"_lai{DAY}", 0, "4"),
    ("tree.foliage.par", f"x_lai{DAY} 2.5", f"_lai{DAY}", 2.5, "4"),
    ("tree.foliage.par", "_abs 0.7abc", "_abs", 0.7, "0.5"),
    ("tree.foliage.par", "_abs 0,7", "_abs", ": Bad _abs value.", "0.5"),
    ("tree.foliage.par", "_abs .75", "_abs", 0.75, "0.5"),
    ("tree.foliage.par", "_refl 0.05 0.3", "_refl", 0.05, "0.15"),
    ("tree.par", "_ztop 25,5", "_ztop", 25, "22"),
    ("tree.par", "_ztop 2.2e1", "_ztop", 22, "25"),
    ("tree.par", "_ztop -0", "_ztop", ": Bad _ztop value.", "25"),
    ("tree.par", "_pai", "_pai", None, "0.3"),
]


@pytest.fixture(scope="module")
def forcing(tmp_path_factory):
    """A few half-hours of the example July around noon, when the leaves' parameters matter."""
    lines = [line for line in open(EXAMPLE_JULY, encoding="utf-8") if not line.startswith("#")]
    path = tmp_path_factory.mktemp("forcing") / "noon.txt"
    path.write_text("".join(lines[18:27]))
    return str(path)


def _run(canopia, forcing, folder):
    """canopia's run in folder: (its exit status, its last line)."""
    done = subprocess.run([canopia, forcing, str(folder) + os.sep], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)
    lines = [line for line in done.stdout.splitlines() if line.strip()]
    return done.returncode, lines[-1] if lines else ""


def _folder(root, name, file, line):
    folder = root / name
    folder.mkdir()
    if line is not None:
        newline = "\r\n" if line.endswith("\r") else "\n"
        (folder / file).write_text(TITLE + newline + line.rstrip("\r") + newline, newline="")
    return folder


def _same_tables(first, second):
    tables = sorted(name for name in os.listdir(first) if name.endswith(".csv"))
    assert tables and tables == sorted(name for name in os.listdir(second) if name.endswith(".csv"))
    return all(filecmp.cmp(first / name, second / name, shallow=False) for name in tables)


@pytest.mark.parametrize("file, line, name, read, other", CASES, ids=[case[1] for case in CASES])
def test_shown_value_is_the_one_canopia_uses(tmp_path, canopia, forcing, file, line, name, read, other):
    folder = _folder(tmp_path, "edge", file, line)
    # What the program shows, and canopia-lab through it.
    entry = filetool.parameter_file(folder / file)
    shown = next(item for item in entry["lines"] if item["line"] == 2)
    if name.startswith("_lai"):
        lab_value = parfiles.read_lai_table(str(folder / file))[DAY - 1] if not isinstance(read, str) else None
    else:
        lab_value = parfiles.read_values(str(folder / file)).get(name)

    status, said = _run(canopia, forcing, folder)
    if isinstance(read, str):
        assert shown["refusal"] == str(folder / file) + read
        assert (status, said) == (2, shown["refusal"])
        return
    assert status == 0, said
    assert shown["refusal"] is None
    if read is None:
        # Ignored: canopia-lab shows the default, and canopia runs as without the line.
        assert shown["kind"] == "ignored" and lab_value is None
        plain = _folder(tmp_path, "plain", file, None)
    else:
        assert shown["value"] == read and lab_value == read
        plain = _folder(tmp_path, "plain", file, f"{name} {read}")
    assert _run(canopia, forcing, plain) == (0, said)
    assert _same_tables(folder, plain)
    changed = _folder(tmp_path, "changed", file, f"{name} {other}")
    assert _run(canopia, forcing, changed)[0] == 0
    assert not _same_tables(folder, changed), "the parameter does not reach the tables"
