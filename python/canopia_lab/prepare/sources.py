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
from dataclasses import dataclass, field
from typing import IO, TYPE_CHECKING, Any

if TYPE_CHECKING:
    import xarray

import numpy as np

from ..common.errors import InputError

NETCDF_MAGIC = (b"CDF\x01", b"CDF\x02", b"CDF\x05", b"\x89HDF\r\n\x1a\n")
GZIP_MAGIC = b"\x1f\x8b"
ZIP_MAGIC = b"PK\x03\x04"
# Texts that mean "no value" in the files of the networks and in R or pandas exports.
MISSING_TEXTS = frozenset(["", "NA", "N/A"])
MISSING_NUMBERS = (-9999.0, -6999.0)
_NUMBER = re.compile(r"^[-+]?(?:\d+\.?\d*|\.\d+)(?:[eEdD][-+]?\d+)?$")


# A text flux file compresses by about 5 to 30 times; beyond this many times the compressed size
# (plus a floor for small files) the archive is a compression bomb, not a flux file.
MAX_EXPANSION = 100
EXPANSION_FLOOR = 64 * 1024 * 1024
_CHUNK = 1 << 20


@dataclass
class Loaded:
    """The bytes of a site file, with the name they came from and what an archive said beside
    them (the site metadata of a BADM spreadsheet)."""

    data: bytes
    name: str
    metadata: dict[str, str] = field(default_factory=dict)
    metadata_source: str = ""
    notes: list[str] = field(default_factory=list)


def load_bytes(path: str | os.PathLike, member: str | None = None) -> tuple[bytes, str]:
    """The file's bytes after decompression and the name they came from (the zip member's
    name, or the path without .gz). Raises InputError for an unreadable or ambiguous file."""
    loaded = load(path, member)
    return loaded.data, loaded.name


def load(path: str | os.PathLike, member: str | None = None) -> Loaded:
    """load_bytes, keeping the metadata an archive holds beside the data file."""
    try:
        with open(path, "rb") as stream:
            data = stream.read()
    except OSError as error:
        raise InputError(f"{path}: cannot read ({error.strerror}).") from error
    name = os.fspath(path)
    metadata: dict[str, str] = {}
    metadata_source = ""
    notes: list[str] = []
    if data.startswith(GZIP_MAGIC):
        data = _gunzip(path, data)
    elif data.startswith(ZIP_MAGIC) and not is_excel_zip(data):
        data, name, metadata, metadata_source, notes = _zip_member(path, data, member)
    elif member:
        raise InputError(f"{path}: --member {member} is given but the file is not a zip archive.")
    return Loaded(data, name, metadata, metadata_source, notes)


def _cap(path: str | os.PathLike, compressed: int) -> int:
    return max(EXPANSION_FLOOR, MAX_EXPANSION * compressed)


def _bomb(path: str | os.PathLike, compressed: int) -> InputError:
    return InputError(f"{path}: decompresses to more than {_cap(path, compressed) // (1024 * 1024)} MiB "
                      f"({MAX_EXPANSION} times its {compressed} bytes); a flux file never expands so much, so it "
                      "is refused as damaged or a compression bomb.")


def _read_capped(stream: io.BufferedIOBase | IO[bytes], path: str | os.PathLike, compressed: int) -> bytes:
    """Decompress in pieces, refusing before memory goes beyond the cap."""
    cap = _cap(path, compressed)
    pieces, total = [], 0
    try:
        while True:
            piece = stream.read(_CHUNK)
            if not piece:
                break
            total += len(piece)
            if total > cap:
                raise _bomb(path, compressed)
            pieces.append(piece)
        return b"".join(pieces)
    except MemoryError:
        raise InputError(f"{path}: too large to decompress in the memory available.") from None


def _gunzip(path: str | os.PathLike, data: bytes) -> bytes:
    try:
        with gzip.GzipFile(fileobj=io.BytesIO(data)) as stream:
            return _read_capped(stream, path, len(data))
    except (OSError, EOFError, zipfile.BadZipFile) as error:
        raise InputError(f"{path}: a damaged gzip file ({error}).") from None


