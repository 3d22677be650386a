import datetime
import os

import pytest

from canopia_lab.prepare import builder as fluxnet
from canopia_lab.common.errors import InputError
from canopia_lab.files.forcing import read_forcing
from conftest import HEADER, fluxnet_rows, write_fluxnet

DECIMALS_OF_REFERENCE = (None, None, None, 3, 4, 3, 2, 2, 4, 4, 2, 4)


def _data_lines(path):
    with open(path) as stream:
        return [line.split() for line in stream if not line.startswith("#")]


def test_se_svb_year_reproduces_the_reference_forcing(shared_data, tmp_path):
    fluxnet.prepare(os.path.join(shared_data, "se-svb-2019-fluxnet.csv"), tmp_path)
    ours = _data_lines(tmp_path / "forcing.txt")
    reference = _data_lines(os.path.join(shared_data, "se-svb-2019.txt"))
    assert len(ours) == len(reference) == 17520
    for number, (mine, theirs) in enumerate(zip(ours[1:], reference[1:]), start=2):
        assert mine[:3] == theirs[:3], f"record {number}"
        for field in range(3, 12):
            unit = 10.0 ** -DECIMALS_OF_REFERENCE[field]
            assert abs(float(mine[field]) - float(theirs[field])) <= 1.01 * unit, \
                f"record {number} field {field + 1}: {mine[field]} vs {theirs[field]}"


def test_small_file_converts_units_stamps_and_observations(small_fluxnet, tmp_path):
    result = fluxnet.prepare(small_fluxnet, tmp_path / "out")
    records, measured = result.records, result.measured["NEE"]
    forcing = read_forcing(tmp_path / "out" / "forcing.txt")
    header, rows = fluxnet_rows()
    first = rows[0].split(",")
    assert records == 97 and measured == 96 - 20
    assert list(forcing.iloc[0][["day", "hour", "minute"]]) == [182, 0, 0]      # first TIMESTAMP_START
    assert list(forcing.iloc[1][["day", "hour", "minute"]]) == [182, 0, 30]     # stamps at record ends
    assert forcing.iloc[0]["TA"] == pytest.approx(float(first[2]))
    assert forcing.iloc[1]["VPD"] == pytest.approx(float(first[8]) / 10, abs=1e-4)
    assert forcing.iloc[11]["P"] == pytest.approx(0.4)                          # 0.2 mm per 30 min
    assert forcing["UPTAKE"].iloc[1:].isna().sum() == 20                        # QC 2 -> -9999.9
    assert forcing.iloc[2]["UPTAKE"] == pytest.approx(-float(rows[1].split(",")[18]))
    observations = fluxnet.read_observations(tmp_path / "out" / "observations.csv")
    assert list(observations.columns) == ["NEE", "NEE_QC", "NEE_SOURCE_QC", "LE", "LE_QC", "LE_SOURCE_QC",
                                          "H", "H_QC", "H_SOURCE_QC"]
    assert list(observations["NEE_SOURCE_QC"].iloc[:6]) == [2, 0, 0, 0, 0, 2]
    assert observations["LE"].isna().sum() == len(range(3, 96, 7))


def test_crlf_bom_leap_day_and_short_gaps(tmp_path):
    header, rows = fluxnet_rows(start="202002282200", records=56, minutes=60)
    fields = rows[40].split(",")
    fields[2] = "-9999"            # one missing TA (1 March 14:00; forcing line 17 after the dropped day)
    rows[40] = ",".join(fields)
    path = write_fluxnet(tmp_path / "leap.csv", header, rows, newline="\r\n", bom=True)
    fluxnet.prepare(path, tmp_path / "out")
    text = (tmp_path / "out" / "forcing.txt").read_text()
    assert "29 February were dropped (24 records" in text
    assert "TA 1" in text and "Substitutions: 0 values" in text
    forcing = read_forcing(tmp_path / "out" / "forcing.txt")
    days = list(forcing["day"])
    assert 60 in days and max(days) == 61 and len(forcing) == 1 + 56 - 24
    assert forcing.index[-1].strftime("%Y-%m-%d %H:%M") == "2020-03-02 06:00"
    assert forcing.iloc[17]["TA"] == pytest.approx((forcing.iloc[16]["TA"] + forcing.iloc[18]["TA"]) / 2, abs=2e-3)


