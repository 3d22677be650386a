"""The multi-site benchmark: benchmarks fitted on the other sites, wins counted per metric, every
site reported whether it ran or not."""

import math
import subprocess

import numpy as np
import pandas as pd
import pytest

from conftest import LAUNCHER, fluxnet_rows, write_fluxnet

from canopia_lab.evaluate import multisite


def _records(slope, offset=0.0, seed=0, records=400):
    """A site's records where the observed flux is slope * SW_IN + offset; the model is off by a
    constant 1."""
    rng = np.random.default_rng(seed)
    index = pd.date_range("2019-07-01 00:30", periods=records, freq="30min")
    sw = np.clip(800 * np.sin(np.linspace(0, 16 * math.pi, records)), 0, None)
    frame = pd.DataFrame({"SW_IN": sw, "TA": 15 + rng.normal(0, 3, records), "VPD": 1 + rng.random(records)},
                         index=index)
    flux = slope * sw + offset
    for variable in ("NEE", "LE", "H"):
        frame["observed_" + variable] = flux
        frame["default_" + variable] = flux + 1.0
    frame.loc[frame.index[::9], "observed_NEE"] = np.nan   # unmeasured half-hours are not scored
    return frame


def test_a_site_s_benchmarks_are_fitted_on_the_other_sites_alone():
    # Two sites share one relation of flux to light; the third does not. Fitted on the other
    # sites, the regressions predict the first two exactly and miss the odd one out: had a site's
    # own records entered its fit, the odd site would be predicted well too.
    records = {"a": _records(0.02, seed=1), "b": _records(0.02, seed=2), "odd": _records(-0.01, 5.0, seed=3)}
    stats = multisite.site_statistics(records, {})
    loso = stats[(stats["source"] == "loso_reg_sw") & (stats["variable"] == "NEE")].set_index("site")
    assert loso.loc["a", "rmse"] > 0.1 and loso.loc["odd", "rmse"] > 1.0   # b and odd pull a's fit
    two_alike = multisite.site_statistics({"a": records["a"], "b": records["b"]}, {})
    pair = two_alike[(two_alike["source"] == "loso_reg_sw") & (two_alike["variable"] == "NEE")]
    assert pair["rmse"].max() < 1e-6
    model = stats[(stats["source"] == "default") & (stats["variable"] == "NEE")].set_index("site")
    assert model.loc["a", "rmse"] == pytest.approx(1.0) and model.loc["a", "bias"] == pytest.approx(1.0)
    assert model.loc["a", "n"] == records["a"]["observed_NEE"].notna().sum()
    assert set(stats["source"]) == {"default"} | {f"loso_{name}" for name in multisite.BENCHMARKS}


def test_a_period_adds_in_site_benchmarks_scored_outside_it():
    frame = _records(0.02, seed=4)
    period = multisite.report.parse_fit_period("2019-07-01:2019-07-04")
    stats = multisite.site_statistics({"a": frame, "b": _records(0.02, seed=5)}, {"a": period})
    outside = stats[(stats["site"] == "a") & (stats["sample"] == "outside period")]
    assert set(outside["source"]) == {"default"} | {f"site_{name}" for name in multisite.BENCHMARKS}
    # A record ending at midnight belongs to the day before, so 5 July starts after 00:00.
    expected = (frame["observed_NEE"].notna() & (frame.index > "2019-07-05")).sum()
    assert set(outside.loc[outside["variable"] == "NEE", "n"]) == {expected}
    assert stats[(stats["site"] == "b")]["sample"].eq("all").all()


@pytest.mark.parametrize("metric, model, bench, wins", [
    ("rmse", 1.0, 2.0, True), ("rmse", 2.0, 1.0, False),
    ("bias", -0.5, 1.0, True), ("bias", -2.0, 1.0, False),   # nearer zero, whatever the sign
    ("p95", 3.0, -1.0, False),
    ("r2", 0.8, 0.6, True), ("nse", -0.2, 0.1, False),
    ("rmse", float("nan"), 1.0, None),
])
def test_a_win_is_a_smaller_error_or_a_higher_skill(metric, model, bench, wins):
    assert multisite._better(metric, np.float64(model), np.float64(bench)) is wins


