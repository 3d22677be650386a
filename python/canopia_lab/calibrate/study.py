"""Calibrate canopia's parameters for a site: an Optuna study whose trials are Dask tasks.

The study lives in a database (by default DIR/study.db, SQLite), so a
calibration that stops continues where it stopped when started again, and
many calibrate processes may share one database. Each trial copies the base
parameters into its own folder, writes its values, runs canopia and scores
the run (tasks.run_job); the study keeps the scores and the trial's seconds.

A running trial holds a lease: its owner (host:pid) renews the trial's "lease"
time every LEASE_INTERVAL seconds. A trial whose owner is gone (a dead process
of this machine, or a lease not renewed for LEASE_GRACE seconds: a killed
calibrate elsewhere, a process id reused since) is released: recorded as
failed with the message "interrupted", not counted, and its values queued again.
"""

from __future__ import annotations

import contextlib
import dataclasses
import logging
import math
import os
import shutil
import socket
import sys
import threading
import time
from collections.abc import Callable, Iterator, Mapping, Sequence
from types import FrameType
from typing import TYPE_CHECKING, Any

import optuna
from tqdm import tqdm

from ..common.errors import CanopiaRunError, InputError
from ..common.interrupts import sigint_handled
from ..evaluate import objective as objectives
from ..run import parameter_sets, runner, scratch
from ..run.cluster import DEFAULT_WORKER_TIMEOUT, TaskResults
from . import ask_ahead, sites, study_storage, trial_folders
from .ask_ahead import AskAhead
from .asking import RANDOM_START, ask, make_sampler, suggest  # noqa: F401  (callers name them here)
from .results import write_results
from .setup import Setup
from .space import Objective, Space, check_space
from .trial_store import Running, Snapshot, as_running, distributions, finish, release, retrying

if TYPE_CHECKING:
    import pandas as pd
    from distributed import Client

    from .setup import Site

log = logging.getLogger("canopia_lab")

STUDY_NAME = "calibrate"
SAMPLERS = ("tpe", "cmaes", "nsga2")
BASE_RUN = "base"
TRIALS_DIR = "trials"
BASE_PARAMS = "base-params"
# What a trial keeps of its run: seconds of the whole task and of canopia alone, the worker's
# host, canopia's message when it failed, and the scores per variable.
RUN_ATTRIBUTES = ("seconds", "canopia_seconds", "host", "message", "scores", "site_scores")
INTERRUPTED = trial_folders.INTERRUPTED
# Leases of running trials, in seconds of the owners' clocks: the grace leaves room for clocks
# of different machines that disagree by a minute or two, and for a storage busy for a while.
LEASE_INTERVAL = 30.0
LEASE_GRACE = 300.0


def objective_value(scores: Mapping[str, Mapping[str, float]], objective: Objective,
                    base_scores: Mapping[str, Mapping[str, float]] | None) -> float:
    """Σ weight × RMSE/σ(observed), plus the penalty where a no_worse variable scores worse than
    the base parameters (in the same normalised units)."""
    value = sum(weight * scores[variable]["nrmse"] for variable, weight in objective.weights.items() if weight)
    for variable in objective.no_worse:
        if variable in scores and base_scores is not None and variable in base_scores:
            value += objective.penalty * max(0.0, scores[variable]["nrmse"] - base_scores[variable]["nrmse"])
    return value


def _owner() -> str:
    return f"{socket.gethostname()}:{os.getpid()}"


