"""A calibration's trials in the Optuna storage at the cost of one write each.

An ordinary ask stores a trial empty and each suggestion in a transaction of its own (with
queries that check it against earlier trials), and every read of the study's trials asks the
storage what other processes changed. Where the sampler proposes values from the study alone
(TPE, random), a trial here is sampled first and stored whole, values and lease, in one
transaction, and a sampler reads the study as it was read once before the trial. The values
are those an ordinary ask and suggest give for the same seed: the sampler is called exactly as
they call it, in the same order.
"""

from __future__ import annotations

import copy
import dataclasses
import datetime
import json
import math
import time
from collections.abc import Callable, Container, Mapping, Sequence
from typing import Any, TypeVar, cast

import optuna
from optuna.distributions import BaseDistribution, FloatDistribution, IntDistribution
from optuna.trial import FrozenTrial, TrialState

from .space import Entry

# Samplers that store nothing in a trial while they sample it. CMA-ES and NSGA-II keep their
# generation in the trial as they sample: theirs are asked the ordinary way, a write a value.
SAMPLE_BEFORE_STORING = (optuna.samplers.TPESampler, optuna.samplers.RandomSampler)
# A write refused for a moment (another process holding SQLite's lock, a server restarting) is
# tried again this many times, waiting RETRY_SECONDS × 2^attempt in between.
RETRIES = 4
RETRY_SECONDS = 0.2

Result = TypeVar("Result")


def retrying(write: Callable[[], Result], retries: int = RETRIES) -> Result:
    """write(), tried again after a storage error that may pass; the last error is raised."""
    for attempt in range(retries + 1):
        try:
            return write()
        except optuna.exceptions.StorageInternalError:
            if attempt == retries:
                raise
            time.sleep(RETRY_SECONDS * 2 ** attempt)
    raise AssertionError("unreachable")


def distributions(entries: Sequence[Entry]) -> dict[str, BaseDistribution]:
    """The distribution of every entry, as calibrate.suggest asks for it."""
    return {entry.key: IntDistribution(int(entry.low), int(entry.high), log=entry.log)
            if entry.integer else FloatDistribution(entry.low, entry.high, log=entry.log)
            for entry in entries}


@dataclasses.dataclass
class Running:
    """A trial this process runs: its id in the storage, its number and its values."""
    study: optuna.Study
    trial_id: int
    number: int
    params: dict[str, float]
    requeued: bool = False      # its values are those of a released trial, queued again

    @classmethod
    def of(cls, study: optuna.Study, trial: optuna.trial.Trial | FrozenTrial) -> Running:
        return cls(study, trial._trial_id, trial.number, dict(trial.params))

    def set_user_attr(self, key: str, value: Any) -> None:
        self.study._storage.set_trial_user_attr(self.trial_id, key, value)


def as_running(study: optuna.Study, trial: Running | optuna.trial.Trial | FrozenTrial) -> Running:
    """A Running of an Optuna trial (as callers of earlier versions hand over), else trial itself."""
    return trial if isinstance(trial, Running) else Running.of(study, trial)


class Snapshot:
    """The study as this process last read it from the storage: Study.get_trials first asks the
    storage what other processes changed, a query each time, and a sampler calls it several
    times a trial; one read before each trial is enough."""

    def __init__(self, study: optuna.Study) -> None:
        self._study = study

    def __getattr__(self, name: str) -> Any:
        return getattr(self._study, name)

    def _cached(self) -> optuna.storages._CachedStorage | None:
        storage = self._study._storage
        return storage if isinstance(storage, optuna.storages._CachedStorage) else None

    def refresh(self) -> Snapshot:
        storage = self._cached()
        if storage is not None:
            storage.read_trials_from_remote_storage(self._study._study_id)
        return self

    def get_trials(self, deepcopy: bool = True, states: Container[TrialState] | None = None) -> list[FrozenTrial]:
        storage = self._cached()
        if storage is None:
            return self._study.get_trials(deepcopy=deepcopy, states=states)
        return storage.get_all_trials(self._study._study_id, deepcopy=deepcopy, states=states)

    @property
    def trials(self) -> list[FrozenTrial]:
        return self.get_trials()

    def waiting(self) -> bool:
        """Whether values wait in the queue (a released trial's, to be asked the ordinary way)."""
        return bool(self.get_trials(deepcopy=False, states=(TrialState.WAITING,)))


def new_template(user_attrs: Mapping[str, Any]) -> FrozenTrial:
    return FrozenTrial(number=-1, state=TrialState.RUNNING, value=None, datetime_start=datetime.datetime.now(),
                       datetime_complete=None, params={}, distributions={}, user_attrs=dict(user_attrs),
                       system_attrs={}, intermediate_values={}, trial_id=-1)


