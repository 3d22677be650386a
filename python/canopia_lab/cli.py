"""canopia-lab command line: prepare, run, report, calibrate, ensemble."""

import argparse
import os
import sys

from . import fluxnet, report, runner
from .cluster import open_client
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
    # Reading the whole forcing is only needed when no observations file was found.
    if not observations and not read_forcing(args.forcing)["UPTAKE"].notna().any():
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


def _existing_observations(observations, forcing):
    """The given observations file, else observations.csv beside the forcing, else None."""
    if observations:
        if not os.path.isfile(observations):
            raise InputError(f"{observations}: no such observations file.")
        return observations
    return report.observations_beside(forcing)


def _built_canopia(args):
    """--canopia or the checkout's build, checked before any cluster starts."""
    canopia = args.canopia or default_canopia()
    if not (os.path.isfile(canopia) and os.access(canopia, os.X_OK)):
        raise InputError(f"{canopia}: canopia is not built there (build it or pass --canopia PATH).")
    return canopia


def _calibrate(args):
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
    setup = prepare(space, args.forcing, observations, args.out_dir, canopia, dt=_time_step(args))
    with open_client(args.workers, args.scheduler) as client:
        comparison, parameters = calibrate(
            setup, client, args.trials, storage=args.storage, sampler=args.sampler, seed=args.seed,
            study_name=args.study, keep=args.keep, validation=validation, progress=not args.quiet)
    print(comparison[["data", "variable", "n", "base_rmse", "best_rmse", "base_r2", "best_r2"]]
          .to_string(index=False, float_format=lambda value: f"{value:.3g}"))
    print(parameters[["parameter", "base", "best"]].to_string(index=False,
                                                              float_format=lambda value: f"{value:.4g}"))
    best = os.path.join(args.out_dir, "best")
    print(f"Best parameters in {best} (canopia-lab run --params {best} ...); report {best}/report.html; "
          f"every trial in {os.path.join(args.out_dir, 'trials.csv')}.")
    return 0


def _ensemble(args):
    from .ensemble import run_ensemble

    canopia = _built_canopia(args)
    with open_client(args.workers, args.scheduler) as client:
        table = run_ensemble(args.members, args.out_dir, canopia, client, dt=_time_step(args))
    failed = sorted(set(table.loc[table["state"] != "COMPLETE", "member"]))
    scored = table[table["variable"].notna()]
    if not scored.empty:
        print(scored[["member", "variable", "n", "r2", "rmse", "bias"]]
              .to_string(index=False, float_format=lambda value: f"{value:.3g}"))
    for member in failed:
        message = table.loc[table["member"] == member, "message"].iloc[0]
        print(f"canopia-lab: member {member} failed: {message}", file=sys.stderr)
    print(f"Wrote {os.path.join(args.out_dir, 'ensemble.csv')} and each member's report in its folder.")
    return RUN_FAILED_STATUS if failed else 0


def _add_time_step_option(command):
    command.add_argument("--dt", type=int, metavar="SECONDS",
                         help="model step of every run, dividing the forcing's interval, e.g. 1800 for "
                              "one step per half-hour record (default: _dt of the parameter folder)")


def _time_step(args):
    """--dt checked, or None to keep the parameter folder's own `_dt`."""
    if args.dt is not None and args.dt < 1:
        raise InputError(f"--dt {args.dt}: the model step is a whole number of seconds, at least 1.")
    return args.dt


def _add_cluster_options(command):
    command.add_argument("--workers", type=int, metavar="W",
                         help="worker processes of the local Dask cluster (default: one per core)")
    command.add_argument("--scheduler", metavar="ADDRESS",
                         help="use the Dask cluster of this scheduler (tcp://HOST:PORT) instead")
    command.add_argument("--canopia", metavar="PATH", help="the canopia program (default: build/model/canopia)")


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

    cal = commands.add_parser("calibrate", help="search parameters that fit a site's observations (Optuna)")
    cal.add_argument("--forcing", required=True, metavar="FILE")
    cal.add_argument("--observations", metavar="FILE",
                     help="observations.csv (default: the one beside the forcing, else field 12, NEE only)")
    cal.add_argument("--space", required=True, metavar="SPACE.toml")
    cal.add_argument("--out", dest="out_dir", required=True, metavar="DIR")
    cal.add_argument("--trials", type=int, default=100, metavar="N",
                     help="trials of the whole study, the ones of earlier runs included (default 100)")
    cal.add_argument("--storage", metavar="URL", help="Optuna storage (default: sqlite:///DIR/study.db)")
    cal.add_argument("--study", default="calibrate", metavar="NAME", help="study name in the storage")
    cal.add_argument("--sampler", choices=("tpe", "cmaes"), default="tpe")
    cal.add_argument("--seed", type=int, help="seed of the sampler, for a reproducible search")
    cal.add_argument("--keep", action="store_true", help="keep every trial's folder under DIR/trials")
    cal.add_argument("--validate-forcing", metavar="FILE")
    cal.add_argument("--validate-observations", metavar="FILE")
    cal.add_argument("--quiet", action="store_true", help="no progress bar")
    _add_time_step_option(cal)
    _add_cluster_options(cal)
    cal.set_defaults(handler=_calibrate)

    ens = commands.add_parser("ensemble", help="run and report many members (sites, years, parameters)")
    ens.add_argument("members", metavar="MEMBERS.csv")
    ens.add_argument("--out", dest="out_dir", required=True, metavar="DIR")
    _add_time_step_option(ens)
    _add_cluster_options(ens)
    ens.set_defaults(handler=_ensemble)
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
