"""The exception types of canopia-lab, the exit statuses they map to, and the one sentence
that names a file the system would not let us write or read."""

from __future__ import annotations

import contextlib
import errno
import os
from collections.abc import Iterator

RUN_FAILED_STATUS = 1       # canopia, a member or trial, or the cluster failed
BAD_INPUT_STATUS = 2
FILE_ERROR_STATUS = 3       # a file could not be written or read: disk full, read-only, no permission
INTERRUPTED_STATUS = 130    # Ctrl-C (SIGINT), as shells report it

# Why the system refused, in words a user acts on; other errors keep the system's own words.
_REASONS = {
    errno.ENOSPC: "no space left on its disk",
    errno.EDQUOT: "the disk quota is used up",
    errno.EFBIG: "the file grew beyond the size allowed",
    errno.EROFS: "its file system is read-only",
    errno.EACCES: "permission denied",
    errno.EPERM: "permission denied",
    # Raised where canopia-lab refuses a link, and carried back from its workers as a bare errno.
    errno.ELOOP: "a symbolic link, and canopia-lab writes nothing through one (remove it, or choose another folder)",
}


class InputError(Exception):
    """Bad input named in one sentence: the file, the line or column, what is wrong.

    The command line prints the message and exits with BAD_INPUT_STATUS.
    """


class CanopiaRunError(Exception):
    """canopia ran but did not finish; the message is canopia's own last words."""

    def __init__(self, message: str, log_path: str | os.PathLike | None = None, status: int | None = None) -> None:
        super().__init__(message)
        self.log_path = log_path
        self.status = status


class ClusterError(Exception):
    """The Dask cluster cannot do the work (no worker connected); the message says what to do."""


def link_refused(path: str | os.PathLike) -> OSError:
    """The refusal to write through a symbolic link at `path` (FILE_ERROR_STATUS on the command line)."""
    return OSError(errno.ELOOP, _REASONS[errno.ELOOP], os.fspath(path))


def file_error_sentence(error: OSError, fallback: str | os.PathLike | None = None) -> str:
    """"PATH: REASON." for an OSError; `fallback` names the place when the error names no file
    (a failed write to an open file carries no name)."""
    path = error.filename if error.filename is not None else fallback
    reason = _REASONS.get(error.errno) or (error.strerror or str(error)).rstrip(".")
    if path is None:
        return f"{reason[0].upper()}{reason[1:]}."
    return f"{os.fspath(path)}: {reason}."


@contextlib.contextmanager
def naming(path: str | os.PathLike) -> Iterator[None]:
    """Give an OSError raised inside that carries no file name the name `path`."""
    try:
        yield
    except OSError as error:
        if error.filename is None:
            error.filename = os.fspath(path)
        raise
