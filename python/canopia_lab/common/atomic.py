"""Write files under a temporary name and rename them, so no reader sees half a file, and never
through a symbolic link.

Inside `together()`, every file written with `replacing` is renamed into place only when the
whole block succeeds: a command that writes several files leaves all of them or none.

A link where canopia-lab would write (a file, or a folder it writes into) is refused: followed,
it would let whoever planted it choose which file outside the folder is overwritten or made.
The temporary file is created new (O_CREAT|O_EXCL|O_NOFOLLOW, by mkstemp) and written through
its descriptor, and the rename replaces a name, never what a link points to. Reading through
a link stays allowed: an input is the user's choice.
"""

from __future__ import annotations

import contextlib
import errno
import os
import shutil
import tempfile
import threading
from collections.abc import Iterable, Iterator
from typing import IO, Any, TYPE_CHECKING

from .errors import InputError, link_refused

if TYPE_CHECKING:
    import pandas as pd

_batch = threading.local()


@contextlib.contextmanager
def replacing(path: str | os.PathLike, mode: str = "w", **open_args: Any) -> Iterator[IO]:
    """Open a temporary file beside `path`; on success rename it to `path`, else remove it.
    An OSError names `path` (not the temporary name), so that the user knows which file failed."""
    directory = os.path.dirname(os.path.abspath(path))
    handle: int | None
    try:
        handle, temporary = tempfile.mkstemp(prefix=".tmp-", dir=directory)
    except OSError as error:
        error.filename = os.fspath(path)
        raise
    # mkstemp makes the file private; the finished file gets the usual rights (the umask's).
    umask = os.umask(0)
    os.umask(umask)
    try:
        os.fchmod(handle, 0o666 & ~umask)
        if "b" not in mode:
            open_args.setdefault("encoding", "utf-8")
            open_args.setdefault("newline", "\n")
        # Through the descriptor mkstemp opened: the name could be swapped for a link meanwhile.
        with os.fdopen(handle, mode, **open_args) as stream:
            handle = None
            yield stream
        pending = getattr(_batch, "pending", None)
        if pending is None:
            _rename(temporary, path)
        else:
            refuse_link(path)
            pending.append((temporary, os.fspath(path)))
    except BaseException as error:
        if handle is not None:
            os.close(handle)
        with contextlib.suppress(FileNotFoundError):
            os.remove(temporary)
        if isinstance(error, OSError) and error.filename in (None, temporary):
            error.filename = os.fspath(path)
        raise


@contextlib.contextmanager
def together() -> Iterator[None]:
    """Files written with `replacing` inside the block reach their names only when the block
    succeeds, all at the end; on failure none of them does (the earlier files stay as they were)."""
    if getattr(_batch, "pending", None) is not None:    # nested: the outer block decides
        yield
        return
    pending: list[tuple[str, str]] = []
    _batch.pending = pending
    try:
        yield
    except BaseException:
        _batch.pending = None
        _discard(pending)
        raise
    _batch.pending = None
    new = []
    try:
        for index, (temporary, path) in enumerate(pending):
            existed = os.path.lexists(path)
            _rename(temporary, path)
            if not existed:
                new.append(path)
    except BaseException:
        # Renames within one folder hardly fail once the data is written; if one does, the files
        # this block created are taken back too.
        _discard(pending[index:])
        _discard((path, None) for path in new)
        raise


def _rename(temporary: str, path: str | os.PathLike) -> None:
    refuse_link(path)
    os.replace(temporary, path)


def _discard(pairs: Iterable[tuple[str, str | None]]) -> None:
    for temporary, _ in pairs:
        with contextlib.suppress(OSError):
            os.remove(temporary)


def write_text(path: str | os.PathLike, text: str) -> None:
    with replacing(path) as stream:
        stream.write(text)


def write_csv(table: pd.DataFrame, path: str | os.PathLike) -> None:
    """A pandas table as CSV: no index, six significant digits, Unix line ends."""
    with replacing(path) as stream:
        table.to_csv(stream, index=False, float_format="%.6g", lineterminator="\n")


def copy_file(source: str | os.PathLike, target: str | os.PathLike) -> None:
    """Copy `source` (which may be a link: it is read) to a new `target` (which may not)."""
    with open(source, "rb") as stream, replacing(target, "wb") as copy:
        shutil.copyfileobj(stream, copy)


def refuse_link(path: str | os.PathLike) -> None:
    """An OSError naming `path` when it is a symbolic link (dangling or not)."""
    if os.path.islink(path):
        raise link_refused(path)


def make_folder(path: str | os.PathLike) -> None:
    """Make the folder `path` (and its parents) unless it is one already; a link there, or a file,
    is refused."""
    refuse_link(path)
    try:
        os.makedirs(path, exist_ok=True)
    except FileExistsError:
        pass
    refuse_link(path)      # a link made meanwhile
    if not os.path.isdir(path):
        raise InputError(f"{os.fspath(path)}: exists and is not a folder.")


def open_no_follow(path: str | os.PathLike, flags: int, mode: int = 0o666) -> int:
    """os.open that refuses a link at `path` (in one sentence, naming it)."""
    try:
        return os.open(path, flags | os.O_NOFOLLOW | os.O_CLOEXEC, mode)
    except OSError as error:
        if error.errno == errno.ELOOP:
            raise link_refused(path) from None
        if error.filename is None:
            error.filename = os.fspath(path)
        raise
