"""The evaluation a flux scientist reads: budgets, day/night scores, closure, benchmarks fitted out of
sample; and calibrations over several sites, several objectives, with their plausibility checks."""

import os

import numpy as np
import optuna
import pandas as pd
import pytest

from canopia_lab.evaluate import benchmarks, budgets, objective, report
from canopia_lab.prepare import builder as fluxnet
from canopia_lab.calibrate import pareto, plausibility
from canopia_lab.run import runner
from canopia_lab.common.errors import InputError
from canopia_lab.calibrate.space import Entry
from canopia_lab.files.tables import read_table
from conftest import fluxnet_rows, write_fluxnet
from test_calibrate import TWO_PARAMETERS as SPACE
from test_calibrate import _lab


def _frame(ends, **columns):
    """An evaluation frame on record ends: model_X, observed_X, filled_X of the three fluxes."""
    frame = pd.DataFrame(index=pd.DatetimeIndex(ends))
    for name in ("NEE", "LE", "H"):
        for kind in ("model", "observed", "filled"):
            frame[f"{kind}_{name}"] = np.nan
    for name, values in columns.items():
        frame[name] = values
    return frame


# --- budgets -----------------------------------------------------------------------------------------

def _site(prepared, tmp_path, canopia, name="site", **rows):
    header, lines = fluxnet_rows(**rows)
    write_fluxnet(tmp_path / f"{name}.csv", header, lines)
    fluxnet.prepare(tmp_path / f"{name}.csv", prepared)
    return prepared


def test_budgets_match_a_direct_computation(tmp_path, canopia):
    prepared = _site(tmp_path / "in", tmp_path, canopia, records=144)
    runner.run_canopia(prepared / "forcing.txt", tmp_path / "run", canopia, progress=False)
    report.make_report(tmp_path / "run", forcing=str(prepared / "forcing.txt"))
    written = pd.read_csv(tmp_path / "run" / "budgets.csv").set_index(["period", "quantity"])
    site = read_table(tmp_path / "run" / "site.csv")
    gpp, reco = site["Gross primary production"].to_numpy(), site["Total resperiation"].to_numpy()
    latent, sensible = site["Letent heat flux"].to_numpy(), site["Sensible heat flux"].to_numpy()
    observed = pd.read_csv(prepared / "observations.csv").replace(-9999, np.nan)
    with open(prepared / "forcing.txt") as stream:
        ta = np.array([float(line.split()[3]) for line in stream if not line.startswith("#")][1:])
    carbon = 1800 * 12.011e-6
    year = {"NEE": ((reco - gpp).sum() * carbon, observed["NEE"].sum() * carbon),
            "GPP": (gpp.sum() * carbon, np.nan),
            "RECO": (reco.sum() * carbon, np.nan),
            # The model's water: its LE over the latent heat of its own formula set (set 1: 2.2647 MJ
            # kg-1 at any temperature). LE has missing records, so the observed sum is empty.
            "ET": ((latent * 1800 / 2.2647e6).sum(), np.nan),
            "LE": (latent.sum() * 1800 / 1e6, np.nan),
            "H": (sensible.sum() * 1800 / 1e6, observed["H"].sum() * 1800 / 1e6)}
    for quantity, (model, obs) in year.items():
        row = written.loc[("2019", quantity)]
        assert row["model"] == pytest.approx(model, rel=1e-5), quantity
        assert row["observed"] == pytest.approx(obs, rel=1e-5, nan_ok=True), quantity
        assert row["records"] == 144
    # Every fifth NEE is gap-filled, every seventh LE has no value at all.
    assert written.loc[("2019", "NEE"), ["measured", "gap_filled", "missing"]].tolist() == [115, 29, 0]
    assert written.loc[("2019", "LE"), ["measured", "gap_filled", "missing"]].tolist() == [123, 0, 21]
    assert written.loc[("2019-07", "NEE"), "model"] == pytest.approx(year["NEE"][0], rel=1e-5)
    page = (tmp_path / "run" / "report.html").read_text()
    assert "local standard time" in page and "gC m-2" in page and '<img src="cumulative.png"' in page
    assert "The observations carry no NETRAD and G" in page and not (tmp_path / "run" / "closure.csv").exists()
    # The inputs are named from the run folder, not by this machine's paths.
    assert "Forcing: ../in/forcing.txt<br>" in page and str(tmp_path) not in page
    # Formula set 2 turns evaporated water into heat with the air's temperature, and so does its ET.
    (tmp_path / "params2").mkdir()
    (tmp_path / "params2" / "site.par").write_text("Parameters (name, value, remark):\n_physics 2\n")
    runner.run_canopia(prepared / "forcing.txt", tmp_path / "run2", canopia, params_dir=tmp_path / "params2",
                       progress=False)
    report.make_report(tmp_path / "run2", forcing=str(prepared / "forcing.txt"))
    latent2 = read_table(tmp_path / "run2" / "site.csv")["Letent heat flux"].to_numpy()
    row = pd.read_csv(tmp_path / "run2" / "budgets.csv").set_index(["period", "quantity"]).loc[("2019", "ET")]
    assert row["model"] == pytest.approx((latent2 * 1800 / (2.501e6 - 2361 * ta)).sum(), rel=1e-5)


