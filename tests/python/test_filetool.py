"""canopia-files as canopia-lab calls it: its answers and exit statuses, the formula set read from
a run's site.par, and a clear sentence when the program is not built."""

import json
import os
import shutil
import subprocess
import sys

import pytest

from canopia_lab.files import filetool, parfiles, tables
from canopia_lab.run import runner
from canopia_lab.common.errors import InputError
from conftest import ROOT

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


def _served_lines(program, lines):
    """The answer lines of one `canopia-files serve` to request lines (bytes), as (status, out, err)
    in bytes, and the server's own exit status."""
    done = subprocess.run([program, "serve"], input=b"".join(line + b"\n" for line in lines), capture_output=True)
    answers = []
    for line in done.stdout.splitlines():
        answer = json.loads(line.decode("utf-8", errors="surrogateescape"))
        answers.append((answer["status"], answer["out"].encode("utf-8", errors="surrogateescape"),
                        answer["err"].encode("utf-8", errors="surrogateescape")))
    return answers, done.returncode, done.stderr


def _pristine_folder(folder):
    if folder.exists():
        shutil.rmtree(folder)
    folder.mkdir()
    (folder / "tree.foliage.par").write_bytes(b"title\r\n_abs 0.8 ->kept remark\r\n")
    (folder / "site.par").write_text("_physics 1\n")
    (folder / "not-a-folder").write_text("")
    return {name: (folder / name).read_bytes() for name in sorted(os.listdir(folder))}


def test_serve_answers_as_the_calls_do(program, tmp_path):
    folder = tmp_path / "site"
    foliage, site = str(folder / "tree.foliage.par"), str(folder / "site.par")
    requests = [
        ["read", str(folder)],
        ["set", foliage, "_abs=0.7", site, "_dt=1800"],
        ["read", str(folder)],                                   # sees the values just set
        ["set", foliage, "_abs=1.2"],                            # canopia's refusal, status 2
        ["set", foliage, "_abs=0.7abc"],
        ["set", foliage, "_nothing=1"],                          # a usage error, status 64
        ["set", foliage],
        ["set", "_abs=1"],
        ["set", str(folder / "notes.par"), "_x=1"],
        ["read", str(folder / "not-a-folder")],
        ["read", os.fsdecode(os.fsencode(str(folder)) + b"/caf\xe9")],   # a path that is no UTF-8
        ["read", str(folder / "caf\u00e9 \U0001f332")],                  # escaped as \u, a pair of them
        ["read"],
        ["columns", str(folder / "site.csv")],
        ["columns", str(folder / "site.csv"), "--physics", "5"],
        ["columns", str(folder / "other.csv")],
        ["check", str(folder)],
        ["check", str(folder), "--forcing", str(folder / "absent.txt")],
        ["nonsense", "a \"quoted\"\tword\\"],
        ["--help"],
        [],
    ]
    before = _pristine_folder(folder)
    called = []
    for words in requests:
        done = subprocess.run([program, *words], capture_output=True, stdin=subprocess.DEVNULL)
        called.append((done.returncode, done.stdout, done.stderr))
    after_calls = {name: (folder / name).read_bytes() for name in sorted(os.listdir(folder))}
    assert after_calls != before                                  # the first set wrote

    assert _pristine_folder(folder) == before
    lines = [json.dumps(words).encode("ascii") for words in requests]
    answers, status, stderr = _served_lines(program, lines)
    assert status == 0 and stderr == b""
    for words, served, call in zip(requests, answers, called):
        assert served == call, words
    assert len(answers) == len(requests)
    assert {name: (folder / name).read_bytes() for name in sorted(os.listdir(folder))} == after_calls
    assert {call[0] for call in called} == {0, 1, 2, 64}


@pytest.mark.parametrize("line", [
    b"not json", b'"read"', b'["read", 5]', b'["read"', b'["read",]', b'["read"] x', b'{"read": 1}',
    b'["re\\qd"]', b'["\\ud800"]', b'["\\udc20"]', b'["a\tb"]', b"", b'["read", ".\\u0000/x"]',
])
def test_serve_refuses_a_malformed_line_and_goes_on(program, tmp_path, line):
    answers, status, _ = _served_lines(program, [line, json.dumps(["read", str(tmp_path)]).encode()])
    assert status == 0 and len(answers) == 2
    assert answers[0][0] == 64 and answers[0][1] == b"" and b"JSON array of strings" in answers[0][2]
    assert answers[1][0] == 0 and json.loads(answers[1][1])["folder"] == str(tmp_path) + os.sep


def test_the_server_is_started_again_when_it_dies(program, tmp_path, monkeypatch):
    monkeypatch.setenv("CANOPIA_FILES", program)
    parfiles.set_values(str(tmp_path / "site.par"), {"_dt": "600"})
    first = filetool._server
    assert first is not None and first.process.poll() is None
    first.process.kill()
    first.process.wait()
    parfiles.set_values(str(tmp_path / "site.par"), {"_dt": "900"})   # a dead server is no failure
    assert filetool._server is not first and filetool._server.process.poll() is None
    assert parfiles.read_values(str(tmp_path / "site.par"))["_dt"] == 900
    with pytest.raises(filetool.Refused, match="Bad site type."):      # answers still come through it
        runner.set_site_type(tmp_path, 2)
    second = filetool._server
    filetool.close_server()
    assert second.process.returncode == 0 and filetool._server is None


def test_a_program_that_cannot_serve_is_called_once_a_call(program, tmp_path, monkeypatch):
    older = tmp_path / "older-canopia-files"
    older.write_text(f'#!/bin/sh\n[ "$1" = serve ] && exit 64\nexec "{program}" "$@"\n')
    older.chmod(0o755)
    monkeypatch.setenv("CANOPIA_FILES", str(older))
    parfiles.set_values(str(tmp_path / "site.par"), {"_dt": "600"})
    assert parfiles.read_values(str(tmp_path / "site.par"))["_dt"] == 600
    assert str(older) in filetool._cannot_serve


def test_the_server_ends_with_its_process(program, tmp_path):
    script = ("import os, sys; sys.path.insert(0, sys.argv[1]); from canopia_lab.files import filetool; "
              "filetool.read_folder(sys.argv[2]); print(filetool._server.process.pid)")
    done = subprocess.run([sys.executable, "-c", script, os.path.join(ROOT, "python"), str(tmp_path)],
                          capture_output=True, text=True, env={**os.environ, "CANOPIA_FILES": program}, check=True)
    pid = int(done.stdout)
    with pytest.raises(ProcessLookupError):
        os.kill(pid, 0)


def test_relative_paths_follow_the_callers_folder(program, tmp_path, monkeypatch):
    """The server takes relative paths from where the caller is now, and a caller whose folder
    was removed still gets its answers."""
    monkeypatch.setenv("CANOPIA_FILES", program)
    for name in ("a", "b"):
        (tmp_path / name).mkdir()
        (tmp_path / name / "site.par").write_text(f"_dt {600 if name == 'a' else 900}\n")
    found = []
    for name in ("a", "b"):
        monkeypatch.chdir(tmp_path / name)
        found.append(parfiles.read_values("site.par")["_dt"])
    assert found == [600, 900]
    (tmp_path / "gone").mkdir()
    monkeypatch.chdir(tmp_path / "gone")
    (tmp_path / "gone").rmdir()
    assert parfiles.read_values(str(tmp_path / "a" / "site.par"))["_dt"] == 600
