"""canopia-lab command line: prepare, run, report, calibrate, ensemble.

One convention for every subcommand: its main input is positional, the
folder it writes is -o/--out DIR, every other input is an option. The
spellings of earlier versions (prepare FILE DIR, run FORCING DIR,
calibrate --forcing FILE) still work and say the new spelling on stderr.
Progress and information go to stderr through logging (-v shows more, -q
only warnings and errors, and no progress bar); result tables go to stdout.
"""

from __future__ import annotations

import argparse
import logging
import os
import sys
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING

from . import __version__, fluxnet, report, runner
from .cluster import open_client
from .errors import BAD_INPUT_STATUS, CanopiaRunError, InputError
from .forcing import read_forcing

if TYPE_CHECKING:
    import pandas as pd

RUN_FAILED_STATUS = 1
BUILD_COMMAND = "cmake -S . -B build -G Ninja && cmake --build build --target canopia"

log = logging.getLogger("canopia_lab")


def default_canopia() -> str:
    """build/model/canopia of the checkout this package lives in."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    return os.path.join(root, "build", "model", "canopia")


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


def _print_table(frame: "pd.DataFrame", columns: Sequence[str], digits: int = 3) -> None:
    print(frame[list(columns)].to_string(index=False, float_format=lambda value: f"{value:.{digits}g}"))


def _prepare(args: argparse.Namespace) -> int:
    columns = {key: getattr(args, key.lower()) for key in fluxnet.DEFAULT_COLUMNS
               if getattr(args, key.lower(), None)}
    records, measured = fluxnet.prepare(args.file, args.out_dir, columns, args.max_fill, args.force)
    log.info(f"Wrote {os.path.join(args.out_dir, 'forcing.txt')} ({records} lines, {measured} measured NEE) "
             f"and {os.path.join(args.out_dir, 'observations.csv')}.")
    return 0


def _run(args: argparse.Namespace) -> int:
    if args.observations and not os.path.isfile(args.observations):
        raise InputError(f"{args.observations}: no such observations file.")
    canopia = _built_canopia(args)
    log_path = runner.run_canopia(args.forcing, args.out_dir, canopia, params_dir=args.params,
                                  site_type=args.type, force=args.force, progress=not args.quiet)
    forcing, observations = report.find_inputs(args.out_dir, args.forcing, args.observations)
    report.write_run_record(args.out_dir, forcing, observations)
    log.info(f"canopia finished; its output is in {log_path}.")
    # Reading the whole forcing is only needed when no observations file was found.
    if not observations and not read_forcing(args.forcing)["UPTAKE"].notna().any():
        log.info("No observations at hand (pass --observations FILE to evaluate the run).")
        return 0
    if args.no_report:
        log.info(f"Evaluate with: canopia-lab report {args.out_dir}")
        return 0
    source = observations or "field 12 of the forcing (NEE only)"
    log.info(f"Observations: {source}.")
    _print_report(args.out_dir, report.make_report(args.out_dir, forcing, observations))
    return 0


def _print_report(out_dir: str, stats: "pd.DataFrame") -> None:
    _print_table(stats, ["variable", "n", "r2", "rmse", "bias", "nse", "reg_sw_ta_vpd_rmse"])
    log.info(f"Wrote stats.csv, stats-monthly.csv, the plots and report.html into {out_dir}.")


def _report(args: argparse.Namespace) -> int:
    _print_report(args.run_dir, report.make_report(args.run_dir, args.forcing, args.observations))
    return 0


def _existing_observations(observations: str | None, forcing: str) -> str | None:
    """The given observations file, else observations.csv beside the forcing, else None."""
    if observations:
        if not os.path.isfile(observations):
            raise InputError(f"{observations}: no such observations file.")
        return observations
    return report.observations_beside(forcing)


def _built_canopia(args: argparse.Namespace) -> str:
    """--canopia or the checkout's build, checked before anything starts."""
    canopia = args.canopia or default_canopia()
    if not (os.path.isfile(canopia) and os.access(canopia, os.X_OK)):
        hint = "pass --canopia PATH" if args.canopia else f"build it ({BUILD_COMMAND}) or pass --canopia PATH"
        raise InputError(f"{canopia}: canopia is not built there ({hint}).")
    return canopia


