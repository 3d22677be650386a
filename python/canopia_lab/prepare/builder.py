"""prepare: a flux-site file of any known layout -> canopia forcing and observations.csv.

The pipeline: read the file (sitefile), put its records on a regular time axis inserting the
missing ones (build_time_axis), pick each quantity's column (build_columns), fill short gaps
(build_gaps), substitute what the file lacks (build_substitutes), decide what counts as
measured, one decision for forcing field 12 and observations.csv (build_qc), make params/ of
the site's metadata (build_parameters), then write forcing.txt, observations.csv and params/,
all or none (prepared_files).
"""

from __future__ import annotations

import os
from collections.abc import Mapping
from dataclasses import dataclass

import numpy as np
import pandas as pd

from ..common.errors import InputError
from . import layouts
from .build_parameters import SiteParameters
from .build_qc import decide_qc, measured_mask  # noqa: F401  (callers name them here)
from .build_state import (COLUMN_OPTIONS, DEFAULT_COLUMNS, FILLABLE, FLUXES, METEOROLOGY,  # noqa: F401
                          SETTABLE, STAMP_FORMAT, Options)
from .gaps import FAST_MAX_FILL, LONGER_FILL_SPANS  # noqa: F401  (callers name the default limits here)
from .prepared_files import (FORCING_FIELDS, FORCING_UNITS, INVENTED_QC, MISSING, TO_FORCING,  # noqa: F401
                             header, write_all)
from .sitefile import read_site_file


@dataclass
class Prepared:
    layout: str
    title: str
    records: int
    measured: dict[str, int]
    notes: list[str]
    substitutions: int
    params_dir: str | None = None


def prepare(csv_path: str | os.PathLike, out_dir: str, columns: Mapping[str, str] | None = None,
            max_fill: int | None = None,
            force: bool = False, options: Options | None = None) -> Prepared:
    """Write out_dir/forcing.txt, out_dir/observations.csv (and out_dir/params/ when the site's
    metadata gives heights or an evergreen class) from a site file; returns a Prepared.
    `options` (an Options) carries everything; without it, columns, max_fill and force do."""
    options = options or Options(max_fill=max_fill, force=force)
    if columns:
        options.columns = dict(options.columns, **columns)
    _check_outputs(out_dir, options.force)
    site = read_site_file(csv_path, options.layout, options.member, options.fluxes)
    builder = _Builder(site, options)
    frame = builder.build()
    site.release()          # the file's columns are in the frame now
    params = builder.params
    notes = builder.notes
    lines = header(site, builder, frame)
    kept = write_all(out_dir, lines, frame, builder, params, options)
    measured = {flux: int(frame[flux + "_MEASURED"].to_numpy()[kept].sum()) for flux in FLUXES}
    title = site.layout.title + (f"; {site.dialect}" if site.dialect else "")
    return Prepared(site.layout.name, title, int(kept.sum()) + 1, measured, notes, builder.substitution_count,
                    os.path.join(out_dir, "params") if params[0] or params[1] is not None else None)


def _check_outputs(out_dir: str, force: bool) -> None:
    if os.path.exists(out_dir) and not os.path.isdir(out_dir):
        raise InputError(f"{out_dir}: exists and is not a folder.")
    if not force:
        for name in ("forcing.txt", "observations.csv", "params"):
            output = os.path.join(out_dir, name)
            if os.path.exists(output):
                raise InputError(f"{output}: exists already; pass --force to replace it.")


class _Builder(SiteParameters):
    """Turns a SiteFile into the frame of forcing quantities and observations: each step's class
    (time axis, columns, gaps, substitutes, QC, site parameters) adds to the one before it, and
    build runs them in their order."""

    def build(self) -> pd.DataFrame:
        end = self._time_axis()
        self._check_qc_options()
        frame = pd.DataFrame({"END": end, "START": end - self.step})
        for quantity in ("TA", "SW_IN", "WS", "P", "CO2", "PA", "VPD", "LW_IN"):
            values = self._meteorology(quantity)
            if values is None:
                values = self._substitute(quantity, frame)
            frame[quantity] = values
        for flux in FLUXES + layouts.EXTRAS:
            self._observation(flux, frame)
        self._leaf_area()
        self._vegetation()
        self.params = self._parameters()
        self._gap_problems()
        self._check_ranges(frame)
        self.problems.raise_if_any(self.site.name)
        for quantity in METEOROLOGY:
            written = frame[quantity].to_numpy()
            if not np.isfinite(written).all():       # a guard: the forcing never holds a non-finite value
                first = int(np.argmax(~np.isfinite(written)))
                raise InputError(f"{self.site.name}, {self.where(first)}: {quantity} is not finite after "
                                 "conversion.")
        self._exclude_invented(frame)
        return frame


def read_observations(path: str | os.PathLike) -> pd.DataFrame:
    """observations.csv as written by prepare: index = record end time, columns NEE, NEE_QC, LE,
    LE_QC, H, H_QC (and the extra columns the file carried)."""
    try:
        table = pd.read_csv(path, dtype={"TIMESTAMP_END": str}, encoding="utf-8-sig")
    except (OSError, UnicodeDecodeError, pd.errors.ParserError, pd.errors.EmptyDataError) as error:
        raise InputError(f"{path}: not a readable observations CSV ({str(error).splitlines()[0]}).") from error
    needed = ["TIMESTAMP_END", "NEE", "NEE_QC", "LE", "LE_QC", "H", "H_QC"]
    missing = [column for column in needed if column not in table.columns]
    if missing:
        raise InputError(f"{path}: missing column {', '.join(missing)}.")
    stamps = pd.to_datetime(table["TIMESTAMP_END"].str.strip(), format=STAMP_FORMAT)
    table.index = pd.DatetimeIndex(stamps, name="time")
    table = table.drop(columns="TIMESTAMP_END").replace(MISSING, np.nan)
    return table
