"""Files that are not the text tables or netCDF files prepare reads, named for what they are,
with the conversion a user needs: logger tables, Parquet, MATLAB, Excel, UTF-16 text.

Each is recognised from its first bytes, never from its name alone, so a renamed file is
still named right.
"""

from __future__ import annotations

import os
import re

from ..common.errors import InputError

_TO_CSV = ("prepare reads delimited text (CSV, tab- or space-separated) with FLUXNET, AmeriFlux, EddyPro or "
           "REddyProc column names, and PLUMBER2 netCDF")


def refuse_what_it_is(data: bytes, name: str) -> None:
    """Raise InputError naming what the bytes are when they are a kind prepare does not read."""
    head = data[:4096]
    base = os.path.basename(name)
    if head.startswith(b"PAR1"):
        raise InputError(f"{name}: a Parquet file (columnar binary); {_TO_CSV}. Write it out as CSV first, e.g. "
                         f"python3 -c \"import pandas; pandas.read_parquet('{base}').to_csv('{base}.csv', "
                         "index=False)\" (pandas with pyarrow), with the stamps as TIMESTAMP_START/TIMESTAMP_END.")
    if head.startswith(b"MATLAB 5.0 MAT-file") or head.startswith(b"MATLAB 7.3 MAT-file"):
        raise InputError(f"{name}: a MATLAB MAT-file; {_TO_CSV}. Export the table as CSV (writetable(T, "
                         f"'{base}.csv') in MATLAB, or scipy.io.loadmat in Python), one column per quantity "
                         "with FLUXNET names and TIMESTAMP_START/TIMESTAMP_END.")
    if head.startswith(b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"):
        raise InputError(f"{name}: an Excel 97-2003 workbook (or another OLE document); {_TO_CSV}. Save the "
                         "sheet as CSV (UTF-8) first.")
    if head.startswith(b"PK\x03\x04") and b"xl/" in data[:65536]:
        raise InputError(f"{name}: an Excel workbook (.xlsx); {_TO_CSV}. Save the sheet of half-hourly data as "
                         "CSV (UTF-8) first.")
    if head.startswith((b"\xff\xfe", b"\xfe\xff")) or _looks_utf16(head):
        raise InputError(f"{name}: a UTF-16 text file; prepare reads UTF-8 (or Latin-1) text. Convert it first, "
                         f"e.g. iconv -f UTF-16 -t UTF-8 '{base}' > '{base}.utf8.csv'.")
    first_line = head.split(b"\n", 1)[0].strip().strip(b'"')
    for kind in (b"TOB1", b"TOB2", b"TOB3"):
        if first_line.startswith(kind):
            raise InputError(f"{name}: a Campbell Scientific {kind.decode()} binary logger file; convert it to "
                             "TOA5 text with the logger software's card converter, then aggregate it as below.")
    if first_line.startswith((b"TOA5", b"TOACI1")):
        raise InputError(_logger_sentence(name, data, first_line.split(b",")[0].strip(b'"').decode()))


def _looks_utf16(head: bytes) -> bool:
    """Text whose every other byte is NUL: UTF-16 without its byte-order mark."""
    sample = head[:512]
    if len(sample) < 16:
        return False
    even, odd = sample[0::2], sample[1::2]
    return (even.count(0) > 0.4 * len(even)) != (odd.count(0) > 0.4 * len(odd))


def _logger_sentence(name: str, data: bytes, kind: str) -> str:
    lines = data[:65536].decode("latin-1").splitlines()
    columns = [field.strip().strip('"') for field in lines[1].split(",")] if len(lines) > 1 else []
    interval = ""
    stamps = [line.split(",", 1)[0].strip().strip('"') for line in lines[4:7]]
    found = [re.match(r"\d{4}-\d\d-\d\d \d\d:(\d\d)(?::(\d\d))?", stamp) for stamp in stamps]
    matches = [match for match in found[:2] if match]
    if len(matches) == 2:
        first, second = (int(match[1]) * 60 + int(match[2] or 0) for match in matches)
        seconds = (second - first) % 3600
        if seconds:
            interval = f" of {seconds // 60}-minute records" if seconds % 60 == 0 else f" of {seconds}-second records"
    shown = ", ".join(columns[:8]) + (", ..." if len(columns) > 8 else "")
    return (f"{name}: a Campbell Scientific {kind} logger table{interval} (columns named by the logger program: "
            f"{shown}); {_TO_CSV}. Aggregate it to half-hourly means (sums for rain) in a CSV with "
            "TIMESTAMP_START and TIMESTAMP_END and drop its units and processing lines (lines 3 and 4); then name "
            "its columns with --ta, --sw-in, --vpd or --rh, --ws ... (COLUMN:UNIT where the unit is not the usual).")
