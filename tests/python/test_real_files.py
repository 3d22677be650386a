"""Every real site file of ../shared/data goes from prepare through run to a report, with at
most the options its refusal names."""

import os
import subprocess

import pandas as pd
import pytest

from conftest import LAUNCHER

# file under ../shared/data, the options its first refusal names (empty: none needed). None needs
# one as published: US-CRT's gaps of air pressure (a day is filled) and wind speed (four hours),
# CH-Cha's missing CO2 (the global annual mean), CH-FRU's missing rain (none assumed, said) and
# its grassland canopy (canopia's default heights) are each filled and said.
REAL_FILES = [
    ("real/AMF_US-CRT_BASE_HH_2-5.csv", []),
    ("real/eddypro_CH-FRU_2012_fluxnet_adv.csv", []),
    ("real/FLX_CH-Cha_FLUXNET2015_FULLSET_HH_2005-2020_beta-3_diive-excerpt.csv", []),
    ("real/FR-Pue_2014_FLUXNET2015-subset.csv.gz", []),
    ("se-svb-2019-fluxnet.csv", []),
]


def _lab(*args):
    return subprocess.run([LAUNCHER, *map(str, args)], capture_output=True, text=True, stdin=subprocess.DEVNULL)


@pytest.mark.parametrize("name, options", REAL_FILES, ids=[os.path.basename(name) for name, _ in REAL_FILES])
def test_real_file_prepare_run_report(name, options, shared_data, canopia, tmp_path):
    path = os.path.join(shared_data, name)
    if not os.path.isfile(path):
        pytest.skip(f"{path} is absent")
    bare = _lab("prepare", path, "-o", tmp_path / "bare", "--canopia", canopia)
    if options:
        assert bare.returncode == 2 and "Traceback" not in bare.stderr
        for option in options:
            assert option.split("=")[0] in bare.stderr, (option, bare.stderr)
        assert not (tmp_path / "bare" / "forcing.txt").exists()
    else:
        assert bare.returncode == 0, bare.stderr
    prepared = _lab("prepare", path, "-o", tmp_path / "in", "--canopia", canopia, *options)
    assert prepared.returncode == 0, prepared.stderr
    assert "Layout: " in prepared.stderr
    run = _lab("run", tmp_path / "in" / "forcing.txt", "-o", tmp_path / "run", "--canopia", canopia, "--quiet")
    assert run.returncode == 0, run.stderr
    assert (tmp_path / "run" / "report.html").is_file()
    observations = pd.read_csv(tmp_path / "in" / "observations.csv")
    if (observations["NEE_QC"] == 0).any():
        stats = pd.read_csv(tmp_path / "run" / "stats.csv")
        assert "NEE" in set(stats["variable"])
    else:
        assert "Nothing could be scored" in run.stdout


US_ME2 = ["--lat", "44.4523", "--lon", "-121.5574", "--utc-offset", "-8"]
# file under ../shared/data, the options given first, what their refusal names (None: it prepares),
# the options that follow the refusal's advice (None: none can: refused for what the file lacks).
REFUSED_FOR_A_REASON = [
    ("us-srm-2014-fluxnet.csv", [], ["--max-fill WS=10 interpolates them", "Complete forcing"],
     ["--max-fill", "WS=10"]),
    ("us-me2-2019-2020-fluxnet.csv", [], ["LW_IN: the file has no long-wave column", "--lat DEG, --lon DEG"], US_ME2),
    ("ch-lae-2017-fluxnet.csv", [], ["--ta COLUMN[:UNIT] names its column (the file has TA_T1_47_1_gfXG_IRGA72)",
                                     "--ws COLUMN[:UNIT] names its column (the file has U_IRGA72)"],
     ["--ta", "TA_T1_47_1_gfXG_IRGA72", "--sw-in", "SW_IN_T1_47_1_gfXG_IRGA72", "--ws", "U_IRGA72", "--nee",
      "NEE_L3.1_L3.2_QCF_IRGA72", "--elevation", "682", "--set", "LW_IN=300", "--max-fill", "WS=17"]),
    ("real/US-Me2-forcings-test.csv", ["--fluxes", "real/US-Me2-fluxes-test.csv"],
     ["LW_IN: the file has no long-wave column"], US_ME2),
    ("real/US-Me2-fluxes-test.csv", [], ["TA: the file has no column", "SW_IN: the file has no column"], None),
]


@pytest.mark.parametrize("name, given, named, follow", REFUSED_FOR_A_REASON,
                         ids=[os.path.basename(entry[0]) for entry in REFUSED_FOR_A_REASON])
def test_real_file_is_refused_for_its_reason_and_its_advice_prepares_it(name, given, named, follow,
                                                                        shared_data, tmp_path):
    path = os.path.join(shared_data, name)
    if not os.path.isfile(path):
        pytest.skip(f"{path} is absent")
    given = [os.path.join(shared_data, value) if value.startswith("real/") else value for value in given]
    bare = _lab("prepare", path, "-o", tmp_path / "bare", "--no-params", *given)
    assert bare.returncode == 2 and "Traceback" not in bare.stderr
    for text in named:
        assert text in bare.stderr, (text, bare.stderr)
    if follow is None:
        return
    prepared = _lab("prepare", path, "-o", tmp_path / "in", "--no-params", *given, *follow)
    assert prepared.returncode == 0, prepared.stderr
    # Nothing was bridged beyond the default limits without being said and left out of scoring.
    observations = pd.read_csv(tmp_path / "in" / "observations.csv", dtype={"FORCING_FILLED": str})
    if "FORCING_FILLED" in observations:
        filled = observations["FORCING_FILLED"].notna()
        assert not (observations.loc[filled, "NEE_QC"] == 0).any()
        assert not observations.loc[filled, "FORCING_FILLED"].str.contains("SW_IN").any()
