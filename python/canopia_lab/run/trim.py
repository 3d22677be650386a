"""Cut a run's tables back to the last record all of them hold.

A canopia run killed while it wrote a day's rows can leave tables that end on
different records; canopia refuses to restart from them. Every table that has
rows is cut after its row for the last record the shortest one holds, so that
a restart goes on from there. The tables are rewritten together (all or none),
while holding canopia's own lock on the folder, so a running canopia is never
cut under its feet.
"""

from __future__ import annotations

import contextlib
import errno
import fcntl
import os
from collections.abc import Iterator
from dataclasses import dataclass

from ..common import atomic
from ..common.errors import InputError
from ..files import description


@dataclass
class _Table:
    name: str
    header: list[bytes]
    rows: list[bytes]           # whole rows only, each with its newline
    stamps: list[tuple[int, int, int]]
    cut_row: bool               # a last line without a newline was dropped


def _stamp(row: bytes, name: str, number: int) -> tuple[int, int, int]:
    fields = row.split(b",", 3)
    try:
        return int(fields[0]), int(fields[1]), int(fields[2])
    except (ValueError, IndexError):
        raise InputError(f"{name}: line {number} does not start with a day, an hour and a minute; "
                         "it is not one of canopia's tables.") from None


def _read(path: str, name: str) -> _Table:
    with open(path, "rb") as stream:
        data = stream.read()
    lines = data.splitlines(keepends=True)
    cut_row = bool(lines) and not lines[-1].endswith(b"\n")
    if cut_row:
        lines.pop()
    table = _Table(name, [], [], [], cut_row)
    for number, line in enumerate(lines, start=1):
        if line.startswith(b"#") or not line.strip():
            if not table.rows:
                table.header.append(line)
            continue
        table.rows.append(line)
        table.stamps.append(_stamp(line, name, number))
    return table


def _stamp_text(stamp: tuple[int, int, int]) -> str:
    return f"day {stamp[0]} {stamp[1]}:{stamp[2]:02d}"


@contextlib.contextmanager
def _holding_canopia_lock(run_dir: str) -> Iterator[None]:
    """canopia's kernel lock on its output folder (flock on the folder itself)."""
    fd = os.open(run_dir, os.O_RDONLY | os.O_DIRECTORY | getattr(os, "O_CLOEXEC", 0))
    try:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as error:
            if error.errno in (errno.EWOULDBLOCK, errno.EAGAIN):
                raise InputError(f"{run_dir}: canopia is writing into it; trim its tables once it has "
                                 "ended.") from None
            raise
        yield
    finally:
        os.close(fd)


def _check_no_table_was_left_empty(run_dir: str, tables: list[_Table], with_rows: _Table) -> None:
    """The shrub's tables stay without rows on a tree-only site (all of them); any other table
    without rows beside tables with rows was never written: there is nothing to go on from."""
    shrub = [table for table in tables if table.name.startswith("shrub.")]
    shrub_unstepped = all(not table.rows for table in shrub)
    for table in tables:
        if not table.rows and not (shrub_unstepped and table in shrub):
            raise InputError(f"{run_dir}: {table.name} holds no rows while {with_rows.name} does: the run "
                             "stopped before its first day was written; run it again from its start.")


def trim_tables(run_dir: str) -> str:
    """Cuts the tables of run_dir back to their last common record; returns the sentence
    that says what was done. InputError when there is nothing to cut back to."""
    if not os.path.isdir(run_dir):
        raise InputError(f"{run_dir}: no such folder.")
    with _holding_canopia_lock(run_dir):
        names = [entry["file"] for entry in description.load()["tables"]
                 if os.path.isfile(os.path.join(run_dir, entry["file"]))]
        tables = [_read(os.path.join(run_dir, name), name) for name in names]
        with_rows = [table for table in tables if table.rows]
        if not with_rows:
            raise InputError(f"{run_dir}: no table of canopia with rows in it.")
        _check_no_table_was_left_empty(run_dir, tables, with_rows[0])
        shortest = min(with_rows, key=lambda table: len(table.rows))
        last = shortest.stamps[-1]
        cuts: list[tuple[_Table, int]] = []
        for table in with_rows:
            if shortest.stamps != table.stamps[:len(shortest.stamps)]:
                raise InputError(f"{run_dir}: {table.name} and {shortest.name} do not hold the same records "
                                 "(they are not from one run); nothing was cut.")
            keep = len(shortest.stamps)
            if keep < len(table.rows) or table.cut_row:
                cuts.append((table, keep))
        if not cuts:
            return f"Every table of {run_dir} ends on {_stamp_text(last)}; nothing to cut."
        with atomic.together():
            for table, keep in cuts:
                with atomic.replacing(os.path.join(run_dir, table.name), "wb") as stream:
                    stream.write(b"".join(table.header + table.rows[:keep]))
        return (f"Cut {len(cuts)} table{'s' if len(cuts) != 1 else ''} of {run_dir} back to {_stamp_text(last)}, "
                "the last record all of them hold; a restart goes on from there.")