def test_partitioned_sums_daily_values_and_cumulative_sums():
    ends = pd.date_range("2019-07-01 00:30", periods=96, freq="30min")     # two whole days
    frame = _frame(ends, model_NEE=1.0, filled_NEE=2.0, model_GPP=3.0, model_RECO=4.0, GPP_NT=5.0,
                   GPP_DT=6.0, RECO_NT=7.0, TA=10.0, SW_IN=0.0)
    frame.loc[ends[60], "RECO_NT"] = np.nan
    table = budgets.budgets(frame).set_index(["period", "quantity"])
    carbon = 96 * 1800 * 12.011e-6
    assert table.loc[("2019", "GPP"), ["model", "observed", "observed_dt"]].tolist() == \
        pytest.approx([3 * carbon, 5 * carbon, 6 * carbon])
    assert np.isnan(table.loc[("2019", "RECO"), "observed"])        # one record without a value
    # Daily values: whole days only; a day with a record lacking a value is left out.
    values = pd.Series(np.r_[np.full(48, 1.0), np.full(48, 3.0)], index=ends)
    assert budgets.daily_means(values).tolist() == [1.0, 3.0]
    values.iloc[50] = np.nan
    assert budgets.daily_means(values).index.tolist() == [pd.Timestamp("2019-07-01")]
    assert budgets.daily_means(values.iloc[1:48]).empty               # the first day is cut short
    running = budgets.cumulative(frame["filled_NEE"].where(frame.index < ends[10]), frame)
    assert running.iloc[9] == pytest.approx(10 * 2 * 1800 * 12.011e-6) and running.iloc[10:].isna().all()


def test_energy_balance_closure():
    ends = pd.date_range("2019-07-01 00:30", periods=48, freq="30min")
    available = np.linspace(-50, 500, 48)
    frame = _frame(ends, NETRAD=available + 20, G=20.0, observed_H=0.5 * available, observed_LE=0.3 * available + 4,
                   SW_IN=np.where(available > 0, 300.0, 0.0))
    frame.loc[ends[5], "observed_LE"] = np.nan
    rows = budgets.closure(frame).set_index("period")
    assert rows.loc["all", "n"] == 47 and rows.loc["all", "slope"] == pytest.approx(0.8)
    assert rows.loc["all", "intercept"] == pytest.approx(4) and rows.loc["all", "r2"] == pytest.approx(1)
    chosen = frame.dropna(subset=["observed_LE"])
    expected = (chosen["observed_H"] + chosen["observed_LE"]).sum() / (chosen["NETRAD"] - chosen["G"]).sum()
    assert rows.loc["all", "ratio"] == pytest.approx(expected)
    assert rows.loc["day", "n"] + rows.loc["night", "n"] == 47
    assert budgets.closure(frame.drop(columns="G")) is None


