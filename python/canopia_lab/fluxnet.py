"""Read FLUXNET2015 / ONEFlux FULLSET files (HH or HR) and turn them into canopia input."""

import calendar
import datetime
import os

import numpy as np
import pandas as pd

from .atomic import replacing
from .errors import InputError
from .forcing import FIRST_YEAR_HEADER, write_forcing
from .timeaxis import canopia_day

MISSING = -9999
DEFAULT_COLUMNS = {
    "TA": "TA_F", "VPD": "VPD_F", "WS": "WS_F", "SW_IN": "SW_IN_F", "LW_IN": "LW_IN_F",
    "P": "P_F", "PA": "PA_F", "CO2": "CO2_F_MDS",
    "NEE": "NEE_VUT_REF", "LE": "LE_F_MDS", "H": "H_F_MDS",
}
METEOROLOGY = ("TA", "VPD", "WS", "SW_IN", "LW_IN", "P", "PA", "CO2")
FLUXES = ("NEE", "LE", "H")
STAMP_COLUMNS = ("TIMESTAMP_START", "TIMESTAMP_END")
_STAMP_FORMAT = "%Y%m%d%H%M"


def _parse_stamp(path, line, column, text):
    try:
        if len(text) != 12:
            raise ValueError
        return datetime.datetime.strptime(text, _STAMP_FORMAT)
    except ValueError:
        raise InputError(f"{path}, line {line}: {column} '{text}' is not a YYYYMMDDHHMM time stamp.") from None


def read_fluxnet(path, columns=None):
    """Read the stamps and the named columns (plus the fluxes' _QC columns) of a FLUXNET CSV.

    `columns` maps our names (TA, VPD, ..., NEE, LE, H) to the file's column
    names (DEFAULT_COLUMNS for those not given). Returns a DataFrame with
    TIMESTAMP_START and TIMESTAMP_END as datetimes, our names as float
    columns (NaN for −9999 or empty) and NEE_QC, LE_QC, H_QC; the attribute
    'step' is the record length. Raises InputError for bad input.
    """
    names = dict(DEFAULT_COLUMNS, **(columns or {}))
    try:
        with open(path, "rb") as stream:
            head = stream.read(4096)
    except OSError as error:
        raise InputError(f"{path}: cannot read ({error.strerror}).") from error
    if not head.strip():
        raise InputError(f"{path}: the file is empty.")
    if b"\0" in head:
        raise InputError(f"{path}: not a CSV text file (it holds binary data).")
    try:
        raw = pd.read_csv(path, dtype=str, encoding="utf-8-sig", keep_default_na=False,
                          skipinitialspace=True)
    except (UnicodeDecodeError, pd.errors.ParserError) as error:
        raise InputError(f"{path}: not a readable CSV file ({str(error).splitlines()[0]}).") from error
    except pd.errors.EmptyDataError:
        raise InputError(f"{path}: the file is empty.") from None
    raw.columns = [column.strip() for column in raw.columns]
    wanted = list(STAMP_COLUMNS) + [names[key] for key in METEOROLOGY + FLUXES]
    wanted += [names[key] + "_QC" for key in FLUXES]
    missing = [column for column in wanted if column not in raw.columns]
    if missing:
        if len(raw.columns) == 1:
            raise InputError(f"{path}: not a CSV file with a FLUXNET header "
                             "(no comma-separated column names in line 1).")
        more = f" (and {len(missing) - 1} more)" if len(missing) > 1 else ""
        raise InputError(f"{path}: missing column {missing[0]}{more}.")
    if raw.empty:
        raise InputError(f"{path}: holds a header but no records.")
    frame = pd.DataFrame(index=raw.index)
    for column in STAMP_COLUMNS:
        frame[column] = [_parse_stamp(path, index + 2, column, text.strip())
                         for index, text in enumerate(raw[column])]
    for key in METEOROLOGY + FLUXES:
        frame[key] = _numbers(path, raw, names[key])
    for key in FLUXES:
        frame[key + "_QC"] = _numbers(path, raw, names[key] + "_QC")
    frame.attrs["columns"] = names
    frame.attrs["step"] = _check_stamps(path, frame)
    return frame


def _numbers(path, raw, column):
    text = raw[column].str.strip()
    values = pd.to_numeric(text.where(text != "", None), errors="coerce")
    bad = values.isna() & (text != "")
    if bad.any():
        first = int(np.argmax(bad.to_numpy()))
        raise InputError(f"{path}, line {first + 2}: column {column} holds '{text.iloc[first]}', not a number.")
    return values.where(values != MISSING)


