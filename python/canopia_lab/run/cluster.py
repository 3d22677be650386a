"""Where canopia runs: a Dask cluster on this machine, or an existing Dask cluster.

Every task is one canopia run in a folder of its own; tasks and their results
are small (paths and scores), so any worker that sees the same file system
can run any task.

A Dask scheduler runs whatever code its clients send, and any user of the machine
can reach loopback. So the local cluster listens on loopback only and admits only
the holders of credentials made for the run (mutual TLS), serves no HTTP but the
dashboard asked for, and a remote scheduler is best reached over mutual TLS: the
client and the cluster each prove who they are with a certificate of the same
authority.
"""

from __future__ import annotations

import contextlib
import io
import ipaddress
import logging
import os
import signal
import socket
import sys
import threading
import time
import weakref
from collections.abc import Callable, Iterator, Sequence
from typing import TYPE_CHECKING, Any

from ..common import atomic
from ..common.errors import ClusterError, InputError
from ..common.interrupts import sigint_handled
from . import worker_log
from .task_result import failed_result

if TYPE_CHECKING:
    from distributed import Client, Future, SpecCluster
    from distributed.security import Security

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CONNECT_TIMEOUT = "20s"
LOOPBACK = "127.0.0.1"
DASHBOARD_PORT = 8787
DEFAULT_WORKER_TIMEOUT = 300.0   # seconds without any worker before giving up
POLL_SECONDS = 2.0
RESTART_GRACE = 10.0   # seconds a closing local cluster waits for workers being restarted
WORKERS_LOG = "dask-workers.log"
# client of a local cluster -> the log of its workers
_LOGS: weakref.WeakKeyDictionary[Client, str] = weakref.WeakKeyDictionary()


def default_workers() -> int:
    return os.cpu_count() or 1


def _importable() -> bool:
    import canopia_lab  # noqa: F401  (a worker must find the package to run its tasks)
    return True


def _note(text: str) -> None:
    print(f"canopia-lab: {text}", file=sys.stderr, flush=True)


def tls_security(ca_file: str | None = None, cert: str | None = None, key: str | None = None) -> Security | None:
    """distributed's Security for mutual TLS from the three files, or None when none is given."""
    if not (ca_file or cert or key):
        return None
    if not (ca_file and cert):
        raise InputError("TLS needs --tls-ca-file (the authority that signed the cluster's certificates) "
                         "and --tls-cert (this client's certificate; its key in it or in --tls-key).")
    for option, path in (("--tls-ca-file", ca_file), ("--tls-cert", cert), ("--tls-key", key)):
        if path and not os.path.isfile(path):
            raise InputError(f"{option} {path}: no such file.")
    from distributed.security import Security

    return Security(tls_ca_file=ca_file, tls_client_cert=cert, tls_client_key=key, require_encryption=True)


def _host(address: str) -> str:
    host = address.split("://", 1)[-1]
    if host.startswith("["):
        return host[1:].split("]", 1)[0]
    return host.rsplit(":", 1)[0] if host.count(":") == 1 else host


def is_loopback(address: str) -> bool:
    """Whether the scheduler's host is this machine's loopback interface (every address it names)."""
    host = _host(address)
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        pass
    try:
        found = {info[4][0] for info in socket.getaddrinfo(host, None)}
    except OSError:
        return False
    return bool(found) and all(ipaddress.ip_address(ip.split("%")[0]).is_loopback for ip in found)


def scheduler_address(address: str, security: Security | None) -> str:
    """The address to connect to: tls:// with TLS files, and a warning when a scheduler beyond
    this machine is reached without them."""
    scheme = address.split("://", 1)[0] if "://" in address else None
    if security is not None:
        if scheme not in (None, "tls"):
            raise InputError(f"--scheduler {address}: with TLS files the address starts with tls://.")
        return address if scheme else "tls://" + address
    if scheme == "tls":
        raise InputError(f"--scheduler {address}: a tls:// scheduler needs --tls-ca-file, --tls-cert "
                         "and --tls-key.")
    if not is_loopback(address):
        _note(f"warning: {address} is reached without TLS: anyone who can reach that scheduler can "
              "run code on its workers and see the jobs; use --tls-ca-file, --tls-cert and --tls-key "
              "(python/README.md shows how to start such a cluster).")
    return address


