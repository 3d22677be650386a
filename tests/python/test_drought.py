"""Drought at _physics 2: without rain the root zone dries, and the leaves' water stress cuts
transpiration and GPP; the free-draining lower boundary never sends water back up.

Each case runs canopia twice on the same forcing, with its rain and with the rain removed, and
compares the last weeks. canopia runs as it stands (tables read from its own CSV files), so the
tests see what a user of the model sees.
"""

import math
import os
import shutil
import subprocess

import numpy as np
import pytest

from conftest import LAUNCHER, ROOT

FR_PUE = "real/FR-Pue_2014_FLUXNET2015-subset.csv.gz"
FR_PUE_INFO = os.path.join(ROOT, "examples", "sites", "fr-pue", "site-info.csv")
APRIL_1, AUGUST_1 = 91, 213          # canopia days of 2014 (a common year)
RAIN = 8                             # forcing field of the precipitation (0-based)


def read_table(path):
    """{column title: values} of one of canopia's tables (titles in '#' lines, rows of numbers)."""
    titles, rows = [], []
    with open(path, encoding="utf-8") as stream:
        for line in stream:
            if line.startswith("#"):
                titles.append(line.lstrip("#").strip())
            elif line.strip():
                rows.append([float(field) for field in line.split(",")])
    values = np.array(rows)
    assert values.shape[1] == len(titles), path
    return {title: values[:, index] for index, title in enumerate(titles)}


def column(table, start):
    found = [title for title in table if title.startswith(start)]
    assert len(found) == 1, (start, list(table))
    return table[found[0]]


def run(canopia, forcing_lines, folder, params=None, soil=None):
    """Run canopia on forcing lines in folder, at _physics 2 and one step per record,
    the tree layer only, with the parameter files of folder `params` and soil.par lines `soil`;
    returns (site, foliage) tables."""
    os.makedirs(folder)
    if soil:
        with open(os.path.join(folder, "soil.par"), "w", encoding="utf-8") as stream:
            stream.write("Parameters:\n" + "".join(f"{line}\n" for line in soil))
    if params:
        for name in os.listdir(params):
            shutil.copyfile(os.path.join(params, name), os.path.join(folder, name))
    site_par = os.path.join(folder, "site.par")
    kept = []
    if os.path.exists(site_par):
        with open(site_par, encoding="utf-8") as stream:
            kept = [line for line in stream.readlines()[1:]
                    if line.split()[:1] not in (["_physics"], ["_dt"], ["_type"], ["_restart"])]
    with open(site_par, "w", encoding="utf-8") as stream:
        stream.write("Parameters (name, value, remark):\n_type 0 ->site type\n_restart 0 ->new start\n"
                     "_dt 1800 ->time step (s)\n_physics 2 ->formulas\n")
        stream.writelines(kept)
    forcing = os.path.join(folder, "forcing.txt")
    with open(forcing, "w", encoding="utf-8") as stream:
        stream.writelines(forcing_lines)
    done = subprocess.run([canopia, forcing, folder], stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=600, check=False)
    assert done.returncode == 0, done.stdout[-2000:]
    return read_table(os.path.join(folder, "site.csv")), read_table(os.path.join(folder, "tree.foliage.csv"))


def without_rain(lines, from_day):
    """The forcing lines with the precipitation set to 0 in every record from day `from_day` on."""
    dry = []
    for line in lines:
        fields = line.replace(",", " ").split()
        if not line.startswith("#") and len(fields) > RAIN and int(fields[0]) >= from_day:
            fields[RAIN] = "0"
            line = " ".join(fields) + "\n"
        dry.append(line)
    return dry


def means(site, foliage, first_day, last_day):
    """Mean transpiration (kg m-2 s-1) and GPP (umol m-2 s-1) over the records of those days."""
    days = column(site, "Day of")
    # A record stamped at 00:00 closes the day before.
    belongs = days - (column(site, "Hour") + column(site, "Minute") == 0)
    chosen = (belongs >= first_day) & (belongs <= last_day)
    return (column(foliage, "Water transpiration")[chosen].mean(),
            column(site, "Gross primary production")[chosen].mean())


def assert_stressed(wet, dry, what):
    """Transpiration and GPP of the dry run at most two thirds of the wet run's."""
    assert min(wet) > 0, what
    figures = "; ".join(f"{name} {dry_value:.4g} without rain against {wet_value:.4g} with it "
                        f"({1 - dry_value / wet_value:.0%} less)"
                        for name, wet_value, dry_value in zip(("transpiration", "GPP"), wet, dry))
    assert all(dry_value <= wet_value * 2 / 3 for wet_value, dry_value in zip(wet, dry)), (
        f"{what}: {figures}; a third or more less expected")


