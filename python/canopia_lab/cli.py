"""canopia-lab command line: prepare, run, report, calibrate, ensemble, benchmark.

One convention for every subcommand: its main input is positional, the
folder it writes is -o/--out DIR, every other input is an option. The
spellings of earlier versions (prepare FILE DIR, run FORCING DIR,
calibrate --forcing FILE) still work and say the new spelling on stderr.
Progress and information go to stderr through logging (-v shows more, -q
only warnings and errors, and no progress bar); result tables go to stdout.
"""

from __future__ import annotations

import argparse
import contextlib
import logging
import sys
from collections.abc import Callable, Sequence
from typing import Any

# Only what the parser needs is imported here, and each command's module when the parser is built:
# pandas, matplotlib, optuna and distributed come in with the command that uses them, so that
# --version, --help and a mistyped option answer at once.
from . import __version__
from .common import folder_lock
from .common.errors import (BAD_INPUT_STATUS, FILE_ERROR_STATUS, INTERRUPTED_STATUS, RUN_FAILED_STATUS,
                            CanopiaRunError, ClusterError, InputError, file_error_sentence)

log = logging.getLogger("canopia_lab")


class _Formatter(logging.Formatter):
    """Information as a plain line; warnings and errors prefixed with the program's name."""

    def format(self, record: logging.LogRecord) -> str:
        text = record.getMessage()
        if record.levelno >= logging.WARNING:
            return f"canopia-lab: {text}"
        return text


def configure_logging(verbose: int = 0, quiet: bool = False) -> None:
    """Messages of the package on stderr: INFO by default, DEBUG with -v, WARNING with -q."""
    level = logging.WARNING if quiet else logging.DEBUG if verbose else logging.INFO
    handler = logging.StreamHandler(sys.stderr)
    handler.setFormatter(_Formatter())
    log.handlers[:] = [handler]
    log.setLevel(level)
    log.propagate = False


# --- the parser -----------------------------------------------------------------------------

def _logging_options(suppress: bool) -> argparse.ArgumentParser:
    """-v/-q, accepted before the subcommand and after it."""
    options = argparse.ArgumentParser(add_help=False)
    default: dict[str, Any] = {"default": argparse.SUPPRESS} if suppress else {}
    options.add_argument("-v", "--verbose", action="count", help="more messages (debugging detail)", **default)
    options.add_argument("-q", "--quiet", action="store_true",
                         help="only warnings and errors, no progress bar", **default)
    return options


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="canopia-lab", parents=[_logging_options(suppress=False)],
                                     description="Prepare flux-site data, run canopia and evaluate the run.")
    parser.add_argument("--version", action="version", version=f"canopia-lab {__version__}")
    parser.set_defaults(verbose=0, quiet=False)
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    common = _logging_options(suppress=True)
    from .calibrate import command_line as calibrate_command
    from .ensemble import command_line as ensemble_command
    from .evaluate import command_line as evaluate_command
    from .prepare import command_line as prepare_command
    from .run import command_line as run_command

    for add in (prepare_command.add_prepare, evaluate_command.add_run, evaluate_command.add_report,
                run_command.add_trim, calibrate_command.add_calibrate, ensemble_command.add_ensemble,
                evaluate_command.add_benchmark):
        add(commands, common)
    return parser


def _settle_spelling(parser: argparse.ArgumentParser, args: argparse.Namespace) -> None:
    """Take the earlier spellings (with a note saying the new one) and insist on the output folder."""
    legacy_out = getattr(args, "legacy_out_dir", None)
    if legacy_out is not None:
        if args.out_dir is not None:
            parser.error(f"{args.command}: give the output folder once, as -o DIR")
        log.warning(f"note: '{args.legacy}' is now spelled '{args.spelling}'.")
        args.out_dir = legacy_out
    if getattr(args, "legacy_forcing", None) is not None:
        if args.forcing is not None:
            parser.error("calibrate: give the forcing once, as the first argument")
        log.warning("note: 'calibrate --forcing FILE' is now spelled 'calibrate FILE'.")
        args.forcing = args.legacy_forcing
    if hasattr(args, "out_dir") and args.command != "report" and args.out_dir is None:
        parser.error(f"{args.command}: the output folder is missing (-o DIR)")


# Commands writing into their --out folder, which one of them at a time may do.
_WRITERS = ("prepare", "run", "calibrate", "ensemble", "benchmark")


def _one_writer(args: argparse.Namespace) -> contextlib.AbstractContextManager[None]:
    if args.command in _WRITERS:
        return folder_lock.holding(args.out_dir, args.command)
    return contextlib.nullcontext()


# What an interrupted command leaves behind, in one line.
_KEPT_ON_INTERRUPT = {
    "prepare": "{out} is as it was: prepare writes its files all together or not at all.",
    "run": "canopia stopped; the tables in {out} end where it stopped.",
    "report": "each report file in {out} is whole, the earlier or the new one.",
    "trim": "the tables in {out} are all as they were or all cut back.",
    "calibrate": "the study keeps every finished trial; run the same command again to continue it.",
    "ensemble": "ensemble.csv is not written; each member's folder in {out} holds what its run reached.",
    "benchmark": "summary.csv is not written; each site's folder in {out} holds what its runs reached.",
}


def _interrupted_line(args: argparse.Namespace) -> str:
    out = getattr(args, "out_dir", None) or getattr(args, "run_dir", "")
    return "interrupted; " + _KEPT_ON_INTERRUPT[args.command].format(out=out)


def main(argv: Sequence[str] | None = None) -> int:
    parser = build_parser()
    args = parser.parse_args(argv)
    configure_logging(args.verbose, args.quiet)
    _settle_spelling(parser, args)
    handler: Callable[[argparse.Namespace], int] = args.handler
    try:
        with _one_writer(args):
            return handler(args)
    except (InputError, ClusterError) as error:
        log.error(str(error))
        return BAD_INPUT_STATUS if isinstance(error, InputError) else RUN_FAILED_STATUS
    except CanopiaRunError as error:
        log.error(f"canopia failed: {error} (see {error.log_path})")
        return RUN_FAILED_STATUS
    except OSError as error:
        where = getattr(args, "out_dir", None) or getattr(args, "run_dir", None)
        log.error(file_error_sentence(error, where))
        return FILE_ERROR_STATUS
    except KeyboardInterrupt:
        log.error(_interrupted_line(args))
        return INTERRUPTED_STATUS


def run_main() -> None:
    """The canopia-lab console entry point."""
    sys.exit(main())