def _connect(address: str, security: Security | None) -> Client:
    from distributed import Client

    try:
        return Client(address, timeout=CONNECT_TIMEOUT, security=security)
    except (OSError, TimeoutError) as error:
        raise InputError(f"{address}: no Dask scheduler answers there ({error}).") from error


def wait_for_worker(client: Client, address: str, worker_timeout: float) -> None:
    """Return once a worker is connected; say so while there is none, and give up after
    worker_timeout seconds with a ClusterError."""
    if client.nthreads():
        return
    _note(f"no Dask worker is connected to {address}; waiting up to {worker_timeout:g} s for one "
          "(--worker-timeout).")
    try:
        client.wait_for_workers(1, timeout=worker_timeout)
    except TimeoutError:
        raise ClusterError(_no_worker_message(address, worker_timeout)) from None


def _no_worker_message(address: str, worker_timeout: float) -> str:
    return (f"no Dask worker has been connected to {address} for {worker_timeout:g} s; gave up "
            f"(start workers: dask worker {address}, or wait longer with --worker-timeout SECONDS).")


class _IgnoreCtrlC:
    """Worker plugin: a local worker (one its nanny restarted too) leaves Ctrl-C to this process."""

    name = "canopia-lab-ignore-ctrl-c"

    def setup(self, worker: Any) -> None:
        if threading.current_thread() is threading.main_thread():
            signal.signal(signal.SIGINT, signal.SIG_IGN)


class _NoFollowFileHandler(logging.FileHandler):
    """A log file opened as every file canopia-lab writes: never through a link."""

    def _open(self) -> io.TextIOWrapper:
        return os.fdopen(atomic.open_no_follow(self.baseFilename, os.O_WRONLY | os.O_APPEND | os.O_CREAT),
                         "a", encoding=self.encoding or "utf-8")


@contextlib.contextmanager
def _logging_to(path: str | os.PathLike) -> Iterator[None]:
    """distributed's messages of this process (the local scheduler and nannies) go to `path`
    instead of stderr inside the block."""
    logger = logging.getLogger("distributed")
    streams = [handler for handler in logger.handlers if type(handler) is logging.StreamHandler]
    to_file = _NoFollowFileHandler(path, delay=True)
    if streams:
        to_file.setFormatter(streams[0].formatter)
    for handler in streams:
        logger.removeHandler(handler)
    logger.addHandler(to_file)
    try:
        yield
    finally:
        logger.removeHandler(to_file)
        to_file.close()
        for handler in streams:
            logger.addHandler(handler)


def _remove_if_empty(path: str | os.PathLike) -> None:
    with contextlib.suppress(OSError):
        if os.path.getsize(path) == 0:
            os.remove(path)


