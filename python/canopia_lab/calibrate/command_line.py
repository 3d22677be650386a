"""The calibrate command: one site or several, the objective, multi-objective studies."""

from __future__ import annotations

import argparse
import os
from typing import TYPE_CHECKING

from ..common import atomic
from ..common.command_line import add_out_option, log, print_table
from ..common.errors import InputError
from ..evaluate.command_line import existing_observations
from ..run.command_line import add_cluster_options, add_time_step_option, built_canopia, open_cluster, time_step

if TYPE_CHECKING:
    from .setup import Site
    from .space import Space


def _calibrate(args: argparse.Namespace) -> int:
    from .space import load_space
    from .study import calibrate, prepare

    if not (args.forcing or args.site or args.sites):
        raise InputError("calibrate needs a FORCING or sites (--site NAME=FORCING, --sites SITES.csv).")
    canopia = built_canopia(args)
    for path in (args.forcing, args.validate_forcing):
        if path and not os.path.isfile(path):
            raise InputError(f"{path}: no such forcing file.")
    if args.trials < 1:
        raise InputError(f"--trials {args.trials}: needs at least one trial.")
    site_list, space, sampler = _calibration_sites_and_objective(args, load_space(args.space))
    observations = existing_observations(args.observations, args.forcing) if args.forcing else None
    validation = None
    if args.validate_forcing:
        validation = (args.validate_forcing,
                      existing_observations(args.validate_observations, args.validate_forcing))
    elif args.validate_observations:
        raise InputError("--validate-observations needs --validate-forcing.")
    if validation and len(site_list) > 1:
        raise InputError("--validate-forcing takes one site; validate each site's best/NAME with canopia-lab run.")
    if not args.storage:      # SQLite would open its default database through a link
        atomic.refuse_link(os.path.join(args.out_dir, "study.db"))
    setup = prepare(space, args.forcing, observations, args.out_dir, canopia, site_list, args.multi,
                    dt=time_step(args))
    with open_cluster(args) as client:
        comparison, parameters = calibrate(
            setup, client, args.trials, storage=args.storage, sampler=sampler, seed=args.seed,
            study_name=args.study, keep=args.keep, validation=validation, progress=not args.quiet,
            pick=args.pick, worker_timeout=args.worker_timeout)
    print_table(comparison, ["data", "variable", "n", "base_rmse", "best_rmse", "base_r2", "best_r2"])
    print_table(parameters, ["parameter", "base", "best"], digits=4)
    best = os.path.join(args.out_dir, "best")
    _print_plausibility(args.out_dir)
    if len(site_list) > 1:
        best = os.path.join(best, "NAME")
    log.info(f"Best parameters in {best} (canopia-lab run FORCING -o DIR --params {best}); "
             f"report {best}/report.html; every trial in {os.path.join(args.out_dir, 'trials.csv')}.")
    return 0


def _add_calibrate_study_options(command: argparse.ArgumentParser) -> None:
    command.add_argument("--site", action="append", default=[], metavar="NAME=FORCING[,OBSERVATIONS[,PARAMS]]",
                         help="a site of a calibration over several sites (repeat it); instead of FORCING")
    command.add_argument("--sites", metavar="SITES.csv",
                         help="the sites as a CSV with the columns name, forcing, observations, params")
    command.add_argument("--objective", metavar="TERM[=WEIGHT],...",
                         help="weights of RMSE/σ of NEE, LE, H and the relative errors of NEE_SUM, GPP_SUM, "
                              "RECO_SUM (default weights 1, 0.5, 0.5, 0.5, 0.25, 0.25 for a bare term); "
                              "replaces the space's [objective] weights")
    command.add_argument("--multi", action="store_true",
                         help="a multi-objective study (NSGA-II) over RMSE/σ of NEE, LE and H")
    command.add_argument("--pick", metavar="TRIAL|ideal",
                         help="with --multi: the Pareto front's trial that becomes best/ (default: nearest the "
                              "ideal point)")


def _calibration_sites_and_objective(args: argparse.Namespace, space: Space) -> tuple[list[Site], Space, str]:
    """(sites, space with --objective's weights, sampler name) of calibrate's options."""
    import dataclasses

    from ..evaluate.objective import parse_weights
    from .sites import parse_site_options, read_sites

    site_list = parse_site_options(args.site)
    if args.sites:
        site_list += read_sites(args.sites)
    if len({site.name for site in site_list}) < len(site_list):
        raise InputError("--site/--sites: every site needs a name of its own.")
    if site_list and (args.forcing or args.observations):
        raise InputError("give either a FORCING (with --observations) or sites (--site, --sites), not both.")
    if args.objective:
        space = dataclasses.replace(space, objective=dataclasses.replace(
            space.objective, weights=parse_weights(args.objective)))
    sampler = args.sampler or ("nsga2" if args.multi else "tpe")
    if args.multi and sampler == "cmaes":
        raise InputError("--multi: CMA-ES optimises one objective; use --sampler nsga2 or tpe.")
    if args.pick and not args.multi:
        raise InputError("--pick chooses a member of a Pareto front and needs --multi.")
    return site_list, space, sampler


def _print_plausibility(out_dir: str) -> None:
    import pandas as pd

    path = os.path.join(out_dir, "plausibility.csv")
    if not os.path.isfile(path):
        return
    checks = pd.read_csv(path, keep_default_na=False)
    for row in checks[checks["edge"] != ""].itertuples():
        log.warning(f"note: {row.parameter} = {row.value:.4g} lies within 5 % of its range's {row.edge} end "
                    f"({row.low:g}..{row.high:g}).")
    log.info(f"Plausibility of the calibrated values (range edges, spread among near-best trials): {path}.")


def add_calibrate(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    cal = commands.add_parser("calibrate", parents=[common],
                              help="search parameters that fit a site's observations (Optuna)",
                              description="Search canopia's parameters in SPACE.toml that fit the observations "
                                          "of FORCING.")
    cal.add_argument("forcing", metavar="FORCING", nargs="?", help="canopia's forcing file")
    cal.add_argument("--forcing", dest="legacy_forcing", metavar="FILE", help=argparse.SUPPRESS)
    add_out_option(cal, "folder of the study: trials.csv, best/, the plots")
    cal.add_argument("--observations", metavar="FILE",
                     help="observations.csv (default: the one beside the forcing, else field 12, NEE only)")
    cal.add_argument("--space", required=True, metavar="SPACE.toml")
    cal.add_argument("--trials", type=int, default=100, metavar="N",
                     help="trials of the whole study, the ones of earlier runs included (default 100)")
    cal.add_argument("--storage", metavar="URL", help="Optuna storage (default: sqlite:///DIR/study.db)")
    cal.add_argument("--study", default="calibrate", metavar="NAME", help="study name in the storage")
    cal.add_argument("--sampler", choices=("tpe", "cmaes", "nsga2"),
                     help="tpe (default), cmaes, or nsga2 (the default with --multi)")
    cal.add_argument("--seed", type=int, help="seed of the sampler, for a reproducible search")
    cal.add_argument("--keep", action="store_true", help="keep every trial's folder under DIR/trials")
    cal.add_argument("--validate-forcing", metavar="FILE")
    cal.add_argument("--validate-observations", metavar="FILE")
    _add_calibrate_study_options(cal)
    add_time_step_option(cal)
    add_cluster_options(cal)
    cal.set_defaults(handler=_calibrate)
