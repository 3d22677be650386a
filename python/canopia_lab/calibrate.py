"""Calibrate canopia's parameters for a site: an Optuna study whose trials are Dask tasks.

The study lives in a database (by default DIR/study.db, SQLite), so a
calibration that stops continues where it stopped when started again, and
many calibrate processes may share one database. Each trial copies the base
parameters into its own folder, writes its values, runs canopia and scores
the run (tasks.run_job); the study keeps the scores and the trial's seconds.
"""

import contextlib
import dataclasses
import math
import os
import shutil
import signal
import socket
import sys
import threading
import warnings

import optuna
from tqdm import tqdm

from . import parfiles, runner, tasks
from .calibration_results import write_results
from .errors import CanopiaRunError, InputError
from .space import check_space

STUDY_NAME = "calibrate"
SAMPLERS = ("tpe", "cmaes")
BASE_RUN = "base"
TRIALS_DIR = "trials"
BASE_PARAMS = "base-params"
# What a trial keeps of its run: seconds of the whole task and of canopia alone, the worker's
# host, canopia's message when it failed, and the scores per variable.
RUN_ATTRIBUTES = ("seconds", "canopia_seconds", "host", "message", "scores")


@dataclasses.dataclass
class Setup:
    space: object          # space.Space
    forcing: str
    observations: str      # None: field 12 of the forcing
    out_dir: str
    canopia: str
    base_params: str       # the complete parameter folder every trial starts from

    def job(self, run_dir, values, keep=False, forcing=None, observations=None, report=False):
        validating = forcing is not None
        return tasks.Job(self.canopia, forcing if validating else self.forcing,
                         observations if validating else self.observations, self.base_params, run_dir,
                         dict(values), self.space.entries, keep, report)


def objective_value(scores, objective, base_scores):
    """Σ weight × RMSE/σ(observed), plus the penalty where a no_worse variable scores worse than
    the base parameters (in the same normalised units)."""
    value = sum(weight * scores[variable]["nrmse"] for variable, weight in objective.weights.items() if weight)
    for variable in objective.no_worse:
        if variable in scores and variable in base_scores:
            value += objective.penalty * max(0.0, scores[variable]["nrmse"] - base_scores[variable]["nrmse"])
    return value


def make_sampler(name, seed):
    warnings.filterwarnings("ignore", category=optuna.exceptions.ExperimentalWarning)
    if name == "cmaes":
        return optuna.samplers.CmaEsSampler(seed=seed, warn_independent_sampling=False)
    # constant_liar keeps parallel workers from proposing the same point.
    return optuna.samplers.TPESampler(seed=seed, multivariate=True, constant_liar=True)


def suggest(trial, entries):
    values = {}
    for entry in entries:
        if entry.integer:
            values[entry.key] = trial.suggest_int(entry.key, int(entry.low), int(entry.high), log=entry.log)
        else:
            values[entry.key] = trial.suggest_float(entry.key, entry.low, entry.high, log=entry.log)
    return values


def _owner():
    return f"{socket.gethostname()}:{os.getpid()}"


def _process_alive(owner):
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


def _release(study, trial, reason):
    """Record an unfinished trial as failed and queue its values again, so the study still
    tries them (first) when it continues."""
    trial.set_user_attr("message", reason)
    study.tell(trial, state=optuna.trial.TrialState.FAIL)
    if trial.params:
        study.enqueue_trial(trial.params)


def recover_interrupted(study):
    """Trials left running by a calibrate process of this machine that no longer exists."""
    for trial in study.get_trials(deepcopy=False, states=(optuna.trial.TrialState.RUNNING,)):
        owner = trial.user_attrs.get("owner", "")
        if owner and not _process_alive(owner):
            _release(study, optuna.trial.Trial(study, trial._trial_id), "interrupted")


def counted_trials(study):
    """Trials that count towards --trials: finished or running, not those given up on interruption."""
    states = (optuna.trial.TrialState.COMPLETE, optuna.trial.TrialState.FAIL,
              optuna.trial.TrialState.RUNNING)
    return sum(1 for trial in study.get_trials(deepcopy=False, states=states)
               if trial.user_attrs.get("message") != "interrupted")


def open_study(setup, storage, sampler, study_name=STUDY_NAME):
    storage = storage or f"sqlite:///{os.path.join(setup.out_dir, 'study.db')}"
    optuna.logging.set_verbosity(optuna.logging.WARNING)
    try:
        study = optuna.create_study(storage=storage, sampler=sampler, study_name=study_name,
                                    direction="minimize", load_if_exists=True)
    except (ImportError, ValueError, optuna.exceptions.OptunaError) as error:
        raise InputError(f"--storage {storage}: Optuna cannot open it ({error}).") from error
    fingerprint = setup.space.fingerprint()
    known = study.user_attrs.get("space")
    if known is None:
        study.set_user_attr("space", fingerprint)
    elif known != fingerprint:
        raise InputError(f"{storage}: its study \"{study_name}\" was made with another space or objective "
                         f"than {setup.space.path}; choose another --out, --storage or --study.")
    return study