def test_energy_balance_correction_closes_the_balance_and_keeps_the_bowen_ratio():
    # 40 days: the first 20 close to 80 %, the last 20 to 50 %; each window's factor is its own.
    ends = pd.date_range("2019-07-01 00:30", periods=40 * 48, freq="30min")
    available = 300 * np.clip(np.sin(np.linspace(0, 80 * np.pi, len(ends))), 0, None) + 10
    closure = np.where(ends < pd.Timestamp("2019-07-21 00:30"), 0.8, 0.5)
    frame = _frame(ends, NETRAD=available + 15, G=15.0, observed_H=0.6 * closure * available,
                   observed_LE=0.4 * closure * available)
    frame.loc[ends[::3], "observed_LE"] = np.nan
    corrected, note = budgets.energy_balance_corrected(frame)
    assert "±7 days" in note
    both = corrected.notna().all(axis=1)
    early, late = both & (ends < pd.Timestamp("2019-07-10")), both & (ends > pd.Timestamp("2019-08-01"))
    for chosen in (early, late):
        np.testing.assert_allclose((corrected["H_EBC"] + corrected["LE_EBC"])[chosen], available[chosen.to_numpy()])
    np.testing.assert_allclose((corrected["H_EBC"] / corrected["LE_EBC"])[both], 1.5)
    assert corrected["LE_EBC"].isna().equals(frame["observed_LE"].isna())     # measured half-hours only
    # The file's own corrected fluxes win where it has them; without NETRAD or G there is nothing.
    frame["LE_CORR"], frame["H_CORR"] = 1.0, 2.0
    corrected, note = budgets.energy_balance_corrected(frame)
    assert note == "the file's LE_CORR and H_CORR" and corrected["H_EBC"].dropna().eq(2.0).all()
    assert budgets.energy_balance_corrected(frame.drop(columns=["G", "LE_CORR", "H_CORR"])) is None


# --- benchmarks --------------------------------------------------------------------------------------

def _weather(ends, seed=1):
    rng = np.random.default_rng(seed)
    return pd.DataFrame({"SW_IN": rng.uniform(0, 800, len(ends)), "TA": rng.uniform(-5, 25, len(ends)),
                         "VPD": rng.uniform(0.1, 2.0, len(ends))}, index=ends)


def test_benchmarks_are_fitted_on_the_fit_period_only():
    ends = pd.date_range("2019-01-01 00:30", periods=24 * 48, freq="30min")    # 24 days
    frame = _frame(ends, **_weather(ends))
    first = ends <= pd.Timestamp("2019-01-13")     # the record ending at midnight is the 12th's
    # The flux follows one line on SW_IN in the fit period and another afterwards.
    frame["observed_NEE"] = np.where(first, 2 - 0.02 * frame["SW_IN"], 5 - 0.01 * frame["SW_IN"])
    frame["model_NEE"] = frame["observed_NEE"] + 0.5
    fit = report.parse_fit_period("2019-01-01:2019-01-12")
    assert fit == report.parse_fit_period("20190101:20190112")
    fitted = report.fit_benchmarks(frame, fit)
    predicted = fitted["NEE"]["reg_sw"].predict(frame)
    np.testing.assert_allclose(predicted, 2 - 0.02 * frame["SW_IN"], atol=1e-9)   # the fit period's line
    assert fitted["NEE"]["reg_sw"].n == first.sum()
    stats = report.statistics(frame, fit).set_index(["variable", "period"])
    later = ~first
    assert stats.loc[("NEE", "all"), "n"] == later.sum()                     # scored outside the period only
    error = predicted[later] - frame["observed_NEE"][later]
    assert stats.loc[("NEE", "all"), "reg_sw_rmse"] == pytest.approx(np.sqrt(np.mean(error ** 2)))
    # In sample the regression would be fitted on the very records it is scored on.
    in_sample = report.statistics(frame).set_index(["variable", "period"])
    assert in_sample.loc[("NEE", "all"), "n"] == len(frame)
    # A fit period covering the whole run scores every record (the calibration data itself).
    whole = report.statistics(frame, report.parse_fit_period("2018-12-01:2019-02-01"))
    assert whole["n"].iloc[0] == len(frame)
    with pytest.raises(InputError, match="no measured half-hour in those days"):
        report.statistics(frame, report.parse_fit_period("2018-01-01:2018-12-31"))
    for text in ("2019-01-12", "2019-01-12:2019-01-01", "May:June"):
        with pytest.raises(InputError, match="--fit-period"):
            report.parse_fit_period(text)


