"""prepare never invents forcing, reads what flux files really hold and says why when it cannot:
one small file per case, written here."""

import datetime
import gzip
import io
import math
import os
import subprocess
import zipfile

import numpy as np
import pandas as pd
import pytest

from canopia_lab.prepare import builder as fluxnet, gaps
from canopia_lab.common.errors import InputError
from canopia_lab.files.forcing import read_forcing
from conftest import LAUNCHER

pytestmark = pytest.mark.filterwarnings("ignore:numpy.ndarray size changed")
START = datetime.datetime(2019, 7, 1)


def _weather(records, minutes=30, start=START):
    """Record starts and ends and a July day-cycle per quantity (night from 20:00 to 04:00)."""
    step = datetime.timedelta(minutes=minutes)
    rows = []
    for index in range(records):
        begin = start + index * step
        end = begin + step
        hour = begin.hour + begin.minute / 60.0 + step.total_seconds() / 7200.0     # the record's middle
        sun = max(0.0, math.sin(math.pi * (hour - 4) / 16))
        rows.append({"start": begin, "end": end, "TA": 12 + 8 * sun, "VPD": 2 + 12 * sun, "RH": 80 - 40 * sun,
                     "WS": 2 + sun, "SW_IN": 700 * sun, "LW_IN": 320 + 10 * sun, "P": 0.0, "PA": 96.5,
                     "CO2": 410.0, "NEE": 3 - 15 * sun + 0.1 * math.sin(index), "LE": 10 + 200 * sun,
                     "H": -30 + 180 * sun})
    return rows


FLUXNET_COLUMNS = {"TA_F": "TA", "SW_IN_F": "SW_IN", "LW_IN_F": "LW_IN", "VPD_F": "VPD", "PA_F": "PA", "P_F": "P",
                   "WS_F": "WS", "CO2_F_MDS": "CO2", "NEE_VUT_REF": "NEE", "LE_F_MDS": "LE", "H_F_MDS": "H"}


def _table(path, rows, columns, edit=None, time=("TIMESTAMP_START", "TIMESTAMP_END"), before=(), units=None,
           separator=","):
    """Write rows as a table of columns {name: quantity or function(row, index)}; edit(name, index,
    text) may change a field's text."""
    names = list(time) + list(columns)
    lines = list(before) + [separator.join(names)]
    if units is not None:
        lines.append(separator.join(units.get(name, "-") for name in names))
    for index, row in enumerate(rows):
        fields = []
        for name in time:
            fields.append({"TIMESTAMP_START": f"{row['start']:%Y%m%d%H%M}", "TIMESTAMP_END": f"{row['end']:%Y%m%d%H%M}",
                           "TIMESTAMP": f"{row['start']:%Y-%m-%d %H:%M}"}.get(name, ""))
        for name, source in columns.items():
            value = source(row, index) if callable(source) else row[source]
            fields.append(value if isinstance(value, str) else f"{value:.5g}")
        if edit:
            fields = [edit(name, index, text) for name, text in zip(names, fields)]
        lines.append(separator.join(fields))
    path.write_text("\n".join(lines) + "\n")
    return path


def _missing(columns, first, last):
    """An edit: the columns missing from record first to last (inclusive)."""
    return lambda name, index, text: "-9999" if name in columns and first <= index <= last else text


def _prepare(path, out, **options):
    return fluxnet.prepare(path, out, options=fluxnet.Options(**options))


def _refusal(path, out, **options):
    with pytest.raises(InputError) as error:
        _prepare(path, out, **options)
    assert not (out / "forcing.txt").exists()
    return str(error.value)


# ----- 1. no invented forcing ------------------------------------------------------------------

def test_radiation_is_never_bridged_across_a_sunrise_whatever_max_fill_allows(tmp_path):
    rows = _weather(96)
    # 02:00 to 07:00 of the first day: night, the sunrise at 04:00, morning.
    path = _table(tmp_path / "site.csv", rows, FLUXNET_COLUMNS, _missing({"SW_IN_F"}, 4, 13))
    text = _refusal(path, tmp_path / "out", max_fills={"SW_IN": 100})
    assert "SW_IN (SW_IN_F) is missing for 10 consecutive records" in text
    assert "never across a sunrise or sunset" in text and "--max-fill SW_IN" not in text
    assert "Complete forcing: the forcing is complete from 2019-07-01 07:00 to 2019-07-03 00:00" in text
    assert "--period 2019-07-02:2019-07-02 prepares it" in text


