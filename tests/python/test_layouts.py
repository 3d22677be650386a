"""prepare on every layout it recognises, each from a small file written here; substitutions,
missing records, compressed downloads, QC decisions and the site parameter folder."""

import datetime
import gzip
import math
import os
import subprocess
import zipfile

import numpy as np
import pandas as pd
import pytest

from canopia_lab.prepare import builder as fluxnet, layouts, meteo, vegetation_sets
from canopia_lab.files import parfiles
from canopia_lab.common.errors import InputError
from canopia_lab.files.forcing import read_forcing
from conftest import LAUNCHER, fluxnet_rows, write_fluxnet

pytestmark = pytest.mark.filterwarnings("ignore:numpy.ndarray size changed")
START = datetime.datetime(2019, 7, 1)
RECORDS = 48


def _day(records=RECORDS, start=START, minutes=30):
    """A summer day: record ends and plausible values per quantity (working units)."""
    rows = []
    for index in range(records):
        end = start + datetime.timedelta(minutes=minutes * (index + 1))
        hour = end.hour + end.minute / 60.0
        sun = max(0.0, math.sin(math.pi * (hour - 4) / 16))
        ta = 12 + 8 * sun
        rows.append({"start": end - datetime.timedelta(minutes=minutes), "end": end, "TA": ta,
                     "RH": 80 - 40 * sun, "VPD": meteo.vpd_from_rh(ta, 80 - 40 * sun), "WS": 2 + sun,
                     "SW_IN": 700 * sun, "LW_IN": 320 + 10 * sun, "P": 0.2 if index == 10 else 0.0,
                     "PA": 96.5, "CO2": 410.0, "NEE": 3 - 15 * sun, "LE": 10 + 200 * sun, "H": -30 + 180 * sun,
                     "qc": index % 3})
    return rows


def _forcing_numbers(path):
    with open(path) as stream:
        return np.array([[float(field) for field in line.split()] for line in stream if not line.startswith("#")])


def _prepared(path, out, **options):
    result = fluxnet.prepare(path, out, options=fluxnet.Options(**options))
    numbers = _forcing_numbers(os.path.join(out, "forcing.txt"))
    assert np.isfinite(numbers).all()          # never a non-finite value in a forcing
    return result, read_forcing(os.path.join(out, "forcing.txt")), \
        fluxnet.read_observations(os.path.join(out, "observations.csv")), \
        open(os.path.join(out, "forcing.txt")).read()


# ----- one small file per layout --------------------------------------------------------------

def _ameriflux(path, rows):
    lines = ["# Site: US-Xxx,,,", "# Version: 1-1,,,",
             "TIMESTAMP_START,TIMESTAMP_END,CO2,FC,H,LE,WS,PA,RH,TA_1_2_1,TA_1_1_1,SW_IN,LW_IN,P"]
    for index, row in enumerate(rows):
        fc = -9999 if index % 4 == 0 else round(row["NEE"], 4)
        lines.append(",".join(str(value) for value in (
            f"{row['start']:%Y%m%d%H%M}", f"{row['end']:%Y%m%d%H%M}", row["CO2"], fc, round(row["H"], 3),
            round(row["LE"], 3), round(row["WS"], 3), row["PA"], round(row["RH"], 3), 99,
            round(row["TA"], 3), round(row["SW_IN"], 3), row["LW_IN"], row["P"])))
    path.write_text("\n".join(lines) + "\n")
    return path


def test_ameriflux_base_reads_hash_lines_suffixes_and_rh(tmp_path):
    rows = _day()
    result, forcing, observations, text = _prepared(_ameriflux(tmp_path / "AMF.csv", rows), tmp_path / "out")
    assert result.layout == "ameriflux-base"
    assert forcing["TA"].iloc[1] == pytest.approx(rows[0]["TA"], abs=1e-3)          # TA_1_1_1, not _1_2_1
    assert forcing["VPD"].iloc[20] == pytest.approx(rows[19]["VPD"] / 10, abs=2e-4)  # from RH, hPa -> kPa
    assert "VPD: computed from RH and TA" in "\n".join(result.notes)
    assert "Substitutions: 48 values (VPD 48)" in text
    # No QC columns: every value present counts as measured.
    assert result.measured["NEE"] == 36 and observations["NEE_QC"].eq(0).sum() == 36
    assert forcing["UPTAKE"].iloc[1:].notna().sum() == 36


