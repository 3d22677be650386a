"""The calibrated sites of examples/sites/: each folder is a parameter folder canopia accepts,
its .par files hold the calibrated values its parameters.csv reports, inside its space's ranges."""

import glob
import os

import pandas as pd
import pytest

from canopia_lab.files import parfiles
from canopia_lab.run import parameter_sets
from canopia_lab.calibrate import space
from conftest import ROOT

SITES = os.path.join(ROOT, "examples", "sites")
FOLDERS = sorted(os.path.dirname(path) for path in glob.glob(os.path.join(SITES, "*", "site.par")))
FORCING = os.path.join(ROOT, "examples", "forcing-july.txt")


def test_there_are_calibrated_sites():
    assert len(FOLDERS) >= 2 and all(os.path.isfile(os.path.join(folder, name)) for folder in FOLDERS
                                     for name in ("space.toml", "site.conf", "README.md", "parameters.csv"))


@pytest.mark.parametrize("folder", FOLDERS, ids=os.path.basename)
def test_a_site_folder_is_what_canopia_runs_and_its_table_says(folder, canopia):
    assert parameter_sets.probe(folder, FORCING, canopia, lambda run_dir: None) is None
    site_space = space.load_space(os.path.join(folder, "space.toml"))
    space.check_space(site_space, folder,
                      lambda apply: parameter_sets.probe(folder, FORCING, canopia, apply))
    table = pd.read_csv(os.path.join(folder, "parameters.csv")).set_index("parameter")
    assert sorted(table.index) == sorted(entry.key for entry in site_space.entries)
    for entry in site_space.entries:
        path = os.path.join(folder, entry.file)
        if entry.lai:
            held = set(parfiles.read_lai_table(path))
            assert len(held) == 1, entry.key      # evergreen: one leaf area every day
            value = held.pop()
        else:
            value = parfiles.read_values(path)[entry.name]
        assert value == pytest.approx(table.loc[entry.key, "best"], rel=1e-3), entry.key
        assert entry.low <= value <= entry.high, entry.key


@pytest.mark.parametrize("folder", FOLDERS, ids=os.path.basename)
def test_a_site_names_its_published_file(folder, shared_data):
    with open(os.path.join(folder, "site.conf"), encoding="utf-8") as stream:
        sources = [line.split("=", 1)[1].strip() for line in stream if line.startswith("SOURCE=")]
    assert len(sources) == 1 and sources[0].startswith("../shared/data/")
    assert os.path.isfile(os.path.join(ROOT, sources[0].replace("../shared/data", shared_data, 1)))
