import os

import pytest

from canopia_lab import fluxnet
from canopia_lab.errors import InputError
from canopia_lab.forcing import read_forcing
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
    records, measured = fluxnet.prepare(small_fluxnet, tmp_path / "out")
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
    assert list(observations.columns) == ["NEE", "NEE_QC", "LE", "LE_QC", "H", "H_QC"]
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
    assert "TA_F 1" in text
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
BAD_INPUTS = {
    "empty file": ("", "is empty"),
    "header only": (HEADER + "\n", "no records"),
    "not CSV": ("\x00\x01binary\x00", "not a CSV"),
    "text without commas": ("just some words\nand more\n", "not a CSV"),
    "missing column": ("\n".join([_HEADER.replace("LE_F_MDS_QC", "LE_QC")] + _ROWS), "missing column LE_F_MDS_QC"),
    "unreadable number": ("\n".join([_HEADER] + _edit(_ROWS, 3, 4, "abc")), "line 5: column SW_IN_F holds 'abc'"),
    "bad stamp": ("\n".join([_HEADER] + _edit(_ROWS, 2, 1, "2019-07-01")), "line 4: TIMESTAMP_END"),
    "non-increasing stamps": ("\n".join([_HEADER] + _ROWS[:4] + [_ROWS[2]] + _ROWS[5:]), "line 6"),
    "irregular record": ("\n".join([_HEADER] + _edit(_ROWS, 6, 1, "201907010345")), "line 8"),
    "gap in stamps": ("\n".join([_HEADER] + _ROWS[:4] + _ROWS[5:]), "line 6"),
    "long meteorological gap": ("\n".join([_HEADER] + [r if not 2 <= i <= 6 else _edit([r], 0, 6, "-9999")[0]
                                                       for i, r in enumerate(_ROWS)]),
                                "LW_IN_F is missing for more than 4 consecutive records "
                                "from the record ending 201907010130"),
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
