"""canopia-lab run --spin-up: the forcing run again from the end state of the pass before."""

import math
import os
import shutil
import subprocess

import pytest

from canopia_lab import cli
from canopia_lab.files import description, tables
from canopia_lab.run import runner


def _winter_forcing(path, days=3):
    """Half-hours of a few cold days with snow every afternoon, in canopia's forcing format."""
    lines = ["# day hour minute ta vpd wind gsr lw rain pressure co2 observed"]
    for k in range(days * 48):
        day, hour, minute = 20 + k // 48, k % 48 // 2, k % 2 * 30
        phase = (hour + minute / 60 - 6) / 24 * 2 * math.pi
        rain = 1.0 if 14 <= hour < 17 else 0
        lines.append(f"{day}, {hour}, {minute}, {-5 + 4 * math.sin(phase):.3f}, 0.2, 3, "
                     f"{max(0.0, 300 * math.sin(phase)):.2f}, 260, {rain}, 99.5, 410, -9999")
    path.write_text("\n".join(lines) + "\n")
    return path


def _first_snow(run):
    """The snow water equivalent of the run's first row (kg m-2)."""
    soil = tables.read_table(run / "soil.csv")
    return soil[description.column_with_role("soil.csv", "snow_water_equivalent")].iloc[0]


def test_the_last_pass_starts_from_the_end_state_of_the_one_before(tmp_path, canopia):
    forcing = _winter_forcing(tmp_path / "forcing.txt")
    params = tmp_path / "params"
    params.mkdir()
    (params / "site.par").write_text("site\n_physics 2\n_dt 1800\n")

    runner.run_canopia(forcing, tmp_path / "spun", canopia, params_dir=params, progress=False, passes=2)
    runner.run_canopia(forcing, tmp_path / "cold", canopia, params_dir=params, progress=False)

    # The second pass is a restart from the first pass's tables, whatever canopia-lab does around it.
    by_hand = tmp_path / "by-hand"
    shutil.copytree(tmp_path / "cold", by_hand)
    runner.filetool.set_values({os.fspath(by_hand / "site.par"): {"_restart": "1"}})
    subprocess.run([canopia, os.fspath(forcing), os.fspath(by_hand) + os.sep], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True)
    tables = sorted(name for name in os.listdir(tmp_path / "spun") if name.endswith(".csv"))
    assert "soil.csv" in tables and not [name for name in os.listdir(tmp_path / "spun") if "previous" in name]
    for name in tables:
        assert (tmp_path / "spun" / name).read_bytes() == (by_hand / name).read_bytes(), name

    # A cold start begins without snow; the spun-up run under the first pass's snowpack, and only its
    # last pass is in the tables (one row per record after the first).
    cold_snow, spun_snow = _first_snow(tmp_path / "cold"), _first_snow(tmp_path / "spun")
    assert cold_snow < 1 and spun_snow > cold_snow + 1
    assert runner.check_tables(tmp_path / "spun", *runner.forcing_end(forcing)) is None
    # site.par is the folder's own again: a new start.
    assert runner.parameter_value(tmp_path / "spun" / "site.par", "_restart") == "0"


def test_spin_up_through_the_command_line(tmp_path, canopia, capsys):
    forcing = _winter_forcing(tmp_path / "forcing.txt", days=1)
    params = tmp_path / "params"
    params.mkdir()
    (params / "site.par").write_text("site\n_physics 2\n_dt 1800\n")
    common = ["run", os.fspath(forcing), "--params", os.fspath(params), "--canopia", canopia, "--no-report"]
    for count in ("0", "two"):
        with pytest.raises(SystemExit) as stop:
            cli.main(common + ["-o", os.fspath(tmp_path / "none"), "--spin-up", count])
        assert stop.value.code == cli.BAD_INPUT_STATUS and "number of passes" in capsys.readouterr().err
    assert not (tmp_path / "none").exists()
    assert cli.main(common + ["-o", os.fspath(tmp_path / "run"), "--spin-up", "3"]) == 0
    said = capsys.readouterr().err
    assert "pass 3 of 3" in said and "ran the forcing 3 times" in said and "last pass's" in said
