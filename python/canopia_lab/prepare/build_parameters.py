"""The sixth step of prepare's build: the site's vegetation and leaf area, and the params/ folder
made of its metadata, checked by canopia."""

from __future__ import annotations

import os
import tempfile

import numpy as np
import pandas as pd

from ..common.errors import CanopiaRunError
from ..common.timeaxis import canopia_day
from ..files import parfiles
from ..run import parameter_sets
from . import layouts, sitemeta
from .build_qc import QualityControl


class SiteParameters(QualityControl):
    """The site's vegetation and leaf area, and params/ made of its metadata."""

    def _leaf_area(self) -> None:
        """A leaf-area series of the file (PLUMBER2's LAI) becomes the leaf-area table: the mean of
        each of canopia's days over the file's years."""
        candidates = layouts.candidate_columns(self.site.layout, "LAI", self.site.names)
        if not candidates or not self.options.params:
            return
        column = candidates[0][0]
        values = self._expand(self._raw(column))
        if not np.isfinite(values).any():
            return
        days = pd.Series([canopia_day(stamp - self.step / 2) for stamp in self.full_end], dtype="float")
        daily = pd.Series(values).groupby(days).mean().reindex(range(1, parfiles.DAYS + 1))
        daily = daily.interpolate(limit_direction="both")
        if daily.isna().any():
            return
        self.info.set("lai_table", daily.round(3).tolist(), f"{self.site.name} ({column})")

    def _vegetation(self) -> None:
        igbp = self.info.text("igbp")
        if igbp is None:
            return
        if igbp not in sitemeta.IGBP_CLASSES:
            self.problems.append(f"IGBP class {igbp} (from {self.info.where('igbp')}) is not an IGBP class; "
                                 f"--igbp CLASS names one ({', '.join(sitemeta.IGBP_CLASSES)}).")
        elif igbp in sitemeta.NOT_VEGETATED and self.info.where("igbp") != "--igbp":
            self.problems.append(f"IGBP class {igbp} ({sitemeta.IGBP_CLASSES[igbp]}, from {self.info.where('igbp')}): "
                                 "not vegetation, and canopia models a forest; if the flux footprint is vegetated, "
                                 "name its class with --igbp CLASS (e.g. --igbp ENF).")
        else:
            self.notes.append(f"Vegetation: IGBP {igbp} ({sitemeta.IGBP_CLASSES[igbp]}, from "
                              f"{self.info.where('igbp')}).")

    def _parameters(self) -> tuple[dict[str, dict[str, str]], list[str] | None]:
        """(files, LAI table) of params/ from the site's metadata, checked by canopia. When canopia
        refuses them, the values it cannot take are left at its defaults one group at a time
        (the canopy heights, then the measurement height, then the whole folder), with a note."""
        if not self.options.params:
            return {}, None
        files, lai_table, notes = sitemeta.parameter_values(self.info)
        if not files and lai_table is None:
            self.notes.append("params/: none written: the site's metadata gives no measurement or canopy height, "
                              "evergreen class or leaf area, so canopia's defaults are used (--site-info FILE gives "
                              "them).")
            return {}, None
        self.notes.extend(f"params/: {note}" for note in notes)
        canopia = self.options.canopia
        if not canopia or not os.access(canopia, os.X_OK):
            self.notes.append("params/: not checked (canopia is not built); run checks it.")
            return files, lai_table
        message = self._probe(files, lai_table, canopia)
        if not message:
            return files, lai_table
        sources = "; ".join(f"{key.replace('_', ' ')} {self.info.get(key)} from {self.info.where(key)}"
                            for key in ("measurement_height", "canopy_height", "igbp", "lai")
                            if self.info.get(key) is not None)
        refused = f"params/: canopia refuses the parameters made of the site's metadata (\"{message}\"; {sources})"
        dropped = []
        for what, file, names in DROPPABLE:
            if not any(name in files.get(file, {}) for name in names):
                continue
            files = {name: dict(values) for name, values in files.items()}
            for name in names:
                files[file].pop(name, None)
            files = {name: values for name, values in files.items() if values}
            dropped.append(what)
            if (files or lai_table is not None) and not self._probe(files, lai_table, canopia):
                self.notes.append(f"{refused}: {' and '.join(dropped)} left at canopia's defaults; the rest is used.")
                return files, lai_table
        self.notes.append(f"{refused}: no params/ written, canopia's defaults are used (--site-info FILE gives "
                          "other values).")
        return {}, None

    def _probe(self, files: dict[str, dict[str, str]], lai_table: list[str] | None, canopia: str) -> str:
        """canopia's refusal of a parameter folder ('' when it takes it)."""
        with tempfile.TemporaryDirectory(prefix="canopia-params-") as scratch:
            folder = os.path.join(scratch, "params")
            probe_forcing = os.path.join(scratch, "probe.txt")
            with open(probe_forcing, "w", encoding="utf-8") as stream:
                stream.write("".join(f"1 {hour} 0 10 0.5 2 0 300 0 100 400\n" for hour in range(3)))
            try:
                # canopia's own check of the values, before they are written.
                sitemeta.write_params(folder, files, lai_table)
                return parameter_sets.probe(folder, probe_forcing, canopia, lambda run_dir: None) or ""
            except CanopiaRunError as error:
                return str(error).replace(folder + os.sep, "")


# What prepare leaves at canopia's defaults, in this order, when canopia refuses the metadata's values.
DROPPABLE = (("the canopy heights (tree _ztop, _zbot)", "tree.par", ("_ztop", "_zbot")),
             ("the measurement height (_zref)", "site.par", ("_zref",)))
