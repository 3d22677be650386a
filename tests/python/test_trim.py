"""canopia-lab trim: a run's tables cut back to the last record all of them hold."""

import fcntl
import os
import shutil
import subprocess

import pytest

from canopia_lab import cli
from canopia_lab.common.errors import BAD_INPUT_STATUS
from conftest import ROOT

FORCING = os.path.join(ROOT, "examples", "forcing-july.txt")


def _canopia(canopia, folder):
    return subprocess.run([canopia, FORCING, str(folder)], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=120)


def _tables(folder):
    return {name: (folder / name).read_bytes() for name in sorted(os.listdir(folder)) if name.endswith(".csv")}


def _without_last_rows(text, rows):
    lines = text.splitlines(keepends=True)
    return b"".join(lines[:len(lines) - rows])


@pytest.fixture(scope="module")
def finished_run(tmp_path_factory, canopia):
    folder = tmp_path_factory.mktemp("finished")
    result = _canopia(canopia, folder)
    assert result.returncode == 0, result.stdout
    return folder


def _copy(finished_run, tmp_path):
    folder = tmp_path / "run"
    shutil.copytree(finished_run, folder)
    return folder


def test_a_run_killed_inside_a_days_flush_restarts_once_trimmed(finished_run, tmp_path, canopia, capsys):
    folder = _copy(finished_run, tmp_path)
    full = _tables(folder)
    # The kill came while the last day was written: the site, tree and soil tables got it, the
    # others did not, and the foliage's last row was cut.
    for name in ("tree.foliage.csv", "tree.leaf.csv", "tree.stem.csv", "root.fine.csv", "root.coarse.csv"):
        (folder / name).write_bytes(_without_last_rows(full[name], 48))
    (folder / "tree.foliage.csv").write_bytes((folder / "tree.foliage.csv").read_bytes() + b"212, 0, 30, 1")
    (folder / "site.par").write_text((folder / "site.par").read_text() + "_restart 1\n")
    refused = _canopia(canopia, folder)
    assert refused.returncode == 2
    assert "Failed to restart from " in refused.stdout and "its last line is incomplete." in refused.stdout

    assert cli.main(["trim", str(folder)]) == 0
    assert capsys.readouterr().out == (f"Cut 4 tables of {folder} back to day 211 23:30, the last record all of "
                                       "them hold; a restart goes on from there.\n")
    trimmed = _tables(folder)
    for name, text in full.items():
        lines = text.splitlines(keepends=True)
        if any(not line.startswith(b"#") for line in lines):  # the unstepped shrub's tables have no rows
            assert trimmed[name] == _without_last_rows(text, 48), name
        else:
            assert trimmed[name] == text, name
    assert not [name for name in os.listdir(folder) if name.startswith(".tmp-")]

    assert cli.main(["trim", str(folder)]) == 0
    assert capsys.readouterr().out == f"Every table of {folder} ends on day 211 23:30; nothing to cut.\n"
    restarted = _canopia(canopia, folder)
    assert restarted.returncode == 0, restarted.stdout


def _not_a_folder(folder):
    shutil.rmtree(folder)
    return f"{folder}: no such folder."


def _no_rows(folder):
    for name in os.listdir(folder):
        if name.endswith(".csv"):
            (folder / name).write_text("# Day of year\n")
    return f"{folder}: no table of canopia with rows in it."


def _two_runs(folder):
    text = (folder / "soil.csv").read_text().replace("\n182, 0, 30,", "\n182, 0, 40,", 1)
    (folder / "soil.csv").write_text(text)
    return f"{folder}: soil.csv and "


def _never_written(folder):
    (folder / "root.fine.csv").write_text("# Day of year\n# Hour\n# Minute\n")
    return (f"{folder}: root.fine.csv holds no rows while site.csv does: the run stopped before its first day "
            "was written; run it again from its start.")


def _not_a_table(folder):
    (folder / "tree.csv").write_text("# Day of year\nday, hour\n")
    return "tree.csv: line 2 does not start with a day, an hour and a minute; it is not one of canopia's tables."


@pytest.mark.parametrize("damage", [_not_a_folder, _no_rows, _two_runs, _never_written, _not_a_table])
def test_folders_that_cannot_be_trimmed_are_refused_and_left_alone(finished_run, tmp_path, capsys, damage):
    folder = _copy(finished_run, tmp_path)
    (folder / "tree.csv").write_bytes(_without_last_rows((folder / "tree.csv").read_bytes(), 3))
    expected = damage(folder)
    before = _tables(folder) if folder.exists() else None
    assert cli.main(["trim", str(folder)]) == BAD_INPUT_STATUS
    assert expected in capsys.readouterr().err
    assert (_tables(folder) if folder.exists() else None) == before


def test_a_folder_canopia_is_writing_into_is_left_alone(finished_run, tmp_path, capsys):
    folder = _copy(finished_run, tmp_path)
    (folder / "tree.csv").write_bytes(_without_last_rows((folder / "tree.csv").read_bytes(), 3))
    before = _tables(folder)
    fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX)  # as canopia holds it
        assert cli.main(["trim", str(folder)]) == BAD_INPUT_STATUS
    finally:
        os.close(fd)
    assert f"{folder}: canopia is writing into it; trim its tables once it has ended." in capsys.readouterr().err
    assert _tables(folder) == before
