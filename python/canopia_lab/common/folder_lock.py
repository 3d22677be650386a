"""One canopia-lab command at a time writes into a folder.

The command holds an exclusive kernel lock (flock) on DIR/.canopia-lab.lock from before it
touches the folder until it ends: the kernel drops it when the process ends, however it ends,
so a killed command leaves no stale lock (at most the empty file, which the next command takes
over). A command removes the file before it lets go, so that a folder keeps only what the
commands wrote; whoever locked the file meanwhile finds it gone and locks the new one.
canopia locks its run folder with a lock of its own, on another file, so the two never wait
for each other. The lock is not inherited by the programs the command starts (canopia, Dask's
workers): one of them outliving a killed command must not keep the folder locked.
"""

from __future__ import annotations

import contextlib
import errno
import fcntl
import os
from collections.abc import Iterator

from . import atomic
from .errors import InputError

LOCK_NAME = ".canopia-lab.lock"


@contextlib.contextmanager
def holding(folder: str | os.PathLike, command: str) -> Iterator[None]:
    """Make `folder` if need be and hold its lock inside the block; an InputError when another
    process holds it (nothing in the folder is touched then). A folder made here and left empty
    (the command stopped before writing) is removed."""
    made = not os.path.lexists(folder)
    atomic.make_folder(folder)
    path = os.path.join(folder, LOCK_NAME)
    descriptor = _lock(path, folder, command)
    try:
        yield
    finally:
        with contextlib.suppress(OSError):
            os.remove(path)       # still locked: no one else holds the name being removed
            if made:
                os.rmdir(folder)  # only when empty
        os.close(descriptor)


def _lock(path: str, folder: str | os.PathLike, command: str) -> int:
    while True:
        descriptor = atomic.open_no_follow(path, os.O_RDWR | os.O_CREAT, 0o644)
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as error:
            os.close(descriptor)
            if error.errno not in (errno.EWOULDBLOCK, errno.EAGAIN):
                raise
            raise InputError(f"{os.fspath(folder)}: another canopia-lab command is writing into this folder; "
                             f"wait for it to end, or give {command} another folder.") from None
        # The holder before removed the file as it let go: this lock is on a name no longer there,
        # which the next command would not see; lock the file that is there now.
        try:
            current = os.lstat(path)
        except FileNotFoundError:
            current = None
        mine = os.fstat(descriptor)
        if current is not None and (current.st_ino, current.st_dev) == (mine.st_ino, mine.st_dev):
            return descriptor
        os.close(descriptor)
