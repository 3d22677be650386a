"""canopia-files: canopia's own reading and writing of its files, for canopia-lab.

canopia-lab reads no parameter file and no table header itself: it asks the
program built beside canopia (build/model/canopia-files), one call per folder
or batch of values, and gets JSON (README.md, "canopia-files"). The program
is found from $CANOPIA_FILES, else beside the canopia last run or named by
$CANOPIA, else in the checkout's build.

Starting the program costs some 6 ms, as much as the rest of a calibration
trial's own work: each process keeps one `canopia-files serve` (started at its
first call, started again when it dies, closed when the process ends) and
sends it every call, which it answers exactly as a call of its own would. A
canopia-files that cannot serve (an older build) is called once per call.
"""

from __future__ import annotations

import atexit
import contextlib
import json
import os
import subprocess
import threading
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


class Server:
    """One `canopia-files serve` of this process: a request a line, an answer a line."""

    def __init__(self, path: str) -> None:
        self.path = path
        self.owner = os.getpid()
        self.cwd = os.getcwd()      # where the server takes relative paths from
        self.process = subprocess.Popen([path, "serve"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)

    def ask(self, arguments: Sequence[str]) -> tuple[int, str, str] | None:
        """(status, standard output, standard error) of the call; None when the server is gone."""
        assert self.process.stdin is not None and self.process.stdout is not None   # PIPE above
        # ASCII with the bytes of an undecodable path as lone surrogates, which the server
        # turns back into those bytes.
        request = json.dumps(list(arguments)) + "\n"
        try:
            self.process.stdin.write(request.encode("ascii"))
            self.process.stdin.flush()
            line = self.process.stdout.readline()
        except OSError:
            return None
        if not line.endswith(b"\n"):
            return None
        answer = json.loads(line.decode("utf-8", errors="replace"))
        return int(answer["status"]), answer["out"], answer["err"]

    def close(self) -> None:
        for stream in (self.process.stdin, self.process.stdout):
            if stream is not None:
                with contextlib.suppress(OSError):
                    stream.close()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


_server: Server | None = None
_cannot_serve: set[str] = set()         # programs that answered "serve" as no command
_server_lock = threading.Lock()


def _served(path: str, arguments: Sequence[str]) -> tuple[int, str, str] | None:
    """The call answered by this process's server of path (started, or started again once when
    it died); None where path cannot serve, or its server died twice over this call."""
    global _server
    if path in _cannot_serve:
        return None
    try:
        here = os.getcwd()
    except OSError:
        return None             # a folder removed under this process: the call stands alone
    with _server_lock:
        for _ in range(2):
            wanted = (path, os.getpid(), here)
            if _server is not None and (_server.path, _server.owner, _server.cwd) != wanted:
                if _server.owner == os.getpid():
                    _server.close()
                _server = None          # a forked child leaves its parent's server alone
            if _server is None:
                try:
                    _server = Server(path)
                except OSError:
                    return None
            answer = _server.ask(arguments)
            if answer is not None:
                return answer
            _server.close()
            if _server.process.returncode == USAGE_STATUS:
                _cannot_serve.add(path)
                _server = None
                return None
            _server = None
    return None


def close_server() -> None:
    """Stop this process's server (the next call starts another)."""
    global _server
    with _server_lock:
        if _server is not None and _server.owner == os.getpid():
            _server.close()
        _server = None


atexit.register(close_server)


def _called(path: str, arguments: Sequence[str]) -> tuple[int, str, str]:
    command = [path, *arguments]
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                              errors="replace", check=False)
    except OSError as error:
        raise InputError(f"{command[0]}: cannot start canopia-files ({error.strerror}).") from error
    return done.returncode, done.stdout, done.stderr


def _call(arguments: Sequence[str]) -> dict[str, Any]:
    path = program()
    answer = _served(path, arguments)
    status, stdout, stderr = answer if answer is not None else _called(path, arguments)
    sentence = stderr.strip().splitlines()[0] if stderr.strip() else ""
    if status == REFUSED_STATUS:
        raise Refused(sentence or "canopia-files: refused without a message.", status=status)
    if status != 0:
        raise InputError(sentence or f"canopia-files {arguments[0]} failed with status {status}.")
    return json.loads(stdout)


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