def _calibrate(args: argparse.Namespace) -> int:
    from .calibrate import calibrate, prepare
    from .space import load_space

    canopia = _built_canopia(args)
    for path in (args.forcing, args.validate_forcing):
        if path and not os.path.isfile(path):
            raise InputError(f"{path}: no such forcing file.")
    if args.trials < 1:
        raise InputError(f"--trials {args.trials}: needs at least one trial.")
    space = load_space(args.space)
    observations = _existing_observations(args.observations, args.forcing)
    validation = None
    if args.validate_forcing:
        validation = (args.validate_forcing,
                      _existing_observations(args.validate_observations, args.validate_forcing))
    elif args.validate_observations:
        raise InputError("--validate-observations needs --validate-forcing.")
    setup = prepare(space, args.forcing, observations, args.out_dir, canopia)
    with open_client(args.workers, args.scheduler) as client:
        comparison, parameters = calibrate(
            setup, client, args.trials, storage=args.storage, sampler=args.sampler, seed=args.seed,
            study_name=args.study, keep=args.keep, validation=validation, progress=not args.quiet)
    _print_table(comparison, ["data", "variable", "n", "base_rmse", "best_rmse", "base_r2", "best_r2"])
    _print_table(parameters, ["parameter", "base", "best"], digits=4)
    best = os.path.join(args.out_dir, "best")
    log.info(f"Best parameters in {best} (canopia-lab run FORCING -o DIR --params {best}); "
             f"report {best}/report.html; every trial in {os.path.join(args.out_dir, 'trials.csv')}.")
    return 0


def _ensemble(args: argparse.Namespace) -> int:
    from .ensemble import run_ensemble

    canopia = _built_canopia(args)
    with open_client(args.workers, args.scheduler) as client:
        table = run_ensemble(args.members, args.out_dir, canopia, client)
    failed = sorted(set(table.loc[table["state"] != "COMPLETE", "member"]))
    scored = table[table["variable"].notna()]
    if not scored.empty:
        _print_table(scored, ["member", "variable", "n", "r2", "rmse", "bias"])
    for member in failed:
        message = table.loc[table["member"] == member, "message"].iloc[0]
        log.error(f"member {member} failed: {message}")
    log.info(f"Wrote {os.path.join(args.out_dir, 'ensemble.csv')} and each member's report in its folder.")
    return RUN_FAILED_STATUS if failed else 0


# --- the parser -----------------------------------------------------------------------------

def _logging_options(suppress: bool) -> argparse.ArgumentParser:
    """-v/-q, accepted before the subcommand and after it."""
    options = argparse.ArgumentParser(add_help=False)
    default = {"default": argparse.SUPPRESS} if suppress else {}
    options.add_argument("-v", "--verbose", action="count", help="more messages (debugging detail)", **default)
    options.add_argument("-q", "--quiet", action="store_true",
                         help="only warnings and errors, no progress bar", **default)
    return options


def _add_out_option(command: argparse.ArgumentParser, what: str) -> None:
    command.add_argument("-o", "--out", dest="out_dir", metavar="DIR", help=what)


def _add_legacy_out(command: argparse.ArgumentParser) -> None:
    """The output folder as second positional, as earlier versions spelled it."""
    command.add_argument("legacy_out_dir", nargs="?", help=argparse.SUPPRESS)


def _add_canopia_option(command: argparse.ArgumentParser) -> None:
    command.add_argument("--canopia", metavar="PATH", help="the canopia program (default: build/model/canopia)")


def _add_cluster_options(command: argparse.ArgumentParser) -> None:
    command.add_argument("--workers", type=int, metavar="W",
                         help="worker processes of the local Dask cluster (default: one per core)")
    command.add_argument("--scheduler", metavar="ADDRESS",
                         help="use the Dask cluster of this scheduler (tcp://HOST:PORT) instead")
    _add_canopia_option(command)