def test_a_night_gap_is_bridged_as_suggested_and_its_records_are_not_scored(tmp_path):
    rows = _weather(96)
    # 21:00 to 03:30: within one night, longer than the default four records.
    path = _table(tmp_path / "site.csv", rows, FLUXNET_COLUMNS, _missing({"SW_IN_F", "LW_IN_F"}, 42, 54))
    text = _refusal(path, tmp_path / "refused")
    assert "--max-fill SW_IN=13 interpolates them (none crosses a sunrise or sunset)" in text
    assert "--max-fill LW_IN=13" in text
    result = _prepare(path, tmp_path / "out", max_fills={"SW_IN": 13, "LW_IN": 13})
    forcing = read_forcing(tmp_path / "out" / "forcing.txt")
    assert forcing["SW_IN"].iloc[43:56].abs().max() < 1e-9          # a line of night zeros, not a day
    observations = pd.read_csv(tmp_path / "out" / "observations.csv", dtype={"FORCING_FILLED": str})
    filled = observations["FORCING_FILLED"].fillna("")
    assert (filled.iloc[42:55] == "SW_IN+LW_IN").all() and (filled.iloc[:42] == "").all()
    assert (observations["NEE_QC"].iloc[42:55] == 2).all() and (observations["NEE_QC"].iloc[:42] == 0).all()
    assert forcing["UPTAKE"].iloc[43:56].isna().all()                # field 12: not scored there
    assert result.measured["NEE"] == 96 - 13
    header = (tmp_path / "out" / "forcing.txt").read_text()
    assert "Filled beyond the default limits: 13 records (SW_IN, LW_IN)" in header
    assert "--max-fill SW_IN 13, LW_IN 13" in header


# quantity's column, gap (first, last record), options, expected text (None: prepares)
GAP_OPTIONS = {
    "wind, own limit": ("WS_F", (20, 29), {"max_fills": {"WS": 10}}, None),
    "wind, own limit leaves others at their default": ("TA_F", (20, 29), {"max_fills": {"WS": 10}},
                                                       "TA (TA_F) is missing for 10"),
    "temperature, beyond what a line can bridge": ("TA_F", (20, 39), {},
                                                   "longer than a straight line can honestly bridge for TA"),
    "bare --max-fill for every quantity": ("TA_F", (20, 25), {"max_fill": 6}, None),
}


@pytest.mark.parametrize("case", sorted(GAP_OPTIONS))
def test_max_fill_per_quantity(case, tmp_path):
    column, (first, last), options, expected = GAP_OPTIONS[case]
    path = _table(tmp_path / "site.csv", _weather(96), FLUXNET_COLUMNS, _missing({column}, first, last))
    if expected:
        text = _refusal(path, tmp_path / "out", **options)
        assert expected in text and "--max-fill TA=" not in text     # both are more than a line can bridge
        return
    _prepare(path, tmp_path / "out", **options)
    assert (tmp_path / "out" / "forcing.txt").exists()


def test_period_cuts_the_file_to_its_complete_forcing(tmp_path):
    rows = _weather(48 * 4)
    path = _table(tmp_path / "site.csv", rows, FLUXNET_COLUMNS, _missing({"TA_F"}, 48 * 3, 48 * 4 - 1))
    text = _refusal(path, tmp_path / "refused")
    assert "--period 2019-07-01:2019-07-03 prepares it" in text
    result = _prepare(path, tmp_path / "out", period=gaps.parse_period("2019-07-01:2019-07-03"))
    forcing = read_forcing(tmp_path / "out" / "forcing.txt")
    assert len(forcing) == 48 * 3 + 1 and forcing.index[-1] == pd.Timestamp("2019-07-04 00:00")
    assert any("Period: 144 of the file's 192 records" in note for note in result.notes)


def test_a_gap_filled_companion_fills_the_gap_and_is_counted(tmp_path):
    rows = _weather(96)
    columns = dict(FLUXNET_COLUMNS, TA_ERA=lambda row, index: row["TA"] + 0.5)
    columns["TA"] = columns.pop("TA_F")
    path = _table(tmp_path / "site.csv", rows, columns, _missing({"TA"}, 30, 59))
    result = _prepare(path, tmp_path / "out")
    forcing = read_forcing(tmp_path / "out" / "forcing.txt")
    assert forcing["TA"].iloc[31:61].to_numpy() == pytest.approx([row["TA"] + 0.5 for row in rows[30:60]], abs=1e-3)
    assert any("30 missing values taken from TA_ERA" in note for note in result.notes)
    header = (tmp_path / "out" / "forcing.txt").read_text()
    assert "= TA (C), gaps from TA_ERA" in header and "its gap-filled companion column): TA 30" in header


