import csv
import os
import stat
import subprocess

import numpy as np
import pandas as pd
import pytest

from canopia_lab.prepare import builder as fluxnet
from canopia_lab.evaluate import report
from canopia_lab.run import runner
from canopia_lab.common.errors import CanopiaRunError, InputError
from canopia_lab.files.tables import read_table
from conftest import LAUNCHER


def _lab(*args):
    return subprocess.run([LAUNCHER, *map(str, args)], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)


def _direct_scores(model, observed):
    """The scores by their definitions; NaN where a series is constant (night-time LE here)."""
    error = model - observed
    spread = np.sum((observed - observed.mean()) ** 2)
    constant = spread == 0 or np.std(model) == 0
    return {"n": len(model), "r2": np.nan if constant else np.corrcoef(model, observed)[0, 1] ** 2,
            "rmse": np.sqrt(np.mean(error ** 2)), "bias": np.mean(error),
            "nse": np.nan if spread == 0 else 1 - np.sum(error ** 2) / spread}


def test_stats_match_a_direct_computation(small_fluxnet, tmp_path, canopia):
    fluxnet.prepare(small_fluxnet, tmp_path / "in")
    runner.run_canopia(tmp_path / "in" / "forcing.txt", tmp_path / "run", canopia, progress=False)
    stats = report.make_report(tmp_path / "run", forcing=str(tmp_path / "in" / "forcing.txt"))
    with open(tmp_path / "run" / "site.csv") as stream:
        site = np.array([[float(x) for x in row] for row in csv.reader(
            line for line in stream if not line.startswith("#"))])
    with open(tmp_path / "in" / "observations.csv") as stream:
        observed = list(csv.DictReader(stream))
    model = {"NEE": site[:, 4] - site[:, 3], "H": site[:, 5], "LE": site[:, 6]}
    written = pd.read_csv(tmp_path / "run" / "stats.csv").set_index(["variable", "period"])
    with open(tmp_path / "in" / "forcing.txt") as stream:
        sw_in = np.array([float(line.split()[6]) for line in stream if not line.startswith("#")][1:])
    for variable in ("NEE", "LE", "H"):
        keep = np.array([row[variable + "_QC"] == "0" for row in observed])
        values = np.array([float(row[variable]) for row in observed])
        for period, chosen in (("all", keep), ("day", keep & (sw_in >= 5)), ("night", keep & (sw_in < 5))):
            expected = _direct_scores(model[variable][chosen], values[chosen])
            for key, value in expected.items():
                assert written.loc[(variable, period), key] == pytest.approx(value, rel=1e-5, nan_ok=True), \
                    (variable, period, key)
        # The richer regression fits at least as well as the one on radiation alone (fitted on all).
        whole = written.loc[(variable, "all")]
        assert whole["reg_sw_ta_vpd_rmse"] <= whole["reg_sw_rmse"] + 1e-9
    assert list(stats["variable"]) == ["NEE"] * 3 + ["LE"] * 3 + ["H"] * 3
    assert list(stats["period"]) == ["all", "day", "night"] * 3
    monthly = pd.read_csv(tmp_path / "run" / "stats-monthly.csv")
    assert list(monthly["month"]) == ["2019-07"] * 3


def test_july_end_to_end_through_the_launcher(shared_data, canopia, tmp_path):
    july = os.path.join(shared_data, "se-svb-2019-july.txt")
    run = _lab("run", july, "-o", tmp_path / "run", "--canopia", canopia)
    assert run.returncode == 0, run.stderr
    assert "field 12 of the forcing" in run.stderr and "NEE" in run.stdout
    log = (tmp_path / "run" / "canopia.log").read_text()
    assert "day 195" in log and "Finished." in log
    # run evaluates at once when observations are at hand; report does it again on demand.
    assert (tmp_path / "run" / "report.html").is_file() and (tmp_path / "run" / "stats.csv").is_file()
    done = _lab("report", tmp_path / "run")
    assert done.returncode == 0, done.stderr
    stats = pd.read_csv(tmp_path / "run" / "stats.csv")
    assert list(stats["variable"]) == ["NEE"] * 3 and list(stats["period"]) == ["all", "day", "night"]
    assert stats["n"][0] == 431 and stats["n"][1] + stats["n"][2] == 431
    canopia_r2 = float(log.split("Correlation:")[1].split()[0])
    assert stats["r2"][0] == pytest.approx(canopia_r2, abs=1e-5)
    page = (tmp_path / "run" / "report.html").read_text()
    for name in ("daily.png", "scatter.png", "diurnal.png", "cumulative.png", "monthly-bias.png"):
        assert f'<img src="{name}"' in page and (tmp_path / "run" / name).stat().st_size > 1000
    assert "<script" not in page and "<style" not in page
    # Written through a temporary file, yet readable like any file the user makes.
    umask = os.umask(0)
    os.umask(umask)
    for name in ("report.html", "stats.csv"):
        assert stat.S_IMODE((tmp_path / "run" / name).stat().st_mode) == 0o666 & ~umask, name