def test_the_monthly_benchmark_is_never_fitted_on_the_month_it_is_scored_on():
    # Three months on one line of SW_IN and a fourth on another: in sample, a regression would
    # split the difference over every month; fitted on the other months it misses the odd one by
    # the whole difference and predicts the three others (fitted on two like them and the odd one).
    ends = pd.date_range("2019-01-01 00:30", periods=4 * 28 * 48, freq="30min")
    frame = _frame(ends, **_weather(ends))
    odd = pd.Series(report.record_months(ends), index=ends) == "2019-04"
    frame["observed_NEE"] = np.where(odd, 10 - 0.01 * frame["SW_IN"], 2 - 0.02 * frame["SW_IN"])
    frame["model_NEE"] = frame["observed_NEE"]
    keep = np.ones(len(frame), dtype=bool)
    bias = report.out_of_sample_monthly_bias(frame, keep, report.fit_benchmarks(frame), in_sample=True)
    bias = bias[bias["variable"] == "NEE"].set_index("month")
    expected_odd = ((2 - 0.02 * frame["SW_IN"]) - frame["observed_NEE"])[odd].mean()
    assert bias.loc["2019-04", "benchmark_bias"] == pytest.approx(expected_odd, rel=1e-6)
    assert (bias["bias"] == 0).all()
    # Out of sample, the fit period's regression is the one scored on the months outside it.
    fit = report.parse_fit_period("2019-01-01:2019-02-28")
    outside = report.scored_records(frame, fit)
    bias = report.out_of_sample_monthly_bias(frame, outside, report.fit_benchmarks(frame, fit), in_sample=False)
    bias = bias[bias["variable"] == "NEE"].set_index("month")
    assert list(bias.index) == ["2019-03", "2019-04"]
    assert bias.loc["2019-03", "benchmark_bias"] == pytest.approx(0, abs=1e-9)


@pytest.mark.parametrize("value, shown", [(-1466.2, "-1466"), (12345.6, "12346"), (999.94, "1000"), (123.46, "123"),
                                          (0.012345, "0.0123"), (float("nan"), ""), (-3.5, "-3.5")])
def test_report_tables_print_large_sums_as_plain_numbers(value, shown):
    assert report._cell(value) == shown


def test_cluster_regression_follows_a_piecewise_response():
    ends = pd.date_range("2019-06-01 00:30", periods=3000, freq="30min")
    weather = _weather(ends, seed=4)
    rh = benchmarks.relative_humidity(weather["TA"], weather["VPD"])
    assert ((rh >= 0) & (rh <= 100)).all()
    # Three regimes with their own response: one linear regression cannot follow them, 27 clusters can.
    warm = np.where(weather["TA"] < 15, 3 - 0.03 * weather["SW_IN"], 8 + 0.2 * weather["TA"])
    flux = np.where(weather["TA"] < 5, -0.01 * weather["SW_IN"], warm)
    observed = pd.Series(flux, index=ends)
    km27 = benchmarks.fit("km27", observed, weather)
    linear = benchmarks.fit("reg_sw_ta_vpd", observed, weather)
    assert len(km27.coefficients) == benchmarks.CLUSTERS and km27.n == 3000

    def rmse(fitted):
        return float(np.sqrt(np.mean((fitted.predict(weather) - observed) ** 2)))
    assert rmse(km27) < 0.5 * rmse(linear)
    again = benchmarks.fit("km27", observed, weather)
    np.testing.assert_array_equal(again.predict(weather), km27.predict(weather))   # deterministic
    few = benchmarks.fit("km27", observed.iloc[:95], weather.iloc[:95])
    assert len(few.coefficients) == 9                                    # about ten records per cluster


def test_report_fit_period_from_another_forcing(tmp_path, canopia):
    calibration = _site(tmp_path / "cal", tmp_path, canopia, "cal", start="201906010000", records=192)
    validation = _site(tmp_path / "val", tmp_path, canopia, "val", start="201907010000", records=96)
    runner.run_canopia(validation / "forcing.txt", tmp_path / "run", canopia, progress=False)
    report.write_run_record(tmp_path / "run", str(validation / "forcing.txt"), str(validation / "observations.csv"))
    done = _lab("report", tmp_path / "run", "--fit-period", "2019-06-01:2019-06-04",
                "--fit-forcing", calibration / "forcing.txt")
    assert done.returncode == 0, done.stderr
    fits = pd.read_csv(tmp_path / "run" / "benchmarks.csv")
    assert fits["fitted_on"].str.startswith("2019-06-01:2019-06-04 of ").all()
    assert set(fits["n"]) == {153, 165, 192}           # the calibration site's measured half-hours
    assert "out of sample" in (tmp_path / "run" / "report.html").read_text()
    refused = _lab("report", tmp_path / "run", "--fit-forcing", calibration / "forcing.txt")
    assert refused.returncode == 2 and "--fit-period" in refused.stderr


