"""What Ctrl-C (SIGINT) does for a while."""

from __future__ import annotations

import contextlib
import signal
import threading
from collections.abc import Callable, Iterator
from typing import Any


@contextlib.contextmanager
def sigint_handled(handler: Callable[..., Any] | int | signal.Handlers) -> Iterator[None]:
    """SIGINT goes to `handler` (or signal.SIG_IGN) inside the block; signals reach only the main
    thread, so elsewhere the block runs unchanged."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGINT, handler)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)
