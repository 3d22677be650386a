"""The report command, the run command (a run is reported as soon as it ends) and the multi-site
benchmark command."""

from __future__ import annotations

import argparse
import os
from typing import TYPE_CHECKING

from ..common.command_line import add_canopia_option, add_legacy_out, add_out_option, log, print_table
from ..common.errors import RUN_FAILED_STATUS, InputError
from ..prepare.command_line import prepare_options_of
from ..run.command_line import add_cluster_options, add_time_step_option, built_canopia, open_cluster, time_step

if TYPE_CHECKING:
    import pandas as pd

    from . import report


def _run(args: argparse.Namespace) -> int:
    from ..files.forcing import read_forcing
    from ..run import runner
    from . import report

    if args.observations and not os.path.isfile(args.observations):
        raise InputError(f"{args.observations}: no such observations file.")
    canopia = built_canopia(args)
    params = args.params or _prepared_params(args.forcing)
    log_path = runner.run_canopia(args.forcing, args.out_dir, canopia, params_dir=params,
                                  site_type=args.type, force=args.force, progress=not args.quiet,
                                  passes=args.spin_up)
    if args.spin_up > 1:
        log.info(f"Spin-up: ran the forcing {args.spin_up} times, each pass from the end state of the one "
                 f"before; the tables in {args.out_dir} are the last pass's.")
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
    print_report(args.out_dir, report.make_report(args.out_dir, forcing, observations, allow_unscored=True))
    return 0


def _prepared_params(forcing: str) -> str | None:
    """params/ beside the forcing, as prepare writes it from the site's metadata; None without one."""
    folder = os.path.join(os.path.dirname(os.path.abspath(forcing)), "params")
    if os.path.isdir(folder):
        log.info(f"Parameters: {folder} (written by prepare from the site's metadata; --params DIR to use others).")
        return folder
    return None


def print_report(out_dir: str, stats: "pd.DataFrame") -> None:
    if stats.empty:
        print(f"Nothing could be scored: no measured (QC 0) observations. Wrote report.html into {out_dir}.")
        return
    print_table(stats, ["variable", "period", "n", "r2", "rmse", "bias", "nse", "reg_sw_ta_vpd_rmse", "km27_rmse"])
    log.info(f"Wrote stats.csv, stats-monthly.csv, budgets.csv, benchmarks.csv, the plots and report.html "
             f"into {out_dir}.")


def _report(args: argparse.Namespace) -> int:
    from . import report

    print_report(args.run_dir, report.make_report(args.run_dir, args.forcing, args.observations,
                                                  allow_unscored=True, fit=_fit_period(args)))
    return 0


def _add_fit_options(command: argparse.ArgumentParser) -> None:
    command.add_argument("--fit-period", metavar="START:END",
                         help="fit the benchmarks on these days (e.g. 2019-01-01:2019-08-31) and score the "
                              "records outside them")
    command.add_argument("--fit-forcing", metavar="FILE",
                         help="the forcing the fit period is taken from (default: the run's)")
    command.add_argument("--fit-observations", metavar="FILE",
                         help="its observations (default: observations.csv beside --fit-forcing)")


def _fit_period(args: argparse.Namespace) -> report.FitPeriod | None:
    from . import report

    if not args.fit_period:
        if args.fit_forcing or args.fit_observations:
            raise InputError("--fit-forcing and --fit-observations need --fit-period.")
        return None
    forcing = args.fit_forcing
    if forcing and not os.path.isfile(forcing):
        raise InputError(f"{forcing}: no such forcing file.")
    if args.fit_observations and not forcing:
        raise InputError("--fit-observations needs --fit-forcing.")
    observations = existing_observations(args.fit_observations, forcing) if forcing else None
    return report.parse_fit_period(args.fit_period, forcing and os.path.abspath(forcing),
                                   observations and os.path.abspath(observations))