def is_excel_zip(data: bytes) -> bool:
    """An .xlsx workbook (a zip holding xl/workbook.xml)."""
    try:
        return "xl/workbook.xml" in zipfile.ZipFile(io.BytesIO(data)).namelist()
    except (zipfile.BadZipFile, ValueError):
        return False


_BADM_MEMBER = re.compile(r"(?:_BIF_|_BADM|BADM_|_BIF\.)", re.IGNORECASE)
_NOT_DATA = (".pdf", ".txt.md", ".md", ".xml", ".json", ".html", ".htm")


def _zip_member(path: str | os.PathLike, data: bytes, member: str | None) -> tuple[bytes, str, dict, str, list]:
    try:
        archive = zipfile.ZipFile(io.BytesIO(data))
        names = [info.filename for info in archive.infolist()
                 if not info.is_dir() and not info.filename.startswith("__MACOSX/")
                 and not os.path.basename(info.filename).startswith(".")]
        badm = [name for name in names if _BADM_MEMBER.search(os.path.basename(name))
                and name.lower().endswith((".xlsx", ".csv"))]
        if member is None:
            readable = [name for name in names if not name.lower().endswith(_NOT_DATA) and name not in badm]
            if len(readable) != 1:
                listed = ", ".join(names) if names else "nothing"
                raise InputError(f"{path}: the zip archive holds {len(readable)} data files ({listed}); "
                                 "name one with --member NAME.")
            member = readable[0]
        elif member not in names:
            raise InputError(f"{path}: the zip archive holds no member {member} (it holds {', '.join(names)}).")
        metadata, source, notes = {}, "", []
        for name in badm:
            from .badm import read_badm_bytes
            try:
                metadata.update(read_badm_bytes(_member_bytes(archive, name, path, len(data)), f"{path}:{name}"))
            except InputError as error:
                # The data can still be prepared; what the metadata would have given is asked for.
                notes.append(f"Site metadata not read: {error}")
                continue
            source = f"{path}:{name}"
            notes.append(f"Site metadata from {name}.")
        return _member_bytes(archive, member, path, len(data)), f"{path}:{member}", metadata, source, notes
    except zipfile.BadZipFile as error:
        raise InputError(f"{path}: a damaged zip file ({error}).") from None


def _member_bytes(archive: zipfile.ZipFile, member: str, path: str | os.PathLike, compressed: int) -> bytes:
    info = archive.getinfo(member)
    if info.file_size > _cap(path, compressed):
        raise _bomb(f"{path}:{member}", compressed)
    with archive.open(member) as stream:
        return _read_capped(stream, f"{path}:{member}", compressed)


def is_netcdf(data: bytes) -> bool:
    return data.startswith(NETCDF_MAGIC)


