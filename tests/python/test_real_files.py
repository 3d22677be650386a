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
