"""How a calibration asks for a trial: its sampler, and a new trial stored with its values and
the lease of the process that asks, by this process or by a sampler process asking ahead."""

from __future__ import annotations

import warnings
from collections.abc import Mapping, Sequence
from typing import TYPE_CHECKING, Any, Protocol

import optuna
from optuna.distributions import BaseDistribution

from .trial_store import SAMPLE_BEFORE_STORING, Running, Snapshot, new_template, retrying, sample_into, store_running

if TYPE_CHECKING:
    from ..files.parameter_entries import Entry

# Trials TPE draws at random before it models the results (Optuna's default).
RANDOM_START = 10


def make_sampler(name: str, seed: int | None) -> optuna.samplers.BaseSampler:
    warnings.filterwarnings("ignore", category=optuna.exceptions.ExperimentalWarning)
    if name == "nsga2":
        return optuna.samplers.NSGAIISampler(seed=seed)
    if name == "cmaes":
        return optuna.samplers.CmaEsSampler(seed=seed, warn_independent_sampling=False)
    # constant_liar keeps parallel workers from proposing the same point.
    return optuna.samplers.TPESampler(seed=seed, multivariate=True, constant_liar=True,
                                      n_startup_trials=RANDOM_START)


def suggest(trial: optuna.trial.Trial, entries: Sequence[Entry]) -> dict[str, float]:
    values: dict[str, float] = {}
    for entry in entries:
        if entry.integer:
            values[entry.key] = trial.suggest_int(entry.key, int(entry.low), int(entry.high), log=entry.log)
        else:
            values[entry.key] = trial.suggest_float(entry.key, entry.low, entry.high, log=entry.log)
    return values


class LeaseKeeper(Protocol):
    """What ask needs of the leases of the process it asks for (this one's, or another's)."""

    def attributes(self) -> dict[str, Any]: ...

    def take(self, trial: Running) -> None: ...

    def hold(self, trial: Running) -> None: ...


def ask(study: optuna.Study, entries: Sequence[Entry], space: Mapping[str, BaseDistribution],
        leases: LeaseKeeper, snapshot: Snapshot | None = None) -> Running:
    """A new trial holding its values and this process's lease, stored with the lease in one
    write, and with its values too where the sampler allows it (trial_store). Values queued
    again (a released trial's) go first. snapshot: the study as just read (default: read now)."""
    snapshot = snapshot or Snapshot(study).refresh()
    if snapshot.waiting():
        trial = study.ask()             # takes the queued values
        running = Running.of(study, trial)
        running.requeued = "fixed_params" in study._storage.get_trial(running.trial_id).system_attrs
        leases.take(running)
    elif not isinstance(study.sampler, SAMPLE_BEFORE_STORING):
        # Stored first (with the lease), then sampled as Study.ask does: this sampler writes into it.
        stored = retrying(lambda: store_running(study, new_template(leases.attributes())))
        trial = optuna.trial.Trial(study, stored._trial_id)
        running = Running.of(study, trial)
        leases.hold(running)
    else:
        template = new_template(leases.attributes())
        sample_into(snapshot, space, template)
        running = Running.of(study, retrying(lambda: store_running(study, template)))
        leases.hold(running)
        return running
    running.params = suggest(trial, entries)
    return running
