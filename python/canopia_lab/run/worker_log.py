"""Preloaded by every worker process of canopia-lab's local cluster, one its nanny restarted too:
the process's stdout and stderr go to the log file the cluster was opened with.

A worker's own troubles (its logs, a traceback as it dies or shuts down) are kept there instead
of landing amid canopia-lab's messages. This runs on import, before the worker starts, so that
nothing the worker prints escapes it.
"""

from __future__ import annotations

import os
from collections.abc import Iterable

from canopia_lab.common.atomic import open_no_follow

LOG_VARIABLE = "CANOPIA_LAB_WORKERS_LOG"


def send_output_to(path: str | os.PathLike, descriptors: Iterable[int] = (1, 2)) -> None:
    """Point these file descriptors (stdout and stderr) of this process at the end of `path`."""
    log = open_no_follow(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        for descriptor in descriptors:
            os.dup2(log, descriptor)
    finally:
        os.close(log)


if os.environ.get(LOG_VARIABLE):
    send_output_to(os.environ[LOG_VARIABLE])
