"""Site metadata tables of the BADM kind (FLUXNET and AmeriFlux): the long form
SITE_ID, GROUP_ID, VARIABLE_GROUP, VARIABLE, DATAVALUE, as a CSV or as the BIF spreadsheet an
AmeriFlux BASE-BADM archive carries beside its data.

A variable may be given several times: heights and classes change over a site's life (each
with a date), and every instrument has its own height (VAR_INFO_HEIGHT of a VAR_INFO_VARNAME).
The newest dated value wins; the measurement height is that of the CO2 flux, else of another
flux.
"""

from __future__ import annotations

import csv
import io
import re
import zipfile
from collections.abc import Sequence
from xml.etree import ElementTree

from ..common.errors import InputError

_SHEET_NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
# The instruments whose height is the measurement height, in order of preference.
_FLUX_VARIABLES = (r"^(?:FC|NEE)(?:_|$)", r"^CO2(?:_|$)", r"^(?:H|LE)(?:_|$)")
_DATED = {"HEIGHTC": "HEIGHTC_DATE", "IGBP": "IGBP_DATE", "LAI_MAX": "LAI_DATE"}


def xlsx_rows(data: bytes, name: str) -> list[list[str]]:
    """The cells of an .xlsx workbook's first sheet as text, row by row."""
    try:
        archive = zipfile.ZipFile(io.BytesIO(data))
        strings = []
        if "xl/sharedStrings.xml" in archive.namelist():
            root = ElementTree.fromstring(archive.read("xl/sharedStrings.xml"))
            strings = ["".join(text.text or "" for text in item.iter(f"{_SHEET_NS}t"))
                       for item in root.iter(f"{_SHEET_NS}si")]
        sheets = sorted(member for member in archive.namelist() if re.fullmatch(r"xl/worksheets/sheet\d+\.xml", member))
        if not sheets:
            raise InputError(f"{name}: a workbook without a worksheet.")
        root = ElementTree.fromstring(archive.read(sheets[0]))
    except (zipfile.BadZipFile, ElementTree.ParseError, KeyError) as error:
        raise InputError(f"{name}: not a readable workbook ({error}).") from None
    rows = []
    for row in root.iter(f"{_SHEET_NS}row"):
        cells: dict[int, str] = {}
        for cell in row.iter(f"{_SHEET_NS}c"):
            letters = re.match(r"[A-Z]+", cell.get("r", "")) if cell.get("r") else None
            column = _column_index(letters[0]) if letters else len(cells)
            kind = cell.get("t")
            if kind == "inlineStr":
                text = "".join(node.text or "" for node in cell.iter(f"{_SHEET_NS}t"))
            else:
                value = cell.find(f"{_SHEET_NS}v")
                text = value.text if value is not None and value.text else ""
                if kind == "s" and text.isdigit() and int(text) < len(strings):
                    text = strings[int(text)]
            cells[column] = text.strip()
        if cells:
            rows.append([cells.get(index, "") for index in range(max(cells) + 1)])
    return rows


def _column_index(letters: str) -> int:
    index = 0
    for letter in letters:
        index = index * 26 + ord(letter) - ord("A") + 1
    return index - 1


def read_badm_bytes(data: bytes, name: str) -> dict[str, str]:
    """{VARIABLE: value} of a BADM table held as .xlsx or CSV bytes."""
    if data.startswith(b"PK\x03\x04"):
        rows = xlsx_rows(data, name)
    else:
        text = data.decode("utf-8-sig", errors="replace")
        rows = [row for row in csv.reader(io.StringIO(text)) if any(cell.strip() for cell in row)]
    values = badm_values(rows)
    if values is None:
        raise InputError(f"{name}: a site metadata table without VARIABLE and DATAVALUE columns.")
    return values


def badm_values(rows: Sequence[Sequence[str]]) -> dict[str, str] | None:
    """{VARIABLE: value} of a long-form BADM table (None when the header is not one): the newest
    dated value of each variable, and VAR_INFO_HEIGHT as the height of the CO2 flux instrument."""
    if not rows:
        return None
    header = [cell.strip().upper() for cell in rows[0]]
    if "VARIABLE" not in header or "DATAVALUE" not in header:
        return None
    variable, value = header.index("VARIABLE"), header.index("DATAVALUE")
    group_column = header.index("GROUP_ID") if "GROUP_ID" in header else None
    groups: dict[str, dict[str, str]] = {}
    order: list[str] = []
    for number, row in enumerate(rows[1:]):
        if len(row) <= max(variable, value):
            continue
        group = row[group_column].strip() if group_column is not None and len(row) > group_column else str(number)
        if group not in groups:
            groups[group] = {}
            order.append(group)
        groups[group][row[variable].strip().upper()] = row[value].strip()
    values: dict[str, str] = {}
    dates: dict[str, str] = {}
    for group in order:
        entries = groups[group]
        if "VAR_INFO_VARNAME" in entries:
            continue
        for key, text in entries.items():
            date_key = _DATED.get(key)
            date = entries.get(date_key, "") if date_key else ""
            if key not in values or (date and date >= dates.get(key, "")):
                values[key], dates[key] = text, date
    height = _measurement_height([groups[group] for group in order if "VAR_INFO_VARNAME" in groups[group]])
    if height is not None:
        values["VAR_INFO_HEIGHT"] = height
    return values


def _measurement_height(instruments: list[dict[str, str]]) -> str | None:
    for pattern in _FLUX_VARIABLES:
        found = [entry for entry in instruments
                 if re.match(pattern, entry.get("VAR_INFO_VARNAME", "").upper()) and entry.get("VAR_INFO_HEIGHT")]
        if found:
            newest = max(found, key=lambda entry: entry.get("VAR_INFO_DATE", ""))
            return newest["VAR_INFO_HEIGHT"]
    return None
