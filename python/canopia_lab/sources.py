"""Open a downloaded site file as it is: plain, gzip or zip; a text table or a netCDF pair.

A text table is read line by line so that every refusal names the file, the
line and the column: NUL bytes, a last line cut short, a line with another
number of fields than the header, a value that is not a finite number.
"""

from __future__ import annotations

import csv
import gzip
import io
import math
import os
import re
import tempfile
import warnings
import zipfile
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    import xarray

from .errors import InputError

NETCDF_MAGIC = (b"CDF\x01", b"CDF\x02", b"CDF\x05", b"\x89HDF\r\n\x1a\n")
GZIP_MAGIC = b"\x1f\x8b"
ZIP_MAGIC = b"PK\x03\x04"
# Texts that mean "no value" in the files of the networks and in R or pandas exports.
MISSING_TEXTS = frozenset(["", "NA", "N/A"])
MISSING_NUMBERS = (-9999.0, -6999.0)
_NUMBER = re.compile(r"^[-+]?(?:\d+\.?\d*|\.\d+)(?:[eEdD][-+]?\d+)?$")


def load_bytes(path: str | os.PathLike, member: str | None = None) -> tuple[bytes, str]:
    """The file's bytes after decompression and the name they came from (the zip member's
    name, or the path without .gz). Raises InputError for an unreadable or ambiguous file."""
    try:
        with open(path, "rb") as stream:
            data = stream.read()
    except OSError as error:
        raise InputError(f"{path}: cannot read ({error.strerror}).") from error
    name = os.fspath(path)
    if data.startswith(GZIP_MAGIC):
        try:
            data = gzip.decompress(data)
        except (OSError, EOFError, zipfile.BadZipFile) as error:
            raise InputError(f"{path}: a damaged gzip file ({error}).") from None
    elif data.startswith(ZIP_MAGIC):
        data, name = _zip_member(path, data, member)
    elif member:
        raise InputError(f"{path}: --member {member} is given but the file is not a zip archive.")
    return data, name


def _zip_member(path: str | os.PathLike, data: bytes, member: str | None) -> tuple[bytes, str]:
    try:
        archive = zipfile.ZipFile(io.BytesIO(data))
        names = [info.filename for info in archive.infolist()
                 if not info.is_dir() and not info.filename.startswith("__MACOSX/")
                 and not os.path.basename(info.filename).startswith(".")]
        if member is None:
            readable = [name for name in names if not name.lower().endswith((".pdf", ".txt.md", ".xml", ".json"))]
            if len(readable) != 1:
                listed = ", ".join(names) if names else "nothing"
                raise InputError(f"{path}: the zip archive holds {len(readable)} data files ({listed}); "
                                 "name one with --member NAME.")
            member = readable[0]
        elif member not in names:
            raise InputError(f"{path}: the zip archive holds no member {member} (it holds {', '.join(names)}).")
        return archive.read(member), f"{path}:{member}"
    except zipfile.BadZipFile as error:
        raise InputError(f"{path}: a damaged zip file ({error}).") from None


def is_netcdf(data: bytes) -> bool:
    return data.startswith(NETCDF_MAGIC)


class TextTable:
    """The header, units and rows of a delimited text file.

    columns: the header's names; units: {name: unit} from a units row (else empty);
    metadata: the '#' lines before the header as {key: value}; rows: lists of field
    texts; line_numbers: the file line of each row."""

    def __init__(self, name: str, columns: list[str], units: dict[str, str], metadata: dict[str, str],
                 rows: list[list[str]], line_numbers: list[int], delimiter: str | None, header_text: str = "") -> None:
        self.name = name
        self.header_text = header_text
        self.columns = columns
        self.units = units
        self.metadata = metadata
        self.rows = rows
        self.line_numbers = line_numbers
        self.delimiter = delimiter

    def texts(self, column: str) -> list[str]:
        position = self.columns.index(column)
        return [row[position] for row in self.rows]

    def numbers(self, column: str, missing_numbers: Sequence[float] = MISSING_NUMBERS) -> list[float | None]:
        """The column as floats, None where it holds no value. A text that is not a number,
        or a number that is not finite (nan, inf, 1e999), is refused with its line and column."""
        position = self.columns.index(column)
        values = []
        for row, line in zip(self.rows, self.line_numbers):
            values.append(parse_number(row[position], self.name, line, column, missing_numbers))
        return values


def parse_number(text: str, name: str, line: int, column: str,
                 missing_numbers: Sequence[float] = MISSING_NUMBERS) -> float | None:
    text = text.strip()
    if text in MISSING_TEXTS:
        return None
    if not _NUMBER.match(text):
        if text.lower().lstrip("+-") in ("nan", "inf", "infinity"):
            raise InputError(f"{name}, line {line}, column {column}: '{text}' is not a finite number "
                             "(write missing values as -9999 or leave them empty).")
        raise InputError(f"{name}, line {line}, column {column}: '{text}' is not a number.")
    value = float(text.replace("d", "e").replace("D", "e"))
    if not math.isfinite(value):
        raise InputError(f"{name}, line {line}, column {column}: '{text}' is not a finite number.")
    if value in missing_numbers:
        return None
    return value