def sample_into(study: optuna.Study | Snapshot, space: Mapping[str, BaseDistribution], template: FrozenTrial) -> None:
    """Sample a trial not yet stored into template's params: the calls of Study.ask (the relative
    search space and its sample) and of one Trial.suggest per entry, in order."""
    sampler = study.sampler
    # A Snapshot answers every call a sampler makes of its study, so it stands in for one.
    as_study = cast(optuna.Study, study)
    relative_space = sampler.infer_relative_search_space(as_study, template)
    relative = sampler.sample_relative(as_study, template, relative_space)
    for name, distribution in space.items():
        if distribution.single():
            value = optuna.distributions._get_single_value(distribution)
        elif name in relative and _in_relative(name, distribution, relative, relative_space):
            value = relative[name]
        else:
            value = sampler.sample_independent(as_study, template, name, distribution)
        distribution.to_internal_repr(value)      # refuses a value such as NaN, as suggest does
        template.params[name] = value
        template.distributions[name] = distribution


def _in_relative(name: str, distribution: BaseDistribution, relative: Mapping[str, Any],
                 relative_space: Mapping[str, BaseDistribution]) -> bool:
    if name not in relative_space:
        raise ValueError(f"the sampler proposed {name} outside its relative search space.")
    optuna.distributions.check_distribution_compatibility(relative_space[name], distribution)
    return distribution._contains(distribution.to_internal_repr(relative[name]))


def store_running(study: optuna.Study, template: FrozenTrial) -> FrozenTrial:
    """Store a RUNNING trial with template's values and user attributes in one transaction of an
    SQL storage (the values are the study's own space, checked against it when it was opened);
    other storages take Optuna's own creation from a template. Returns the stored trial."""
    storage = study._storage
    backend = getattr(storage, "_backend", None)
    if not (isinstance(storage, optuna.storages._CachedStorage) and isinstance(backend, optuna.storages.RDBStorage)):
        return storage.get_trial(storage.create_new_trial(study._study_id, template_trial=template))
    trial_id, number = _insert(backend, study._study_id, template)
    stored = copy.deepcopy(template)
    stored.number, stored._trial_id = number, trial_id
    # What optuna's cached storage does with a trial it created: this process owns it.
    with storage._lock:
        if study._study_id not in storage._studies:
            storage.read_trials_from_remote_storage(study._study_id)
        storage._add_trials_to_cache(study._study_id, [stored])
        storage._studies[study._study_id].owned_or_finished_trial_ids.add(trial_id)
    return stored


def _insert(backend: optuna.storages.RDBStorage, study_id: int, template: FrozenTrial) -> tuple[int, int]:
    from optuna.storages._rdb import models
    from optuna.storages._rdb.storage import _create_scoped_session

    with _create_scoped_session(backend.scoped_session) as session:
        # The study's row locked first, as Optuna does: trial numbers are counted below.
        models.StudyModel.find_or_raise_by_id(study_id, session, for_update=True)
        trial = models.TrialModel(study_id=study_id, number=None, state=TrialState.RUNNING,
                                  datetime_start=template.datetime_start)
        session.add(trial)
        session.flush()
        session.add_all([models.TrialParamModel(
            trial_id=trial.trial_id, param_name=name, param_value=template.distributions[name].to_internal_repr(value),
            distribution_json=optuna.distributions.distribution_to_json(template.distributions[name]))
            for name, value in template.params.items()])
        session.add_all([models.TrialUserAttributeModel(trial_id=trial.trial_id, key=key, value_json=json.dumps(value))
                         for key, value in template.user_attrs.items()])
        trial.number = trial.count_past_trials(session)
        session.flush()
        return trial.trial_id, trial.number


def release(study: optuna.Study, trial: Running, attributes: Mapping[str, Any]) -> bool:
    """Record a running trial as failed with these user attributes and queue its values again,
    all in one transaction of an SQL storage, so that a storage failing meanwhile (a full disk)
    leaves the trial running under its owner, whose next start releases it, and never loses or
    doubles its values. False when the trial had finished meanwhile (released by another process)."""
    storage = study._storage
    backend = getattr(storage, "_backend", None)
    if not (isinstance(storage, optuna.storages._CachedStorage) and isinstance(backend, optuna.storages.RDBStorage)):
        return _release_ordinarily(study, trial, attributes)
    from optuna.storages._rdb import models
    from optuna.storages._rdb.storage import _create_scoped_session

    now = datetime.datetime.now()
    with _create_scoped_session(backend.scoped_session) as session:
        models.StudyModel.find_or_raise_by_id(study._study_id, session, for_update=True)
        row = models.TrialModel.find_or_raise_by_id(trial.trial_id, session)
        if row.state != TrialState.RUNNING:
            return False
        for key, value in attributes.items():
            stored = models.TrialUserAttributeModel.find_by_trial_and_key(row, key, session)
            if stored is None:
                session.add(models.TrialUserAttributeModel(trial_id=row.trial_id, key=key,
                                                           value_json=json.dumps(value)))
            else:
                stored.value_json = json.dumps(value)
        row.state, row.datetime_complete = TrialState.FAIL, now
        if trial.params:
            queued = models.TrialModel(study_id=study._study_id, number=None, state=TrialState.WAITING)
            session.add(queued)
            session.flush()
            session.add(models.TrialSystemAttributeModel(trial_id=queued.trial_id, key="fixed_params",
                                                         value_json=json.dumps(trial.params)))
            queued.number = queued.count_past_trials(session)
        session.flush()
    with storage._lock:     # this process owns the trial: its cached copy is the one to mend
        cached = storage._get_cached_trial(trial.trial_id)
        if cached is not None:
            cached.user_attrs = {**cached.user_attrs, **attributes}
            cached.state, cached.datetime_complete = TrialState.FAIL, now
    return True


