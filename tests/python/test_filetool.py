"""canopia-files as canopia-lab calls it: its answers and exit statuses, the formula set read from
a run's site.par, and a clear sentence when the program is not built."""

import json
import os
import subprocess

import pytest

from canopia_lab.files import filetool, parfiles, tables
from canopia_lab.run import runner
from canopia_lab.common.errors import InputError

SITE_HEADER = ("#Day of the year\n#Hour\n#Minute\n#Gross primary production (umol m-2 s-1)\n"
               "#Total resperiation (umol m-2 s-1)\n#Sensible heat flux (W m-2)\n#Letent heat flux (W m-2)\n")


@pytest.fixture
def program(canopia):
    path = os.path.join(os.path.dirname(canopia), "canopia-files")
    if not os.access(path, os.X_OK):
        pytest.skip(f"canopia-files is not built at {path}")
    return path


def _call(program, *arguments):
    return subprocess.run([program, *map(str, arguments)], capture_output=True, text=True, stdin=subprocess.DEVNULL)


def test_exit_statuses_and_sentences(program, tmp_path):
    (tmp_path / "tree.foliage.par").write_text("title\n_abs 0.8 ->kept remark\n")
    before = (tmp_path / "tree.foliage.par").read_text()
    (tmp_path / "not-a-folder").write_text("")
    cases = [
        (("read", tmp_path / "not-a-folder"), 2, "not-a-folder is not a folder."),
        (("nonsense",), 64, "\"nonsense\" is no command."),
        (("set", tmp_path / "tree.foliage.par", "_abs=1.2"), 2, "tree.foliage.par: Bad _abs value."),
        (("set", tmp_path / "tree.foliage.par", "_refl=0.5"), 2, "tree.foliage.par: _abs+_refl > 1."),
        (("set", tmp_path / "tree.foliage.par", "_abs=0.7abc"), 2, "would be read as 0.7"),
        (("set", tmp_path / "tree.foliage.par", "_nothing=1"), 64, "tree.foliage.par has no _nothing."),
        (("set", tmp_path / "notes.par", "_x=1"), 64, "is not one of canopia's parameter files."),
        (("columns", tmp_path / "site.csv", "--physics", "5"), 2, "site.par: Bad _physics value."),
        (("columns", tmp_path / "other.csv"), 64, "other.csv is not one of canopia's tables."),
    ]
    for arguments, status, sentence in cases:
        done = _call(program, *arguments)
        assert done.returncode == status, (arguments, done.stderr)
        assert sentence in done.stderr.splitlines()[0], (arguments, done.stderr)
        assert done.stdout == ""
    assert (tmp_path / "tree.foliage.par").read_text() == before
    assert sorted(os.listdir(tmp_path)) == ["not-a-folder", "tree.foliage.par"]


def test_check_answers_as_canopia_starts(program, tmp_path):
    (tmp_path / "site.par").write_text("_restart 1\n")
    done = _call(program, "check", tmp_path)
    answer = json.loads(done.stdout)
    # A restart without tables: canopia's own refusal, and nothing is created.
    assert done.returncode == 2 and not answer["starts"] and answer["restart"]
    assert answer["message"] == done.stderr.strip() and "failed to restart" in answer["message"].lower()
    # canopia would have written the tree's file with its defaults before stopping at its table.
    assert [os.path.basename(path) for path in answer["missing"]] == ["tree.par"]
    assert os.listdir(tmp_path) == ["site.par"]
    (tmp_path / "site.par").write_text("_restart 0\n")
    assert _call(program, "check", tmp_path).returncode == 0
    bad_forcing = tmp_path / "forcing.txt"
    bad_forcing.write_text("1 0 30 nan 0.5 2 0 300 0 100 400\n")
    assert _call(program, "check", tmp_path, "--forcing", bad_forcing).returncode == 1


def test_site_file_writes_are_canopias_own_lines(program, tmp_path):
    runner.set_site_type(tmp_path, 1)
    runner.set_time_step(tmp_path, 60)
    written = (tmp_path / "site.par").read_text()
    assert "\n_type      1    ->site type (0: no shrub; 1: has shrub)\n" in written
    assert "\n_dt        60    ->time step (s) to run model\n" in written
    assert runner.site_type(tmp_path) == 1 and parfiles.read_values(str(tmp_path / "site.par"))["_dt"] == 60
    with pytest.raises(filetool.Refused, match="Bad site type."):
        runner.set_site_type(tmp_path, 2)


@pytest.mark.parametrize("physics, columns, expected", [
    ("0", "", None),                                 # the original formulas write no budget
    ("1", "", "no \"Net radiation\" column"),         # a table that is not of this site.par: said
])
def test_the_formula_set_comes_from_site_par(program, tmp_path, physics, columns, expected):
    (tmp_path / "site.par").write_text(f"_physics {physics}\n")
    (tmp_path / "site.csv").write_text(SITE_HEADER + columns + "182, 0, 30, 1.5, 2, 3, 4\n")
    site = tables.read_table(tmp_path / "site.csv")
    assert site.attrs["physics"] == int(physics)
    if expected is None:
        assert tables.energy_balance(site) is None
    else:
        with pytest.raises(InputError, match=expected):
            tables.energy_balance(site)


def test_soil_layer_columns_are_named_from_the_folder(program, tmp_path):
    (tmp_path / "soil.par").write_text("title\n_dz 0.1\n_dz 0.3\n")
    (tmp_path / "soil.csv").write_text(
        "# Day of year\n# Hour\n# Minute\n# Net surface energy flux (W m-2)\n# 2 columns of temperature (C)\n"
        "# 2 columns of water content (m3 m-3)\n# Evaporation (kg m-2 s-1)\n# Latent heat flux (W m-2)\n"
        "182, 0, 30, 1, 10, 11, 0.3, 0.31, 0, 0\n")
    soil = tables.read_table(tmp_path / "soil.csv")
    assert list(soil.columns[3:7]) == ["Net surface energy flux", "temperature 1", "temperature 2", "water content 1"]
    assert soil.attrs["units"]["water content 2"] == "m3 m-3"


def test_a_missing_program_is_said(tmp_path, monkeypatch):
    monkeypatch.setenv("CANOPIA_FILES", str(tmp_path / "nowhere" / "canopia-files"))
    with pytest.raises(InputError, match="canopia-files is not built there.*--target canopia-files"):
        parfiles.read_values(str(tmp_path / "site.par"))
