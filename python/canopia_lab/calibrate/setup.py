"""What a calibration runs with, settled before the cluster starts (its space, forcing,
observations, canopia, complete base folder and sites) and the job of one trial's run."""

from __future__ import annotations

import dataclasses
from collections.abc import Mapping
from typing import TYPE_CHECKING

from ..evaluate import tasks

if TYPE_CHECKING:
    from .space import Space


@dataclasses.dataclass(frozen=True)
class Site:
    name: str
    forcing: str
    observations: str | None = None  # None: observations.csv beside the forcing, else field 12
    params: str | None = None        # parameter folder to start from (None: the space's base)
    base_params: str | None = None   # the complete folder made of it (set by calibrate.prepare)


@dataclasses.dataclass
class Setup:
    space: Space
    forcing: str
    observations: str | None  # None: field 12 of the forcing
    out_dir: str
    canopia: str
    base_params: str       # the complete parameter folder every trial starts from
    sites: tuple[Site, ...] = ()  # a calibration over several sites (then each has its base_params)
    multi: bool = False    # a multi-objective study over objective.MULTI

    def job(self, run_dir: str, values: Mapping[str, float], keep: bool = False, forcing: str | None = None,
            observations: str | None = None, report: bool = False) -> tasks.Job:
        validating = forcing is not None
        return tasks.Job(self.canopia, forcing if forcing is not None else self.forcing,
                         observations if validating else self.observations, self.base_params, run_dir,
                         dict(values), self.space.entries, keep, report)