def _check_nul(name: str, text: str) -> None:
    position = text.find("\0")
    if position >= 0:
        line = text.count("\n", 0, position) + 1
        column = position - (text.rfind("\n", 0, position) + 1) + 1
        raise InputError(f"{name}, line {line}, column {column}: a NUL byte; the file is binary or damaged "
                         "(a text table is needed).")


def decode(name: str, data: bytes) -> str:
    try:
        text = data.decode("utf-8-sig")
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        try:
            text = data.decode("latin-1")
        except UnicodeDecodeError:
            raise InputError(f"{name}, line {line}: not a text file.") from None
    _check_nul(name, text)
    return text


def _delimiter(header: str) -> str | None:
    counts = {delimiter: header.count(delimiter) for delimiter in ("\t", ";", ",")}
    best = max(counts, key=counts.get)
    return best if counts[best] else None


def _split(line: str, delimiter: str | None) -> list[str]:
    if delimiter is None:
        return line.split()
    if '"' in line:
        return next(csv.reader([line], delimiter=delimiter))
    return line.split(delimiter)


def _metadata_line(line: str) -> tuple[str, str] | None:
    """'# Site: US-CRT,,,,' -> ('site', 'US-CRT')."""
    body = line.lstrip("#").strip().rstrip(",;\t ").strip()
    for separator in (":", "="):
        if separator in body:
            key, value = body.split(separator, 1)
            return key.strip().lower(), value.strip().strip('"')
    return None


def read_text_table(name: str, text: str, is_header: Callable[[list[str]], bool]) -> TextTable | None:
    """Find the header (the first line is_header(names) accepts, skipping '#' lines and any
    other preamble), an optional units row after it, and the data rows."""
    lines = text.splitlines()
    ends_with_newline = text.endswith(("\n", "\r"))
    metadata = {}
    header_index = None
    for index, line in enumerate(lines[:50]):
        if line.startswith("#"):
            entry = _metadata_line(line)
            if entry:
                metadata[entry[0]] = entry[1]
            continue
        if not line.strip():
            continue
        names = [field.strip().strip('"') for field in _split(line, _delimiter(line))]
        if is_header(names):
            header_index = index
            break
    if header_index is None:
        return None
    delimiter = _delimiter(lines[header_index])
    columns = [field.strip().strip('"') for field in _split(lines[header_index], delimiter)]
    if columns and columns[0] == "" and len(set(columns)) == len(columns):
        columns[0] = "(row names)"      # R's write.csv with row names
    rows, numbers, units = [], [], {}
    for index in range(header_index + 1, len(lines)):
        line = lines[index]
        if not line.strip() or line.startswith("#"):
            continue
        fields = [field.strip().strip('"') for field in _split(line, delimiter)]
        if not rows and not units and _is_units_row(fields):
            units = {column: unit for column, unit in zip(columns, fields)}
            continue
        if len(fields) != len(columns):
            last = index == len(lines) - 1
            if last and not ends_with_newline and len(fields) < len(columns):
                raise InputError(f"{name}, line {index + 1}: the last line is cut short ({len(fields)} of "
                                 f"{len(columns)} fields, no line end); the download is incomplete.")
            raise InputError(f"{name}, line {index + 1}: {len(fields)} fields where the header has "
                             f"{len(columns)}.")
        rows.append(fields)
        numbers.append(index + 1)
    if rows and not ends_with_newline and rows[-1][-1] == "":
        raise InputError(f"{name}, line {numbers[-1]}: the last line is cut short (it ends without a "
                         "value and without a line end); the download is incomplete.")
    return TextTable(name, columns, units, metadata, rows, numbers, delimiter, lines[header_index])


def _is_units_row(fields: Sequence[str]) -> bool:
    """A row right after the header whose fields are units ('-', '[K]', 'degC', 'umolm-2s-1')
    rather than values."""
    texts = [field for field in fields if field]
    if not texts:
        return False
    numeric = sum(1 for field in texts if _NUMBER.match(field) or field in MISSING_TEXTS)
    return numeric == 0


def _starts_with_netcdf(path: str | os.PathLike) -> bool:
    """Is the file itself (not a compressed wrapper) netCDF?"""
    try:
        with open(path, "rb") as stream:
            return is_netcdf(stream.read(8))
    except OSError:
        return False


def open_netcdf(data: bytes, name: str) -> xarray.Dataset:
    """An xarray Dataset of netCDF bytes (written to a temporary file when they came from an
    archive)."""
    with warnings.catch_warnings():
        # Debian's netCDF4 build warns about numpy's struct size on import; harmless.
        warnings.simplefilter("ignore", RuntimeWarning)
        import xarray
        import netCDF4  # noqa: F401  (the engine xarray uses)
    if _starts_with_netcdf(name):
        path, temporary = name, None
    else:
        handle, temporary = tempfile.mkstemp(suffix=".nc")
        with os.fdopen(handle, "wb") as stream:
            stream.write(data)
        path = temporary
    try:
        dataset = xarray.open_dataset(path, decode_times=True)
        dataset.load()
    except (OSError, ValueError) as error:
        raise InputError(f"{name}: not a readable netCDF file ({error}).") from None
    finally:
        if temporary:
            os.remove(temporary)
    return dataset
