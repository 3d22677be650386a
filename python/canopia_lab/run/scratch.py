"""Where a run whose folder is not kept writes its tables.

A site-year's tables are some 19 MB written and removed at once: on a memory file system
(/dev/shm) that costs about a millisecond, against several on a disk's file system, and canopia
itself writes them faster there. A run that is not kept runs in a folder of this user's there,
named after the run's own folder (which it records in RUN_DIR_NOTE, so that the next start of
the calibration finds what a killed worker left behind); where that file system is absent, not
this user's, or short of room, in its own folder as before.
"""

from __future__ import annotations

import hashlib
import os
import shutil
import stat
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
