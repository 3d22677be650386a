"""Opening a calibration's Optuna storage, and its failures as the file errors they are.

Two calibrate processes started together on a new storage race to create its tables and the
study: the loser meets SQLAlchemy's "table already exists" or a duplicate study, which only says
that the other one has just made them, so it opens them again. A storage that cannot be written
(a full disk, a read-only folder) is a file error with one sentence, not a traceback.
"""

from __future__ import annotations

import contextlib
import errno
import random
import time
from collections.abc import Callable, Iterator
from typing import TypeVar

import optuna
import sqlalchemy.exc

OPEN_ATTEMPTS = 6
Result = TypeVar("Result")
# What a storage says while another process creates it, and when it cannot be written.
RACE_ERRORS = (sqlalchemy.exc.OperationalError, sqlalchemy.exc.IntegrityError,
               optuna.exceptions.DuplicatedStudyError, optuna.exceptions.StorageInternalError)


def opened(create: Callable[[], Result]) -> Result:
    """create(), again after a moment while another process is creating the same storage or study."""
    for attempt in range(OPEN_ATTEMPTS):
        try:
            return create()
        except RACE_ERRORS:
            if attempt == OPEN_ATTEMPTS - 1:
                raise
            time.sleep(0.05 * (attempt + 1) + 0.05 * random.random())
    raise AssertionError("unreachable")


def _path(storage: object) -> str:
    text = str(getattr(storage, "url", storage))
    return text[len("sqlite:///"):] if text.startswith("sqlite:///") else text


def _errno(text: str) -> int:
    lowered = text.lower()
    if "full" in lowered:
        return errno.ENOSPC
    if "readonly" in lowered or "read-only" in lowered:
        return errno.EROFS
    if "unable to open" in lowered or "permission" in lowered:
        return errno.EACCES
    return errno.EIO


@contextlib.contextmanager
def file_errors(storage: object) -> Iterator[None]:
    """A storage that refuses a write or read inside the block raises OSError naming it."""
    try:
        yield
    except RACE_ERRORS as error:
        cause = error.__cause__ or error
        text = str(getattr(cause, "orig", None) or cause).splitlines()[0]
        raise OSError(_errno(text), f"the study's storage refused it ({text})", _path(storage)) from error