class TextTable:
    """The header, units and records of a delimited text file.

    columns: the header's names; units: {name: unit} from a units row (else empty);
    metadata: the '#' lines before the header as {key: value}; line_numbers: the file line of
    each record. The records are kept as their lines and parsed column by column when first
    asked for: numbers by pandas' C parser, exactly per value only where a column holds
    something it cannot read (to name the line and the text)."""

    def __init__(self, name: str, columns: list[str], units: dict[str, str], metadata: dict[str, str],
                 lines: list[str] | bytes, line_numbers: Sequence[int] | np.ndarray, delimiter: str | None,
                 header_text: str = "") -> None:
        self.name = name
        self.header_text = header_text
        self.columns = columns
        self.units = units
        self.metadata = metadata
        # The records' lines as one text (a list of lines costs several times as much).
        self._data: bytes | None = lines if isinstance(lines, bytes) else "\n".join(lines).encode("utf-8")
        self._split_lines: list[str] | None = None
        self.line_numbers = line_numbers
        self.delimiter = delimiter
        self._frame: dict[int, Any] | None = None     # {column index: pandas Series}
        self._numbers: dict[tuple[str, tuple[float, ...]], np.ndarray] = {}

    def __len__(self) -> int:
        return len(self.line_numbers)

    @property
    def _lines(self) -> list[str]:
        if self._split_lines is None:
            text = (self._data or b"").decode("utf-8")
            self._split_lines = [line for line in text.split("\n") if line.strip()] if len(self.line_numbers) else []
        return self._split_lines

    @property
    def rows(self) -> list[list[str]]:
        """Every record as its field texts (slow; for small tables and tests)."""
        return [[_clean(field) for field in _split(line, self.delimiter)] for line in self._lines]

    def _parsed(self) -> dict:
        """{column index: pandas Series} of every column, read a slice of rows at a time and
        joined per column, so that memory stays near that of the columns themselves."""
        if self._frame is None:
            import pandas as pd
            separator = r"\s+" if self.delimiter is None else self.delimiter
            pieces: dict[int, list[np.ndarray]] = {index: [] for index in range(len(self.columns))}
            try:
                with warnings.catch_warnings():
                    # Mixed columns are read value by value below; pandas' warning about them says nothing more.
                    warnings.simplefilter("ignore", pd.errors.DtypeWarning)
                    records = io.BytesIO(self._data or b"")
                    for chunk in pd.read_csv(records, sep=separator, header=None, encoding="utf-8",
                                             names=list(range(len(self.columns))), na_filter=False,
                                             keep_default_na=False, quotechar='"', engine="c",
                                             skipinitialspace=True, chunksize=_ROWS_PER_CHUNK):
                        for index in pieces:
                            pieces[index].append(chunk[index].to_numpy())
                self._frame = {index: pd.Series(_joined(parts)) for index, parts in pieces.items()}
                # The records' text is needed again only to name a value the parser made non-finite.
                if not any(series.dtype.kind == "f" and not np.isfinite(series.to_numpy()).all()
                           for series in self._frame.values()):
                    self._data = None
            except (ValueError, pd.errors.ParserError):
                rows = self.rows
                self._frame = {index: pd.Series([row[index] for row in rows], dtype=object)
                               for index in range(len(self.columns))}
        return self._frame

    def column(self, column: str):
        """The column as pandas read it: numbers where it holds only numbers, else texts."""
        return self._parsed()[self.columns.index(column)]

    def _field(self, index: int, column: str) -> str:
        return _clean(_split(self._lines[index], self.delimiter)[self.columns.index(column)])

    def texts(self, column: str) -> list[str]:
        values = self._parsed()[self.columns.index(column)]
        if values.dtype == object:
            return [_clean(str(text)) for text in values.tolist()]
        if values.dtype.kind == "f" and self._data is not None:
            return [self._field(index, column) for index in range(len(values))]
        return [str(int(value)) if isinstance(value, float) and value.is_integer() and abs(value) < 1e15
                else str(value) for value in values.tolist()]

    def numbers(self, column: str, missing_numbers: Sequence[float] = MISSING_NUMBERS) -> np.ndarray:
        """The column as floats, NaN where it holds no value. A text that is not a number,
        or a number that is not finite (nan, inf, 1e999), is refused with its line and column."""
        key = (column, tuple(missing_numbers))
        if key in self._numbers:
            return self._numbers[key].copy()
        values = self._column_numbers(column, missing_numbers)
        if self._parsed()[self.columns.index(column)].dtype == object:
            self._numbers[key] = values         # texts are slow to read again; numbers are not
            return values.copy()
        return values

    def _column_numbers(self, column: str, missing_numbers: Sequence[float]) -> np.ndarray:
        import pandas as pd
        raw = self._parsed()[self.columns.index(column)]
        if raw.dtype != object:
            values = raw.to_numpy(dtype=float).copy()
            odd = np.flatnonzero(~np.isfinite(values))
            texts = None
        else:
            texts = raw.astype(str).str.strip().str.strip('"')
            values = pd.to_numeric(texts, errors="coerce").to_numpy(dtype=float)
            missing = texts.isin(MISSING_TEXTS).to_numpy()
            odd = np.flatnonzero((np.isnan(values) & ~missing) | np.isinf(values))
            values[missing] = np.nan
        for index in odd:       # Fortran exponents read here; anything else is refused with its line
            text = texts.iat[index] if texts is not None else self._field(index, column)
            parsed = parse_number(text, self.name, self.line_numbers[index], column, missing_numbers)
            values[index] = np.nan if parsed is None else parsed
        for marker in missing_numbers:
            values[values == marker] = np.nan
        return values