def _process_alive(owner: str) -> bool:
    host, _, pid = owner.rpartition(":")
    if host != socket.gethostname() or not pid.isdigit():
        return True     # another machine's process: not ours to judge
    try:
        os.kill(int(pid), 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _release(study: optuna.Study, trial: Running | optuna.trial.Trial, reason: str) -> None:
    """Record an unfinished trial as failed and queue its values again, in one write, so the study
    still tries them (first) when it continues. Another process may have released it already."""
    running = as_running(study, trial)
    try:
        retrying(lambda: release(study, running, {"message": INTERRUPTED, "released": reason}))
    except Exception as error:   # noqa: BLE001 - a storage that fails now: the next run releases it
        log.warning("could not record trial %d as interrupted (%s); the next run will.", running.number, error)


def _stale_reason(trial: optuna.trial.FrozenTrial, now: float) -> str | None:
    """Why a running trial is no longer anyone's, or None while its owner may still run it."""
    owner = trial.user_attrs.get("owner", "")
    if owner and not _process_alive(owner):
        return f"its owner {owner} is no longer running"
    lease = trial.user_attrs.get("lease")
    if lease is None and trial.datetime_start is not None:
        lease = trial.datetime_start.timestamp()     # a trial asked but not yet leased
    if lease is not None and now - lease > LEASE_GRACE:
        return f"its owner {owner or '(unknown)'} has not renewed its lease for {now - lease:.0f} s"
    return None


def recover_interrupted(study: optuna.Study, now: float | None = None) -> None:
    """Release the trials left running by calibrate processes that are gone: a dead process of
    this machine, or an owner anywhere whose lease has expired."""
    now = time.time() if now is None else now
    for trial in study.get_trials(deepcopy=False, states=(optuna.trial.TrialState.RUNNING,)):
        reason = _stale_reason(trial, now)
        if reason:
            _release(study, Running.of(study, trial), reason)


def counted_trials(study: optuna.Study | Snapshot) -> int:
    """Trials that count towards --trials: finished or running, not those given up on interruption."""
    states = (optuna.trial.TrialState.COMPLETE, optuna.trial.TrialState.FAIL,
              optuna.trial.TrialState.RUNNING)
    return sum(1 for trial in study.get_trials(deepcopy=False, states=states)
               if trial.user_attrs.get("message") != INTERRUPTED)


class _Leases:
    """Renews the lease of every trial this process runs, every LEASE_INTERVAL seconds, in a
    thread of its own (the main thread waits on the cluster for minutes at a time)."""

    def __init__(self, study: optuna.Study) -> None:
        self.study = study
        self.trials: dict[int, Running] = {}
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self._renew_all, name="canopia-lab leases", daemon=True)

    @staticmethod
    def attributes() -> dict[str, Any]:
        """The user attributes of a lease taken now."""
        return {"owner": _owner(), "lease": time.time()}

    def take(self, trial: Running | optuna.trial.Trial) -> None:
        running = as_running(self.study, trial)
        for key, value in self.attributes().items():
            running.set_user_attr(key, value)
        self.hold(running)

    def hold(self, trial: Running | optuna.trial.Trial) -> None:
        """Renew the lease of a trial stored with one."""
        running = as_running(self.study, trial)
        with self.lock:
            self.trials[running.trial_id] = running

    def drop(self, trial: Running | optuna.trial.Trial) -> None:
        with self.lock:
            self.trials.pop(as_running(self.study, trial).trial_id, None)

    def _renew_all(self) -> None:
        while not self.stop.wait(LEASE_INTERVAL):
            with self.lock:
                trials = list(self.trials.values())
            for trial in trials:
                # A busy storage or a trial released meanwhile: the next round tries again.
                with contextlib.suppress(Exception):
                    trial.set_user_attr("lease", time.time())

    @contextlib.contextmanager
    def running(self) -> Iterator[_Leases]:
        self.thread.start()
        try:
            yield self
        finally:
            self.stop.set()
            self.thread.join()


def open_study(setup: Setup, storage: str | optuna.storages.BaseStorage | None, sampler: optuna.samplers.BaseSampler,
               study_name: str = STUDY_NAME) -> optuna.Study:
    storage = storage or f"sqlite:///{os.path.join(setup.out_dir, 'study.db')}"
    optuna.logging.set_verbosity(optuna.logging.WARNING)
    try:
        study = study_storage.opened(lambda: optuna.create_study(
            storage=storage, sampler=sampler, study_name=study_name,
            directions=["minimize"] * (len(objectives.MULTI) if setup.multi else 1), load_if_exists=True))
    except study_storage.RACE_ERRORS:
        raise       # a storage that cannot be written: the caller's file error
    except (ImportError, ValueError, optuna.exceptions.OptunaError) as error:
        raise InputError(f"--storage {storage}: Optuna cannot open it ({error}).") from error
    fingerprint = setup.space.fingerprint() + ("-multi" if setup.multi else "")
    known = study.user_attrs.get("space")
    if known is None:
        study.set_user_attr("space", fingerprint)
    elif known != fingerprint:
        raise InputError(f"{storage}: its study \"{study_name}\" was made with another space or objective "
                         f"than {setup.space.path}; choose another --out, --storage or --study.")
    return study