def _check_stamps(path, frame):
    start, end = frame["TIMESTAMP_START"], frame["TIMESTAMP_END"]
    step = end.iloc[0] - start.iloc[0]
    if step not in (pd.Timedelta(minutes=30), pd.Timedelta(minutes=60)):
        raise InputError(f"{path}, line 2: a record of {step} where half-hourly or hourly records are expected.")
    length_ok = (end - start) == step
    follows_ok = start.iloc[1:].to_numpy() == end.iloc[:-1].to_numpy()
    for index in range(len(frame)):
        if not length_ok.iloc[index]:
            raise InputError(f"{path}, line {index + 2}: record from {start.iloc[index]:%Y%m%d%H%M} "
                             f"to {end.iloc[index]:%Y%m%d%H%M} is not {int(step.total_seconds() // 60)} "
                             "minutes long (irregular time stamps).")
        if index > 0 and not follows_ok[index - 1]:
            if start.iloc[index] <= start.iloc[index - 1]:
                what = "time stamps do not increase"
            else:
                what = "a gap or overlap in the time stamps"
            raise InputError(f"{path}, line {index + 2}: TIMESTAMP_START {start.iloc[index]:%Y%m%d%H%M} "
                             f"does not follow the previous TIMESTAMP_END {end.iloc[index - 1]:%Y%m%d%H%M} "
                             f"({what}).")
    return step


def fill_gaps(path, frame, max_fill):
    """Interpolate runs of at most max_fill missing meteorological values (nearest value at the
    file's ends); returns the number of filled values per column. A longer run is an InputError."""
    filled = {}
    for key in METEOROLOGY:
        series = frame[key]
        missing = series.isna().to_numpy()
        if not missing.any():
            filled[key] = 0
            continue
        run_ids = np.cumsum(~missing)
        run_lengths = pd.Series(missing).groupby(run_ids).transform("sum").to_numpy()
        too_long = missing & (run_lengths > max_fill)
        if too_long.any():
            first = int(np.argmax(too_long))
            raise InputError(
                f"{path}: column {frame.attrs['columns'][key]} is missing for more than {max_fill} "
                f"consecutive records from the record ending {frame['TIMESTAMP_END'].iloc[first]:%Y%m%d%H%M} "
                f"(line {first + 2}); fill it or raise --max-fill.")
        frame[key] = series.interpolate(method="linear", limit_direction="both")
        filled[key] = int(missing.sum())
    return filled


def prepare(csv_path, out_dir, columns=None, max_fill=4, force=False):
    """Write out_dir/forcing.txt and out_dir/observations.csv from a FLUXNET CSV.

    Returns (number of forcing records, number of measured NEE values).
    """
    frame = read_fluxnet(csv_path, columns)
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise InputError(f"{out_dir}: exists and is not a folder.")
    outputs = [os.path.join(out_dir, name) for name in ("forcing.txt", "observations.csv")]
    if not force:
        for output in outputs:
            if os.path.exists(output):
                raise InputError(f"{output}: exists already; pass --force to replace it.")
    filled = fill_gaps(csv_path, frame, max_fill)
    is_feb29 = (frame["TIMESTAMP_END"].dt.month == 2) & (frame["TIMESTAMP_END"].dt.day == 29)
    dropped = int(is_feb29.sum())
    kept = frame[~is_feb29].reset_index(drop=True)
    if kept.empty:
        raise InputError(f"{csv_path}: no records left after dropping 29 February.")
    os.makedirs(out_dir, exist_ok=True)
    header = _header(csv_path, frame, filled, dropped)
    write_forcing(outputs[0], header, _forcing_rows(kept))
    _write_observations(outputs[1], frame)
    measured = int(((kept["NEE_QC"] == 0) & kept["NEE"].notna()).sum())
    return len(kept) + 1, measured


def _uptake(record):
    if record["NEE_QC"] == 0 and np.isfinite(record["NEE"]):
        return -record["NEE"]
    return None


def _values(record, records_per_hour):
    """canopia's units: VPD hPa -> kPa, precipitation mm per record -> mm h-1."""
    values = {key: record[key] for key in METEOROLOGY}
    values["VPD"] = values["VPD"] / 10.0
    values["P"] = values["P"] * records_per_hour
    return values