_ROWS_PER_CHUNK = 65536


def _joined(parts: list[np.ndarray]) -> np.ndarray:
    """One column of its slices: numbers stay numbers; a column texts in any slice is all texts."""
    if not parts:
        return np.array([], dtype=float)
    if any(part.dtype == object for part in parts):
        return np.concatenate([part.astype(object) for part in parts])
    return np.concatenate(parts)


def _clean(text: str) -> str:
    return text.strip().strip('"')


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


def utf8_or_text(name: str, data: bytes) -> bytes | str:
    """The bytes themselves (without a byte-order mark) when they are UTF-8 text, which the
    table reader takes as they are; else the text decoded as decode() does."""
    if b"\0" not in data:
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            return decode(name, data)
        return data[3:] if data.startswith(b"\xef\xbb\xbf") else data
    return decode(name, data)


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
    best = max(counts, key=lambda delimiter: counts[delimiter])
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


def read_text_table(name: str, text: str | bytes, is_header: Callable[[list[str]], bool]) -> TextTable | None:
    """Find the header (the first line is_header(names) accepts, skipping '#' lines and any
    other preamble), an optional units row after it, and the data rows. `text` may be UTF-8 bytes."""
    if isinstance(text, bytes):
        head_text = text[:1 << 20].decode("utf-8", errors="replace")
        ends_with_newline = text.endswith((b"\n", b"\r"))
    else:
        head_text = text[:1 << 20]
        ends_with_newline = text.endswith(("\n", "\r"))
    head = head_text.splitlines(keepends=True)[:50]
    metadata: dict[str, str] = {}
    header_index = None
    for index, line in enumerate(head):
        line = line.rstrip("\r\n")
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
    header_line = head[header_index].rstrip("\r\n")
    delimiter = _delimiter(header_line)
    columns = [_clean(field) for field in _split(header_line, delimiter)]
    if columns and columns[0] == "" and len(set(columns)) == len(columns):
        columns[0] = "(row names)"      # R's write.csv with row names
    offset = len("".join(head[:header_index + 1]).encode("utf-8")) if isinstance(text, bytes) else \
        sum(len(line) for line in head[:header_index + 1])
    first_line = header_index + 2
    found: tuple[bytes | list[str], Sequence[int] | np.ndarray, list[str] | None] | None = None
    if isinstance(text, bytes):
        if delimiter is not None and text.find(b'"', offset) < 0 and text.find(b"\r", offset) < 0:
            found = _records_fast(name, text, offset, delimiter, len(columns), first_line, ends_with_newline)
        body = "" if found is not None else text[offset:].decode("utf-8")
    else:
        body = text[offset:]
        if delimiter is not None and '"' not in body and "\r" not in body:
            found = _records_fast(name, body.encode("utf-8"), 0, delimiter, len(columns), first_line,
                                  ends_with_newline)
    if found is None:
        found = _records_slow(name, body.splitlines(), delimiter, len(columns), first_line, ends_with_newline)
    data, numbers, units_fields = found
    units = {column: unit for column, unit in zip(columns, units_fields)} if units_fields else {}
    return TextTable(name, columns, units, metadata, data, numbers, delimiter, header_line)