@contextlib.contextmanager
def open_client(workers: int | None = None, scheduler: str | None = None, security: Security | None = None,
                dashboard: bool = False, worker_timeout: float = DEFAULT_WORKER_TIMEOUT,
                log_dir: str | os.PathLike | None = None) -> Iterator[Client]:
    """A distributed Client: to the scheduler at `scheduler` (tcp://HOST:PORT, or tls://HOST:PORT
    with `security`) when given, else to a local cluster (see _local_cluster) of `workers`
    single-threaded worker processes (default: one per core), with a dashboard when asked.

    With `log_dir`, the local cluster's messages and whatever its worker processes print (a
    traceback as one dies, say) go to log_dir/dask-workers.log, which is removed when it stays
    empty; without it they go to stderr, errors only."""
    from distributed import Client

    # The cluster's own notes (start-up, stale work folders) are not the user's business.
    logging.getLogger("distributed").setLevel(logging.WARNING)
    if scheduler:
        address = scheduler_address(scheduler, security)
        with _connect(address, security) as client:
            wait_for_worker(client, address, worker_timeout)
            try:
                client.run(_importable)
            except ImportError as error:
                raise InputError(
                    f"{scheduler}: its workers cannot import canopia_lab; start them with "
                    f"PYTHONPATH={PACKAGE_DIR} ({error}).") from error
            yield client
        return
    workers = workers or default_workers()
    if workers < 1:
        raise InputError(f"--workers {workers}: needs at least one worker.")
    # The workers are new processes: they find the package through PYTHONPATH.
    path = os.environ.get("PYTHONPATH", "")
    if PACKAGE_DIR not in path.split(os.pathsep):
        os.environ["PYTHONPATH"] = PACKAGE_DIR + (os.pathsep + path if path else "")
    log = None
    if log_dir:
        atomic.make_folder(log_dir)
        log = os.path.join(os.path.abspath(log_dir), WORKERS_LOG)
        atomic.refuse_link(log)      # said now: a refusal while the cluster logs would be lost
    with contextlib.ExitStack() as stack:
        if log:
            stack.callback(_remove_if_empty, log)
            stack.enter_context(_logging_to(log))
        cluster = stack.enter_context(_local_cluster(workers, dashboard, log))
        client = stack.enter_context(Client(cluster))
        client.register_worker_plugin(_IgnoreCtrlC())
        if log:
            _LOGS[client] = log
        if dashboard:
            _note(f"Dask dashboard at {client.dashboard_link} (on 127.0.0.1 only, without a password: "
                  "other users of this machine can see it too).")
        yield client
        _let_restarts_finish(client, workers)


def _let_restarts_finish(client: Client, workers: int) -> None:
    """Wait a little for the workers their nannies are restarting: a worker closed while it starts
    can die with a traceback of distributed's own at the cluster's close."""
    with contextlib.suppress(TimeoutError):
        client.wait_for_workers(workers, timeout=RESTART_GRACE)


def _local_cluster(workers: int, dashboard: bool, log: str | None) -> SpecCluster:
    """The local cluster: a scheduler and `workers` nannies, each starting one single-threaded
    worker process, every one of them on loopback and proving itself with credentials made for
    this run alone (mutual TLS), so that no other user of the machine can join or submit work;
    none serves HTTP but the scheduler's dashboard when asked for. With a log, each worker process
    (one restarted too) prints into it from its start."""
    from distributed import Nanny, Scheduler, SpecCluster
    from distributed.security import Security
    from distributed.worker_memory import parse_memory_limit

    from . import http_off

    # Made in memory for this cluster only: the key never reaches a file another user could read
    # (distributed hands it to the worker processes through their start-up pipe).
    security = Security.temporary()
    common = dict(host=LOOPBACK, protocol="tls://", security=security)
    scheduler = {"cls": Scheduler if dashboard else http_off.Scheduler,
                 "options": dict(common, port=0, dashboard=dashboard,
                                 dashboard_address=f"{LOOPBACK}:{DASHBOARD_PORT}")}
    options = dict(common, nthreads=1, worker_class=http_off.Worker, dashboard=False,
                   silence_logs=logging.WARNING if log else logging.ERROR,
                   memory_limit=parse_memory_limit("auto", 1, workers, logger=logging.getLogger(__name__)))
    if log:
        options.update(preload=[worker_log.__name__], env={worker_log.LOG_VARIABLE: log})
        # A worker's notes until the preload runs (and the level it starts with) come from here.
        os.environ.setdefault("DASK_LOGGING__DISTRIBUTED", "warning")
        _start_resource_tracker(log)
    worker = {"cls": Nanny, "options": options}
    # SIGINT ignored while the workers start: processes started meanwhile inherit that, so that
    # Ctrl-C (sent to the whole process group) reaches only this process, which stops them.
    with sigint_handled(signal.SIG_IGN):
        return SpecCluster(scheduler=scheduler, workers={number: worker for number in range(workers)},
                           worker=worker, security=security, silence_logs=options["silence_logs"])


