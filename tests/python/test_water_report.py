"""The report's water and winter views: the partition of the modelled evapotranspiration, the
snowpack and the energy balance of the months with snow, where the run's formula set writes them."""

import numpy as np
import pandas as pd
import pytest

from canopia_lab.evaluate import budgets, report
from canopia_lab.prepare import builder as fluxnet
from canopia_lab.run import runner
from canopia_lab.common.errors import InputError
from conftest import fluxnet_rows, write_fluxnet

WATER_FILES = ("et-partition.csv", "et-partition.png", "snowpack.png", "winter-energy.csv", "winter-energy.png")


def _winter_fluxnet(path, days=4):
    """Cold January days with snow every afternoon (P_F) and the measured NETRAD and G."""
    header, rows = fluxnet_rows(start="201901010000", records=48 * days)
    fields = header.split(",")
    ta, rain = fields.index("TA_F"), fields.index("P_F")
    cold = []
    for index, row in enumerate(rows):
        values = row.split(",")
        values[ta] = f"{float(values[ta]) - 28:.3f}"
        values[rain] = "0.8" if 28 <= index % 48 < 34 else "0"
        netrad = float(values[fields.index("SW_IN_F")]) * 0.4 - 40
        cold.append(",".join(values + [f"{netrad:.2f}", "0", "-3", "0"]))
    return write_fluxnet(path, header + ",NETRAD,NETRAD_QC,G_F_MDS,G_F_MDS_QC", cold)


def _run(tmp_path, canopia, name, source, physics):
    params = tmp_path / f"params-{name}"
    params.mkdir()
    (params / "site.par").write_text(f"site\n_physics {physics}\n_dt 1800\n")
    fluxnet.prepare(source, tmp_path / f"in-{name}")
    forcing = tmp_path / f"in-{name}" / "forcing.txt"
    run = tmp_path / f"run-{name}"
    runner.run_canopia(forcing, run, canopia, params_dir=params, progress=False)
    report.make_report(run, forcing=str(forcing))
    return run


def test_the_partition_adds_up_and_its_observed_et_is_the_budgets(tmp_path, canopia, small_fluxnet):
    run = _run(tmp_path, canopia, "summer", small_fluxnet, 2)
    partition = pd.read_csv(run / "et-partition.csv", dtype={"period": str}).set_index("period")
    parts = ["Transpiration", "Interception evaporation", "Floor evaporation"]
    assert list(partition.index) == ["2019", "2019-07"]
    for _, row in partition.iterrows():
        assert sum(row[f"{part} mm"] for part in parts) == pytest.approx(row["ET mm"], rel=1e-4, abs=1e-6)
        assert sum(row[f"{part} %"] for part in parts) == pytest.approx(100, abs=1e-3)
        assert row["Transpiration mm"] > 0
    # The modelled ET is the water budget's: the site table's column summed over the record lengths.
    site = report.read_table(run / "site.csv")
    assert partition["ET mm"].iloc[0] == pytest.approx(site["Evapotranspiration"].sum() * 1800, rel=1e-6)
    sums = pd.read_csv(run / "budgets.csv")
    observed = sums[(sums["quantity"] == "ET") & (sums["period"].astype(str) == "2019")]["observed"].iloc[0]
    assert partition["observed ET mm"].iloc[0] == pytest.approx(observed, rel=1e-9, nan_ok=True)
    page = (run / "report.html").read_text()
    assert "Evapotranspiration and its parts" in page and "et-partition.png" in page
    # A summer without snow: the snowpack is drawn (the set writes it) but no month has snow.
    assert (run / "snowpack.png").exists() and not (run / "winter-energy.csv").exists()


def test_winter_views_follow_the_snow(tmp_path, canopia):
    run = _run(tmp_path, canopia, "winter", _winter_fluxnet(tmp_path / "winter.csv"), 2)
    for name in WATER_FILES:
        assert (run / name).exists(), name
    winter = pd.read_csv(run / "winter-energy.csv")
    assert list(winter["month"].unique()) == ["2019-01"]
    terms = winter.set_index("term")
    assert list(terms.index) == ["net radiation", "H", "LE", "G"]
    assert terms.loc["G", "observed"] == pytest.approx(-3)
    site = report.read_table(run / "site.csv")
    # The report's tables carry six significant digits.
    written = float(f"{site['Net radiation'].mean():.6g}")
    assert terms.loc["net radiation", "model"] == pytest.approx(written, rel=1e-12)
    page = (run / "report.html").read_text()
    assert "Energy balance of the months with snow" in page and "snowpack.png" in page


def test_sets_without_the_columns_show_none_of_them(tmp_path, canopia, small_fluxnet):
    for physics in (0, 1):
        run = _run(tmp_path, canopia, f"set{physics}", small_fluxnet, physics)
        assert not [name for name in WATER_FILES if (run / name).exists()], physics
        assert "Evapotranspiration and its parts" not in (run / "report.html").read_text()


def test_the_columns_come_from_the_set_not_from_the_table():
    site = pd.DataFrame({"Evapotranspiration": [1e-5], "Transpiration": [1e-5]})
    site.attrs.update(physics=1, path="site.csv")
    assert budgets.evapotranspiration_parts(site) is None     # set 1 writes no parts, whatever is there
    site.attrs["physics"] = 2
    with pytest.raises(InputError, match='no "Interception evaporation" column.*_physics 2'):
        budgets.evapotranspiration_parts(site)


@pytest.mark.parametrize("covered, expected", [
    ([0] * 10 + [1] * 10, ["2019-01"]),          # half the records: a month with snow
    ([0] * 11 + [1] * 9, []),
    ([1] * 20, ["2019-01"]),
])
def test_months_with_snow(covered, expected):
    index = pd.date_range("2019-01-01 00:30", periods=20, freq="30min")
    assert budgets.snow_months(pd.Series(np.array(covered, dtype=float) * 5, index=index)) == expected