def _raise_file_error(result: Mapping[str, Any]) -> None:
    """A run that failed on a file (a full disk, a read-only folder) stops the study: every
    later trial would fail the same way and be counted for nothing."""
    if result.get("errno"):
        raise OSError(result["errno"], os.strerror(result["errno"]), result["filename"])


def base_scores(study: optuna.Study, client: Client, setup: Setup,
                worker_timeout: float = DEFAULT_WORKER_TIMEOUT) -> dict[str, dict[str, float]]:
    """Scores of the base parameters (run once per study, kept in it)."""
    known = study.user_attrs.get("base_scores")
    table = os.path.join(setup.out_dir, BASE_RUN, setup.sites[0].name if len(setup.sites) > 1 else "", "site.csv")
    if known is not None and os.path.isfile(table):
        return known
    results = TaskResults(client, worker_timeout)
    results.add(sites.submit(client, setup, os.path.join(setup.out_dir, BASE_RUN), {}, keep=True))
    try:
        (_, result), = results
    except BaseException:
        results.cancel()
        raise
    _raise_file_error(result)
    if result["state"] != "COMPLETE":
        raise CanopiaRunError(f"the base parameters do not run: {result['message']}",
                              log_path=os.path.join(setup.out_dir, BASE_RUN, "canopia.log"))
    weighed = objectives.MULTI if setup.multi else \
        [variable for variable, weight in setup.space.objective.weights.items() if weight]
    per_site = (result.get("site_scores") or {"": result["scores"]}).values()
    missing = [variable for variable in weighed if any(variable not in scores for scores in per_site)]
    if missing:
        raise InputError(f"{setup.space.path}: the objective weighs {missing[0]}, which the observations "
                         "do not measure (QC 0) in this forcing" + ("" if len(setup.sites) <= 1 else " at every site")
                         + " (a sum needs a value in every record).")
    if known is None:
        study.set_user_attr("base_scores", result["scores"])
        study.set_user_attr("base_site_scores", result.get("site_scores"))
        study.set_user_attr("base_objective",
                            objective_value(result["scores"], setup.space.objective, result["scores"]))
    return study.user_attrs["base_scores"]


def _tell(study: optuna.Study, trial: Running | optuna.trial.Trial, result: Mapping[str, Any], objective: Objective,
          base: Mapping[str, Mapping[str, float]] | None) -> float | list[float] | None:
    """Record a finished run in its trial; None for a failed run or a trial another process
    released meanwhile (its values are queued again, so nothing is lost)."""
    trial = as_running(study, trial)
    run = {key: result.get(key) for key in RUN_ATTRIBUTES}
    multi = len(study.directions) > 1
    value: float | list[float] | None = None
    if result["state"] == "COMPLETE":
        value = objectives.multi_values(result["scores"]) if multi else \
            objective_value(result["scores"], objective, base)
    if value is not None and not all(math.isfinite(part) for part in (value if isinstance(value, list) else [value])):
        run["message"], value = "the run's scores are not finite", None
    if multi and value is not None:     # the weighted objective too, for the plausibility table
        run["objective"] = objective_value(result["scores"], objective, base)
    try:
        finish(study, trial, value, {"run": run})
    except (RuntimeError, ValueError):
        print(f"canopia-lab: trial {trial.number} was released by another calibrate process meanwhile; "
              "its result is left out.", file=sys.stderr)
        return None
    return value


class _InterruptBetweenSteps:
    """Ctrl-C (SIGINT) while the study records a step (asks, submits, tells) takes effect when
    the step is done, so that no trial is left running without a known owner and values."""

    def __init__(self) -> None:
        self.recording = False
        self.requested = False

    def _handler(self, signum: int, frame: FrameType | None) -> None:
        if self.recording:
            self.requested = True
        else:
            raise KeyboardInterrupt

    def installed(self) -> contextlib.AbstractContextManager[None]:
        return sigint_handled(self._handler)

    @contextlib.contextmanager
    def step(self) -> Iterator[None]:
        self.recording = True
        try:
            yield
        finally:
            self.recording = False
        if self.requested:
            raise KeyboardInterrupt


def _trial_dir(setup: Setup, trial: Running) -> str:
    return os.path.join(setup.out_dir, TRIALS_DIR, f"trial-{trial.number:05d}")