def test_failing_run_carries_canopias_message(small_fluxnet, tmp_path, canopia):
    fluxnet.prepare(small_fluxnet, tmp_path / "in")
    params = tmp_path / "params"
    params.mkdir()
    (params / "site.par").write_text("Parameters (name, value, remark):\n_dt 7 ->does not divide 1800 s\n")
    with pytest.raises(CanopiaRunError) as error:
        runner.run_canopia(tmp_path / "in" / "forcing.txt", tmp_path / "run", canopia,
                           params_dir=params, progress=False)
    assert "interval" in str(error.value).lower() or "time step" in str(error.value).lower()
    assert str(error.value) in (tmp_path / "run" / "canopia.log").read_text()
    result = _lab("run", tmp_path / "in" / "forcing.txt", tmp_path / "run2", "--params", params,
                  "--canopia", canopia, "--quiet")
    assert result.returncode == 1 and str(error.value) in result.stderr


def test_run_folder_and_launcher_refusals(small_fluxnet, tmp_path, canopia):
    fluxnet.prepare(small_fluxnet, tmp_path / "in")
    forcing = tmp_path / "in" / "forcing.txt"
    runner.run_canopia(forcing, tmp_path / "run", canopia, site_type=1, progress=False)
    assert "\n_type      1    ->site type" in (tmp_path / "run" / "site.par").read_text()   # canopia's own line
    assert (tmp_path / "run" / "shrub.csv").read_text().count("\n") > 20   # the shrub layer ran
    with pytest.raises(InputError, match="no record of the run's forcing"):
        report.make_report(tmp_path / "run")
    again = _lab("run", forcing, "-o", tmp_path / "run", "--canopia", canopia, "--quiet")
    assert again.returncode == 2 and "holds another run's tables" in again.stderr
    assert _lab("run", forcing, "-o", tmp_path / "run", "--canopia", canopia, "-q", "--force").returncode == 0
    missing = _lab("run", forcing, "-o", tmp_path / "run3", "--canopia", tmp_path / "nowhere")
    assert missing.returncode == 2 and "not built" in missing.stderr
    prepared_twice = _lab("prepare", tmp_path / "site.csv", "-o", tmp_path / "in")
    assert prepared_twice.returncode == 2 and "exists already" in prepared_twice.stderr


@pytest.mark.parametrize("rows, expected", [
    ("182, 0, 30, 1.5, 2\n182, 1, 0, 2.5, 3\n", [[182, 0, 30, 1.5, 2], [182, 1, 0, 2.5, 3]]),
    ("182, 0, 30, nan, 2\n", [[182, 0, 30, np.nan, 2]]),
    ("182, 0, 30, 1.5, 2\n182, 1, 0, 2.5\n", "line 7: 4 fields where the header names 5"),
    ("182, 0, 30, 1.5, 2\n182, 1, 0, 2.5, 3, 4\n", "line 7: 6 fields where the header names 5"),
    ("182, 0, 30, 1.5, x2\n", "line 6: unreadable number"),
])
def test_tables_are_read_fast_and_faulty_lines_named(tmp_path, rows, expected):
    path = tmp_path / "site.csv"
    path.write_text("#Day\n#Hour\n#Minute\n#Gross primary production (umol m-2 s-1)\n#Other (W m-2)\n" + rows)
    if isinstance(expected, str):
        with pytest.raises(InputError, match=expected):
            read_table(path)
    else:
        table = read_table(path)
        np.testing.assert_array_equal(table.to_numpy(dtype=float), np.array(expected, dtype=float))
        assert table.attrs["units"]["Other"] == "W m-2"


def test_days_and_months_follow_each_records_interval():
    from canopia_lab.common.timeaxis import record_days, record_months
    ends = pd.date_range("2019-12-30 00:30", "2020-01-01 00:00", freq="30min")      # two whole days
    assert len(set(record_days(ends))) == 2
    assert set(record_months(ends)) == {"2019-12"}
    frame = pd.DataFrame({"model_NEE": np.arange(len(ends), dtype=float), "observed_NEE": np.arange(len(ends)) * 1.1,
                          "model_LE": np.nan, "observed_LE": np.nan, "model_H": np.nan, "observed_H": np.nan,
                          "SW_IN": np.linspace(0, 500, len(ends)), "TA": 1.0, "VPD": 0.2}, index=ends)
    assert list(report.monthly_statistics(frame)["month"]) == ["2019-12"]


def test_report_shows_the_site_energy_balance_by_name(small_fluxnet, tmp_path, canopia):
    fluxnet.prepare(small_fluxnet, tmp_path / "in")
    runner.run_canopia(tmp_path / "in" / "forcing.txt", tmp_path / "run", canopia, progress=False)
    summary = report.energy_balance_summary(tmp_path / "run")
    terms = dict(zip(summary["term"], summary["mean"]))
    closed = (terms["Net radiation"] - terms["Sensible heat flux"] - terms["Letent heat flux"]
              - terms["Ground heat flux"] - terms["Canopy heat storage change"])
    assert closed == pytest.approx(terms["Energy balance residual"], abs=1e-3)
    assert abs(terms["Energy balance residual"]) < 1
    report.make_report(tmp_path / "run", forcing=str(tmp_path / "in" / "forcing.txt"))
    assert "Site energy balance" in (tmp_path / "run" / "report.html").read_text()

    # The original formulas write no budget: no section.
    (tmp_path / "params").mkdir()
    (tmp_path / "params" / "site.par").write_text("_physics 0\n")
    runner.run_canopia(tmp_path / "in" / "forcing.txt", tmp_path / "run0", canopia, progress=False,
                       params_dir=tmp_path / "params")
    assert report.energy_balance_summary(tmp_path / "run0") is None