def _add_prepare(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    prepare = commands.add_parser("prepare", parents=[common], help="FLUXNET CSV -> forcing.txt and observations.csv",
                                  description="Convert a FLUXNET2015 / ONEFlux CSV into canopia's forcing.txt "
                                              "and observations.csv.")
    prepare.add_argument("file", metavar="FILE", help="the FLUXNET CSV (half-hourly or hourly)")
    _add_legacy_out(prepare)
    _add_out_option(prepare, "folder to write forcing.txt and observations.csv into")
    prepare.add_argument("--max-fill", type=int, default=4,
                         help="longest run of missing meteorological records to interpolate (default 4)")
    prepare.add_argument("--force", action="store_true", help="replace forcing.txt/observations.csv")
    for key, default in fluxnet.DEFAULT_COLUMNS.items():
        prepare.add_argument("--" + key.lower().replace("_", "-"), dest=key.lower(), metavar="COLUMN",
                             help=f"column for {key} (default {default})")
    prepare.set_defaults(handler=_prepare, legacy="prepare FILE DIR", spelling="prepare FILE -o DIR")


def _add_run(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    run = commands.add_parser("run", parents=[common], help="run canopia on a forcing in a folder of its own",
                              description="Run canopia on FORCING in a new folder, then evaluate the run "
                                          "when observations are at hand.")
    run.add_argument("forcing", metavar="FORCING", help="canopia's forcing file")
    _add_legacy_out(run)
    _add_out_option(run, "the run's folder (new, empty or holding only .par files)")
    run.add_argument("--params", metavar="DIR", help="folder whose .par files are copied first")
    run.add_argument("--type", type=int, choices=(0, 1), help="0 trees only, 1 trees and shrubs")
    run.add_argument("--observations", metavar="FILE", help="observations.csv for the report")
    _add_canopia_option(run)
    run.add_argument("--force", action="store_true", help="run in a folder holding another run's tables")
    run.add_argument("--no-report", action="store_true",
                     help="leave the evaluation to a later 'canopia-lab report'")
    run.set_defaults(handler=_run, legacy="run FORCING DIR", spelling="run FORCING -o DIR")


def _add_report(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    evaluate = commands.add_parser("report", parents=[common], help="statistics, plots and report.html of a run",
                                   description="Score a run against its observations; writes into RUN_DIR.")
    evaluate.add_argument("run_dir", metavar="RUN_DIR", help="the run's folder (the report is written there)")
    evaluate.add_argument("--observations", metavar="FILE", help="observations.csv (default: the run's)")
    evaluate.add_argument("--forcing", metavar="FILE", help="the run's forcing (default: the one it recorded)")
    evaluate.set_defaults(handler=_report)


def _add_calibrate(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    cal = commands.add_parser("calibrate", parents=[common],
                              help="search parameters that fit a site's observations (Optuna)",
                              description="Search canopia's parameters in SPACE.toml that fit the observations "
                                          "of FORCING.")
    cal.add_argument("forcing", metavar="FORCING", nargs="?", help="canopia's forcing file")
    cal.add_argument("--forcing", dest="legacy_forcing", metavar="FILE", help=argparse.SUPPRESS)
    _add_out_option(cal, "folder of the study: trials.csv, best/, the plots")
    cal.add_argument("--observations", metavar="FILE",
                     help="observations.csv (default: the one beside the forcing, else field 12, NEE only)")
    cal.add_argument("--space", required=True, metavar="SPACE.toml")
    cal.add_argument("--trials", type=int, default=100, metavar="N",
                     help="trials of the whole study, the ones of earlier runs included (default 100)")
    cal.add_argument("--storage", metavar="URL", help="Optuna storage (default: sqlite:///DIR/study.db)")
    cal.add_argument("--study", default="calibrate", metavar="NAME", help="study name in the storage")
    cal.add_argument("--sampler", choices=("tpe", "cmaes"), default="tpe")
    cal.add_argument("--seed", type=int, help="seed of the sampler, for a reproducible search")
    cal.add_argument("--keep", action="store_true", help="keep every trial's folder under DIR/trials")
    cal.add_argument("--validate-forcing", metavar="FILE")
    cal.add_argument("--validate-observations", metavar="FILE")
    _add_cluster_options(cal)
    cal.set_defaults(handler=_calibrate)


def _add_ensemble(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    ens = commands.add_parser("ensemble", parents=[common],
                              help="run and report many members (sites, years, parameters)",
                              description="Run and report every member of MEMBERS.csv.")
    ens.add_argument("members", metavar="MEMBERS.csv")
    _add_out_option(ens, "folder of ensemble.csv and the members' runs")
    _add_cluster_options(ens)
    ens.set_defaults(handler=_ensemble)


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="canopia-lab", parents=[_logging_options(suppress=False)],
                                     description="Prepare flux-site data, run canopia and evaluate the run.")
    parser.add_argument("--version", action="version", version=f"canopia-lab {__version__}")
    parser.set_defaults(verbose=0, quiet=False)
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    common = _logging_options(suppress=True)
    for add in (_add_prepare, _add_run, _add_report, _add_calibrate, _add_ensemble):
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
    if args.command == "calibrate" and args.forcing is None:
        parser.error("calibrate: the forcing file is missing (calibrate FORCING -o DIR --space SPACE.toml)")
    if hasattr(args, "out_dir") and args.command != "report" and args.out_dir is None:
        parser.error(f"{args.command}: the output folder is missing (-o DIR)")


def main(argv: Sequence[str] | None = None) -> int:
    parser = build_parser()
    args = parser.parse_args(argv)
    configure_logging(args.verbose, args.quiet)
    _settle_spelling(parser, args)
    handler: Callable[[argparse.Namespace], int] = args.handler
    try:
        return handler(args)
    except InputError as error:
        log.error(str(error))
        return BAD_INPUT_STATUS
    except CanopiaRunError as error:
        log.error(f"canopia failed: {error} (see {error.log_path})")
        return RUN_FAILED_STATUS


def run_main() -> None:
    """The canopia-lab console entry point."""
    sys.exit(main())