def finish(study: optuna.Study, trial: Running, value: float | Sequence[float] | None,
           attributes: Mapping[str, Any]) -> None:
    """Record a trial's end: its user attributes, then what Study.tell does (the sampler's
    after_trial, the state, COMPLETE with value or FAIL without, and the values), the writes in
    one transaction of an SQL storage instead of one for each attribute and two for the tell.
    Raises as Study.tell does (RuntimeError, ValueError) when the trial finished meanwhile."""
    storage = study._storage
    backend = getattr(storage, "_backend", None)
    if not (isinstance(storage, optuna.storages._CachedStorage) and isinstance(backend, optuna.storages.RDBStorage)):
        for key, item in attributes.items():
            trial.set_user_attr(key, item)
        if value is None:
            study.tell(trial.number, state=TrialState.FAIL)
        else:
            study.tell(trial.number, value)
        return
    frozen = storage.get_trial(trial.trial_id)
    if frozen.state != TrialState.RUNNING:
        raise ValueError(f"Cannot tell a {frozen.state.name} trial.")
    values = None if value is None else [float(part) for part in (value if isinstance(value, Sequence) else [value])]
    if values is not None and (len(values) != len(study.directions) or not all(map(math.isfinite, values))):
        raise ValueError(f"the values {values} do not fit the study's {len(study.directions)} objectives.")
    state = TrialState.FAIL if values is None else TrialState.COMPLETE
    try:
        study.sampler.after_trial(optuna.pruners._filter_study(study, frozen), frozen, state, values)
    finally:
        _write_end(storage, backend, trial.trial_id, state, values, attributes)


def _write_end(storage: optuna.storages._CachedStorage, backend: optuna.storages.RDBStorage, trial_id: int,
               state: TrialState, values: list[float] | None, attributes: Mapping[str, Any]) -> None:
    from optuna.storages._rdb import models
    from optuna.storages._rdb.storage import _create_scoped_session

    now = datetime.datetime.now()
    with _create_scoped_session(backend.scoped_session) as session:
        row = models.TrialModel.find_or_raise_by_id(trial_id, session, for_update=True)
        backend.check_trial_is_updatable(trial_id, row.state)
        for key, item in attributes.items():
            stored = models.TrialUserAttributeModel.find_by_trial_and_key(row, key, session)
            if stored is None:
                session.add(models.TrialUserAttributeModel(trial_id=trial_id, key=key, value_json=json.dumps(item)))
            else:
                stored.value_json = json.dumps(item)
        for objective, part in enumerate(values or []):
            number, kind = models.TrialValueModel.value_to_stored_repr(part)
            session.add(models.TrialValueModel(trial_id=trial_id, objective=objective, value=number, value_type=kind))
        row.state, row.datetime_complete = state, now
    with storage._lock:     # this process owns the trial: its cached copy is the one to mend
        cached = storage._get_cached_trial(trial_id)
        if cached is not None:
            cached.user_attrs = {**cached.user_attrs, **attributes}
            cached.values = values
            cached.state, cached.datetime_complete = state, now


def _release_ordinarily(study: optuna.Study, trial: Running, attributes: Mapping[str, Any]) -> bool:
    try:
        for key, value in attributes.items():
            trial.set_user_attr(key, value)
        study.tell(trial.number, state=TrialState.FAIL)
    except (RuntimeError, ValueError):
        return False
    if trial.params:
        study.enqueue_trial(trial.params)
    return True


def disown(study: optuna.Study, trial_id: int) -> None:
    """Leave a trial this process stored to another process to finish: the cache reads it again
    (a trial the cache takes as its own is never read again, and would stay running here)."""
    storage = study._storage
    if isinstance(storage, optuna.storages._CachedStorage):
        with storage._lock:
            for info in storage._studies.values():
                info.owned_or_finished_trial_ids.discard(trial_id)


def adopt(study: optuna.Study, trial_id: int) -> None:
    """Take a trial another process stored for this one (a trial asked ahead) as this process's
    own, as store_running takes the trials it stores: the cache keeps it and what this process
    writes into it, and stops reading it from the storage again at every refresh (several
    queries per trial in flight, a few times a trial)."""
    storage = study._storage
    if not isinstance(storage, optuna.storages._CachedStorage):
        return
    with storage._lock:
        info = storage._studies.get(study._study_id)
        if info is None:
            return          # nothing read yet: the first read takes it with the others
        if trial_id not in storage._trial_id_to_study_id_and_number:
            storage._add_trials_to_cache(study._study_id, [storage._backend.get_trial(trial_id)])
        info.owned_or_finished_trial_ids.add(trial_id)