def _eddypro_fluxnet(path, rows, with_rain=False):
    columns = ["TIMESTAMP_START", "TIMESTAMP_END", "FILENAME_HF", "FC", "FC_SSITC_TEST", "H", "H_SSITC_TEST",
               "LE", "LE_SSITC_TEST", "TA_EP", "TA_1_1_1", "SW_IN_1_1_1", "LW_IN_1_1_1", "RH_1_1_1", "VPD_EP",
               "PA_EP", "WS", "CO2", "BADM_LOCATION_LAT", "BADM_LOCATION_LONG", "BADM_HEIGHTC",
               "BADM_INST_HEIGHT_SA"] + (["P_RAIN_1_1_1"] if with_rain else [])
    lines = [",".join(columns)]
    for row in rows:
        values = [f"{row['start']:%Y%m%d%H%M}", f"{row['end']:%Y%m%d%H%M}", "raw.csv", row["NEE"], row["qc"],
                  row["H"], row["qc"], row["LE"], row["qc"], row["TA"] + 5, row["TA"], row["SW_IN"], row["LW_IN"],
                  row["RH"], row["VPD"], row["PA"], row["WS"], row["CO2"], 47.1, 8.5, 18.0, 25.0]
        lines.append(",".join(str(value) for value in values + ([row["P"]] if with_rain else [])))
    path.write_text("\n".join(lines) + "\n")
    return path


def test_eddypro_fluxnet_output_flags_and_no_rain_said(tmp_path):
    rows = _day()
    path = _eddypro_fluxnet(tmp_path / "eddypro_fluxnet.csv", rows)
    # Without a rain column: no rain, counted and said, and --set still gives the site's own.
    unset, unset_forcing, _, unset_text = _prepared(path, tmp_path / "unset", params=False)
    assert (unset_forcing["P"] == 0).all() and "P 48" in unset_text and "no rain assumed" in unset_text
    assert any(note.startswith("P: the file has no precipitation") and "--set P=" in note for note in unset.notes)
    result, forcing, observations, text = _prepared(path, tmp_path / "out", settings={"P": 0.0}, params=False)
    assert result.layout == "eddypro-fluxnet"
    assert forcing["TA"].iloc[1] == pytest.approx(rows[0]["TA"], abs=1e-3)          # the biomet TA_1_1_1
    assert result.measured == {"NEE": 16, "LE": 16, "H": 16}                         # SSITC flag 0 only
    assert list(observations["NEE_QC"].iloc[:3]) == [0, 1, 1]
    assert "FC_SSITC_TEST read as flags" in "\n".join(result.notes)
    assert "P 48" in text and "constant 0 (--set P=0)" in text


def _eddypro_full(path, rows):
    header = ["filename", "date", "time", "DOY", "co2_flux", "qc_co2_flux", "H", "qc_H", "LE", "qc_LE",
              "air_temperature", "air_pressure", "RH", "VPD", "wind_speed", "co2_mole_fraction",
              "SWIN_1_1_1", "LWIN_1_1_1", "P_RAIN_1_1_1"]
    units = ["", "[yyyy-mm-dd]", "[HH:MM]", "[ddd.ddd]", "[µmol+1s-1m-2]", "[#]", "[W+1m-2]", "[#]",
             "[W+1m-2]", "[#]", "[K]", "[Pa]", "[%]", "[Pa]", "[m+1s-1]", "[µmol+1mol_a-1]", "[W+1m-2]",
             "[W+1m-2]", "[m]"]
    lines = ["file_info,,,corrected_fluxes_and_quality_flags" + "," * (len(header) - 4), ",".join(header),
             ",".join(units)]
    for row in rows:
        lines.append(",".join(str(value) for value in (
            "raw.ghg", f"{row['end']:%Y-%m-%d}", f"{row['end']:%H:%M}", 182.0, row["NEE"], row["qc"], row["H"],
            row["qc"], row["LE"], row["qc"], row["TA"] + 273.15, row["PA"] * 1000, row["RH"], row["VPD"] * 100,
            row["WS"], row["CO2"], row["SW_IN"], row["LW_IN"], row["P"] / 1000)))
    path.write_text("\n".join(lines) + "\n")
    return path


def test_eddypro_full_output_units_row_converts(tmp_path):
    rows = _day()
    result, forcing, observations, _ = _prepared(_eddypro_full(tmp_path / "full_output.csv", rows), tmp_path / "o")
    assert result.layout == "eddypro-full"
    first = forcing.iloc[1]
    assert first["TA"] == pytest.approx(rows[0]["TA"], abs=1e-3)                   # K -> C
    assert first["PA"] == pytest.approx(96.5, abs=1e-4)                            # Pa -> kPa
    assert first["VPD"] == pytest.approx(rows[0]["VPD"] / 10, abs=1e-4)            # Pa -> kPa
    assert forcing["P"].iloc[11] == pytest.approx(0.4, abs=1e-4)                   # m per record -> mm h-1
    assert observations.index[0] == pd.Timestamp("2019-07-01 00:30")
    assert result.measured["H"] == 16