def run_trials(study: optuna.Study, client: Client, setup: Setup, total: int, keep: bool = False,
               progress: bool = True, worker_timeout: float = DEFAULT_WORKER_TIMEOUT,
               ahead: Callable[[], AskAhead | None] = lambda: None, here_first: int = 0) -> None:
    """Ask, run and tell trials until the study counts `total`, keeping every worker busy.
    ahead: makes the sampler processes that ask trials ahead (None: this process asks), which
    take over once the study holds here_first trials."""
    objective, base = setup.space.objective, study.user_attrs["base_scores"]
    # Two trials a worker (one with a single worker, so that its sequence is the one-process
    # study's): the scheduler hands each worker its next task as it takes one, so a worker that
    # finishes finds the next queued instead of waiting for the study to record the last one and
    # propose another.
    workers = max(1, len(client.scheduler_info()["workers"]))
    slots = workers + 1 if workers == 1 else 2 * workers
    in_flight: dict[Any, Any] = {}
    results = TaskResults(client, worker_timeout)
    interrupt = _InterruptBetweenSteps()
    leases = _Leases(study)
    recovered = [time.monotonic()]
    space = distributions(setup.space.entries)
    best = [_best_value(study)]

    def launch() -> bool:
        with interrupt.step():
            # Trials of processes that died while this one runs are released as it goes.
            if time.monotonic() - recovered[0] > LEASE_INTERVAL:
                recover_interrupted(study)
                recovered[0] = time.monotonic()
            snapshot = Snapshot(study).refresh()
            if samplers is not None and len(snapshot.get_trials(deepcopy=False)) >= here_first:
                trial = samplers.next_trial(
                    lambda extra: counted_trials(Snapshot(study).refresh()) + extra < total,
                    lambda: ask(study, setup.space.entries, space, leases))
                if trial is None:
                    return False
                leases.hold(trial)
            else:
                if counted_trials(snapshot) >= total:
                    return False
                trial = ask(study, setup.space.entries, space, leases, snapshot)
            future = sites.submit(client, setup, _trial_dir(setup, trial), trial.params, keep=keep)
            in_flight[future] = trial
            results.add(future)
            return True

    done_before = counted_trials(study)
    bar = tqdm(total=max(0, total - done_before), unit="trial", disable=not progress, file=sys.stderr,
               desc="calibrate")
    samplers = None
    os.makedirs(os.path.join(setup.out_dir, TRIALS_DIR), exist_ok=True)
    with interrupt.installed(), leases.running():
        try:
            samplers = ahead()
            while len(in_flight) < slots and launch():
                pass
            for future, result in results:
                trial = in_flight[future]
                _raise_file_error(result)     # the trial is released below with the others in flight
                # Every read and write of the study waits out a Ctrl-C: one that cut a storage
                # session short would leave it unable to record the trials still running.
                with interrupt.step():
                    del in_flight[future]
                    leases.drop(trial)
                    if result.get("worker_failed") and not trial.requeued:
                        # Not the values' fault, as far as anyone knows: they run once more. A
                        # worker of this machine that died left its scratch folder behind.
                        _release(study, trial, f"its worker failed: {result['message']}")
                        scratch.remove_left_behind(_trial_dir(setup, trial), lambda run_dir: False)
                    else:
                        value = _tell(study, trial, result, objective, base)
                        bar.update(1)
                        if isinstance(value, float) and len(study.directions) == 1:
                            # The best this process knows (asking the storage costs a query a trial).
                            best[0] = value if best[0] is None else min(best[0], value)
                            bar.set_postfix(best=f"{best[0]:.4g}")
                launch()
        except BaseException:
            # The unfinished trials are recorded first: stopping their tasks may take long
            # on a busy cluster, and the process may be killed meanwhile.
            for trial in in_flight.values():
                _release(study, trial, INTERRUPTED)
            for trial in samplers.close() if samplers is not None else ():
                _release(study, trial, INTERRUPTED)
            results.cancel()
            raise
        finally:
            bar.close()
        for trial in samplers.close() if samplers is not None else ():
            _release(study, trial, INTERRUPTED)     # none: every trial asked ahead was run


def _best_value(study: optuna.Study) -> float | None:
    if len(study.directions) > 1:
        return None
    try:
        return study.best_value
    except ValueError:      # no finished trial yet
        return None