def base_scores(study, client, setup):
    """Scores of the base parameters (run once per study, kept in it)."""
    known = study.user_attrs.get("base_scores")
    if known is not None and os.path.isfile(os.path.join(setup.out_dir, BASE_RUN, "site.csv")):
        return known
    result = client.submit(tasks.run_job, setup.job(os.path.join(setup.out_dir, BASE_RUN), {}, keep=True),
                           pure=False).result()
    if result["state"] != "COMPLETE":
        raise CanopiaRunError(f"the base parameters do not run: {result['message']}",
                              log_path=os.path.join(setup.out_dir, BASE_RUN, "canopia.log"))
    missing = [variable for variable, weight in setup.space.objective.weights.items()
               if weight and variable not in result["scores"]]
    if missing:
        raise InputError(f"{setup.space.path}: the objective weighs {missing[0]}, which the observations "
                         "do not measure (QC 0) in this forcing.")
    if known is None:
        study.set_user_attr("base_scores", result["scores"])
        study.set_user_attr("base_objective",
                            objective_value(result["scores"], setup.space.objective, result["scores"]))
    return study.user_attrs["base_scores"]


def _tell(study, trial, result, objective, base):
    run = {key: result[key] for key in RUN_ATTRIBUTES}
    value = objective_value(result["scores"], objective, base) if result["state"] == "COMPLETE" else None
    if value is not None and not math.isfinite(value):
        run["message"], value = "the run's scores are not finite", None
    trial.set_user_attr("run", run)     # one storage write per trial
    if value is None:
        study.tell(trial, state=optuna.trial.TrialState.FAIL)
    else:
        study.tell(trial, value)
    return value


class _InterruptBetweenSteps:
    """Ctrl-C (SIGINT) while the study records a step (asks, submits, tells) takes effect when
    the step is done, so that no trial is left running without a known owner and values."""

    def __init__(self):
        self.recording = False
        self.requested = False

    def _handler(self, signum, frame):
        if self.recording:
            self.requested = True
        else:
            raise KeyboardInterrupt

    @contextlib.contextmanager
    def installed(self):
        if threading.current_thread() is not threading.main_thread():
            yield
            return
        previous = signal.signal(signal.SIGINT, self._handler)
        try:
            yield
        finally:
            signal.signal(signal.SIGINT, previous)

    @contextlib.contextmanager
    def step(self):
        self.recording = True
        try:
            yield
        finally:
            self.recording = False
        if self.requested:
            raise KeyboardInterrupt


def run_trials(study, client, setup, total, keep=False, progress=True):
    """Ask, run and tell trials until the study counts `total`, keeping every worker busy."""
    from distributed import as_completed

    objective, base = setup.space.objective, study.user_attrs["base_scores"]
    # One trial more than there are workers: a worker that finishes finds its next trial queued
    # instead of waiting for the study to record the last one and propose another.
    slots = max(1, len(client.scheduler_info()["workers"])) + 1
    in_flight = {}
    pending = as_completed()
    interrupt = _InterruptBetweenSteps()

    def launch():
        with interrupt.step():
            if counted_trials(study) >= total:
                return False
            trial = study.ask()
            trial.set_user_attr("owner", _owner())
            values = suggest(trial, setup.space.entries)
            run_dir = os.path.join(setup.out_dir, TRIALS_DIR, f"trial-{trial.number:05d}")
            future = client.submit(tasks.run_job, setup.job(run_dir, values, keep=keep), pure=False)
            in_flight[future] = trial
            pending.add(future)
            return True

    done_before = counted_trials(study)
    bar = tqdm(total=max(0, total - done_before), unit="trial", disable=not progress, file=sys.stderr,
               desc="calibrate")
    with interrupt.installed():
        try:
            while len(in_flight) < slots and launch():
                pass
            for future in pending:
                result = future.result()
                with interrupt.step():
                    value = _tell(study, in_flight.pop(future), result, objective, base)
                bar.update(1)
                if value is not None:
                    bar.set_postfix(best=f"{study.best_value:.4g}")
                launch()
        except BaseException:
            for future, trial in in_flight.items():
                future.cancel()
                _release(study, trial, "interrupted")
            raise
        finally:
            bar.close()


def prepare(space, forcing, observations, out_dir, canopia, dt=None):
    """Everything that needs no cluster: the complete base folder and the check of every space
    entry against it. With dt, every run steps dt seconds (`_dt` of the base folder's site.par;
    a space entry for it still wins). Returns the Setup; raises InputError naming the first mistake."""
    out_dir = os.path.abspath(out_dir)
    os.makedirs(out_dir, exist_ok=True)
    base_params = os.path.join(out_dir, BASE_PARAMS)
    shutil.rmtree(base_params, ignore_errors=True)
    try:
        parfiles.complete_set(space.base, forcing, canopia, base_params, work_dir=out_dir)
    except CanopiaRunError as error:
        raise InputError(f"{space.path}: canopia rejects the base parameters ({error}).") from error
    if dt is not None:
        runner.set_time_step(base_params, dt)
        refused = parfiles.probe(base_params, forcing, canopia, lambda folder: None, work_dir=out_dir)
        if refused:
            raise InputError(f"--dt {dt}: canopia refuses the step on {forcing} ({refused}).")
    check_space(space, base_params,
                lambda apply: parfiles.probe(base_params, forcing, canopia, apply, work_dir=out_dir))
    return Setup(space, os.path.abspath(forcing), observations and os.path.abspath(observations), out_dir,
                 os.path.abspath(canopia), base_params)


def calibrate(setup, client, trials, storage=None, sampler="tpe", seed=None, study_name=STUDY_NAME,
              keep=False, validation=None, progress=True):
    """Run the base and the trials on the cluster and write the results (see prepare).
    validation: (forcing, observations) to score the base and the best parameters on, or None."""
    study = open_study(setup, storage, make_sampler(sampler, seed), study_name)
    recover_interrupted(study)
    base_scores(study, client, setup)
    run_trials(study, client, setup, trials, keep=keep, progress=progress)
    return write_results(study, client, setup, validation)
