"""The command line's one convention: help without canopia, --version, the earlier spellings."""

import os
import subprocess

import pytest

from canopia_lab import __version__, cli
from conftest import LAUNCHER

COMMANDS = ("prepare", "run", "report", "calibrate", "ensemble")


def _lab(*args, env=None):
    return subprocess.run([LAUNCHER, *map(str, args)], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, env=env)


def test_help_and_version_need_no_canopia(tmp_path):
    # A checkout without a build: the launcher of a copy whose build/ is absent.
    (tmp_path / "scripts").mkdir()
    launcher = tmp_path / "scripts" / "canopia-lab"
    launcher.write_text(open(LAUNCHER).read())
    launcher.chmod(0o755)
    os.symlink(os.path.join(os.path.dirname(os.path.dirname(LAUNCHER)), "python"), tmp_path / "python")
    for command in COMMANDS:
        shown = subprocess.run([str(launcher), command, "--help"], capture_output=True, text=True)
        assert shown.returncode == 0 and f"usage: canopia-lab {command}" in shown.stdout, shown.stderr
    assert "-o DIR" in subprocess.run([str(launcher), "run", "--help"], capture_output=True, text=True).stdout
    version = subprocess.run([str(launcher), "--version"], capture_output=True, text=True)
    assert version.stdout.strip() == f"canopia-lab {__version__}"
    missing = subprocess.run([str(launcher), "run", tmp_path / "f.txt", "-o", tmp_path / "run"],
                             capture_output=True, text=True)
    assert missing.returncode == 2 and "not built" in missing.stderr and "cmake" in missing.stderr


@pytest.mark.parametrize("argv, expected, note", [
    (["prepare", "in.csv", "-o", "out"], {"file": "in.csv", "out_dir": "out"}, None),
    (["prepare", "in.csv", "out"], {"file": "in.csv", "out_dir": "out"}, "prepare FILE -o DIR"),
    (["run", "f.txt", "--out", "r", "-q"], {"forcing": "f.txt", "out_dir": "r", "quiet": True}, None),
    (["-q", "run", "f.txt", "r"], {"forcing": "f.txt", "out_dir": "r", "quiet": True}, "run FORCING -o DIR"),
    (["calibrate", "f.txt", "--space", "s.toml", "-o", "c"], {"forcing": "f.txt", "out_dir": "c"}, None),
    (["calibrate", "--forcing", "f.txt", "--space", "s.toml", "--out", "c"], {"forcing": "f.txt", "out_dir": "c"},
     "calibrate FILE"),
    (["ensemble", "m.csv", "-o", "e", "-v"], {"members": "m.csv", "out_dir": "e", "verbose": 1}, None),
    (["report", "r"], {"run_dir": "r"}, None),
])
def test_spellings_give_the_same_arguments(argv, expected, note, capsys):
    parser = cli.build_parser()
    args = parser.parse_args(argv)
    cli.configure_logging(args.verbose, args.quiet)
    cli._settle_spelling(parser, args)
    for key, value in expected.items():
        assert getattr(args, key) == value, key
    err = capsys.readouterr().err
    if note:
        assert f"is now spelled '{note}" in err and err.count("\n") == 1
    else:
        assert err == ""


@pytest.mark.parametrize("argv, message", [
    (["run", "f.txt"], "output folder is missing"),
    (["run", "f.txt", "a", "-o", "b"], "output folder once"),
    (["calibrate", "f.txt", "--forcing", "g.txt", "--space", "s.toml", "-o", "c"], "forcing once"),
])
def test_ambiguous_or_missing_spellings_are_refused(argv, message, capsys):
    with pytest.raises(SystemExit) as stop:
        cli.main(argv)
    assert stop.value.code == 2 and message in capsys.readouterr().err


def test_calibrate_without_forcing_or_sites_is_refused(capsys):
    assert cli.main(["calibrate", "--space", "s.toml", "-o", "c"]) == 2
    assert "calibrate needs a FORCING or sites" in capsys.readouterr().err


HEAVY_MODULES = ("pandas", "numpy", "matplotlib", "optuna", "distributed", "xarray")


@pytest.mark.parametrize("argv, status", [
    (["--version"], 0),
    (["--help"], 0),
    *[([command, "--help"], 0) for command in COMMANDS],
    (["run", "--no-such-option"], 2),
    (["calibrate", "f.txt", "-o", "c"], 2),          # --space missing
    (["ensemble", "m.csv", "--workers", "many"], 2),
])
def test_answers_without_importing_the_heavy_libraries(argv, status):
    # A fresh interpreter: what the answer imported is what the user waited for.
    probe = ("import sys\nfrom canopia_lab import cli\n"
             "try:\n    cli.main(sys.argv[1:])\nexcept SystemExit as exit:\n    code = exit.code or 0\n"
             f"print('STATUS', code, [name for name in {HEAVY_MODULES!r} if name in sys.modules])")
    env = dict(os.environ, PYTHONPATH=os.path.join(os.path.dirname(os.path.dirname(LAUNCHER)), "python"))
    shown = subprocess.run(["/usr/bin/python3", "-c", probe, *argv], capture_output=True, text=True, env=env)
    assert shown.stdout.strip().splitlines()[-1] == f"STATUS {status} []", shown.stdout + shown.stderr
