"""canopia-files: canopia's own reading and writing of its files, for canopia-lab.

canopia-lab reads no parameter file and no table header itself: it asks the
program built beside canopia (build/model/canopia-files), one call per folder
or batch of values, and gets JSON (README.md, "canopia-files"). The program
is found from $CANOPIA_FILES, else beside the canopia last run or named by
$CANOPIA, else in the checkout's build.
"""

from __future__ import annotations

import json
import os
import subprocess
from collections.abc import Iterable, Mapping, Sequence
from typing import Any

from ..common.errors import CanopiaRunError, InputError

PROGRAM = "canopia-files"
BUILD_COMMAND = "cmake --build build --target canopia-files"
REFUSED_STATUS = 2      # canopia would refuse the values (its own sentence)
USAGE_STATUS = 64       # a name or file that is not canopia's

_beside: str | None = None


class Refused(CanopiaRunError):
    """canopia would refuse the values or the folder; the message is canopia's own sentence."""


def use_canopia(canopia: str | os.PathLike) -> None:
    """Take the canopia-files built beside this canopia (when there is one) from now on, here and
    in the processes started from here (local workers)."""
    global _beside
    candidate = os.path.join(os.path.dirname(os.path.abspath(canopia)), PROGRAM)
    if os.access(candidate, os.X_OK):
        _beside = candidate
        os.environ.setdefault("CANOPIA_FILES", candidate)


def program() -> str:
    """The canopia-files to call; InputError saying how to build it when there is none."""
    explicit = os.environ.get("CANOPIA_FILES")
    if explicit:
        candidates = [explicit]
    else:
        root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
        candidates = [path for path in (
            _beside,
            os.path.join(os.path.dirname(os.environ["CANOPIA"]), PROGRAM) if os.environ.get("CANOPIA") else None,
            os.path.join(root, "build", "model", PROGRAM)) if path]
    for path in candidates:
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    raise InputError(f"{candidates[-1]}: canopia-files is not built there; canopia-lab reads canopia's files "
                     f"through it (build it: {BUILD_COMMAND}, or set CANOPIA_FILES).")


def _call(arguments: Sequence[str]) -> dict[str, Any]:
    command = [program(), *arguments]
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="replace", check=False)
    except OSError as error:
        raise InputError(f"{command[0]}: cannot start canopia-files ({error.strerror}).") from error
    sentence = done.stderr.strip().splitlines()[0] if done.stderr.strip() else ""
    if done.returncode == REFUSED_STATUS:
        raise Refused(sentence or "canopia-files: refused without a message.", status=done.returncode)
    if done.returncode != 0:
        raise InputError(sentence or f"canopia-files {arguments[0]} failed with status {done.returncode}.")
    return json.loads(done.stdout)


def read_folder(folder: str | os.PathLike) -> dict[str, Any]:
    """Every parameter file of the folder as canopia reads it (one call)."""
    return _call(["read", os.fspath(folder) or "."])


def parameter_file(path: str | os.PathLike) -> dict[str, Any] | None:
    """The reading of one parameter file (its folder read in one call); None for a file canopia
    does not read."""
    path = os.fspath(path)
    name = os.path.basename(path)
    for entry in read_folder(os.path.dirname(path) or ".")["files"]:
        if entry["file"] == name:
            return entry
    return None


def set_values(edits: Mapping[str, Mapping[str, str]]) -> dict[str, Any]:
    """Set values in parameter files of one folder, {path: {name: text}}, in one call: every file
    is written or none. Raises Refused with canopia's sentence when canopia would refuse them."""
    arguments = ["set"]
    for path, values in edits.items():
        if not values:
            continue
        arguments.append(os.fspath(path))
        arguments += [f"{name}={text}" for name, text in values.items()]
    if len(arguments) == 1:
        return {"set": []}
    return _call(arguments)


def table_columns(tables: Iterable[str | os.PathLike], physics: int | None = None) -> dict[str, Any]:
    """The columns canopia declares for tables of one folder, for the set its site.par chooses
    (or `physics`)."""
    arguments = ["columns", *(os.fspath(table) for table in tables)]
    if physics is not None:
        arguments += ["--physics", str(physics)]
    return _call(arguments)


def physics(folder: str | os.PathLike) -> int:
    """The formula set (`_physics`) that the folder's site.par chooses, as canopia reads it."""
    return int(read_folder(folder)["physics"])