def test_source_gap_filling_is_counted_per_quantity(tmp_path):
    columns = dict(FLUXNET_COLUMNS, LW_IN_F_QC=lambda row, index: "3", TA_F_QC=lambda row, index: str(index % 2))
    path = _table(tmp_path / "site.csv", _weather(48), columns)
    result = _prepare(path, tmp_path / "out")
    notes = "\n".join(result.notes)
    assert "LW_IN (LW_IN_F): 48 of 48 values (every record) are gap-filled in the source" in notes
    assert "TA (TA_F): 24 of 48 values are gap-filled" in notes
    assert "its gap-filled companion column): TA 24, LW_IN 48" in (tmp_path / "out" / "forcing.txt").read_text()


# ----- 2. QC and sensors -----------------------------------------------------------------------

BASE_COLUMNS = {"TA_1_1_1": "TA", "SW_IN_1_1_1": "SW_IN", "LW_IN_1_1_1": "LW_IN", "VPD_PI_1_1_1": "VPD",
                "PA_1_1_1": "PA", "P_1_1_1": "P", "WS_1_1_1": "WS", "CO2_1_1_1": "CO2",
                "FC_1_1_1": "NEE", "FC_SSITC_TEST_1_1_1": lambda row, index: str(index % 3),
                "LE_1_1_1": "LE", "LE_SSITC_TEST_1_1_1": lambda row, index: "0", "H_1_1_1": "H",
                "H_SSITC_TEST_1_1_1": lambda row, index: "2"}


def test_suffixed_qc_columns_are_read_as_flags(tmp_path):
    path = _table(tmp_path / "AMF_US-Xxx_BASE_HH_1-5.csv", _weather(48), BASE_COLUMNS,
                  before=["# Site: US-Xxx", "# Version: 1-5"])
    result = _prepare(path, tmp_path / "out")
    assert result.layout == "ameriflux-base"
    assert result.measured == {"NEE": 16, "LE": 48, "H": 0}
    assert any("FC_SSITC_TEST_1_1_1 read as flags" in note for note in result.notes)


def test_qc_kind_on_an_unknown_column_is_refused_naming_the_qc_columns(tmp_path):
    path = _table(tmp_path / "site.csv", _weather(48), BASE_COLUMNS)
    text = _refusal(path, tmp_path / "out", qc_kinds={"FC_SSITC_TEST": "class"})
    assert "--qc-kind FC_SSITC_TEST=class: the file has no column FC_SSITC_TEST" in text
    assert "FC_SSITC_TEST_1_1_1" in text


def test_the_most_complete_sensor_is_chosen_and_said(tmp_path):
    columns = dict(BASE_COLUMNS, WS_1_1_1=lambda row, index: "1.5" if index < 5 else "-9999",
                   WS_1_1_2=lambda row, index: "3.25")
    result = _prepare(_table(tmp_path / "site.csv", _weather(48), columns), tmp_path / "out")
    forcing = read_forcing(tmp_path / "out" / "forcing.txt")
    assert (forcing["WS"] == 3.25).all()
    assert any("WS: of 2 sensors, WS_1_1_2 holds most values (48; WS_1_1_1 5)" in note for note in result.notes)


def test_a_refusal_names_the_column_options_and_the_columns_that_might_do(tmp_path):
    columns = {"TA_T1_47_1": "TA", "SW_IN_T1_47_1": "SW_IN", "U_SONIC": "WS", "NEE_L3": "NEE"}
    text = _refusal(_table(tmp_path / "site.csv", _weather(48), columns), tmp_path / "out")
    assert "--ta COLUMN[:UNIT] names its column (the file has TA_T1_47_1)" in text
    assert "--sw-in COLUMN[:UNIT] names its column (the file has SW_IN_T1_47_1)" in text
    assert "--ws COLUMN[:UNIT] names its column (the file has U_SONIC)" in text


# ----- 3. layouts from evidence ----------------------------------------------------------------

# header columns (beyond the stamps), lines before the header, the layout expected
LAYOUT_CASES = {
    "BASE with SSITC flags and VPD_PI": (BASE_COLUMNS, ["# Site: US-Xxx"], "ameriflux-base"),
    "EddyPro fluxnet output": ({"FILENAME_HF": lambda row, index: "x.ghg", "TA_EP": "TA", "FC": "NEE",
                                "FC_SSITC_TEST": lambda row, index: "0", "SW_IN_1_1_1": "SW_IN"}, [],
                               "eddypro-fluxnet"),
    "FLUXNET names": (FLUXNET_COLUMNS, [], "fluxnet2015"),
}


@pytest.mark.parametrize("case", sorted(LAYOUT_CASES))
def test_layout_is_scored_on_the_columns_it_recognises(case, tmp_path):
    columns, before, expected = LAYOUT_CASES[case]
    path = _table(tmp_path / "site.csv", _weather(48), columns, before=before)
    from canopia_lab.prepare.sitefile import read_site_file
    site = read_site_file(path)
    assert site.layout.name == expected
    assert any(note.startswith("Layout evidence: score") for note in site.notes)


