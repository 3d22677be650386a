"""Command-line pieces every command shares: the output folder, the canopia option, result tables.

A command's module imports only what its parser needs at its top: pandas, matplotlib, optuna and
distributed come in with the command that runs, so that --version, --help and a mistyped option
answer at once.
"""

from __future__ import annotations

import argparse
import logging
from collections.abc import Sequence
from typing import TYPE_CHECKING

if TYPE_CHECKING:
    import pandas as pd

log = logging.getLogger("canopia_lab")


def print_table(frame: "pd.DataFrame", columns: Sequence[str], digits: int = 3) -> None:
    print(frame[list(columns)].to_string(index=False, float_format=lambda value: f"{value:.{digits}g}"))


def add_out_option(command: argparse.ArgumentParser, what: str) -> None:
    command.add_argument("-o", "--out", dest="out_dir", metavar="DIR", help=what)


def add_legacy_out(command: argparse.ArgumentParser) -> None:
    """The output folder as second positional, as earlier versions spelled it."""
    command.add_argument("legacy_out_dir", nargs="?", help=argparse.SUPPRESS)


def add_canopia_option(command: argparse.ArgumentParser) -> None:
    command.add_argument("--canopia", metavar="PATH", help="the canopia program (default: build/model/canopia)")