def existing_observations(observations: str | None, forcing: str) -> str | None:
    """The given observations file, else observations.csv beside the forcing, else None."""
    from . import report

    if observations:
        if not os.path.isfile(observations):
            raise InputError(f"{observations}: no such observations file.")
        return observations
    return report.observations_beside(forcing)


def _benchmark(args: argparse.Namespace) -> int:
    from .multisite import PAGE, SITES_TABLE, SUMMARY, read_sites, run_benchmark, wins_table

    canopia = built_canopia(args)
    sites = read_sites(args.sites, prepare_options_of)
    with open_cluster(args) as client:
        tables = run_benchmark(sites, args.out_dir, canopia, client, dt=time_step(args),
                               worker_timeout=args.worker_timeout)
    wins = wins_table(tables[SUMMARY])
    if not wins.empty:
        print(wins.to_string(index=False))
    sites_table = tables[SITES_TABLE]
    failed = sites_table[sites_table["state"] != "COMPLETE"]
    for row in failed.itertuples():
        log.error(f"site {row.site} failed: {row.message}")
    log.info(f"Wrote {os.path.join(args.out_dir, PAGE)}, {SUMMARY}, site-stats.csv, {SITES_TABLE} and each "
             "site's runs and reports in its folder.")
    return RUN_FAILED_STATUS if len(failed) else 0


def _passes(text: str) -> int:
    """--spin-up's count: the forcing runs at least once."""
    try:
        count = int(text)
    except ValueError:
        count = 0
    if count < 1:
        raise argparse.ArgumentTypeError(f"{text!r} is not a number of passes (1 or more)")
    return count


def add_run(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    run = commands.add_parser("run", parents=[common], help="run canopia on a forcing in a folder of its own",
                              description="Run canopia on FORCING in a new folder, then evaluate the run "
                                          "when observations are at hand.")
    run.add_argument("forcing", metavar="FORCING", help="canopia's forcing file")
    add_legacy_out(run)
    add_out_option(run, "the run's folder (new, empty or holding only .par files)")
    run.add_argument("--params", metavar="DIR",
                     help="folder whose .par files are copied first (default: params/ beside the forcing)")
    run.add_argument("--type", type=int, choices=(0, 1), help="0 trees only, 1 trees and shrubs")
    run.add_argument("--observations", metavar="FILE", help="observations.csv for the report")
    add_canopia_option(run)
    run.add_argument("--force", action="store_true", help="run in a folder holding another run's tables")
    run.add_argument("--no-report", action="store_true",
                     help="leave the evaluation to a later 'canopia-lab report'")
    run.add_argument("--spin-up", metavar="N", type=_passes, default=1,
                     help="run the forcing N times, each pass restarting from the end state of the one "
                          "before, and keep the last pass's tables (default 1: one plain run)")
    run.set_defaults(handler=_run, legacy="run FORCING DIR", spelling="run FORCING -o DIR")


def add_report(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    evaluate = commands.add_parser("report", parents=[common], help="statistics, plots and report.html of a run",
                                   description="Score a run against its observations; writes into RUN_DIR.")
    evaluate.add_argument("run_dir", metavar="RUN_DIR", help="the run's folder (the report is written there)")
    evaluate.add_argument("--observations", metavar="FILE", help="observations.csv (default: the run's)")
    evaluate.add_argument("--forcing", metavar="FILE", help="the run's forcing (default: the one it recorded)")
    _add_fit_options(evaluate)
    evaluate.set_defaults(handler=_report)


def add_benchmark(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    bench = commands.add_parser("benchmark", parents=[common],
                                help="the model at many sites against benchmarks fitted on the other sites",
                                description="Prepare and run every site of SITES.csv (columns name, file, "
                                            "site_info, options, params, period) and score it against "
                                            "empirical regressions fitted on the other sites.")
    bench.add_argument("sites", metavar="SITES.csv")
    add_out_option(bench, "folder of benchmark.html, summary.csv and the sites' runs")
    add_time_step_option(bench)
    add_cluster_options(bench)
    bench.set_defaults(handler=_benchmark)
