"""canopia's description of its files, and how canopia-lab and the desktop follow it."""

import json
import os
import shutil
import subprocess
import textwrap

import pytest

from canopia_lab.files import description, forcing, parfiles, tables
from conftest import ROOT

LUA_CHECK = """\
-- expect: scratch description: ok
local dir = "@APPS@/"
local describe = assert(loadfile(dir .. "describe.lua"))(dir .. "canopia_files.lua")
local tables = dofile(dir .. "tables.lua")
local p = describe.parameter("tree.stem.par", "_bark")
assert(p and p.default == 0.02 and p.min == 0 and p.min_exclusive and p.max == 1, "the new parameter")
assert(describe.defaultText(p) == "0.02" and describe.rangeText(p) == "> 0 and <= 1", "its default and range shown")
assert(describe.problem(p, "0.5") == nil, "set within range")
assert(describe.problem(p, "2"):find("<= 1"), "a hint outside the range")
assert(tables.description.forcing.min_fields == 11, "tables")
io.stderr:write("scratch description: ok\\n")
function onFrame(event) if event == "timer" then wxexit() end end
wxframe():evth("onFrame")
wxframe():timer(10)
"""


def test_committed_description_matches_the_readers():
    """The rules the readers take from the description are the ones canopia applies."""
    assert not parfiles.commas_separate("tree.par") and not parfiles.commas_separate("tree.leaf.par")
    assert parfiles.commas_separate("site.par") and parfiles.commas_separate("notes.par")
    assert parfiles.is_foliage_file("shrub.foliage.par") and not parfiles.is_foliage_file("soil.par")
    assert description.parameter_file("soil.par")["skip_first_line"]
    assert forcing.FIELDS == ("TA", "VPD", "WS", "SW_IN", "LW_IN", "P", "PA", "CO2")
    assert (forcing.MIN_FIELDS, forcing.MISSING_MAGNITUDE, forcing.MISSING_UPTAKE) == (11, 999.9, -9999.9)
    assert tables.site_column("gpp") == "Gross primary production"
    assert tables.site_column("respiration") == "Total resperiation"
    dt = description.parameter("site.par", "_dt")
    assert (dt["type"], dt["default"], dt["min"], dt["max"]) == ("integer", 10, 1, None)


@pytest.mark.parametrize("file, name, value, refused", [
    ("site.par", "_dt", 1, False),
    ("site.par", "_dt", 0, True),
    ("site.par", "_type", 1.5, False),       # an integer: canopia reads 1
    ("tree.par", "_pai", 1, False),
    ("tree.par", "_pai", 0, True),
    ("soil.par", "_Td", -273.15, True),      # held in K: the file's -273.15 C is 0 K, refused
    ("soil.par", "_Td", -270, False),
    ("soil.par", "_W0", 5, False),           # depends on _porosity: not a plain range, canopia decides
    ("root.fine.par", "_dead", -1, False),   # read but not used, never checked
])
def test_ranges_agree_with_canopia(file, name, value, refused):
    """check_value refuses exactly what canopia refuses (for plain ranges)."""
    message = parfiles.check_value(file, name, value)
    assert (message is not None) == refused
    if refused:
        assert message.startswith(file + description.parameter(file, name)["message"])


def test_canopia_refuses_what_the_description_refuses(tmp_path, canopia):
    forcing_path = tmp_path / "forcing.txt"
    forcing_path.write_text("1 0 30 10 0.5 2 0 300 0 100 400\n1 1 0 10 0.5 2 0 300 0 100 400\n")
    for file, name, value in (("tree.par", "_pai", 0), ("soil.par", "_Td", -273.15), ("site.par", "_dt", 0)):
        run = tmp_path / f"{file}-{name}"
        run.mkdir()
        (run / file).write_text(f"{description.parameter_file(file)['title']}\n{name} {value}\n")
        result = subprocess.run([canopia, str(forcing_path), str(run) + os.sep], capture_output=True, text=True,
                                stdin=subprocess.DEVNULL)
        expected = file + description.parameter(file, name)["message"]
        assert expected in result.stdout + result.stderr, (file, name)


def _scratch_tree(tmp_path):
    """A copy of the sources canopia-describe is built from, and of the two readers."""
    scratch = tmp_path / "src"
    for part in ("model", "scripts", "python/canopia_lab", "apps/canopia"):
        shutil.copytree(os.path.join(ROOT, part), scratch / part,
                        ignore=shutil.ignore_patterns("__pycache__"))
    (scratch / "CMakeLists.txt").write_text(textwrap.dedent("""\
        cmake_minimum_required(VERSION 3.25)
        project(canopia_describe_scratch CXX)
        set(CMAKE_CXX_STANDARD 17)
        set(CMAKE_CXX_STANDARD_REQUIRED ON)
        add_subdirectory(model)
        """))
    return scratch


def _patch(path, anchor, addition):
    text = path.read_text()
    assert anchor in text, anchor
    path.write_text(text.replace(anchor, anchor + addition, 1))


@pytest.mark.slow
def test_a_new_parameter_reaches_both_readers_with_no_other_change(tmp_path):
    scratch = _scratch_tree(tmp_path)
    # The one change: a declaration (and its member) in the stem's parameter file.
    _patch(scratch / "model/vegetation/Stem.h", "    double _ssa = 0.1;\n", "    double _bark = 0.02;\n")
    _patch(scratch / "model/vegetation/Stem.cpp",
           '": Bad _ssa value."),\n',
           '        realParameter("_bark", _bark, "_bark     ", "    ->bark share of the stem carbon\\n",\n'
           '                      above(0).atMost(1), ": Bad _bark value."),\n')
    build = scratch / "build"
    subprocess.run(["cmake", "-S", scratch, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug"],
                   check=True, capture_output=True)
    subprocess.run(["cmake", "--build", build, "--target", "canopia-describe", "-j2"], check=True,
                   capture_output=True)
    assert subprocess.run([scratch / "scripts/describe.sh", "--check"], capture_output=True).returncode == 1
    subprocess.run([scratch / "scripts/describe.sh"], check=True, capture_output=True)

    # canopia-lab of the scratch tree: the parameter, its default and range, with no code changed.
    probe = textwrap.dedent("""\
        import json
        from canopia_lab.files import description, parfiles
        print(json.dumps([parfiles.declared_names("tree.stem.par"), description.parameter("shrub.stem.par", "_bark"),
                          parfiles.check_value("tree.stem.par", "_bark", 1.5)]))
        """)
    shown = subprocess.run(["/usr/bin/python3", "-c", probe], capture_output=True, text=True, check=True,
                           env=dict(os.environ, PYTHONPATH=str(scratch / "python")))
    names, bark, refusal = json.loads(shown.stdout)
    assert names.index("_bark") == names.index("_ssa") + 1
    assert (bark["default"], bark["min"], bark["min_exclusive"], bark["max"]) == (0.02, 0, True, 1)
    assert refusal.startswith("tree.stem.par: Bad _bark value.")

    # The desktop's reader of the scratch tree.
    tovelwin = os.environ.get("TOVELWIN") or os.path.join(ROOT, "build", "host", "tovelwin")
    if not os.access(tovelwin, os.X_OK):
        pytest.skip(f"tovelwin is not built at {tovelwin}: the desktop's reader was not checked")
    script = tmp_path / "scratch_description.tvl"
    script.write_text(LUA_CHECK.replace("@APPS@", str(scratch / "apps/canopia")))
    result = subprocess.run(["xvfb-run", "-a", "bash", os.path.join(ROOT, "tests/host/run_script.sh"), tovelwin,
                             script], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
