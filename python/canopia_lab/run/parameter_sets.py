"""Parameter folders made and checked by running canopia briefly: a complete set (every file
canopia reads, every parameter with its line) and a probe of values canopia may refuse."""

from __future__ import annotations

import os
import tempfile
from collections.abc import Callable

from ..common import atomic
from ..common.errors import CanopiaRunError
from ..files import description, filetool, parfiles
from . import runner


def write_excerpt(forcing: str, path: str, records: int = 3) -> None:
    """The forcing's header and first `records` data lines: enough for canopia to read its
    parameters and write the missing files."""
    kept, data = [], 0
    comment = description.forcing()["comment"]
    with open(forcing, encoding="utf-8-sig", errors="replace") as stream:
        for line in stream:
            if not line.startswith(comment) and line.strip():
                data += 1
                if data > records:
                    break
            kept.append(line)
    atomic.write_text(path, "".join(kept))


def complete_set(base_dir: str | None, forcing: str, canopia: str, out_dir: str,
                 work_dir: str | None = None) -> None:
    """Copy base_dir's .par files (none when base_dir is None) to out_dir, with every file canopia
    reads: a short run on an excerpt of the forcing writes the missing ones with their defaults,
    and the parameters a base file leaves out get their default lines.

    Raises CanopiaRunError when canopia rejects the base parameters."""
    with tempfile.TemporaryDirectory(prefix="canopia-par-", dir=work_dir) as scratch:
        excerpt = os.path.join(scratch, "excerpt.txt")
        write_excerpt(forcing, excerpt)
        run_dir = os.path.join(scratch, "run")
        runner.run_canopia(excerpt, run_dir, canopia, params_dir=base_dir, progress=False)
        atomic.make_folder(out_dir)
        for name in sorted(os.listdir(run_dir)):
            if name.endswith(".par"):
                atomic.copy_file(os.path.join(run_dir, name), os.path.join(out_dir, name))
    _fill_from_defaults(out_dir)


def _fill_from_defaults(folder: str) -> None:
    """Give the base files that name only some parameters the others' default lines (and a
    partial leaf-area table the other days' lines), in one call: canopia reads the same values,
    and every file then shows every parameter, as a file canopia wrote does."""
    edits = {}
    for reading in filetool.read_folder(folder)["files"]:
        missing = {item["name"]: parfiles.format_value(item["default"], item["type"] == "integer")
                   for item in reading["parameters"] if item["line"] is None and item["stored"]}
        if reading.get("lai"):
            # The days without a line of their own get the value canopia holds for them.
            present = {line["name"] for line in reading["lines"] if line["kind"] == "other"}
            missing.update({name: repr(value) for name, value in parfiles.lai_values(reading["lai"]).items()
                            if name not in present})
        if missing:
            edits[reading["path"]] = missing
    parfiles.set_folder_values(edits)


def probe(params_dir: str, forcing: str, canopia: str, apply: Callable[[str], None],
          work_dir: str | None = None) -> str | None:
    """Run canopia briefly on params_dir's files changed by apply(folder); None when canopia
    accepts them, else its message with the scratch folder left out ("tree.leaf.par: Bad ...")."""
    with tempfile.TemporaryDirectory(prefix="canopia-probe-", dir=work_dir) as scratch:
        excerpt = os.path.join(scratch, "excerpt.txt")
        write_excerpt(forcing, excerpt)
        run_dir = os.path.join(scratch, "run")
        runner.prepare_run_folder(run_dir, params_dir)
        try:
            apply(run_dir)
            runner.run_canopia(excerpt, run_dir, canopia, progress=False)
        except CanopiaRunError as error:
            return str(error).replace(run_dir + os.sep, "").replace(run_dir, "")
    return None
