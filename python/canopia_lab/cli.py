"""canopia-lab command line: prepare, run, report."""

import argparse
import os
import sys

from . import fluxnet, report, runner
from .errors import BAD_INPUT_STATUS, CanopiaRunError, InputError
from .forcing import read_forcing

RUN_FAILED_STATUS = 1


def default_canopia():
    """build/model/canopia of the checkout this package lives in."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    return os.path.join(root, "build", "model", "canopia")


def _prepare(args):
    columns = {key: value for key, value in
               (("NEE", args.nee), ("LE", args.le), ("H", args.h), ("TA", args.ta), ("VPD", args.vpd),
                ("WS", args.ws), ("SW_IN", args.sw_in), ("LW_IN", args.lw_in), ("P", args.p),
                ("PA", args.pa), ("CO2", args.co2)) if value}
    records, measured = fluxnet.prepare(args.fluxnet_csv, args.out_dir, columns, args.max_fill, args.force)
    print(f"Wrote {os.path.join(args.out_dir, 'forcing.txt')} ({records} lines, {measured} measured NEE) "
          f"and {os.path.join(args.out_dir, 'observations.csv')}.")
    return 0


def _run(args):
    if args.observations and not os.path.isfile(args.observations):
        raise InputError(f"{args.observations}: no such observations file.")
    log = runner.run_canopia(args.forcing, args.out_dir, args.canopia or default_canopia(),
                             params_dir=args.params, site_type=args.type, force=args.force,
                             progress=not args.quiet)
    forcing, observations = report.find_inputs(args.out_dir, args.forcing, args.observations)
    report.write_run_record(args.out_dir, forcing, observations)
    print(f"canopia finished; its output is in {log}.")
    has_uptake = read_forcing(args.forcing)["UPTAKE"].notna().any()
    if not observations and not has_uptake:
        print("No observations at hand (pass --observations FILE to evaluate the run).")
        return 0
    if args.no_report:
        print(f"Evaluate with: canopia-lab report {args.out_dir}")
        return 0
    source = observations or "field 12 of the forcing (NEE only)"
    print(f"Observations: {source}.")
    _print_report(args.out_dir, report.make_report(args.out_dir, forcing, observations))
    return 0


def _print_report(out_dir, stats):
    print(stats[["variable", "n", "r2", "rmse", "bias", "nse", "reg_sw_ta_vpd_rmse"]]
          .to_string(index=False, float_format=lambda value: f"{value:.3g}"))
    print(f"Wrote stats.csv, stats-monthly.csv, the plots and report.html into {out_dir}.")


def _report(args):
    _print_report(args.out_dir, report.make_report(args.out_dir, args.forcing, args.observations))
    return 0


def build_parser():
    parser = argparse.ArgumentParser(prog="canopia-lab",
                                     description="Prepare flux-site data, run canopia and evaluate the run.")
    commands = parser.add_subparsers(dest="command", required=True)

    prepare = commands.add_parser("prepare", help="FLUXNET CSV -> forcing.txt and observations.csv")
    prepare.add_argument("fluxnet_csv")
    prepare.add_argument("out_dir")
    prepare.add_argument("--max-fill", type=int, default=4,
                         help="longest run of missing meteorological records to interpolate (default 4)")
    prepare.add_argument("--force", action="store_true", help="replace forcing.txt/observations.csv")
    for key, default in fluxnet.DEFAULT_COLUMNS.items():
        prepare.add_argument("--" + key.lower().replace("_", "-"), dest=key.lower(), metavar="COLUMN",
                             help=f"column for {key} (default {default})")
    prepare.set_defaults(handler=_prepare)

    run = commands.add_parser("run", help="run canopia on a forcing in a folder of its own")
    run.add_argument("forcing")
    run.add_argument("out_dir")
    run.add_argument("--params", metavar="DIR", help="folder whose .par files are copied first")
    run.add_argument("--type", type=int, choices=(0, 1), help="0 trees only, 1 trees and shrubs")
    run.add_argument("--observations", metavar="FILE", help="observations.csv for the report")
    run.add_argument("--canopia", metavar="PATH", help="the canopia program (default: build/model/canopia)")
    run.add_argument("--force", action="store_true", help="run in a folder holding another run's tables")
    run.add_argument("--quiet", action="store_true", help="no progress bar")
    run.add_argument("--no-report", action="store_true",
                     help="leave the evaluation to a later 'canopia-lab report'")
    run.set_defaults(handler=_run)

    evaluate = commands.add_parser("report", help="statistics, plots and report.html of a run")
    evaluate.add_argument("out_dir")
    evaluate.add_argument("--observations", metavar="FILE")
    evaluate.add_argument("--forcing", metavar="FILE")
    evaluate.set_defaults(handler=_report)
    return parser


def main(argv=None):
    args = build_parser().parse_args(argv)
    try:
        return args.handler(args)
    except InputError as error:
        print(f"canopia-lab: {error}", file=sys.stderr)
        return BAD_INPUT_STATUS
    except CanopiaRunError as error:
        print(f"canopia-lab: canopia failed: {error} (see {error.log_path})", file=sys.stderr)
        return RUN_FAILED_STATUS