def _reddyproc(path, rows, newline="\r\n"):
    lines = ["Year\tDoY\tHour\tNEE\tLE\tH\tRg\tTair\tTsoil\trH\tVPD\tUstar",
             "--\t--\t--\tumolm-2s-1\tWm-2\tWm-2\tWm-2\tdegC\tdegC\t%\thPa\tms-1"]
    for index, row in enumerate(rows):
        end = row["end"]
        hour = end.hour + end.minute / 60.0 or 24.0
        day = end.timetuple().tm_yday - (1 if hour == 24.0 else 0)
        nee = -9999 if index % 5 == 0 else round(row["NEE"], 3)
        lines.append("\t".join(str(value) for value in (
            end.year, day, hour, nee, round(row["LE"], 2), round(row["H"], 2), round(row["SW_IN"], 2),
            round(row["TA"], 3), 10.0, round(row["RH"], 2), round(row["VPD"], 3), 0.3)))
    path.write_bytes((newline.join(lines) + newline).encode())
    return path


def test_reddyproc_text_names_every_gap_at_once_then_substitutes(tmp_path):
    rows = _day()
    path = _reddyproc(tmp_path / "Example_DETha98.txt", rows)
    with pytest.raises(InputError) as error:
        fluxnet.prepare(path, tmp_path / "out")
    message = str(error.value)
    for expected in ("(3 problems)", "WS:", "--set WS=", "PA:", "--elevation M",
                     "LW_IN:", "--lat DEG, --lon DEG, --utc-offset HOURS"):
        assert expected in message, expected
    assert "CO2" not in message and "P:" not in message    # the global annual mean, no rain: said, not refused
    assert not (tmp_path / "out").exists()
    result, forcing, observations, text = _prepared(
        path, tmp_path / "out", settings={"WS": 2.0, "P": 0.0, "CO2": 400.0}, elevation=380.0,
        latitude=50.96, longitude=13.57, utc_offset=1.0)
    assert result.layout == "reddyproc"
    assert forcing.index[1] == pd.Timestamp("2019-07-01 00:30") and len(forcing) == 49
    assert forcing["PA"].iloc[5] == pytest.approx(meteo.barometric_pressure(380.0), abs=1e-4)
    assert forcing["LW_IN"].between(200, 450).all()
    assert "Substitutions: 240 values (WS 48, P 48, CO2 48, PA 48, LW_IN 48)" in text
    assert "8 downward long-wave radiation (W m-2) = estimated: Brutsaert" in text
    assert result.measured["NEE"] == 48 - 10 and observations["NEE_QC"].eq(0).sum() == 38


def test_r_export_quoted_header_na_and_fraction_qc(tmp_path):
    header, rows = fluxnet_rows(records=24)
    columns = header.replace("NEE_VUT_REF", "NEE_VUT_MEAN").split(",")
    lines = [",".join(f'"{column}"' for column in columns)]
    for index, row in enumerate(rows):
        fields = row.split(",")
        fields[columns.index("NEE_VUT_MEAN_QC")] = ("1", "0.975", "0.5", "0")[index % 4]
        fields[columns.index("LE_F_MDS")] = "NA" if index == 3 else fields[columns.index("LE_F_MDS")]
        lines.append(",".join(fields))
    path = tmp_path / "export.csv.gz"
    path.write_bytes(gzip.compress(("\n".join(lines) + "\n").encode()))
    result, forcing, observations, text = _prepared(path, tmp_path / "out")
    assert result.layout == "fluxnet2015" and "an R or pandas export" in text
    assert result.measured["NEE"] == 6                                     # fraction 1 only
    # One decision: forcing field 12 and observations.csv agree record by record.
    assert (forcing["UPTAKE"].iloc[1:].notna().to_numpy() == observations["NEE_QC"].eq(0).to_numpy()).all()
    assert np.isnan(observations["LE"].iloc[3])


