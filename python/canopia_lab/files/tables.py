"""Read canopia's output tables (site.csv, tree.csv, soil.csv, ...) into pandas."""

from __future__ import annotations

import io
import os
import re

import numpy as np
import pandas as pd

from ..common.errors import InputError
from ..common.timeaxis import stamps_from_days
from . import description, filetool

_TITLE_WITH_UNIT = re.compile(r"^(?P<title>.*?)\s*\((?P<unit>[^()]*)\)\s*$")
_TIME_COLUMNS = ("day", "hour", "minute")

SITE_TABLE = "site.csv"
# The site's energy budget by role, appended to the site table by the energy-conserving formulas
# (_physics 1): net radiation = H + LE + ground heat flux + canopy heat storage change + residual.
SITE_ENERGY_ROLES = ("net_radiation", "sensible_heat", "latent_heat", "ground_heat", "heat_storage",
                     "energy_residual")


def site_column(role: str) -> str:
    """The site table's column holding an ecosystem total, by its role in canopia's description:
    "gpp", "respiration", "sensible_heat", "latent_heat"."""
    return description.column_with_role(SITE_TABLE, role)


def _split_title(text: str) -> tuple[str, str]:
    match = _TITLE_WITH_UNIT.match(text)
    if match:
        return match["title"], match["unit"]
    return text, ""


def _column_names(header_lines: list[str], declared: list[dict]) -> tuple[list[str], dict[str, str]]:
    """Names and units of the '#' lines from the columns canopia declares for the table
    (canopia-files): a block of layers ('10 columns of x (u)') gives x 1..x 10. A line canopia
    does not declare for the folder names one column."""
    by_header = {column["header"]: column for column in declared}
    names, units = [], {}
    for index, line in enumerate(header_lines):
        text = line[1:].strip()
        if index < 3:
            names.append(_TIME_COLUMNS[index])
            continue
        column = by_header.get(text)
        if column is None:
            title, unit = _split_title(text)
            names.append(title)
            units[title] = unit
        elif column["fields"] == 1:
            names.append(column["name"])
            units[column["name"]] = column["unit"]
        else:
            for layer in range(1, column["fields"] + 1):
                name = f"{column['name']} {layer}"
                names.append(name)
                units[name] = column["unit"]
    return names, units


def _parse_quickly(text: str, columns: int) -> np.ndarray | None:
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


def _parse_checked(path: str | os.PathLike, lines: list[str], names: list[str]) -> np.ndarray:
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


def read_table(path: str | os.PathLike, year: int | None = None) -> pd.DataFrame:
    """Read any canopia table into a DataFrame.

    Columns are named from the table's '#' header lines without their units
    (the first three are 'day', 'hour', 'minute'); ``frame.attrs['units']``
    maps each column name to its unit. With ``year`` (the calendar year of
    the first row) the index is a DatetimeIndex named 'time' at the end of
    each record; a decreasing day starts the next year and canopia's day
    numbers skip 29 February. Without ``year`` the index is the row number.

    The columns are named as canopia declares them for the table's folder
    (canopia-files, from the parameter files beside it); ``frame.attrs['physics']``
    is the formula set that folder's site.par chooses.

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
    declared = filetool.table_columns([path])
    names, units = _column_names(header, declared["tables"][0]["columns"] if declared["tables"] else [])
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
    # The formula set the run's site.par chooses: it says which columns the run writes.
    frame.attrs["physics"] = declared["physics"]
    return frame


def model_fluxes(site: pd.DataFrame) -> pd.DataFrame:
    """Modelled ecosystem NEE, LE and H from a site table (as read by read_table).

    NEE = total respiration − gross primary production (umol m-2 s-1,
    positive = release to the air); H is the tree layer's exchange with the
    reference height, which carries every surface below it; LE is the latent
    heat of foliage and stems of both canopy layers (W m-2). GPP and RECO (total respiration,
    umol m-2 s-1) are the two terms of NEE, for the budgets.
    """
    fluxes = pd.DataFrame({
        "NEE": site[site_column("respiration")] - site[site_column("gpp")],
        "LE": site[site_column("latent_heat")],
        "H": site[site_column("sensible_heat")],
        "GPP": site[site_column("gpp")],
        "RECO": site[site_column("respiration")],
    }, index=site.index)
    # The formula set of the run: its latent heat turns the model's LE into its water loss.
    fluxes.attrs["physics"] = site.attrs.get("physics")
    return fluxes


def energy_balance(site: pd.DataFrame) -> pd.DataFrame | None:
    """The site's energy-budget terms (W m-2), titled as canopia writes them, from a site table; None
    when the run wrote none: its site.par chooses the original formulas (_physics 0)."""
    physics = site.attrs.get("physics", 1)
    if physics == 0:
        return None
    names = [site_column(role) for role in SITE_ENERGY_ROLES]
    missing = [name for name in names if name not in site.columns]
    if missing:
        raise InputError(f"{site.attrs.get('path', SITE_TABLE)}: no \"{missing[0]}\" column, which canopia writes "
                         f"with _physics {physics} (the table is not of this folder's parameters).")
    return site[names]


def read_model_fluxes(out_dir: str | os.PathLike, year: int | None = None) -> pd.DataFrame:
    """model_fluxes of out_dir/site.csv."""
    return model_fluxes(read_table(os.path.join(out_dir, SITE_TABLE), year=year))
