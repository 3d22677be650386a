"""Where canopia runs: a Dask LocalCluster on this machine, or an existing Dask cluster.

Every task is one canopia run in a folder of its own; tasks and their results
are small (paths and scores), so any worker that sees the same file system
can run any task.
"""

import contextlib
import logging
import os

from .errors import InputError

PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONNECT_TIMEOUT = "20s"


def default_workers():
    return os.cpu_count() or 1


def _importable():
    import canopia_lab  # noqa: F401  (a worker must find the package to run its tasks)
    return True


@contextlib.contextmanager
def open_client(workers=None, scheduler=None):
    """A distributed Client: to the scheduler at `scheduler` (tcp://HOST:PORT) when given, else to
    a LocalCluster of `workers` single-threaded worker processes (default: one per core)."""
    from distributed import Client, LocalCluster

    # The cluster's own notes (start-up, stale work folders) are not the user's business.
    logging.getLogger("distributed").setLevel(logging.WARNING)
    if scheduler:
        try:
            client = Client(scheduler, timeout=CONNECT_TIMEOUT)
        except (OSError, TimeoutError) as error:
            raise InputError(f"{scheduler}: no Dask scheduler answers there ({error}).") from error
        with client:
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
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=logging.ERROR) as cluster, Client(cluster) as client:
        yield client
