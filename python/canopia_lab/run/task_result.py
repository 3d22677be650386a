"""What a task gives back when it could not run to its end: the same dict as a finished run,
so that whoever gathers results needs no exception handling of its own."""

from __future__ import annotations

from typing import Any


def failed_result(message: str, run_dir: str | None = None, host: str | None = None) -> dict[str, Any]:
    """The result of a task that did not run to its end."""
    return {"state": "FAIL", "message": message, "scores": {}, "canopia_seconds": None, "seconds": None,
            "run_dir": run_dir, "host": host, "errno": None, "filename": None}