def test_year_doy_hour_with_fluxnet_names_reads_the_fluxnet_columns(tmp_path):
    rows = _weather(48)
    columns = {"Year": lambda row, index: str(row["end"].year),
               "DoY": lambda row, index: str(row["end"].timetuple().tm_yday if row["end"].hour or row["end"].minute
                                             else row["end"].timetuple().tm_yday - 1),
               "Hour": lambda row, index: str(row["end"].hour + row["end"].minute / 60 or 24.0), **FLUXNET_COLUMNS}
    result = _prepare(_table(tmp_path / "site.txt", rows, columns, time=()), tmp_path / "out")
    assert result.layout == "fluxnet2015"
    forcing = read_forcing(tmp_path / "out" / "forcing.txt")
    assert forcing["TA"].iloc[1:].to_numpy() == pytest.approx([row["TA"] for row in rows], abs=1e-3)


# first stamp, the reading said, the first record's start
SINGLE_STAMPS = {
    "from midnight: starts": (0, "read as the start", "2019-07-01 00:00"),
    "from one step after midnight: ends": (30, "read as the end", "2019-07-01 00:00"),
    "on the quarter hours: middles": (15, "read as the middle", "2019-07-01 00:00"),
}


@pytest.mark.parametrize("case", sorted(SINGLE_STAMPS))
def test_a_single_timestamp_column_is_start_end_or_middle_by_its_stamps(case, tmp_path):
    offset, said, first_start = SINGLE_STAMPS[case]
    rows = _weather(48)
    columns = {"TIMESTAMP": lambda row, index: f"{row['start'] + datetime.timedelta(minutes=offset):%Y%m%d%H%M}",
               **FLUXNET_COLUMNS}
    result = _prepare(_table(tmp_path / "site.csv", rows, columns, time=()), tmp_path / "out")
    assert any(said in note for note in result.notes), result.notes
    assert f"Source: {tmp_path / 'site.csv'} (48 records of 30 min, {first_start}" in \
        (tmp_path / "out" / "forcing.txt").read_text()


def test_a_units_row_in_the_common_spellings(tmp_path):
    columns = {"TA": lambda row, index: row["TA"] + 273.15, "SW_IN": "SW_IN", "LW_IN": "LW_IN", "VPD": "VPD",
               "PA": "PA", "P": "P", "WS": "WS", "CO2": "CO2", "NEE": "NEE", "LE": "LE", "H": "H"}
    units = {"TA": "K", "SW_IN": "W*m-2", "LW_IN": "W*m-2", "VPD": "hPa", "PA": "kPa", "P": "mm", "WS": "m*s-1",
             "CO2": "umol*mol-1", "NEE": "umol*m-2*s-1", "LE": "W*m-2", "H": "W*m-2"}
    _prepare(_table(tmp_path / "site.csv", _weather(48), columns, units=units), tmp_path / "out")
    forcing = read_forcing(tmp_path / "out" / "forcing.txt")
    assert forcing["TA"].iloc[1] == pytest.approx(_weather(1)[0]["TA"], abs=1e-3)
    assert "= TA (K) - 273.15 (-> C)" in (tmp_path / "out" / "forcing.txt").read_text()


# what the column holds, the option naming it (None: none), the expected text (None: prepares)
UNIT_CASES = {
    "kPa VPD read as hPa": ("VPD", lambda row, index: row["VPD"] / 10, None, None),
    "kPa VPD named with its unit": ("VPD", lambda row, index: row["VPD"] / 10, {"VPD": "kPa"}, None),
    "hPa pressure where kPa is the default": ("PA", lambda row, index: row["PA"] * 10, None,
                                              "PA (PA_F (kPa)): 144 values outside canopia's range 40 to 110 kPa "
                                              "after conversion (the first 965 kPa, line 2); the values fit hPa: "
                                              "--pa PA_F:hPa"),
    "Kelvin where C is the default": ("TA", lambda row, index: row["TA"] + 273.15, None,
                                      "the values fit K: --ta TA_F:K if that is the column's unit"),
}


