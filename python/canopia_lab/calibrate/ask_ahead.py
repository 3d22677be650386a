"""Trials asked ahead by processes of their own while this one submits, gathers and tells.

Sampling a trial (multivariate TPE: some 25 ms at a few hundred trials) is most of what a
calibration's main process does per trial, and Python runs it on one core. With several
workers, sampler processes ask the study for the next trials meanwhile: each opens the same
storage with the same kind of sampler, stores every trial it asks under this process's lease
(they are this process's trials, released as such), and hands over its number and values.
A trial asked ahead sees the results that were in when it was asked (with constant liar, the
others as running): its values depend on timing, as they do anyway once several workers finish
in turn. With one worker the study is asked in the main process as before. A seeded study's
random start (TPE's first trials) is asked in the main process too, so that the seed draws
those values in the order of an unbatched study; the sampler processes take over after it,
each with random numbers of its own (the seed's next ones).
"""

from __future__ import annotations

import contextlib
import dataclasses
import logging
import multiprocessing
import multiprocessing.connection
import signal
import time
from collections.abc import Callable, Sequence
from typing import Any, cast

import optuna

from ..common.interrupts import sigint_handled
from . import asking
from .space import Entry
from .trial_store import Running, adopt, disown, distributions

log = logging.getLogger("canopia_lab")
MAX_PROCESSES = 4
CLOSE_SECONDS = 10.0


def processes_for(workers: int, sampler: str) -> int:
    """Sampler processes for this many workers: none for one worker (the main process asks, in
    order), nor for CMA-ES and NSGA-II, whose generations are the main process's to keep in step;
    else up to MAX_PROCESSES."""
    if workers < 2 or sampler != "tpe":
        return 0
    return min(MAX_PROCESSES, workers)


class _TheirLeases:
    """The lease attributes of trials asked for another process, which renews them."""

    def __init__(self, owner: str) -> None:
        self.owner = owner

    def attributes(self) -> dict[str, Any]:
        return {"owner": self.owner, "lease": time.time()}

    def take(self, trial: Running) -> None:
        for key, value in self.attributes().items():
            trial.set_user_attr(key, value)

    def hold(self, trial: Running) -> None:
        pass


def _serve(connection: multiprocessing.connection.Connection, storage: str, study_name: str, sampler: str,
           seed: int | None, entries: Sequence[Entry], owner: str) -> None:
    """A sampler process: one trial per request until the main process closes or dies."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)     # Ctrl-C is the main process's to handle
    try:
        optuna.logging.set_verbosity(optuna.logging.WARNING)
        study = optuna.load_study(study_name=study_name, storage=storage,
                                  sampler=asking.make_sampler(sampler, seed))
    except Exception as error:  # noqa: BLE001 - said to the main process, which asks itself instead
        with contextlib.suppress(OSError):
            connection.send(("error", f"{type(error).__name__}: {error}"))
        return
    space, leases = distributions(entries), _TheirLeases(owner)
    while True:
        try:
            request = connection.recv()
        except (EOFError, OSError):
            return          # the main process is gone: its trials go to whoever starts next
        if request is None:
            return
        try:
            trial = asking.ask(study, entries, space, leases)
            disown(study, trial.trial_id)       # the main process finishes it: read it again
            connection.send(("trial", trial.trial_id, trial.number, trial.params, trial.requeued))
        except Exception as error:  # noqa: BLE001 - said to the main process, which asks itself instead
            connection.send(("error", f"{type(error).__name__}: {error}"))


@dataclasses.dataclass
class _Process:
    process: multiprocessing.process.BaseProcess
    connection: multiprocessing.connection.Connection
    busy: bool = False


class AskAhead:
    """Sampler processes and the trials they asked, handed out in the order they come."""

    def __init__(self, study: optuna.Study, storage: str, study_name: str, sampler: str, seed: int | None,
                 entries: Sequence[Entry], owner: str, processes: int) -> None:
        self.study = study
        self.ready: list[Running] = []
        self.processes: list[_Process] = []
        context = multiprocessing.get_context("spawn")
        # Started with Ctrl-C ignored, which they keep: the main process handles it for them.
        with sigint_handled(signal.SIG_IGN):
            self._start(context, storage, study_name, sampler, seed, entries, owner, processes)

    def _start(self, context: Any, storage: str, study_name: str, sampler: str, seed: int | None,
               entries: Sequence[Entry], owner: str, processes: int) -> None:
        for index in range(processes):
            mine, theirs = context.Pipe()
            process = context.Process(
                target=_serve, name=f"canopia-lab sampler {index}", daemon=True,
                args=(theirs, storage, study_name, sampler, None if seed is None else seed + 1 + index,
                      tuple(entries), owner))
            process.start()
            theirs.close()
            self.processes.append(_Process(process, mine))

    def _unanswered(self) -> int:
        return sum(process.busy for process in self.processes)

    def _send(self, process: _Process) -> None:
        try:
            process.connection.send("ask")
            process.busy = True
        except OSError:
            self._lost(process)

    def _lost(self, process: _Process) -> None:
        log.debug("a sampler process stopped; the study is asked here instead.")
        process.busy = False
        self.processes.remove(process)

    def _receive(self) -> None:
        """Wait for the answers of busy processes (at least one)."""
        waiting = {process.connection: process for process in self.processes if process.busy}
        for ready in multiprocessing.connection.wait(list(waiting)):
            connection = cast(multiprocessing.connection.Connection, ready)   # wait returns what it was given
            process = waiting[connection]
            try:
                message = connection.recv()
            except (EOFError, OSError):
                self._lost(process)
                continue
            process.busy = False
            if message[0] == "error":
                log.debug("a sampler process could not ask the study (%s).", message[1])
                continue
            _, trial_id, number, params, requeued = message
            adopt(self.study, trial_id)         # this process finishes it
            self.ready.append(Running(self.study, trial_id, number, params, requeued))

    def next_trial(self, room: Callable[[int], bool], ask_here: Callable[[], Running]) -> Running | None:
        """The next trial to run: one asked ahead (run whatever the count: it counts already), else
        one asked now while room(0) says the study wants more; None when it wants no more.
        room(extra): whether the study wants another trial beyond `extra` trials being asked."""
        while not self.ready and self._unanswered():
            self._receive()
        if not self.ready:
            if not room(0):
                return None
            idle = [process for process in self.processes if not process.busy]
            if idle:
                self._send(idle[0])
            while not self.ready and self._unanswered():
                self._receive()
            if not self.ready:
                return ask_here()
        trial = self.ready.pop(0)
        for process in list(self.processes):
            if not process.busy and room(self._unanswered()):
                self._send(process)
        return trial

    def close(self) -> list[Running]:
        """Stop the processes; returns the trials they asked that were never handed out."""
        deadline = time.monotonic() + CLOSE_SECONDS
        while self._unanswered() and time.monotonic() < deadline:
            busy = [process.connection for process in self.processes if process.busy]
            if not multiprocessing.connection.wait(busy, timeout=max(0.0, deadline - time.monotonic())):
                break
            self._receive()
        for process in self.processes:
            try:
                process.connection.send(None)
            except OSError:
                pass
        for process in self.processes:
            process.process.join(max(0.1, deadline - time.monotonic()))
            if process.process.is_alive():
                process.process.terminate()
                process.process.join()
            process.connection.close()
        self.processes.clear()
        left, self.ready = self.ready, []
        return left