def _edit(rows, index, column, value):
    fields = rows[index].split(",")
    fields[column] = value
    rows = list(rows)
    rows[index] = ",".join(fields)
    return rows


_HEADER, _ROWS = fluxnet_rows(records=12)


def _table(rows, header=_HEADER):
    return "\n".join([header] + rows) + "\n"


def _daily(header, stamp, count):
    return header + "\n" + "\n".join(f"{stamp(index)},1,2,3" for index in range(count)) + "\n"


BAD_INPUTS = {
    "empty file": ("", "is empty"),
    "header only": (HEADER + "\n", "no records"),
    "binary": ("\x00\x01binary\x00", "line 1, column 1: a NUL byte"),
    "NUL inside a number": (_table(_edit(_ROWS, 3, 4, "12\x003")), "line 5, column 38: a NUL byte"),
    "text without a time header": ("just some words\nand more\n", "no header with time columns"),
    "unreadable number": (_table(_edit(_ROWS, 3, 4, "abc")), "line 5, column SW_IN_F: 'abc' is not a number"),
    "nan": (_table(_edit(_ROWS, 3, 2, "nan")), "line 5, column TA_F: 'nan' is not a finite number"),
    "inf": (_table(_edit(_ROWS, 4, 8, "inf")), "line 6, column VPD_F: 'inf' is not a finite number"),
    "1e999": (_table(_edit(_ROWS, 5, 16, "1e999")), "line 7, column CO2_F_MDS: '1e999' is not a finite number"),
    "truncated last line": ("\n".join([_HEADER] + _ROWS[:-1] + [_ROWS[-1][:40]]),
                            "line 13: the last line is cut short"),
    "last line cut after a comma": ("\n".join([_HEADER] + _ROWS[:-1] + [_ROWS[-1].rsplit(",", 1)[0] + ","]),
                                    "line 13: the last line is cut short"),
    "a short line inside": (_table(_ROWS[:3] + [_ROWS[3][:30]] + _ROWS[4:]),
                            "line 5: 3 fields where the header has 24"),
    "bad stamp": (_table(_edit(_ROWS, 2, 1, "2019-07-01x")),
                  "line 4, column TIMESTAMP_END: '2019-07-01x' is not a time stamp"),
    "non-increasing stamps": (_table(_ROWS[:4] + [_ROWS[2]] + _ROWS[5:]), "line 6: record starting 201907010100"),
    "irregular record": (_table(_edit(_ROWS, 6, 1, "201907010345")), "line 8: record from"),
    "misaligned stamps": (_table(_edit(_edit(_ROWS, 6, 0, "201907010310"), 6, 1, "201907010340")),
                          "is not a whole number of records"),
    "long meteorological gap": (_table([r if not 2 <= i <= 6 else _edit([r], 0, 6, "-9999")[0]
                                        for i, r in enumerate(_ROWS)]),
                                "LW_IN (LW_IN_F) is missing for 5 consecutive records from the record ending "
                                "201907010130 (line 4); 1 such gap, the longest 5 records: --max-fill LW_IN=5"),
    "daily file": (_daily("TIMESTAMP,TA_F,SW_IN_F,NEE_VUT_REF", lambda i: f"201901{i + 1:02d}", 5),
                   "TIMESTAMP holds daily stamps (20190101); canopia needs half-hourly or hourly records"),
    "monthly file": (_daily("TIMESTAMP,TA_F,SW_IN_F,NEE_VUT_REF", lambda i: f"2019{i + 1:02d}", 5), "monthly stamps"),
    "yearly file": (_daily("TIMESTAMP,TA_F,SW_IN_F,NEE_VUT_REF", lambda i: f"{2000 + i}", 5), "yearly stamps"),
    "weekly file": (_daily("TIMESTAMP_START,TIMESTAMP_END,TA_F,SW_IN_F,NEE_VUT_REF",
                           lambda i: f"{datetime.date(2019, 1, 1 + 7 * i):%Y%m%d}0000,"
                                     f"{datetime.date(2019, 1, 8 + 7 * i):%Y%m%d}0000", 3),
                    "records of 7 days; canopia needs half-hourly or hourly records"),
    "ten-minute records": (_table([_edit(_edit([row], 0, 0, f"2019070100{10 * i:02d}"), 0, 1,
                                         f"2019070100{10 * i + 10:02d}")[0]
                                   for i, row in enumerate(_ROWS[:5])]), "records of 10 min"),
}


