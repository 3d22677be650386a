"""Write files under a temporary name and rename them, so no reader sees half a file.

Inside `together()`, every file written with `replacing` is renamed into place only when the
whole block succeeds: a command that writes several files leaves all of them or none.
"""

from __future__ import annotations

import contextlib
import os
import tempfile
import threading
from collections.abc import Iterable, Iterator
from typing import IO, Any, TYPE_CHECKING

if TYPE_CHECKING:
    import pandas as pd

_batch = threading.local()


@contextlib.contextmanager
def replacing(path: str | os.PathLike, mode: str = "w", **open_args: Any) -> Iterator[IO]:
    """Open a temporary file beside `path`; on success rename it to `path`, else remove it.
    An OSError names `path` (not the temporary name), so that the user knows which file failed."""
    directory = os.path.dirname(os.path.abspath(path))
    try:
        handle, temporary = tempfile.mkstemp(prefix=".tmp-", dir=directory)
    except OSError as error:
        error.filename = os.fspath(path)
        raise
    os.close(handle)
    # mkstemp makes the file private; the finished file gets the usual rights (the umask's).
    umask = os.umask(0)
    os.umask(umask)
    try:
        os.chmod(temporary, 0o666 & ~umask)
        if "b" not in mode:
            open_args.setdefault("encoding", "utf-8")
            open_args.setdefault("newline", "\n")
        with open(temporary, mode, **open_args) as stream:
            yield stream
        pending = getattr(_batch, "pending", None)
        if pending is None:
            os.replace(temporary, path)
        else:
            pending.append((temporary, os.fspath(path)))
    except BaseException as error:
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
    _batch.pending = pending = []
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
            existed = os.path.exists(path)
            os.replace(temporary, path)
            if not existed:
                new.append(path)
    except BaseException:
        # Renames within one folder hardly fail once the data is written; if one does, the files
        # this block created are taken back too.
        _discard(pending[index:])
        _discard((path, None) for path in new)
        raise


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
