"""Read canopia's output tables (site.csv, tree.csv, soil.csv, ...) into pandas."""

import io
import os
import re

import numpy as np
import pandas as pd

from .errors import InputError
from .timeaxis import stamps_from_days

_TITLE_WITH_UNIT = re.compile(r"^(?P<title>.*?)\s*\((?P<unit>[^()]*)\)\s*$")
_BLOCK = re.compile(r"^(?P<count>\d+) columns of (?P<title>.*)$")
_TIME_COLUMNS = ("day", "hour", "minute")

# Site-table columns holding the ecosystem totals (titles as canopia writes them).
SITE_GPP = "Gross primary production"
SITE_RESPIRATION = "Total resperiation"
SITE_SENSIBLE = "Sensible heat flux"
SITE_LATENT = "Letent heat flux"
# The site's energy budget, appended to the site table by the energy-conserving formulas
# (_physics 1): net radiation = H + LE + ground heat flux + canopy heat storage change + residual.
SITE_NET_RADIATION = "Net radiation"
SITE_GROUND_HEAT = "Ground heat flux"
SITE_HEAT_STORAGE = "Canopy heat storage change"
SITE_ENERGY_RESIDUAL = "Energy balance residual"
SITE_ENERGY_TERMS = (SITE_NET_RADIATION, SITE_SENSIBLE, SITE_LATENT, SITE_GROUND_HEAT, SITE_HEAT_STORAGE,
                     SITE_ENERGY_RESIDUAL)


def _split_title(text):
    match = _TITLE_WITH_UNIT.match(text)
    if match:
        return match["title"], match["unit"]
    return text, ""


def _column_names(header_lines):
    """Names and units from the '#' lines; a block line ('# 10 columns of x (u)') gives x 1..x 10."""
    names, units = [], {}
    for index, line in enumerate(header_lines):
        text = line[1:].strip()
        if index < 3:
            names.append(_TIME_COLUMNS[index])
            continue
        title, unit = _split_title(text)
        block = _BLOCK.match(title)
        if block:
            for layer in range(1, int(block["count"]) + 1):
                name = f"{block['title']} {layer}"
                names.append(name)
                units[name] = unit
        else:
            names.append(title)
            units[title] = unit
    return names, units


def _parse_quickly(text, columns):
    """The data rows by pandas' C parser (a year of half-hours in a fraction of the line-by-line
    time); None when the rows are not all `columns` plain numbers, so that the careful reader
    names the faulty line."""
    try:
        frame = pd.read_csv(io.StringIO(text.replace(",", " ")), comment="#", header=None,
                            delim_whitespace=True, dtype=float)
    except (ValueError, pd.errors.ParserError, pd.errors.EmptyDataError):
        return None
    values = frame.to_numpy()
    if values.shape[1] != columns or not np.isfinite(values).all():
        return None
    return values


def _parse_checked(path, lines, names):
    rows = []
    for number, line in enumerate(lines, start=1):
        if line.startswith("#") or not line.strip():
            continue
        fields = [field for field in re.split(r"[,\s]+", line.strip()) if field]
        if len(fields) != len(names):
            raise InputError(
                f"{path}, line {number}: {len(fields)} fields where the header names {len(names)}."
            )
        try:
            rows.append([float(field) for field in fields])
        except ValueError as error:
            raise InputError(f"{path}, line {number}: unreadable number ({error}).") from error
    return np.array(rows, dtype=float).reshape(len(rows), len(names))


def read_table(path, year=None):
    """Read any canopia table into a DataFrame.

    Columns are named from the table's '#' header lines without their units
    (the first three are 'day', 'hour', 'minute'); ``frame.attrs['units']``
    maps each column name to its unit. With ``year`` (the calendar year of
    the first row) the index is a DatetimeIndex named 'time' at the end of
    each record; a decreasing day starts the next year and canopia's day
    numbers skip 29 February. Without ``year`` the index is the row number.

    Raises InputError when the file is missing, has no header or its rows do
    not match the header.
    """
    try:
        with open(path, encoding="utf-8-sig", errors="replace") as stream:
            text = stream.read()
    except OSError as error:
        raise InputError(f"{path}: cannot read the table ({error.strerror}).") from error
    lines = text.splitlines()
    header = [line for line in lines if line.startswith("#")]
    if len(header) < 3:
        raise InputError(f"{path}: not a canopia table (fewer than three '#' header lines).")
    names, units = _column_names(header)
    values = _parse_quickly(text, len(names))
    if values is None:
        values = _parse_checked(path, lines, names)
    frame = pd.DataFrame(values, columns=names)
    for column in _TIME_COLUMNS:
        frame[column] = frame[column].astype(int)
    if year is not None:
        frame.index = stamps_from_days(frame["day"], frame["hour"], frame["minute"], year)
    frame.attrs["units"] = units
    frame.attrs["path"] = os.fspath(path)
    return frame


def model_fluxes(site):
    """Modelled ecosystem NEE, LE and H from a site table (as read by read_table).

    NEE = total respiration − gross primary production (umol m-2 s-1,
    positive = release to the air); H is the tree layer's exchange with the
    reference height, which carries every surface below it; LE is the latent
    heat of foliage and stems of both canopy layers (W m-2). GPP and RECO (total respiration,
    umol m-2 s-1) are the two terms of NEE, for the budgets.
    """
    return pd.DataFrame({
        "NEE": site[SITE_RESPIRATION] - site[SITE_GPP],
        "LE": site[SITE_LATENT],
        "H": site[SITE_SENSIBLE],
        "GPP": site[SITE_GPP],
        "RECO": site[SITE_RESPIRATION],
    }, index=site.index)


def energy_balance(site):
    """The site's energy-budget terms (W m-2) by name from a site table, or None when the run
    wrote none (the original formulas, _physics 0)."""
    if not all(name in site.columns for name in SITE_ENERGY_TERMS):
        return None
    return site[list(SITE_ENERGY_TERMS)]


def read_model_fluxes(out_dir, year=None):
    """model_fluxes of out_dir/site.csv."""
    return model_fluxes(read_table(os.path.join(out_dir, "site.csv"), year=year))
