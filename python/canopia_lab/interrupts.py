"""What Ctrl-C (SIGINT) does for a while."""

import contextlib
import signal
import threading


@contextlib.contextmanager
def sigint_handled(handler):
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