# --- calibration: several sites, objectives, Pareto front, plausibility --------------------------------

def test_objective_weights():
    assert objective.parse_weights("NEE,LE=0.2,gpp_sum") == {"NEE": 1.0, "LE": 0.2, "GPP_SUM": 0.25}
    for text, message in (("NEE=x", "not a number"), ("ET=1", "not one of"), ("NEE=0", "above 0"),
                          ("NEE=-1", "0 or more")):
        with pytest.raises(InputError, match=message):
            objective.parse_weights(text)


def test_two_sites_one_parameter_set_on_a_local_cluster(tmp_path, canopia):
    first = _site(tmp_path / "a", tmp_path, canopia, "a", records=96)
    header, lines = fluxnet_rows(start="201908010000", records=96)
    # The second site releases more carbon: its NEE column (field 19) is shifted.
    shifted = [",".join(f"{float(field) + 2:.4f}" if index == 18 else field
                        for index, field in enumerate(line.split(","))) for line in lines]
    write_fluxnet(tmp_path / "b.csv", header, shifted)
    fluxnet.prepare(tmp_path / "b.csv", tmp_path / "b")
    (tmp_path / "sites.csv").write_text("name,forcing,observations,params\nnorth,b/forcing.txt,,\n")
    (tmp_path / "space.toml").write_text(SPACE)
    out = tmp_path / "out"
    result = _lab("calibrate", "--site", f"south={first / 'forcing.txt'}", "--sites", tmp_path / "sites.csv",
                  "--space", tmp_path / "space.toml", "--out", out, "--trials", 6, "--seed", 4, "--workers", 2,
                  "--objective", "NEE=1,LE=0.5,NEE_SUM=0.5", "--canopia", canopia)
    assert result.returncode == 0, result.stderr
    study = optuna.load_study(study_name="calibrate", storage=f"sqlite:///{out / 'study.db'}")
    trials = [trial for trial in study.trials if trial.state.name == "COMPLETE"]
    assert len(trials) == 6
    for trial in trials:
        per_site = trial.user_attrs["run"]["site_scores"]
        assert set(per_site) == {"south", "north"}
        expected = np.mean([scores["NEE"]["nrmse"] + 0.5 * scores["LE"]["nrmse"] + 0.5 * scores["NEE_SUM"]["nrmse"]
                            for scores in per_site.values()])
        assert trial.value == pytest.approx(expected, rel=1e-9)
    assert per_site["south"]["NEE_SUM"]["observed"] < per_site["north"]["NEE_SUM"]["observed"]
    comparison = pd.read_csv(out / "comparison.csv")
    assert set(comparison["data"]) == {"calibration south", "calibration north"}
    assert {"NEE", "LE", "H", "NEE_SUM"} <= set(comparison["variable"])
    best = min(trials, key=lambda trial: trial.value)
    for name in ("south", "north"):
        folder = out / "best" / name
        assert (folder / "report.html").is_file() and (folder / "budgets.csv").is_file()
        values = open(folder / "tree.leaf.par").read()
        assert f"{best.params['tree.leaf.par:_vmax']:.4g}"[:4] in values
    assert not os.listdir(out / "trials")                       # the sites' folders are removed
    checks = pd.read_csv(out / "plausibility.csv")
    assert list(checks["parameter"]) == ["tree.leaf.par:_vmax", "tree.foliage.par:_lai"]
    assert "plausibility.csv" in result.stderr