def drying_forcing(days=84, first_day=152, rain_every=3, rain_mm_h=4.0):
    """Half-hourly summer weather: sunny days (800 W m-2 at noon, 18-30 C, dry afternoon air) and,
    every `rain_every` days, an evening shower of two hours; the first line is the initial one."""
    lines = []
    for record in range(days * 48 + 1):
        minutes = record * 30
        day, hour, minute = first_day + minutes // 1440, minutes % 1440 // 60, minutes % 60
        clock = hour + minute / 60
        sun = max(0.0, math.sin(math.pi * (clock - 5) / 15))
        warmth = math.sin(math.pi * (clock - 9) / 12)
        shower = (day - first_day) % rain_every == rain_every - 1 and 19 < clock <= 21
        lines.append(f"{day} {hour} {minute} {24 + 6 * warmth:.3f} {1.2 + 1.3 * max(warmth, 0):.4f} 2.5 "
                     f"{800 * sun:.2f} {330 + 20 * sun:.2f} {rain_mm_h if shower else 0:.4f} 98.0 410.0\n")
    return lines


# A shallow-rooted stand (99 % of the roots in the top 0.6 m) whose top soil starts between
# wilting and field capacity, so that twelve weeks decide: a few showers keep it transpiring, none
# empty its root zone (the leaf litter slows the floor's share of the drying). Below the roots the
# soil is as wet as canopia's default deepest layer.
SHALLOW_SOIL = ("_zr 0.6 ->depth of root distribution (m)",
                "_W0 0.30 ->initial water fraction in the surface layer (m3 m-3)")


def test_a_rainless_summer_dries_the_trees_and_drains_nothing_upwards(canopia, tmp_path):
    wet_lines = drying_forcing()
    dry_lines = without_rain(wet_lines, 0)
    wet = run(canopia, wet_lines, tmp_path / "wet", soil=SHALLOW_SOIL)
    dry = run(canopia, dry_lines, tmp_path / "dry", soil=SHALLOW_SOIL)
    last_week = (152 + 77, 152 + 83)
    assert_stressed(means(*wet, *last_week), means(*dry, *last_week), "synthetic summer, last week")
    for name, (site, _) in (("wet", wet), ("dry", dry)):
        drainage = column(site, "Drainage")
        assert drainage.min() >= 0, f"{name}: drainage {drainage.min():.3g} kg m-2 s-1 (water flowing up)"


@pytest.fixture(scope="module")
def fr_pue_spring(shared_data, tmp_path_factory):
    """FR-Pue's forcing of 1 April to 31 July 2014 (the record before as the initial line) and
    the parameters prepare makes of the site's metadata."""
    folder = tmp_path_factory.mktemp("fr-pue")
    done = subprocess.run([LAUNCHER, "prepare", os.path.join(shared_data, FR_PUE),
                           "-o", str(folder / "prepared"), "--site-info", FR_PUE_INFO],
                          capture_output=True, text=True, timeout=600, check=False)
    assert done.returncode == 0, done.stderr
    with open(folder / "prepared" / "forcing.txt", encoding="utf-8") as stream:
        lines = [line for line in stream if not line.startswith("#") and line.strip()]
    stamps = [(int(fields[0]), int(fields[1]), int(fields[2]))
              for fields in (line.replace(",", " ").split() for line in lines)]
    first = stamps.index((APRIL_1, 0, 0))
    last = stamps.index((AUGUST_1, 0, 0))
    return lines[first:last + 1], str(folder / "prepared" / "params")


# Measured when this test was written: July's transpiration 8 % and GPP 6 % lower without the rain
# (canopia's default soil: roots to 3 m in a column that starts at 0.32-0.45 m3 m-3, more water
# than four months of transpiration take). strict: the day the physics meets it, the mark goes.
@pytest.mark.xfail(reason="at _physics 2 with canopia's default soil and roots, four rainless months "
                          "cut FR-Pue's July transpiration and GPP by less than a third", strict=True)
def test_fr_pue_without_rain_from_april_transpires_and_grows_a_third_less_in_july(
        canopia, fr_pue_spring, tmp_path):
    lines, params = fr_pue_spring
    wet = run(canopia, lines, tmp_path / "wet", params=params)
    dry = run(canopia, without_rain(lines, APRIL_1), tmp_path / "dry", params=params)
    july = (182, 212)
    assert_stressed(means(*wet, *july), means(*dry, *july), "FR-Pue, July 2014")
    assert column(dry[0], "Drainage").min() >= 0