def _plumber(tmp_path, with_flux=True):
    xarray = pytest.importorskip("xarray")
    rows = _day()
    times = pd.DatetimeIndex([row["start"] for row in rows])

    def variable(values, unit):
        return (("time", "y", "x"), np.asarray(values, dtype=float).reshape(-1, 1, 1), {"units": unit})

    met = xarray.Dataset(
        {"Tair": variable([row["TA"] + 273.15 for row in rows], "K"),
         "Qair": variable([0.008] * len(rows), "kg/kg"),
         "Wind": variable([row["WS"] for row in rows], "m/s"),
         "SWdown": variable([row["SW_IN"] for row in rows], "W/m2"),
         "LWdown": variable([row["LW_IN"] for row in rows], "W/m2"),
         "Precip": variable([row["P"] / 1800 for row in rows], "kg/m2/s"),
         "Psurf": variable([row["PA"] * 1000 for row in rows], "Pa"),
         "CO2air": variable([row["CO2"] for row in rows], "ppm"),
         "latitude": (("y", "x"), [[61.8]]), "longitude": (("y", "x"), [[24.3]]),
         "canopy_height": (("y", "x"), [[18.0]]), "reference_height": (("y", "x"), [[23.0]])},
        coords={"time": times}, attrs={"IGBP_vegetation_short": "ENF", "IGBP_veg_short": "ENF"})
    met.to_netcdf(tmp_path / "FI-Hyy_2019_Met.nc")
    if with_flux:
        flux = xarray.Dataset(
            {"NEE": variable([row["NEE"] for row in rows], "umol/m2/s"),
             "NEE_qc": variable([row["qc"] for row in rows], "-"),
             "Qle": variable([row["LE"] for row in rows], "W/m2"),
             "Qh": variable([row["H"] for row in rows], "W/m2")},
            coords={"time": times})
        flux.to_netcdf(tmp_path / "FI-Hyy_2019_Flux.nc")
    return tmp_path / "FI-Hyy_2019_Met.nc", rows


def test_gzipped_netcdf_is_read(tmp_path):
    path, _ = _plumber(tmp_path, with_flux=False)
    packed = tmp_path / "packed" / "FI-Hyy_2019_Met.nc.gz"
    packed.parent.mkdir()
    packed.write_bytes(gzip.compress(path.read_bytes()))
    result, forcing, _, _ = _prepared(packed, tmp_path / "out", params=False)
    assert result.layout == "plumber2" and len(forcing) == 49


def test_plumber_netcdf_pair_with_units_from_attributes(tmp_path, canopia):
    path, rows = _plumber(tmp_path)
    result, forcing, observations, text = _prepared(path, tmp_path / "out", canopia=canopia)
    assert result.layout == "plumber2"
    assert forcing["TA"].iloc[1] == pytest.approx(rows[0]["TA"], abs=1e-3)
    assert forcing["P"].iloc[11] == pytest.approx(0.4, abs=1e-4)                   # kg m-2 s-1 -> mm h-1
    assert forcing["VPD"].iloc[1] > 0                                             # from Qair, TA and PA
    assert result.measured["NEE"] == 16 and result.measured["LE"] == 48           # Qle has no _qc: all measured
    params = tmp_path / "out" / "params"
    assert "\n_zref      23    ->reference height" in (params / "site.par").read_text()   # canopia's own line
    assert "\n_ztop   18    ->height of foliage top" in (params / "tree.par").read_text()
    foliage = (params / "tree.foliage.par").read_text()
    assert "_lai1     6" in foliage and "_lai200     6" in foliage                 # evergreen all year


def test_plumber_met_file_alone_is_meteorology_only(tmp_path):
    path, _ = _plumber(tmp_path, with_flux=False)
    result, forcing, _, text = _prepared(path, tmp_path / "out", params=False)
    assert result.measured == {"NEE": 0, "LE": 0, "H": 0} and forcing["UPTAKE"].isna().all()
    assert "12 observed net uptake: none in the file" in text


# ----- substitutions, refusals, missing records, compressed files ------------------------------

def _era(path, rows):
    lines = ["TIMESTAMP_START,TIMESTAMP_END,TA_ERA,SW_IN_ERA,LW_IN_ERA,VPD_ERA,PA_ERA,P_ERA,WS_ERA"]
    for row in rows:
        lines.append(",".join(str(value) for value in (
            f"{row['start']:%Y%m%d%H%M}", f"{row['end']:%Y%m%d%H%M}", row["TA"], row["SW_IN"], row["LW_IN"],
            row["VPD"], row["PA"], row["P"], row["WS"])))
    path.write_text("\n".join(lines) + "\n")
    return path