def _forcing_rows(kept):
    records_per_hour = 3600.0 / (kept["TIMESTAMP_END"].iloc[0] - kept["TIMESTAMP_START"].iloc[0]).total_seconds()
    records = kept.to_dict("records")
    start = records[0]["TIMESTAMP_START"]
    # A file starting on 29 February 00:00 starts canopia's clock on day 60.
    yield canopia_day(start) or 60, start.hour, start.minute, _values(records[0], records_per_hour), None
    for record in records:
        end = record["TIMESTAMP_END"]
        yield canopia_day(end), end.hour, end.minute, _values(record, records_per_hour), _uptake(record)


def _header(csv_path, frame, filled, dropped):
    names = frame.attrs["columns"]
    step = frame.attrs["step"]
    minutes = int(step.total_seconds() // 60)
    first, last = frame["TIMESTAMP_START"].iloc[0], frame["TIMESTAMP_END"].iloc[-1]
    leap_years = sorted({year for year in range(first.year, last.year + 1) if calendar.isleap(year)})
    lines = [
        "canopia forcing written by canopia-lab prepare",
        f"Source: {os.path.abspath(csv_path)} ({len(frame)} records of {minutes} min, "
        f"{first:%Y-%m-%d %H:%M} to {last:%Y-%m-%d %H:%M})",
        f"{FIRST_YEAR_HEADER[2:]}{first.year}",
        "Columns: 1 day of year 2 hour 3 minute (end of each record; the first line is the first "
        "record's start with its values, initial state only)",
        f"  4 air temperature (C) = {names['TA']}",
        f"  5 vapour pressure deficit (kPa) = {names['VPD']} (hPa) / 10",
        f"  6 wind speed (m s-1) = {names['WS']}",
        f"  7 global radiation (W m-2) = {names['SW_IN']}",
        f"  8 downward long-wave radiation (W m-2) = {names['LW_IN']}",
        f"  9 precipitation (mm h-1) = {names['P']} (mm per record) * {60 // minutes}",
        f"  10 air pressure (kPa) = {names['PA']}",
        f"  11 CO2 (umol mol-1) = {names['CO2']}",
        f"  12 observed net uptake (umol m-2 s-1) = -{names['NEE']} where {names['NEE']}_QC is 0, "
        "-9999.9 elsewhere",
        "Missing values (-9999) filled by linear interpolation (nearest value at the ends): "
        + ", ".join(f"{names[key]} {filled[key]}" for key in METEOROLOGY),
    ]
    if leap_years:
        lines.append("canopia has no day 366: records ending on 29 February were dropped "
                     f"({dropped} records, years {', '.join(map(str, leap_years))}); "
                     "day numbers after it are those of a common year")
    if last.year > first.year:
        lines.append("Several years: a decreasing day number starts the next year")
    return lines


def _write_observations(path, frame):
    table = pd.DataFrame({
        "TIMESTAMP_END": frame["TIMESTAMP_END"].dt.strftime(_STAMP_FORMAT),
        "NEE": frame["NEE"], "NEE_QC": frame["NEE_QC"],
        "LE": frame["LE"], "LE_QC": frame["LE_QC"],
        "H": frame["H"], "H_QC": frame["H_QC"],
    })
    for column in ("NEE_QC", "LE_QC", "H_QC"):
        table[column] = table[column].fillna(MISSING).astype(int)
    with replacing(path) as stream:
        table.to_csv(stream, index=False, na_rep=str(MISSING), lineterminator="\n")


def read_observations(path):
    """observations.csv as written by prepare: index = record end time, columns NEE, NEE_QC, LE, LE_QC, H, H_QC."""
    try:
        table = pd.read_csv(path, dtype={"TIMESTAMP_END": str}, encoding="utf-8-sig")
    except (OSError, UnicodeDecodeError, pd.errors.ParserError, pd.errors.EmptyDataError) as error:
        raise InputError(f"{path}: not a readable observations CSV ({str(error).splitlines()[0]}).") from error
    needed = ["TIMESTAMP_END", "NEE", "NEE_QC", "LE", "LE_QC", "H", "H_QC"]
    missing = [column for column in needed if column not in table.columns]
    if missing:
        raise InputError(f"{path}: missing column {missing[0]}.")
    stamps = pd.to_datetime(table["TIMESTAMP_END"].str.strip(), format=_STAMP_FORMAT)
    table.index = pd.DatetimeIndex(stamps, name="time")
    table = table.drop(columns="TIMESTAMP_END").replace(MISSING, np.nan)
    return table
