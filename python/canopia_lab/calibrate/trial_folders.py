"""The folders of a calibration's trials: what a killed calibrate left behind, and one writer
of the results at a time."""

from __future__ import annotations

import contextlib
import fcntl
import os
import re
import shutil
from collections.abc import Iterator

import optuna

from ..run import scratch

_TRIAL_FOLDER = re.compile(r"^trial-(\d+)$")
INTERRUPTED = "interrupted"     # the message of a trial released unfinished
RESULTS_LOCK = ".results.lock"


def remove_left_behind(study: optuna.Study, trials_dir: str, keep: bool) -> list[str]:
    """Remove the trial folders a calibrate killed before it could clean up left behind: without
    keep every folder no running trial works in, with keep (the folders are wanted) those of
    trials released unfinished and of trials the study does not know; and the scratch folders of
    its trials that no longer run. Returns the names removed of trials_dir."""
    states = {trial.number: trial for trial in study.get_trials(deepcopy=False)}

    def running(run_dir: str) -> bool:
        match = _TRIAL_FOLDER.match(os.path.relpath(run_dir, trials_dir).split(os.sep)[0])
        trial = states.get(int(match.group(1))) if match else None
        return trial is not None and trial.state == optuna.trial.TrialState.RUNNING

    scratch.remove_left_behind(trials_dir, running)
    if not os.path.isdir(trials_dir):
        return []
    removed = []
    for name in sorted(os.listdir(trials_dir)):
        match = _TRIAL_FOLDER.match(name)
        path = os.path.join(trials_dir, name)
        if not match or os.path.islink(path) or not os.path.isdir(path):
            continue
        trial = states.get(int(match.group(1)))
        if trial is not None and trial.state == optuna.trial.TrialState.RUNNING:
            continue        # another process's trial, running now
        if keep and trial is not None and trial.user_attrs.get("message") != INTERRUPTED:
            continue
        shutil.rmtree(path, ignore_errors=True)
        removed.append(name)
    return removed


@contextlib.contextmanager
def one_writer(out_dir: str) -> Iterator[None]:
    """Hold an exclusive kernel lock on out_dir's results inside the block: a second process
    waits for the first to finish writing (the lock goes with its process, however it ends)."""
    descriptor = os.open(os.path.join(out_dir, RESULTS_LOCK),
                         os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX)
        yield
    finally:
        os.close(descriptor)