def test_the_summary_counts_wins_and_losses_per_site():
    rows = []
    for site, model_rmse in (("a", 1.0), ("b", 3.0), ("c", 1.5)):
        rows.append({"site": site, "variable": "NEE", "sample": "all", "source": "default", "kind": "model",
                     "n": 10, "rmse": model_rmse, "bias": 0.1, "r2": 0.5, "nse": 0.4, "p5": 0, "p95": 0})
        rows.append({"site": site, "variable": "NEE", "sample": "all", "source": "loso_reg_sw",
                     "kind": "benchmark", "n": 10, "rmse": 2.0, "bias": 0.2, "r2": 0.6, "nse": 0.3, "p5": 0,
                     "p95": 0})
    summary = multisite.summary(pd.DataFrame(rows)).set_index("metric")
    assert (summary.loc["rmse", "wins"], summary.loc["rmse", "losses"], summary.loc["rmse", "sites"]) == (2, 1, 3)
    assert summary.loc["r2", "wins"] == 0 and summary.loc["nse", "wins"] == 3
    assert summary.loc["p5", "wins"] == 0 and summary.loc["p5", "losses"] == 0   # ties are neither
    wins = multisite.wins_table(multisite.summary(pd.DataFrame(rows)))
    assert wins.loc[0, "rmse"] == "2/3"


def test_benchmark_runs_every_site_and_names_the_one_that_failed(tmp_path, canopia):
    header, rows = fluxnet_rows(records=192)
    write_fluxnet(tmp_path / "first.csv", header, rows)
    header, rows = fluxnet_rows(start="201908010000", records=192)
    warmer = [row.replace(",96.5,", ",95.0,") for row in rows]
    write_fluxnet(tmp_path / "second.csv", header, warmer)
    (tmp_path / "broken.csv").write_text("TIMESTAMP_START,TIMESTAMP_END,TA_F\n201901010000,201901010030,5\n")
    (tmp_path / "sites.csv").write_text(
        "name,file,site_info,options,params,period\n"
        "first,first.csv,,,,\n"
        "second,second.csv,,--set CO2=420,,2019-08-01:2019-08-02\n"
        "broken,broken.csv,,,,\n")
    out = tmp_path / "out"
    result = subprocess.run([LAUNCHER, "benchmark", tmp_path / "sites.csv", "-o", out, "--workers", "1",
                             "--dt", "1800", "--canopia", canopia], capture_output=True, text=True, timeout=300)
    assert result.returncode == 1, result.stderr
    assert "site broken failed" in result.stderr and "cannot be prepared" in result.stderr
    runs = pd.read_csv(out / "site-runs.csv").set_index("site")
    assert list(runs["state"]) == ["COMPLETE", "COMPLETE", "FAIL"]
    assert "cannot be prepared" in runs.loc["broken", "message"]
    stats = pd.read_csv(out / "site-stats.csv")
    assert set(stats["site"]) == {"first", "second"}
    assert {"loso_reg_sw", "loso_km27", "site_reg_sw_ta_vpd"} <= set(stats["source"])
    summary = pd.read_csv(out / "summary.csv")
    assert set(summary["sites"][summary["sample"] == "all"]) == {2}
    page = (out / "benchmark.html").read_text()
    assert "broken" in page and 'href="first/default/report.html"' in page and "ranks.png" in page
    assert (out / "ranks.png").stat().st_size > 1000
    assert "loso_reg_sw" in result.stdout


def test_a_sites_file_mistake_names_its_line(tmp_path):
    write_fluxnet(tmp_path / "first.csv")
    (tmp_path / "sites.csv").write_text("name,file,options\nfirst,first.csv,--no-such-option 3\n")
    result = subprocess.run([LAUNCHER, "benchmark", tmp_path / "sites.csv", "-o", tmp_path / "out"],
                            capture_output=True, text=True, timeout=60)
    assert result.returncode == 2, result.stderr
    assert "sites.csv, line 2" in result.stderr and "--no-such-option" in result.stderr