def _start_resource_tracker(log: str) -> None:
    """Start multiprocessing's resource tracker (unless it runs) with its stderr in the log: what
    it says at exit is about worker processes that died (their semaphores left behind)."""
    from multiprocessing import resource_tracker

    try:
        saved = os.dup(2)
    except OSError:       # no stderr at all: nothing the tracker says could reach the user anyway
        resource_tracker.ensure_running()
        return
    try:
        worker_log.send_output_to(log, descriptors=(2,))
        resource_tracker.ensure_running()
    finally:
        os.dup2(saved, 2)
        os.close(saved)


def workers_log(client: Client) -> str | None:
    """The file the workers of the client's local cluster print into, or None."""
    return _LOGS.get(client)


class TaskResults:
    """The results of submitted tasks in the order they finish, as (future, result) pairs.

    A task whose workers kept dying (Dask's KilledWorker) gives a failed result
    instead of an exception, so the other tasks are still gathered; when no worker
    has been connected for worker_timeout seconds, a ClusterError ends the wait.
    """

    def __init__(self, client: Client, worker_timeout: float = DEFAULT_WORKER_TIMEOUT) -> None:
        self.client = client
        self.timeout = worker_timeout
        self.pending: set[Future] = set()
        self._alone_since: float | None = None

    def add(self, future: Future) -> None:
        self.pending.add(future)

    def __iter__(self) -> Iterator[tuple[Future, dict[str, Any]]]:
        from distributed import wait

        while self.pending:
            try:
                done, _ = wait(list(self.pending), timeout=POLL_SECONDS, return_when="FIRST_COMPLETED")
            except TimeoutError:
                self._check_workers()
                continue
            for future in done:
                self.pending.discard(future)
                result = result_of(future, workers_log(self.client))
                # The result is in hand: let the scheduler forget the task. Held on to, a task whose
                # worker dies later (with its result in memory) would run again, over the folder
                # the caller is reading.
                future.release()
                yield future, result

    def _check_workers(self) -> None:
        if self.client.nthreads():
            self._alone_since = None
            return
        address = self.client.scheduler.address
        if self._alone_since is None:
            self._alone_since = time.monotonic()
            _note(f"no Dask worker is connected to {address}; waiting up to {self.timeout:g} s for one "
                  "(--worker-timeout).")
        elif time.monotonic() - self._alone_since > self.timeout:
            raise ClusterError(_no_worker_message(address, self.timeout))

    def cancel(self) -> None:
        for future in self.pending:
            future.cancel()
        self.pending.clear()


def run_all(client: Client, function: Callable[..., dict[str, Any]], arguments: Sequence[tuple],
            worker_timeout: float = DEFAULT_WORKER_TIMEOUT) -> list[dict[str, Any]]:
    """function(*args) as a task for each tuple of arguments, and their results in that order (as
    TaskResults gives them: a task whose workers died is a failed result); an interruption or a
    cluster without workers cancels the tasks still waiting."""
    results = TaskResults(client, worker_timeout)
    futures = [client.submit(function, *args, pure=False) for args in arguments]
    for future in futures:
        results.add(future)
    try:
        finished = dict(results)
    except BaseException:
        results.cancel()
        raise
    return [finished[future] for future in futures]


def result_of(future: Future, log: str | None = None) -> dict[str, Any]:
    """The task's result; a task whose workers all died (or that raised in its worker) is a failed
    result naming that, and the workers' log when there is one, with worker_failed set."""
    from distributed import KilledWorker

    try:
        return future.result()
    except KilledWorker:
        where = log or "the workers' logs"
        failed = failed_result(f"every Dask worker that ran it died (KilledWorker); see {where}.")
    except Exception as error:  # noqa: BLE001 - whatever stopped the task in its worker, the result says it
        failed = failed_result(f"its Dask task failed in the worker ({type(error).__name__}: {error}).")
    failed["worker_failed"] = True      # the run's own values may be sound: a caller may run them again
    return failed