@pytest.mark.parametrize("case", sorted(BAD_INPUTS))
def test_bad_input_is_named_and_leaves_nothing(case, tmp_path):
    text, expected = BAD_INPUTS[case]
    path = tmp_path / "bad.csv"
    path.write_text(text)
    with pytest.raises(InputError) as error:
        fluxnet.prepare(path, tmp_path / "out")
    assert expected in str(error.value) and str(path) in str(error.value)
    assert not (tmp_path / "out").exists() or os.listdir(tmp_path / "out") == []


# quantity, its column, gap length, minutes per record, --max-fill (None: the defaults), the expected text
GAP_CASES = {
    "PA, 20 half-hours: within a day, filled by default": ("PA", 10, 20, 30, None, "PA (PA_F): 20 missing values"),
    "CO2, a whole day of half-hours: filled by default": ("CO2", 16, 48, 30, None, "CO2 (CO2_F_MDS): 48 missing"),
    "PA, 49 half-hours: over a day, refused": ("PA", 10, 49, 30, None, "--max-fill PA=49 interpolates"),
    "PA, 24 hours: filled by default": ("PA", 10, 24, 60, None, "at most 24 are filled, the default for PA"),
    "PA, 25 hours: refused": ("PA", 10, 25, 60, None, "--max-fill PA=25 interpolates"),
    "TA, 5 half-hours: fast, refused": ("TA", 2, 5, 30, None, "TA (TA_F) is missing for 5 consecutive"),
    "PA, 6 half-hours, --max-fill 4 for all": ("PA", 10, 6, 30, 4, "--max-fill PA=6 interpolates"),
    "TA, 6 half-hours, --max-fill 6 for all": ("TA", 2, 6, 30, 6, "TA (TA_F): 6 missing values"),
}


@pytest.mark.parametrize("case", sorted(GAP_CASES))
def test_slow_quantities_fill_a_day_fast_ones_a_few_records(case, tmp_path):
    quantity, column, length, minutes, max_fill, expected = GAP_CASES[case]
    header, rows = fluxnet_rows(records=96, minutes=minutes)
    for index in range(20, 20 + length):
        rows = _edit(rows, index, column, "-9999")
    path = write_fluxnet(tmp_path / "gap.csv", header, rows)
    if "refused" in case or "--max-fill 4" in case:
        with pytest.raises(InputError) as error:
            fluxnet.prepare(path, tmp_path / "out", max_fill=max_fill)
        assert expected in str(error.value)
        assert not (tmp_path / "out").exists()
        return
    result = fluxnet.prepare(path, tmp_path / "out", max_fill=max_fill)
    assert any(expected in note for note in result.notes), result.notes
    text = (tmp_path / "out" / "forcing.txt").read_text()
    assert f"{quantity} {length}" in text and "Substitutions: 0 values" in text
    forcing = read_forcing(tmp_path / "out" / "forcing.txt")
    assert forcing[quantity].between(forcing[quantity].min(), forcing[quantity].max()).all()
    assert len(forcing) == 97