def test_era_meteorology_gets_the_global_co2_then_runs_with_nothing_to_score(tmp_path, canopia):
    path = _era(tmp_path / "FLX_XX-Era_FLUXNET2015_ERAI_HH_1989-2014_1-3.csv", _day())
    result, forcing, _, text = _prepared(path, tmp_path / "in")
    assert (forcing["CO2"] == 410.07).all()            # NOAA's global mean of 2019
    assert "Substitutions: 48 values (CO2 48)" in text and result.substitutions == 48
    assert "11 CO2 (umol mol-1) = global annual mean (NOAA marine surface): 2019 410.07" in text
    assert any(note.startswith("CO2: the file has none") and "2019 410.07" in note for note in result.notes)
    _, forcing, _, _ = _prepared(path, tmp_path / "set", settings={"CO2": 400.0})
    assert (forcing["CO2"] == 400.0).all()
    run = subprocess.run([LAUNCHER, "run", str(tmp_path / "in" / "forcing.txt"), str(tmp_path / "run"),
                          "--canopia", canopia, "--quiet"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    assert run.returncode == 0, run.stderr
    assert "Nothing could be scored" in run.stdout
    assert "Nothing could be scored" in (tmp_path / "run" / "report.html").read_text()


def test_all_missing_co2_gets_each_years_global_mean_and_set_overrides_it(tmp_path):
    header, rows = fluxnet_rows(start="202412312200", records=12)
    position = header.split(",").index("CO2_F_MDS")
    rows = [",".join("-9999" if index == position else field for index, field in enumerate(row.split(",")))
            for row in rows]
    path = write_fluxnet(tmp_path / "site.csv", header, rows)
    result, forcing, _, text = _prepared(path, tmp_path / "global")
    # four records in 2024, eight in 2025, a year past the table: 2024's value plus the last decade's growth
    growth = (meteo.GLOBAL_CO2[2024] - meteo.GLOBAL_CO2[2014]) / 10
    assert list(forcing["CO2"].iloc[1:]) == pytest.approx([422.79] * 4 + [422.79 + growth] * 8, abs=0.006)
    assert "Substitutions: 12 values (CO2 12)" in text and "2025 beyond the table" in text
    assert "CO2: column CO2_F_MDS holds no value; not used." in result.notes
    result, forcing, _, text = _prepared(path, tmp_path / "out", settings={"CO2": 415.0}, max_fill=1000)
    assert (forcing["CO2"] == 415.0).all()
    assert "CO2: column CO2_F_MDS holds no value; not used." in result.notes


def test_set_does_not_override_a_column_the_file_has(tmp_path, small_fluxnet):
    result, forcing, _, text = _prepared(small_fluxnet, tmp_path / "out", settings={"WS": 9.0})
    assert "--set WS=9 not used: the file has column WS_F." in result.notes
    assert not (forcing["WS"] == 9.0).any() and "Substitutions: 0 values" in text


def test_missing_rows_are_inserted_and_filled_or_refused(tmp_path):
    header, rows = fluxnet_rows(records=24)
    path = write_fluxnet(tmp_path / "gaps.csv", header, rows[:5] + rows[8:20] + rows[21:])
    result, forcing, observations, text = _prepared(path, tmp_path / "out")
    assert len(forcing) == 25 and forcing.index[-1] == pd.Timestamp("2019-07-01 12:00")
    assert "Inserted 4 missing records in 2 gaps" in "\n".join(result.notes)
    assert "inserted records 4" in text
    assert observations["NEE"].iloc[5:8].isna().all() and observations["NEE_QC"].iloc[5:8].isna().all()
    with pytest.raises(InputError) as error:
        fluxnet.prepare(path, tmp_path / "again", max_fill=2)
    assert "an inserted record after line 6" in str(error.value) and "--max-fill TA=3" in str(error.value)


def test_compressed_downloads(tmp_path):
    source = write_fluxnet(tmp_path / "FLX_site.csv")
    with zipfile.ZipFile(tmp_path / "one.zip", "w") as archive:
        archive.write(source, "FLX_site.csv")
    assert _prepared(tmp_path / "one.zip", tmp_path / "a")[0].records == 97
    with zipfile.ZipFile(tmp_path / "two.zip", "w") as archive:
        archive.write(source, "FLX_HH.csv")
        archive.write(source, "FLX_DD.csv")
    with pytest.raises(InputError) as error:
        fluxnet.prepare(tmp_path / "two.zip", tmp_path / "b")
    assert "FLX_HH.csv, FLX_DD.csv" in str(error.value) and "--member NAME" in str(error.value)
    assert _prepared(tmp_path / "two.zip", tmp_path / "b", member="FLX_HH.csv")[0].records == 97


def test_outputs_are_all_or_none(tmp_path, small_fluxnet):
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "observations.csv").write_text("kept\n")
    with pytest.raises(InputError):
        fluxnet.prepare(small_fluxnet, tmp_path / "out")
    assert os.listdir(tmp_path / "out") == ["observations.csv"]
    fluxnet.prepare(small_fluxnet, tmp_path / "out", force=True)
    assert sorted(os.listdir(tmp_path / "out")) == ["forcing.txt", "observations.csv"]


# ----- QC decisions ------------------------------------------------------------------------------

QC_CASES = [
    # layout, value column, QC column, QC values, override -> kind, measured
    (layouts.FLUXNET2015, "NEE_VUT_REF", "NEE_VUT_REF_QC", [0, 1, 2, 3], {}, "class", [1, 0, 0, 0]),
    (layouts.FLUXNET2015, "NEE_VUT_REF", "NEE_VUT_REF_QC", [0, 1, 1, 0], {}, "class", [1, 0, 0, 0]),
    (layouts.FLUXNET2015, "NEE_VUT_MEAN", "NEE_VUT_MEAN_QC", [0, 1, 1, 0], {}, "fraction", [0, 1, 1, 0]),
    (layouts.FLUXNET2015, "NEE_VUT_MEAN", "NEE_VUT_MEAN_QC", [1, 0.975, 0.5, 0], {}, "fraction", [1, 0, 0, 0]),
    (layouts.FLUXNET2015, "NEE_VUT_REF", "NEE_VUT_REF_QC", [1, 0.5, 0.25, 0], {}, "fraction", [1, 0, 0, 0]),
    (layouts.FLUXNET2015, "NEE_VUT_MEAN", "NEE_VUT_MEAN_QC", [0, 2, 3, 1], {}, "class", [1, 0, 0, 0]),
    (layouts.EDDYPRO_FLUXNET, "FC", "FC_SSITC_TEST", [0, 1, 2, 0], {}, "flag", [1, 0, 0, 0]),
    (layouts.AMERIFLUX_BASE, "FC", None, None, {}, "none", [1, 1, 1, 0]),
    (layouts.FLUXNET2015, "NEE_VUT_REF", "NEE_VUT_REF_QC", [0, 1, 1, 0], {"NEE_VUT_REF_QC": "fraction"},
     "fraction", [0, 1, 1, 0]),
    (layouts.FLUXNET2015, "NEE_VUT_REF", "NEE_VUT_REF_QC", [0, 1, 1, 0], {"NEE_VUT_REF": "none"}, "none",
     [1, 1, 1, 0]),
]


@pytest.mark.parametrize("case", range(len(QC_CASES)))
def test_qc_decisions(case):
    layout, column, qc_column, qc, overrides, kind, measured = QC_CASES[case]
    values = np.array([1.0, 2.0, 3.0, np.nan])
    qc = None if qc is None else np.array(qc, dtype=float)
    decided, reason = fluxnet.decide_qc(layout, column, qc_column, qc, overrides)
    assert decided == kind, reason
    assert list(fluxnet.measured_mask(values, qc, decided).astype(int)) == measured      # the 4th value is missing


# ----- formulas ---------------------------------------------------------------------------------

def test_longwave_estimate_clear_noon_and_night_holds_last_daytime_cloudiness():
    times = pd.date_range("2019-06-21 00:15", periods=48, freq="30min")
    clear, height = meteo.clear_sky_shortwave(times, 47.0, 8.0, 1.0)
    assert 60 < height.max() < 68 and height.min() < -15                 # midsummer at 47 N
    assert abs(times[int(np.argmax(height))].hour + times[int(np.argmax(height))].minute / 60 - 12.6) < 0.5
    sw = clear * np.where(times.hour < 15, 1.0, 0.5)                     # clear morning, half-cloudy afternoon
    cloud = meteo.cloud_fraction(sw, clear, height)
    assert cloud[24] == pytest.approx(0.0) and cloud[34] == pytest.approx(0.5)
    assert cloud[-1] == pytest.approx(0.5) and cloud[0] == pytest.approx(0.0)   # evening holds, dawn takes first
    ta, vpd = np.full(48, 15.0), np.full(48, 5.0)
    lw = meteo.longwave_estimate(ta, vpd, cloud)
    vapour = meteo.saturation_vapour_pressure(15.0) - 5.0
    expected_clear = 1.24 * (vapour / 288.15) ** (1 / 7) * meteo.STEFAN_BOLTZMANN * 288.15 ** 4
    assert lw[24] == pytest.approx(expected_clear) and lw[-1] > lw[24]


def test_humidity_and_pressure_formulas():
    assert meteo.vpd_from_rh(np.array([20.0]), np.array([50.0]))[0] == pytest.approx(11.69, abs=0.01)
    assert meteo.barometric_pressure(0.0) == pytest.approx(101.325)
    assert meteo.barometric_pressure(1000.0) == pytest.approx(89.87, abs=0.01)
    saturated = meteo.saturation_vapour_pressure(np.array([20.0]))
    q = 0.622 * saturated / 10 / 100.0          # near saturation at 100 kPa
    assert meteo.vpd_from_specific_humidity(np.array([20.0]), q, np.array([100.0]))[0] < 0.5


# ----- site metadata and the parameter folder -----------------------------------------------------

SITE_INFO_FORMS = {
    "long": "SITE_ID,VARIABLE_GROUP,VARIABLE,DATAVALUE\nXX-Abc,GRP_LOCATION,LOCATION_LAT,61.85\n"
            "XX-Abc,GRP_LOCATION,LOCATION_LONG,24.29\nXX-Abc,GRP_IGBP,IGBP,ENF\nXX-Abc,GRP_HEIGHTC,HEIGHTC,{canopy}\n"
            "XX-Abc,GRP_VAR_INFO,VAR_INFO_HEIGHT,{height}\nXX-Abc,GRP_LAI,LAI_MAX,4.5\nXX-Abc,GRP_UTC,UTC_OFFSET,2\n",
    "two columns": "LOCATION_LAT,61.85\nLOCATION_LONG,24.29\nIGBP,ENF\nHEIGHTC,{canopy}\nVAR_INFO_HEIGHT,{height}\n"
                   "LAI_MAX,4.5\nUTC_OFFSET,2\n",
    "wide": "LOCATION_LAT,LOCATION_LONG,IGBP,HEIGHTC,VAR_INFO_HEIGHT,LAI_MAX,UTC_OFFSET\n"
            "61.85,24.29,ENF,{canopy},{height},4.5,2\n",
}


@pytest.mark.parametrize("form", sorted(SITE_INFO_FORMS))
def test_site_info_writes_an_evergreen_parameter_folder(form, tmp_path, small_fluxnet):
    info = tmp_path / "badm.csv"
    info.write_text(SITE_INFO_FORMS[form].format(canopy=18, height=24))
    result, _, _, _ = _prepared(small_fluxnet, tmp_path / "out", site_info=str(info), params=True)
    params = tmp_path / "out" / "params"
    assert result.params_dir == str(params)
    site = (params / "site.par").read_text()
    assert "\n_zref      24    ->reference height" in site   # canopia's own line
    # The place and clock the sun's position needs, each in canopia's own line.
    assert all(f"\n{name} {value} " in site or f"\n{name}       {value}    ->" in site
               for name, value in (("_lat", "61.85"), ("_lon", "24.29"), ("_utc", "2")))
    tree = (params / "tree.par").read_text()
    assert "\n_ztop   18    ->height of foliage top" in tree and "\n_zbot   4.5    ->height of foliage bottom" in tree
    foliage = (params / "tree.foliage.par").read_text()
    assert foliage.count("     4.5    ->LAI on day") == 365
    assert any("evergreen leaf area 4.5 all year (ENF" in note for note in result.notes)


# canopy, measurement height, IGBP, what stays in params/ (None: no folder), what the note says is left out
REFUSED_METADATA = {
    "canopy above the tower": (35, 24, "ENF", {"site.par": "\n_zref      24    ->"},
                               "the canopy heights (tree _ztop, _zbot)"),
    "canopy under the shrub": (1.2, 12, "ENF", {"tree.foliage.par": "4.5    ->LAI on day"},
                               "the canopy heights (tree _ztop, _zbot) and the measurement height (_zref)"),
    # A grassland's heights are no tree canopia can take; its physiology is the savanna set's.
    "grassland": (0.4, 2.55, "GRA", {"tree.leaf.par": parfiles.format_value(
        vegetation_sets.load("SAV").values["tree.leaf.par:_vmax"]) + "\t->carboxylation"},
        "the canopy heights (tree _ztop, _zbot) and the measurement height (_zref)"),
}


@pytest.mark.parametrize("case", sorted(REFUSED_METADATA))
def test_metadata_canopia_refuses_is_left_at_its_defaults_with_a_note(case, tmp_path, small_fluxnet, canopia):
    canopy, height, igbp, kept, left = REFUSED_METADATA[case]
    info = tmp_path / "badm.csv"
    info.write_text(SITE_INFO_FORMS["wide"].format(canopy=canopy, height=height).replace("ENF", igbp))
    options = fluxnet.Options(site_info=str(info), canopia=canopia)
    result = fluxnet.prepare(small_fluxnet, tmp_path / "out", options=options)
    note = next(note for note in result.notes if "canopia refuses" in note)
    assert left in note and f"canopy height {float(canopy)} from" in note and "(HEIGHTC)" in note
    params = tmp_path / "out" / "params"
    assert (tmp_path / "out" / "forcing.txt").is_file() and (tmp_path / "out" / "observations.csv").is_file()
    if kept is None:
        assert result.params_dir is None and not params.exists()
        return
    for name, text in kept.items():
        assert text in (params / name).read_text()
    assert not (params / "tree.par").exists() or f"_ztop   {canopy:g}" not in (params / "tree.par").read_text()
    run = subprocess.run([LAUNCHER, "run", str(tmp_path / "out" / "forcing.txt"), "-o", str(tmp_path / "run"),
                          "--canopia", canopia, "--quiet"], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    assert run.returncode == 0, run.stderr


def test_grassland_metadata_prepares_from_the_command_line(tmp_path, small_fluxnet, canopia):
    info = tmp_path / "badm.csv"
    info.write_text(SITE_INFO_FORMS["wide"].format(canopy=0.4, height=2.55).replace("ENF", "GRA"))
    prepared = subprocess.run([LAUNCHER, "prepare", str(small_fluxnet), "-o", str(tmp_path / "in"), "--site-info",
                               str(info), "--canopia", canopia], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)
    assert prepared.returncode == 0, prepared.stderr
    assert "Bad _ztop value." in prepared.stderr and "left at canopia's defaults; the rest is used" in prepared.stderr
    # The heights are dropped; the savanna set's physiology stays, and the note says why it was chosen.
    assert "the SAV parameter set" in prepared.stderr and "for grassland the savanna set" in prepared.stderr
    assert not (tmp_path / "in" / "params" / "tree.par").exists()
    assert (tmp_path / "in" / "params" / "tree.leaf.par").is_file()


@pytest.mark.parametrize("canopy, bottom", [(5.5, "1.5"), (12, "3")])
def test_a_low_canopy_keeps_its_foliage_above_the_default_shrub(canopy, bottom, tmp_path, small_fluxnet, canopia):
    # canopia wants the shrub's top (default 1.5 m, at least 1 m) below the tree's foliage bottom even on a
    # site without shrubs: a quarter of a canopy lower than 6 m is raised to it.
    info = tmp_path / "badm.csv"
    info.write_text(SITE_INFO_FORMS["wide"].format(canopy=canopy, height=12))
    options = fluxnet.Options(site_info=str(info), canopia=canopia)
    result = fluxnet.prepare(small_fluxnet, tmp_path / "out", options=options)
    assert f"_zbot   {bottom}    ->" in (tmp_path / "out" / "params" / "tree.par").read_text()
    assert any(("raised from" in note) == (canopy < 6) for note in result.notes if "tree _ztop" in note)


def test_run_uses_the_prepared_parameter_folder(tmp_path, small_fluxnet, canopia):
    info = tmp_path / "badm.csv"
    info.write_text(SITE_INFO_FORMS["wide"].format(canopy=18, height=24))
    prepare = subprocess.run([LAUNCHER, "prepare", str(small_fluxnet), str(tmp_path / "in"), "--site-info", str(info),
                              "--canopia", canopia], capture_output=True, text=True)
    assert prepare.returncode == 0, prepare.stderr
    assert "Layout: fluxnet2015" in prepare.stderr and "params/: _zref 24 m" in prepare.stderr
    run = subprocess.run([LAUNCHER, "run", str(tmp_path / "in" / "forcing.txt"), "-o", str(tmp_path / "run"),
                          "--canopia", canopia], capture_output=True, text=True, stdin=subprocess.DEVNULL)
    assert run.returncode == 0, run.stderr
    assert f"Parameters: {tmp_path / 'in' / 'params'}" in run.stderr
    assert "_lai180     4.5" in (tmp_path / "run" / "tree.foliage.par").read_text()


@pytest.mark.parametrize("arguments, expected", [
    (["--set", "XYZ=1"], "XYZ is not one of"),
    (["--set", "CO2"], "expected NAME=VALUE"),
    (["--set", "CO2=abc"], "not a number"),
    (["--qc-kind", "NEE_VUT_REF_QC=percent"], "the kinds are class, fraction, flag, none"),
])
def test_bad_prepare_options(arguments, expected, tmp_path, small_fluxnet):
    result = subprocess.run([LAUNCHER, "prepare", str(small_fluxnet), str(tmp_path / "out"), *arguments],
                            capture_output=True, text=True)
    assert result.returncode == 2 and expected in result.stderr and "Traceback" not in result.stderr


def test_a_named_column_wins_and_an_absent_one_is_a_problem(tmp_path, small_fluxnet):
    result, forcing, observations, text = _prepared(small_fluxnet, tmp_path / "out", columns={"NEE": "H_F_MDS"})
    assert "-H_F_MDS where measured" in text and observations["NEE"].equals(observations["H"])
    with pytest.raises(InputError) as error:
        fluxnet.prepare(small_fluxnet, tmp_path / "again", columns={"NEE": "NEE_CUT_REF", "TA": "TA_X"})
    assert "TA: no column TA_X (given with --ta)" in str(error.value)
    assert "NEE: no column NEE_CUT_REF (given with --nee)" in str(error.value)