@pytest.mark.parametrize("with_observations", [True, False])
def test_a_trial_scores_as_the_report_of_its_run(small_fluxnet, tmp_path, canopia, with_observations):
    """A trial and an ensemble member read only four columns of site.csv and keep the observations
    as arrays: their numbers must be the report's, to the last digit."""
    from canopia_lab.evaluate import objective, run_scores

    fluxnet.prepare(small_fluxnet, tmp_path / "in")
    forcing = str(tmp_path / "in" / "forcing.txt")
    observations = str(tmp_path / "in" / "observations.csv") if with_observations else None
    if not with_observations:       # field 12 alone: a forcing with no observations.csv beside it
        (tmp_path / "alone").mkdir()
        forcing = str(tmp_path / "alone" / "forcing.txt")
        os.rename(tmp_path / "in" / "forcing.txt", forcing)
    runner.run_canopia(forcing, tmp_path / "run", canopia, progress=False)
    frame = report.evaluation_frame(tmp_path / "run", forcing, observations)
    stats = report.statistics(frame).set_index(["variable", "period"])
    periods = pd.DataFrame(run_scores.period_scores(str(tmp_path / "run"), forcing, observations))
    assert len(periods) == len(stats) == (9 if with_observations else 3)
    for row in periods.itertuples():
        for key in ("n", "r2", "rmse", "bias", "nse"):
            assert getattr(row, key) == pytest.approx(stats.loc[(row.variable, row.period), key], rel=1e-12,
                                                      nan_ok=True), (row.variable, row.period, key)
    trial = run_scores.trial_scores(str(tmp_path / "run"), forcing, observations)
    sums = objective.sum_scores(frame)
    assert set(trial) == set(stats.index.get_level_values(0)) | set(sums)
    for term, values in sums.items():
        assert trial[term] == pytest.approx(values, rel=1e-12, nan_ok=True), term
    for variable in stats.index.get_level_values(0).unique():
        assert trial[variable]["rmse"] == pytest.approx(stats.loc[(variable, "all"), "rmse"], rel=1e-12)
    # A table cut short is named as the report names it.
    with open(tmp_path / "run" / "site.csv") as stream:
        lines = stream.readlines()
    with open(tmp_path / "run" / "site.csv", "w") as stream:
        stream.writelines(lines[:-5])
    with pytest.raises(InputError, match="rows where .* records after the first"):
        run_scores.trial_scores(str(tmp_path / "run"), forcing, observations)


def _table(folder, name, stamps, end="\n"):
    rows = [f"{day}, {hour}, {minute}, 1.5, 2.5" for day, hour, minute in stamps]
    (folder / name).write_text("#Day of the year\n#Hour\n#Minute\n#A (x)\n#B (y)\n" + "\n".join(rows) + end)


@pytest.mark.parametrize("site_stamps, end, expected", [
    ([(1, 1, 0), (1, 1, 30), (1, 2, 0)], "\n", None),
    ([(1, 1, 0), (1, 1, 30)], "\n", "holds 2 rows for the 3 records"),               # cut after a row
    ([(1, 1, 0), (1, 1, 30), (1, 2, 0)], "", "its last row is cut off"),            # cut inside one
    ([(1, 1, 0), (1, 1, 30), (1, 2, 0), (1, 2, 30)], "\n", "holds 4 rows"),          # another forcing's
    ([(1, 1, 30), (1, 2, 0), (1, 2, 0)], "\n", None),   # the right count with another last stamp: counted
])
def test_tables_are_checked_from_their_last_row(tmp_path, site_stamps, end, expected):
    forcing = tmp_path / "forcing.txt"
    forcing.write_text("# a forcing\n" + "".join(f"{day} {hour} {minute} 5 0.5 1 100 300 0 98 400 -9999.9\n"
                                                 for day, hour, minute in [(1, 0, 30), (1, 1, 0), (1, 1, 30),
                                                                           (1, 2, 0)]))
    run = tmp_path / "run"
    run.mkdir()
    for name in ("site.par", "tree.par"):
        (run / name).write_text("Parameters (name, value, remark):\n")
    _table(run, "site.csv", site_stamps, end)
    _table(run, "tree.csv", [(1, 1, 0), (1, 1, 30), (1, 2, 0)])
    message = runner.check_tables(run, *runner.forcing_end(str(forcing)))
    assert (message is None) if expected is None else (expected in message and "site.csv" in message), message