@pytest.mark.parametrize("case", sorted(UNIT_CASES))
def test_units_on_column_options_and_implausible_ranges(case, tmp_path):
    quantity, values, units, expected = UNIT_CASES[case]
    columns = dict(FLUXNET_COLUMNS)
    column = next(name for name, source in columns.items() if source == quantity)
    columns[column] = values
    path = _table(tmp_path / "site.csv", _weather(48 * 3), columns)
    options = {}
    if units:
        options = {"columns": {quantity: column}, "column_units": units}
    if expected:
        assert expected in _refusal(path, tmp_path / "out", **options)
        return
    result = _prepare(path, tmp_path / "out", **options)
    forcing = read_forcing(tmp_path / "out" / "forcing.txt")
    warned = any("if the column is in kPa, say so: --vpd VPD_F:kPa" in note for note in result.notes)
    assert warned == (units is None)
    if units:
        truth = [row["VPD"] / 10 for row in _weather(48 * 3)]
        assert forcing["VPD"].iloc[1:].to_numpy() == pytest.approx(truth, abs=1e-3)


def test_split_meteorology_and_flux_files_are_merged_on_time(tmp_path):
    rows = _weather(48)
    met = {name: source for name, source in FLUXNET_COLUMNS.items() if source not in ("NEE", "LE", "H")}
    met["VPD_F"] = met.pop("VPD_F")
    met_path = _table(tmp_path / "forcings.csv", rows, met, time=("TIMESTAMP_END",))
    flux_path = _table(tmp_path / "fluxes.csv", rows[10:], {"NEE_VUT_REF": "NEE", "LE_F_MDS": "LE", "H_F_MDS": "H"},
                       time=("TIMESTAMP_END",))
    result = _prepare(met_path, tmp_path / "out", fluxes=str(flux_path))
    observations = fluxnet.read_observations(tmp_path / "out" / "observations.csv")
    assert observations["NEE"].iloc[:10].isna().all()
    assert observations["NEE"].iloc[10:].to_numpy() == pytest.approx([row["NEE"] for row in rows[10:]], abs=1e-3)
    assert result.measured["NEE"] == 38
    assert any("38 of its 38 records matched" in note for note in result.notes)


# humidity column, its values, the option naming it, expected text (None: prepares)
HUMIDITY_CASES = {
    "vapour pressure in kPa": ("eair", lambda row, index: _ea(row) / 10, {}, None),
    "vapour pressure named in hPa": ("vp", lambda row, index: _ea(row),
                                     {"columns": {"EA": "vp"}, "column_units": {"EA": "hPa"}}, None),
    "vapour pressure in hPa read as kPa": ("eair", lambda row, index: _ea(row), {},
                                           "the values fit hPa: --ea eair:hPa"),
    "relative humidity named": ("humidity", "RH", {"columns": {"RH": "humidity"}}, None),
}


def _ea(row):
    from canopia_lab.prepare import meteo
    return meteo.saturation_vapour_pressure(row["TA"]) - row["VPD"] / 3


@pytest.mark.parametrize("case", sorted(HUMIDITY_CASES))
def test_vapour_pressure_and_rh_are_humidity_sources(case, tmp_path):
    column, values, options, expected = HUMIDITY_CASES[case]
    columns = {name: source for name, source in FLUXNET_COLUMNS.items() if source != "VPD"}
    columns[column] = values
    rows = _weather(48)
    path = _table(tmp_path / "site.csv", rows, columns)
    if expected:
        assert expected in _refusal(path, tmp_path / "out", **options)
        return
    result = _prepare(path, tmp_path / "out", **options)
    assert any(note.startswith(f"VPD: computed from {column} and TA") for note in result.notes)
    forcing = read_forcing(tmp_path / "out" / "forcing.txt")
    truth = [row["VPD"] / 30 if column != "humidity" else None for row in rows]
    if column != "humidity":
        assert forcing["VPD"].iloc[1:].to_numpy() == pytest.approx(truth, abs=2e-3)