def _records_fast(name: str, whole: bytes, offset: int, delimiter: str, width: int, first_line: int,
                  ends_with_newline: bool) -> tuple[bytes, np.ndarray, list[str] | None] | None:
    """(records as bytes, their file lines, the units row's fields) of whole[offset:], by counting
    separators over the whole text at once; None where a line needs the exact reader (a comment
    or a line of blanks among the records)."""
    codes = np.frombuffer(whole, dtype=np.uint8)[offset:]
    data = None
    breaks = np.flatnonzero(codes == 10)
    starts = np.concatenate((np.zeros(1, dtype=breaks.dtype), breaks + 1))
    ends = np.concatenate((breaks, np.full(1, len(codes), dtype=breaks.dtype)))
    if len(starts) and starts[-1] == len(codes):
        starts, ends = starts[:-1], ends[:-1]
    lengths = ends - starts
    filled = lengths > 0
    if filled.any():
        first_bytes = codes[starts[filled]]
        if np.isin(first_bytes, (ord("#"), ord(" "), ord("\t"))).any():
            return None
    counts = np.empty(len(starts), dtype=np.int64)
    separator = ord(delimiter)
    for first in range(0, len(starts), _LINES_PER_BLOCK):      # a block at a time: memory of one block
        last = min(first + _LINES_PER_BLOCK, len(starts))
        begin = int(starts[first])
        positions = np.flatnonzero(codes[begin:int(ends[last - 1])] == separator) + begin
        counts[first:last] = (np.searchsorted(positions, ends[first:last])
                              - np.searchsorted(positions, starts[first:last]) + 1)
    lines = np.arange(first_line, first_line + len(starts))
    starts, ends, counts, lines = starts[filled], ends[filled], counts[filled], lines[filled]
    units = None
    if len(starts):
        fields = [_clean(field) for field in codes[starts[0]:ends[0]].tobytes().decode("utf-8").split(delimiter)]
        if _is_units_row(fields):
            units = fields
            shift = int(ends[0]) + 1
            starts, ends, counts, lines = starts[1:] - shift, ends[1:] - shift, counts[1:], lines[1:]
            offset += shift
    data = whole[offset:]
    wrong = np.flatnonzero(counts != width)
    if wrong.size:
        index = int(wrong[0])
        if index == len(counts) - 1 and not ends_with_newline and counts[index] < width:
            raise InputError(f"{name}, line {lines[index]}: the last line is cut short ({counts[index]} of "
                             f"{width} fields, no line end); the download is incomplete.")
        raise InputError(f"{name}, line {lines[index]}: {counts[index]} fields where the header has {width}.")
    if len(starts) and not ends_with_newline:
        final = data[starts[-1]:ends[-1]].decode("utf-8")
        if _clean(final.split(delimiter)[-1]) == "":
            raise InputError(f"{name}, line {lines[-1]}: the last line is cut short (it ends without a "
                             "value and without a line end); the download is incomplete.")
    return data, lines, units


_LINES_PER_BLOCK = 16384


def _records_slow(name: str, lines: list[str], delimiter: str | None, width: int, first_line: int,
                  ends_with_newline: bool) -> tuple[list[str], list[int], list[str] | None]:
    """The same line by line: quoted fields, comments and blank lines among the records, any
    line ends, blank-separated columns."""
    kept: list[str] = []
    numbers: list[int] = []
    units: list[str] | None = None
    for index, line in enumerate(lines):
        if not line.strip() or line.startswith("#"):
            continue
        if delimiter is not None and '"' not in line:
            count = line.count(delimiter) + 1
        else:
            count = len(_split(line, delimiter))
        if not kept and units is None:
            fields = [_clean(field) for field in _split(line, delimiter)]
            if _is_units_row(fields):
                units = fields
                continue
        if count != width:
            last = index == len(lines) - 1
            if last and not ends_with_newline and count < width:
                raise InputError(f"{name}, line {first_line + index}: the last line is cut short ({count} of "
                                 f"{width} fields, no line end); the download is incomplete.")
            raise InputError(f"{name}, line {first_line + index}: {count} fields where the header has {width}.")
        kept.append(line)
        numbers.append(first_line + index)
    if kept and not ends_with_newline and _clean(_split(kept[-1], delimiter)[-1]) == "":
        raise InputError(f"{name}, line {numbers[-1]}: the last line is cut short (it ends without a "
                         "value and without a line end); the download is incomplete.")
    return kept, numbers, units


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
