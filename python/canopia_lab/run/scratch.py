"""Where a run whose folder is not kept writes its tables.

A site-year's tables are some 19 MB written and removed at once: on a memory file system
(/dev/shm) that costs about a millisecond, against several on a disk's file system, and canopia
itself writes them faster there. A run that is not kept runs in a folder of this user's there,
named after the run's own folder (which it records in RUN_DIR_NOTE, so that the next start of
the calibration finds what a killed worker left behind); where that file system is absent, not
this user's, or short of room, in its own folder as before.

Removing a year's tables takes the kernel a couple of milliseconds of freeing their pages: a
folder done with is renamed out of its run's way at once and removed by a thread of the process
while the next run goes on (what is left at a hard end goes at the calibration's next start, as
a killed worker's folder does).
"""

from __future__ import annotations

import atexit
import hashlib
import itertools
import multiprocessing.util
import os
import queue
import shutil
import stat
import threading
from collections.abc import Callable, Iterator

MEMORY_ROOTS = ("/dev/shm",)
# Room asked for beside a run: its tables take some 15 times the forcing's size.
ROOM_FACTOR = 64
RUN_DIR_NOTE = ".run-dir"


def _own_base(root: str) -> str | None:
    """root/canopia-lab-UID, made for this user alone; None where it is not a folder of ours."""
    base = os.path.join(root, f"canopia-lab-{os.getuid()}")
    try:
        os.mkdir(base, 0o700)
    except FileExistsError:
        pass
    except OSError:
        return None
    try:
        found = os.lstat(base)
    except OSError:
        return None
    if not stat.S_ISDIR(found.st_mode) or found.st_uid != os.getuid() or found.st_mode & 0o077:
        return None     # a link, or a folder someone else made or can enter
    return base


def folder_for(run_dir: str, forcing: str, roots: tuple[str, ...] = MEMORY_ROOTS) -> str | None:
    """A new, empty scratch folder for the run of run_dir on forcing, or None to run in run_dir."""
    try:
        needed = ROOM_FACTOR * os.path.getsize(forcing)
    except OSError:
        return None
    for root in roots:
        try:
            room = os.statvfs(root)
        except OSError:
            continue
        if room.f_bavail * room.f_frsize < needed:
            continue
        base = _own_base(root)
        if base is None:
            continue
        folder = os.path.join(base, hashlib.sha1(os.path.abspath(run_dir).encode()).hexdigest()[:24])
        shutil.rmtree(folder, ignore_errors=True)
        try:
            os.mkdir(folder, 0o700)
            with open(os.path.join(folder, RUN_DIR_NOTE), "x", encoding="utf-8") as note:
                note.write(os.path.abspath(run_dir))
        except OSError:
            shutil.rmtree(folder, ignore_errors=True)
            continue
        return folder
    return None


def left_behind(under: str, roots: tuple[str, ...] = MEMORY_ROOTS) -> Iterator[tuple[str, str]]:
    """(scratch folder, the run folder it stood for) of this user's scratch folders whose run
    folder is `under` or lies under it."""
    under = os.path.abspath(under)
    prefix = under + os.sep
    for root in roots:
        base = os.path.join(root, f"canopia-lab-{os.getuid()}")
        try:
            names = os.listdir(base)
        except OSError:
            continue
        for name in names:
            folder = os.path.join(base, name)
            try:
                with open(os.path.join(folder, RUN_DIR_NOTE), encoding="utf-8") as note:
                    run_dir = note.read()
            except OSError:
                continue
            if run_dir == under or run_dir.startswith(prefix):
                yield folder, run_dir


def remove_left_behind(under: str, still_running: Callable[[str], bool],
                       roots: tuple[str, ...] = MEMORY_ROOTS) -> None:
    """Remove the scratch folders of runs under `under` that are not running any more."""
    for folder, run_dir in list(left_behind(under, roots)):
        if not still_running(run_dir):
            shutil.rmtree(folder, ignore_errors=True)


class _Remover:
    """One thread of this process removing the folders handed to it, in turn."""

    def __init__(self) -> None:
        self.folders: queue.Queue[str | None] = queue.Queue()
        self.owner = os.getpid()
        self.thread = threading.Thread(target=self._run, name="canopia-lab scratch removal", daemon=True)
        self.thread.start()
        atexit.register(self.finish)
        # A forked process ends without atexit: multiprocessing's own finalizers run there.
        multiprocessing.util.Finalize(self, self.finish, exitpriority=10)

    def _run(self) -> None:
        while True:
            folder = self.folders.get()
            if folder is None:
                return
            shutil.rmtree(folder, ignore_errors=True)

    def finish(self) -> None:
        if os.getpid() == self.owner and self.thread.is_alive():
            self.folders.put(None)
            self.thread.join()


_remover: _Remover | None = None
_removed = itertools.count()
_remover_lock = threading.Lock()


def remove_soon(folder: str) -> None:
    """Remove a scratch folder, most of it in the background: renamed first, so that a new run
    of the same folder (folder_for) starts afresh at once."""
    global _remover
    gone = f"{folder}.removing-{os.getpid()}-{next(_removed)}"
    try:
        os.rename(folder, gone)
    except OSError:
        shutil.rmtree(folder, ignore_errors=True)
        return
    with _remover_lock:
        if _remover is None or _remover.owner != os.getpid() or not _remover.thread.is_alive():
            _remover = _Remover()
        _remover.folders.put(gone)