def _xlsx(rows):
    """A minimal workbook of inline strings."""
    def cell(column, text):
        return f'<c r="{column}" t="inlineStr"><is><t>{text}</t></is></c>'
    sheet = "".join(f'<row r="{number + 1}">' + "".join(cell(chr(65 + index) + str(number + 1), text)
                                                        for index, text in enumerate(row)) + "</row>"
                    for number, row in enumerate(rows))
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w") as archive:
        archive.writestr("[Content_Types].xml", "<Types/>")
        archive.writestr("xl/workbook.xml", "<workbook/>")
        archive.writestr("xl/worksheets/sheet1.xml",
                         '<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                         f"<sheetData>{sheet}</sheetData></worksheet>")
    return buffer.getvalue()


BIF = [["SITE_ID", "GROUP_ID", "VARIABLE_GROUP", "VARIABLE", "DATAVALUE"],
       ["US-Xxx", "1", "GRP_LOCATION", "LOCATION_LAT", "45.5"],
       ["US-Xxx", "1", "GRP_LOCATION", "LOCATION_LONG", "-90.25"],
       ["US-Xxx", "1", "GRP_LOCATION", "LOCATION_ELEV", "480"],
       ["US-Xxx", "2", "GRP_UTC_OFFSET", "UTC_OFFSET", "-6"],
       ["US-Xxx", "3", "GRP_IGBP", "IGBP", "WAT"],
       ["US-Xxx", "4", "GRP_HEIGHTC", "HEIGHTC", "12"],
       ["US-Xxx", "4", "GRP_HEIGHTC", "HEIGHTC_DATE", "2010"],
       ["US-Xxx", "5", "GRP_HEIGHTC", "HEIGHTC", "18"],
       ["US-Xxx", "5", "GRP_HEIGHTC", "HEIGHTC_DATE", "2018"],
       ["US-Xxx", "6", "GRP_VAR_INFO", "VAR_INFO_VARNAME", "TA_1_1_1"],
       ["US-Xxx", "6", "GRP_VAR_INFO", "VAR_INFO_HEIGHT", "2"],
       ["US-Xxx", "7", "GRP_VAR_INFO", "VAR_INFO_VARNAME", "FC_1_1_1"],
       ["US-Xxx", "7", "GRP_VAR_INFO", "VAR_INFO_HEIGHT", "30"]]


def test_base_badm_zip_reads_the_bif_and_refuses_water_unless_igbp_says(tmp_path):
    columns = {name: source for name, source in BASE_COLUMNS.items() if not name.startswith("LW_IN")}
    data = _table(tmp_path / "data.csv", _weather(48), columns, before=["# Site: US-Xxx"]).read_bytes()
    archive = tmp_path / "AMF_US-Xxx_BASE-BADM_1-5.zip"
    with zipfile.ZipFile(archive, "w") as stream:
        stream.writestr("AMF_US-Xxx_BASE_HH_1-5.csv", data)
        stream.writestr("AMF_US-Xxx_BIF_20240101.xlsx", _xlsx(BIF))
    text = _refusal(archive, tmp_path / "out")
    assert "IGBP class WAT (water, from" in text and "BIF_20240101.xlsx" in text and "--igbp CLASS" in text
    assert "LW_IN" not in text               # the position and time zone came from the BIF
    result = _prepare(archive, tmp_path / "out", igbp="ENF", canopia=None)
    notes = "\n".join(result.notes)
    assert "_zref 30 m" in notes and "tree _ztop 18 m" in notes and "Vegetation: IGBP ENF" in notes
    assert "45.5 N -90.25 E, UTC-6" in notes


@pytest.mark.parametrize("text", ["KEY,VALUE\nLOCATION_LAT,45.5\nLOCATION_LONG,-90.25\nUTC_OFFSET,-6\n",
                                  "VARIABLE,DATAVALUE\nLOCATION_LAT,45.5\nLOCATION_LONG,-90.25\nUTC_OFFSET,-6\n",
                                  "LOCATION_LAT,LOCATION_LONG,UTC_OFFSET\n45.5,-90.25,-6\n"])
def test_site_info_in_each_of_its_forms(text, tmp_path):
    columns = {name: source for name, source in FLUXNET_COLUMNS.items() if source != "LW_IN"}
    info = tmp_path / "info.csv"
    info.write_text(text)
    result = _prepare(_table(tmp_path / "site.csv", _weather(48), columns), tmp_path / "out", site_info=str(info))
    assert any("45.5 N -90.25 E, UTC-6" in note for note in result.notes)


def test_site_info_without_a_known_key_is_refused(tmp_path):
    info = tmp_path / "info.csv"
    info.write_text("KEY,VALUE\nSITE_LATITUDE_DEG,45.5\n")
    with pytest.raises(InputError, match="none of its keys is one prepare knows"):
        _prepare(_table(tmp_path / "site.csv", _weather(48), FLUXNET_COLUMNS), tmp_path / "out", site_info=str(info))


def _plumber(path, rows, lai=True):
    import xarray
    times = pd.DatetimeIndex([row["start"] for row in rows])
    variables = {"Tair": (("time",), np.array([row["TA"] + 273.15 for row in rows]), {"units": "K"}),
                 "VPD": (("time",), np.array([row["VPD"] for row in rows]), {"units": "hPa"}),
                 "Wind": (("time",), np.array([row["WS"] for row in rows]), {"units": "m/s"}),
                 "SWdown": (("time",), np.array([row["SW_IN"] for row in rows]), {"units": "W/m2"}),
                 "LWdown": (("time",), np.array([row["LW_IN"] for row in rows]), {"units": "W/m2"}),
                 "Precip": (("time",), np.full(len(rows), 1e-4), {"units": "kg/m2/s"}),
                 "Psurf": (("time",), np.full(len(rows), 96500.0), {"units": "Pa"}),
                 "CO2air": (("time",), np.full(len(rows), 410.0), {"units": "ppm"})}
    if lai:
        variables["LAI"] = (("time",), np.linspace(2.0, 3.0, len(rows)), {"units": "m2/m2"})
    dataset = xarray.Dataset({name: xarray.Variable(*definition) for name, definition in variables.items()},
                             coords={"time": times})
    dataset.to_netcdf(path)
    return path


def test_plumber2_met_alone_names_its_flux_partner_and_gives_its_lai_table(tmp_path):
    pytest.importorskip("netCDF4")
    rows = _weather(96)
    path = _plumber(tmp_path / "XX-Yyy_2019_Met.nc", rows)
    result = _prepare(path, tmp_path / "out", canopia=None)
    notes = "\n".join(result.notes)
    assert f"No fluxes: {tmp_path / 'XX-Yyy_2019_Flux.nc'} is not beside XX-Yyy_2019_Met.nc" in notes
    assert "leaf area table from" in notes and "(LAI)" in notes
    table = (tmp_path / "out" / "params" / "tree.foliage.par").read_text()
    assert "2.24" in table or "2.25" in table                         # day 182's mean
    header = (tmp_path / "out" / "forcing.txt").read_text()
    assert "= Precip (kg/m2/s) * 3600 (-> mm h-1)" in header
    forcing = read_forcing(tmp_path / "out" / "forcing.txt")
    assert forcing["P"].iloc[1:].to_numpy() == pytest.approx(np.full(96, 0.36), abs=1e-4)


# ----- 4. say what it is -----------------------------------------------------------------------

def _toa5():
    lines = ['"TOA5","CR1000","CR1000","1234","CR1000.Std.32","CPU:met.CR1","5678","Table1"',
             '"TIMESTAMP","RECORD","AirTC_Avg","RH","SlrW_Avg"', '"TS","RN","Deg C","%","W/m^2"',
             '"","","Avg","Smp","Avg"']
    lines += [f'"2019-07-01 00:{minute:02d}:00",{minute},12.5,80,0' for minute in range(1, 6)]
    return ("\n".join(lines) + "\n").encode()


# bytes, the name given, what the refusal says
FORMATS = {
    "TOA5 logger table": (_toa5(), "table.dat", "a Campbell Scientific TOA5 logger table of 1-minute records"),
    "parquet": (b"PAR1" + b"\0" * 64, "site.csv", "a Parquet file"),
    "MATLAB": (b"MATLAB 5.0 MAT-file, Platform: GLNXA64" + b"\0" * 100, "SR2014.mat", "a MATLAB MAT-file"),
    "Excel 97": (b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1" + b"\0" * 100, "site.xls", "an Excel 97-2003 workbook"),
    "Excel": (_xlsx([["TIMESTAMP_START", "TA"]]), "site.xlsx", "an Excel workbook (.xlsx)"),
    "UTF-16": ("TIMESTAMP_START,TIMESTAMP_END,TA_F\n201907010000,201907010030,12\n".encode("utf-16"), "site.csv",
               "a UTF-16 text file"),
    "UTF-16 without its mark": ("TIMESTAMP_START,TIMESTAMP_END,TA_F\n".encode("utf-16-le"), "site.csv",
                                "a UTF-16 text file"),
}


@pytest.mark.parametrize("case", sorted(FORMATS))
def test_files_of_other_kinds_are_named_for_what_they_are(case, tmp_path):
    data, name, expected = FORMATS[case]
    path = tmp_path / name
    path.write_bytes(data)
    run = subprocess.run([LAUNCHER, "prepare", str(path), "-o", str(tmp_path / "out")], capture_output=True,
                         text=True, stdin=subprocess.DEVNULL)
    assert run.returncode == 2 and "Traceback" not in run.stderr
    assert expected in run.stderr


def test_a_compression_bomb_is_refused_with_a_sentence(tmp_path):
    path = tmp_path / "bomb.csv.gz"
    with gzip.open(path, "wb", compresslevel=9) as stream:
        block = b"\n" * (1 << 20)
        for _ in range(200):
            stream.write(block)
    run = subprocess.run([LAUNCHER, "prepare", str(path), "-o", str(tmp_path / "out")], capture_output=True,
                         text=True, stdin=subprocess.DEVNULL)
    assert run.returncode == 2 and "Traceback" not in run.stderr
    assert "a flux file never expands so much" in run.stderr


def test_invalid_qc_values_are_warned_about(tmp_path):
    columns = dict(FLUXNET_COLUMNS, NEE_VUT_REF_QC=lambda row, index: {3: "7", 4: "-1"}.get(index, "0"))
    result = _prepare(_table(tmp_path / "site.csv", _weather(48), columns), tmp_path / "out")
    assert any("Warning: NEE_VUT_REF_QC holds 2 values a class QC cannot have (-1, 7)" in note
               for note in result.notes)
    assert result.measured["NEE"] == 46


def test_header_conversions_are_those_applied(tmp_path):
    columns = {name: source for name, source in FLUXNET_COLUMNS.items() if source != "P"}
    _prepare(_table(tmp_path / "site.csv", _weather(48), columns), tmp_path / "out")
    header = (tmp_path / "out" / "forcing.txt").read_text()
    assert "= none in the file: no rain assumed (0)\n" in header
    assert "= VPD_F (hPa) * 0.1 (-> kPa)" in header and "= TA_F (C)\n" in header


def test_cli_max_fill_period_and_column_units(tmp_path):
    rows = _weather(48 * 3)
    path = _table(tmp_path / "site.csv", rows, FLUXNET_COLUMNS, _missing({"WS_F"}, 20, 29))
    run = subprocess.run([LAUNCHER, "prepare", str(path), "-o", str(tmp_path / "out"), "--max-fill", "WS=10",
                          "--max-fill", "4", "--period", "2019-07-01:2019-07-02", "--vpd", "VPD_F:hPa"],
                         capture_output=True, text=True, stdin=subprocess.DEVNULL)
    assert run.returncode == 0, run.stderr
    assert len(read_forcing(tmp_path / "out" / "forcing.txt")) == 97
    for arguments, expected in ((["--max-fill", "XX=3"], "XX is not one of"),
                                (["--period", "2019-13-01:2019-12-31"], "is not a date"),
                                (["--vpd", "VPD_F:furlong"], "unit 'furlong' for VPD is not one prepare knows"),
                                (["--igbp", "FOREST"], "not an IGBP class")):
        run = subprocess.run([LAUNCHER, "prepare", str(path), "-o", str(tmp_path / "bad"), *arguments],
                             capture_output=True, text=True, stdin=subprocess.DEVNULL)
        assert run.returncode == 2 and expected in run.stderr and "Traceback" not in run.stderr
    assert not os.path.exists(tmp_path / "bad")


def test_a_damaged_bif_is_said_and_the_data_still_prepares(tmp_path):
    data = _table(tmp_path / "data.csv", _weather(48), FLUXNET_COLUMNS).read_bytes()
    archive = tmp_path / "AMF_US-Xxx_BASE-BADM_1-5.zip"
    with zipfile.ZipFile(archive, "w") as stream:
        stream.writestr("AMF_US-Xxx_BASE_HH_1-5.csv", data)
        stream.writestr("AMF_US-Xxx_BIF_20240101.xlsx", b"PK\x03\x04 not a workbook")
    result = _prepare(archive, tmp_path / "out")
    assert any(note.startswith("Site metadata not read:") and "BIF_20240101.xlsx" in note for note in result.notes)


def test_split_files_whose_meteorology_repeats_a_stamp_are_refused(tmp_path):
    rows = _weather(8)
    rows[4] = rows[3]
    met = _table(tmp_path / "met.csv", rows, {"TA_F": "TA", "SW_IN_F": "SW_IN"}, time=("TIMESTAMP_END",))
    flux = _table(tmp_path / "flux.csv", _weather(8), {"NEE_VUT_REF": "NEE"}, time=("TIMESTAMP_END",))
    assert "the record ending 201907010200 comes twice" in _refusal(met, tmp_path / "out", fluxes=str(flux))


def test_site_info_may_be_the_bif_spreadsheet(tmp_path):
    columns = {name: source for name, source in FLUXNET_COLUMNS.items() if source != "LW_IN"}
    info = tmp_path / "AMF_US-Xxx_BIF_20240101.xlsx"
    info.write_bytes(_xlsx(BIF))
    result = _prepare(_table(tmp_path / "site.csv", _weather(48), columns), tmp_path / "out", site_info=str(info),
                      igbp="DBF", canopia=None)
    notes = "\n".join(result.notes)
    assert "45.5 N -90.25 E, UTC-6" in notes and "Vegetation: IGBP DBF" in notes


def test_a_day_first_text_stamp_is_refused_not_guessed(tmp_path):
    columns = {"TIMESTAMP": lambda row, index: f"{row['start']:%d.%m.%Y %H:%M}", **FLUXNET_COLUMNS}
    text = _refusal(_table(tmp_path / "site.csv", _weather(4), columns, time=()), tmp_path / "out")
    assert "column TIMESTAMP: '01.07.2019 00:00' is not a time stamp" in text