def _complete_base(space: Space, base: str | None, forcing: str, canopia: str, base_params: str, out_dir: str,
                   where: str = "", dt: int | None = None) -> None:
    shutil.rmtree(base_params, ignore_errors=True)
    try:
        parameter_sets.complete_set(base, forcing, canopia, base_params, work_dir=out_dir)
    except CanopiaRunError as error:
        raise InputError(f"{where or space.path}: canopia rejects the base parameters ({error}).") from error
    if dt is not None:
        runner.set_time_step(base_params, dt)
        refused = parameter_sets.probe(base_params, forcing, canopia, lambda folder: None, work_dir=out_dir)
        if refused:
            raise InputError(f"--dt {dt}: canopia refuses the step on {forcing} ({refused}).")
    check_space(space, base_params,
                lambda apply: parameter_sets.probe(base_params, forcing, canopia, apply, work_dir=out_dir))


def prepare(space: Space, forcing: str | None, observations: str | None, out_dir: str | os.PathLike,
            canopia: str | os.PathLike, site_list: Sequence[Site] = (), multi: bool = False,
            dt: int | None = None) -> Setup:
    """Everything that needs no cluster: the complete base folder (one per site of site_list, a
    calibration over several sites) and the check of every space entry against it. With dt, every
    run steps dt seconds (`_dt` of the base folders' site.par; a space entry for it still wins).
    Returns the Setup; raises InputError naming the first mistake."""
    out_dir = os.path.abspath(out_dir)
    canopia = os.fspath(canopia)
    os.makedirs(out_dir, exist_ok=True)
    base_params = os.path.join(out_dir, BASE_PARAMS)
    if len(site_list) > 1:
        shutil.rmtree(base_params, ignore_errors=True)
        completed = []
        for site in site_list:
            folder = os.path.join(base_params, site.name)
            _complete_base(space, site.params or space.base, site.forcing, canopia, folder, out_dir,
                           where=f"site {site.name}", dt=dt)
            completed.append(dataclasses.replace(site, base_params=folder))
        first = completed[0]
        return Setup(space, first.forcing, first.observations, out_dir, os.path.abspath(canopia),
                     os.path.join(base_params, first.name), tuple(completed), multi)
    if site_list:
        forcing, observations = site_list[0].forcing, site_list[0].observations
        space = dataclasses.replace(space, base=site_list[0].params or space.base)
    if forcing is None:
        raise InputError("calibrate: no forcing file (give --forcing FILE, or the sites).")
    _complete_base(space, space.base, forcing, canopia, base_params, out_dir, dt=dt)
    return Setup(space, os.path.abspath(forcing), observations and os.path.abspath(observations), out_dir,
                 os.path.abspath(canopia), base_params, multi=multi)


def calibrate(setup: Setup, client: Client, trials: int, storage: str | optuna.storages.BaseStorage | None = None,
              sampler: str = "tpe", seed: int | None = None, study_name: str = STUDY_NAME, keep: bool = False,
              validation: tuple[str, str | None] | None = None, progress: bool = True,
              pick: int | str | None = None,
              worker_timeout: float = DEFAULT_WORKER_TIMEOUT) -> tuple[pd.DataFrame, pd.DataFrame]:
    """Run the base and the trials on the cluster and write the results (see prepare).
    validation: (forcing, observations) to score the base and the best parameters on, or None."""
    with study_storage.file_errors(storage or os.path.join(setup.out_dir, "study.db")):
        study = open_study(setup, storage, make_sampler(sampler, seed), study_name)
        recover_interrupted(study)
        trial_folders.remove_left_behind(study, os.path.join(setup.out_dir, TRIALS_DIR), keep)
        base_scores(study, client, setup, worker_timeout)
        url = storage or f"sqlite:///{os.path.join(setup.out_dir, 'study.db')}"
        workers = len(client.scheduler_info()["workers"])
        processes = ask_ahead.processes_for(workers, sampler) if isinstance(url, str) else 0

        def samplers() -> AskAhead | None:
            # Sampler processes open the storage by its URL; a storage object has none to give them.
            if not processes or not isinstance(url, str):
                return None
            return AskAhead(study, url, study_name, sampler, seed, setup.space.entries, _owner(), processes)

        # A seed's random start is drawn here, in the order of an unbatched study.
        run_trials(study, client, setup, trials, keep=keep, progress=progress, worker_timeout=worker_timeout,
                   ahead=samplers, here_first=0 if seed is None else RANDOM_START)
        # Processes sharing the study and its folder write the results one at a time.
        with trial_folders.one_writer(setup.out_dir):
            return write_results(study, client, setup, validation, pick=pick)