def test_multi_objective_study_writes_its_front_and_picks_a_member(tmp_path, canopia):
    prepared = _site(tmp_path / "in", tmp_path, canopia, records=96)
    (tmp_path / "space.toml").write_text(SPACE)
    out = tmp_path / "out"
    result = _lab("calibrate", "--forcing", prepared / "forcing.txt", "--space", tmp_path / "space.toml",
                  "--out", out, "--trials", 8, "--seed", 3, "--workers", 1, "--multi", "--canopia", canopia,
                  "--quiet")
    assert result.returncode == 0, result.stderr
    front = pd.read_csv(out / "pareto.csv")
    values = front[["NEE_nrmse", "LE_nrmse", "H_nrmse"]].to_numpy()
    for one in values:          # no member is beaten on every objective by another
        assert not any((other <= one).all() and (other < one).any() for other in values)
    assert front["picked"].iloc[0] and front["picked"].sum() == 1
    assert front["distance_to_ideal"].is_monotonic_increasing
    picked = front.iloc[0]
    written = open(out / "best" / "tree.leaf.par").read()
    assert f"{picked['tree.leaf.par:_vmax']:.4g}"[:4] in written
    assert (out / "pareto.png").stat().st_size > 1000 and "Pareto front" in (out / "best" / "report.html").read_text()
    study = optuna.load_study(study_name="calibrate", storage=f"sqlite:///{out / 'study.db'}")
    table = pareto.front_table(study, ())
    last = int(table["trial"].iloc[-1])
    assert pareto.pick(study, table, str(last)).number == last
    off_front = next(trial.number for trial in study.trials if trial.number not in set(table["trial"])) \
        if len(table) < len(study.trials) else None
    if off_front is not None:
        with pytest.raises(InputError, match="not on the Pareto front"):
            pareto.pick(study, table, str(off_front))
    # Run again with --pick: the same study (no new trial), another member becomes best/; validated
    # on another month, every flux its observations carry, benchmarks fitted on the calibration data.
    validation = _site(tmp_path / "val", tmp_path, canopia, "val", start="201908010000", records=96)
    again = _lab("calibrate", "--forcing", prepared / "forcing.txt", "--space", tmp_path / "space.toml",
                 "--out", out, "--trials", 8, "--workers", 1, "--multi", "--pick", last, "--canopia", canopia,
                 "--quiet", "--validate-forcing", validation / "forcing.txt")
    assert again.returncode == 0, again.stderr
    assert len(pd.read_csv(out / "trials.csv")) == 8
    chosen = front[front["trial"] == last].iloc[0]
    assert f"{chosen['tree.leaf.par:_vmax']:.4g}"[:4] in open(out / "best" / "tree.leaf.par").read()
    compared = pd.read_csv(out / "comparison.csv")
    assert {"NEE", "LE", "H"} <= set(compared.loc[compared["data"] == "validation", "variable"])
    fits = pd.read_csv(out / "validation" / "best" / "benchmarks.csv")
    assert fits["fitted_on"].str.endswith(f"of {prepared / 'forcing.txt'}").all()
    assert "out of sample" in (out / "validation" / "best" / "report.html").read_text()
    refused = _lab("calibrate", "--forcing", prepared / "forcing.txt", "--space", tmp_path / "space.toml",
                   "--out", out, "--pick", 1, "--canopia", canopia)
    assert refused.returncode == 2 and "needs --multi" in refused.stderr


def test_plausibility_table():
    entries = (Entry("a.par:_x", "a.par", "_x", 1, 100, log=True), Entry("a.par:_y", "a.par", "_y", 0, 10),
               Entry("a.par:_z", "a.par", "_z", 0, 10))
    trials = pd.DataFrame({"state": ["COMPLETE"] * 4 + ["FAIL"], "objective": [1.0, 1.04, 1.2, 1.03, np.nan],
                           "a.par:_x": [95, 50, 2, 30, 1], "a.par:_y": [0.2, 9, 5, 1, 5],
                           "a.par:_z": [5, 5.1, 0, 4.9, 5]})
    near = plausibility.near_best(trials)
    assert len(near) == 3                                   # within 5 % of the best objective, finished
    rows = plausibility.table(entries, {"a.par:_x": 95, "a.par:_y": 0.2, "a.par:_z": 5}, near).set_index("parameter")
    assert rows.loc["a.par:_x", "edge"] == "high"           # log scale: 95 sits at 0.99 of 1..100
    assert rows.loc["a.par:_x", "position"] == pytest.approx(np.log(95) / np.log(100))
    assert rows.loc["a.par:_y", "edge"] == "low" and rows.loc["a.par:_z", "edge"] == ""
    assert rows.loc["a.par:_y", "near_best_spread"] == pytest.approx(0.88)      # poorly constrained
    assert rows.loc["a.par:_z", "near_best_spread"] == pytest.approx(0.02)      # well constrained
    assert rows.loc["a.par:_z", ["near_best_min", "near_best_max"]].tolist() == [4.9, 5.1]
