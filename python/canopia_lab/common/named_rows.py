"""CSV files of named rows (ensemble members, calibration sites): a header naming at least
name and forcing, one row per item, names safe as folder names."""

from __future__ import annotations

import csv
from collections.abc import Sequence
import os
import re

from .errors import InputError

SAFE_NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]*$")


def read_named_rows(path: str | os.PathLike, what: str, columns: Sequence[str],
                    required: Sequence[str] = ("name", "forcing")) -> tuple[str, list[dict[str, str]]]:
    """(folder of the file, its rows as dicts); an InputError when it cannot be read or lacks
    a required column. `what` names a row in messages ("member", "site")."""
    folder = os.path.dirname(os.path.abspath(path))
    try:
        with open(path, encoding="utf-8-sig", newline="") as stream:
            rows = list(csv.DictReader(stream))
    except OSError as error:
        raise InputError(f"{path}: cannot read the {what}s file ({error.strerror}).") from error
    if not rows or not set(required) <= set(rows[0]):
        raise InputError(f"{path}: needs a header with at least {' and '.join(required)} "
                         f"(columns: {', '.join(columns)}) and one row per {what}.")
    return folder, rows
