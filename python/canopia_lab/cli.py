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
import os
import sys
from collections.abc import Callable, Sequence
from typing import TYPE_CHECKING, Any

# Only what the parser needs is imported here: pandas, matplotlib, optuna and distributed come in
# with the command that uses them, so that --version, --help and a mistyped option answer at once.
from . import __version__
from .common import atomic, folder_lock
from .files import filetool
from .run.cluster import DEFAULT_WORKER_TIMEOUT
from .common.errors import (BAD_INPUT_STATUS, FILE_ERROR_STATUS, INTERRUPTED_STATUS, RUN_FAILED_STATUS,
                            CanopiaRunError, ClusterError, InputError, file_error_sentence)
from .prepare.layouts import DEFAULT_COLUMNS, METEOROLOGY

if TYPE_CHECKING:
    import pandas as pd
    from distributed import Client

    from .prepare import builder as fluxnet
    from .evaluate import report
    from .calibrate.sites import Site
    from .calibrate.space import Space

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


# --- prepare's options ------------------------------------------------------------------------
def _add_prepare_options(command: argparse.ArgumentParser) -> None:
    """Everything prepare takes besides the file and the output folder."""
    from .prepare.layouts import LAYOUTS, QC_KINDS
    command.add_argument("--max-fill", action="append", default=[], metavar="[QUANTITY=]N",
                         help="longest run of missing records of a quantity to interpolate (repeatable, e.g. "
                              "--max-fill WS=10; a bare N sets every quantity's; default: 4 records, four hours of "
                              "WS, a day of PA and CO2); records filled beyond the defaults are not scored")
    command.add_argument("--period", metavar="START:END",
                         help="prepare only these records: dates (2019-07-01:2019-09-30, 2019:2020, whole days, "
                              "months or years, END included) or stamps YYYYMMDDHHMM")
    command.add_argument("--fluxes", metavar="FILE",
                         help="a second file of the site holding the fluxes (FILE then holds the meteorology); "
                              "merged on the record ends")
    command.add_argument("--igbp", metavar="CLASS", type=str.upper,
                         help="the site's IGBP vegetation class (ENF, DBF, MF, GRA ...), over the metadata's")
    command.add_argument("--force", action="store_true", help="replace forcing.txt/observations.csv/params")
    command.add_argument("--layout", choices=sorted(LAYOUTS), help="read the file as this layout")
    command.add_argument("--member", metavar="NAME", help="the file to read inside a .zip archive")
    command.add_argument("--set", action="append", default=[], metavar="QUANTITY=VALUE",
                         help="a constant for a quantity the file lacks (TA, VPD hPa, WS, SW_IN, LW_IN, "
                              "P mm per record, PA kPa, CO2 ppm), e.g. --set CO2=400")
    command.add_argument("--elevation", type=float, metavar="M",
                         help="site elevation: pressure from the barometric formula when the file has none")
    command.add_argument("--site-info", metavar="CSV",
                         help="site metadata (FLUXNET BADM kind: LOCATION_LAT, LOCATION_LONG, UTC_OFFSET, IGBP, "
                              "HEIGHTC, VAR_INFO_HEIGHT, LAI_MAX)")
    command.add_argument("--lat", type=float, metavar="DEG", help="site latitude (north positive)")
    command.add_argument("--lon", type=float, metavar="DEG", help="site longitude (east positive)")
    command.add_argument("--utc-offset", type=float, metavar="HOURS",
                         help="time zone of the file's stamps (hours east of UTC)")
    command.add_argument("--qc-kind", action="append", default=[], metavar="COLUMN=KIND",
                         help=f"how a QC column reads: {', '.join(QC_KINDS)}")
    command.add_argument("--no-params", action="store_true",
                         help="write no params/ folder from the site's metadata")
    command.add_argument("--canopia", metavar="PATH",
                         help="the canopia that checks params/ (default: build/model/canopia)")
    for key, default in DEFAULT_COLUMNS.items():
        command.add_argument("--" + key.lower().replace("_", "-"), dest=key.lower(), metavar="COLUMN[:UNIT]",
                             help=f"column for {key} (default: the layout's first, e.g. {default}), with its unit "
                                  "where the file does not say it")
    command.add_argument("--rh", dest="rh", metavar="COLUMN[:UNIT]",
                         help="relative humidity column (%%) for VPD, with TA")
    command.add_argument("--ea", dest="ea", metavar="COLUMN[:UNIT]",
                         help="vapour pressure column for VPD, with TA (e.g. --ea eair:kPa)")


def _pairs(texts: Sequence[str], option: str) -> dict[str, str]:
    pairs = {}
    for text in texts:
        key, separator, value = text.partition("=")
        if not separator or not key.strip() or not value.strip():
            raise InputError(f"{option} {text}: expected NAME=VALUE.")
        pairs[key.strip()] = value.strip()
    return pairs


def _prepare_options(args: argparse.Namespace) -> fluxnet.Options:
    from .prepare import builder as fluxnet
    from .prepare.gaps import parse_period
    from .prepare.layouts import QC_KINDS
    from .prepare.sitemeta import IGBP_CLASSES
    from .prepare.units import WORKING_UNITS, known, split_column_unit
    settings = {}
    for key, value in _pairs(args.set, "--set").items():
        quantity = key.upper()
        if quantity not in METEOROLOGY:
            raise InputError(f"--set {key}={value}: {key} is not one of {', '.join(METEOROLOGY)}.")
        try:
            settings[quantity] = float(value)
        except ValueError:
            raise InputError(f"--set {key}={value}: not a number.") from None
    qc_kinds = _pairs(args.qc_kind, "--qc-kind")
    for column, kind in qc_kinds.items():
        if kind not in QC_KINDS:
            raise InputError(f"--qc-kind {column}={kind}: the kinds are {', '.join(QC_KINDS)}.")
    columns, column_units = {}, {}
    for key in fluxnet.COLUMN_OPTIONS:
        text = getattr(args, key.lower(), None)
        if not text:
            continue
        column, unit = split_column_unit(text)
        columns[key] = column
        if unit:
            if known(key, unit, 1800.0) is None:
                raise InputError(f"--{key.lower().replace('_', '-')} {text}: unit '{unit}' for {key} is not one "
                                 f"prepare knows (it works in {WORKING_UNITS[key]}).")
            column_units[key] = unit
    max_fill, max_fills = _max_fills(args.max_fill)
    period = None
    if args.period:
        try:
            period = parse_period(args.period)
        except ValueError as error:
            raise InputError(str(error)) from None
    if args.igbp and args.igbp not in IGBP_CLASSES:
        raise InputError(f"--igbp {args.igbp}: not an IGBP class ({', '.join(IGBP_CLASSES)}).")
    return fluxnet.Options(columns=columns, max_fill=max_fill, max_fills=max_fills, column_units=column_units,
                           period=period, fluxes=args.fluxes, igbp=args.igbp, force=args.force, layout=args.layout,
                           member=args.member, settings=settings, elevation=args.elevation,
                           site_info=args.site_info, latitude=args.lat, longitude=args.lon,
                           utc_offset=args.utc_offset, qc_kinds=qc_kinds,
                           canopia=args.canopia or default_canopia(), params=not args.no_params)


def _max_fills(texts: Sequence[str]) -> tuple[int | None, dict[str, int]]:
    """--max-fill N (every quantity) and --max-fill QUANTITY=N (its own), repeatable."""
    from .prepare import builder as fluxnet

    every, own = None, {}
    for text in texts:
        key, separator, value = text.rpartition("=")
        quantity = key.strip().upper()
        if separator and quantity not in fluxnet.FILLABLE:
            raise InputError(f"--max-fill {text}: {key} is not one of {', '.join(fluxnet.FILLABLE)}.")
        try:
            number = int(value)
        except ValueError:
            raise InputError(f"--max-fill {text}: expected a number of records (N or QUANTITY=N).") from None
        if number < 0:
            raise InputError(f"--max-fill {text}: a number of records cannot be negative.")
        if separator:
            own[quantity] = number
        else:
            every = number
    return every, own


def _prepare(args: argparse.Namespace) -> int:
    from .prepare import builder as fluxnet

    result = fluxnet.prepare(args.file, args.out_dir, options=_prepare_options(args))
    log.info(f"Layout: {result.layout} ({result.title})")
    for note in result.notes:
        log.info(note)
    measured = ", ".join(f"{flux} {count}" for flux, count in result.measured.items())
    log.info(f"Wrote {os.path.join(args.out_dir, 'forcing.txt')} ({result.records} lines, {result.substitutions} "
             f"substituted values; measured half-hours: {measured}) and "
             f"{os.path.join(args.out_dir, 'observations.csv')}"
             + (f"; site parameters in {result.params_dir}" if result.params_dir else "") + ".")
    return 0
# --- end of prepare's options ---------------------------------------------------------------------


def _run(args: argparse.Namespace) -> int:
    from .evaluate import report
    from .run import runner
    from .files.forcing import read_forcing

    if args.observations and not os.path.isfile(args.observations):
        raise InputError(f"{args.observations}: no such observations file.")
    canopia = _built_canopia(args)
    params = args.params or _prepared_params(args.forcing)
    log_path = runner.run_canopia(args.forcing, args.out_dir, canopia, params_dir=params,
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
    _print_report(args.out_dir, report.make_report(args.out_dir, forcing, observations, allow_unscored=True))
    return 0


def _prepared_params(forcing: str) -> str | None:
    """params/ beside the forcing, as prepare writes it from the site's metadata; None without one."""
    folder = os.path.join(os.path.dirname(os.path.abspath(forcing)), "params")
    if os.path.isdir(folder):
        log.info(f"Parameters: {folder} (written by prepare from the site's metadata; --params DIR to use others).")
        return folder
    return None


def _print_report(out_dir: str, stats: "pd.DataFrame") -> None:
    if stats.empty:
        print(f"Nothing could be scored: no measured (QC 0) observations. Wrote report.html into {out_dir}.")
        return
    _print_table(stats, ["variable", "period", "n", "r2", "rmse", "bias", "nse", "reg_sw_ta_vpd_rmse", "km27_rmse"])
    log.info(f"Wrote stats.csv, stats-monthly.csv, budgets.csv, benchmarks.csv, the plots and report.html "
             f"into {out_dir}.")


def _trim(args: argparse.Namespace) -> int:
    from .run.trim import trim_tables
    print(trim_tables(args.run_dir))
    return 0


def _report(args: argparse.Namespace) -> int:
    from .evaluate import report

    _print_report(args.run_dir, report.make_report(args.run_dir, args.forcing, args.observations,
                                                   allow_unscored=True, fit=_fit_period(args)))
    return 0


# --- report's benchmark fit -----------------------------------------------------------------------
def _add_fit_options(command: argparse.ArgumentParser) -> None:
    command.add_argument("--fit-period", metavar="START:END",
                         help="fit the benchmarks on these days (e.g. 2019-01-01:2019-08-31) and score the "
                              "records outside them")
    command.add_argument("--fit-forcing", metavar="FILE",
                         help="the forcing the fit period is taken from (default: the run's)")
    command.add_argument("--fit-observations", metavar="FILE",
                         help="its observations (default: observations.csv beside --fit-forcing)")


def _fit_period(args: argparse.Namespace) -> report.FitPeriod | None:
    from .evaluate import report

    if not args.fit_period:
        if args.fit_forcing or args.fit_observations:
            raise InputError("--fit-forcing and --fit-observations need --fit-period.")
        return None
    forcing = args.fit_forcing
    if forcing and not os.path.isfile(forcing):
        raise InputError(f"{forcing}: no such forcing file.")
    if args.fit_observations and not forcing:
        raise InputError("--fit-observations needs --fit-forcing.")
    observations = _existing_observations(args.fit_observations, forcing) if forcing else None
    return report.parse_fit_period(args.fit_period, forcing and os.path.abspath(forcing),
                                   observations and os.path.abspath(observations))
# --- end of report's benchmark fit ----------------------------------------------------------------


def _existing_observations(observations: str | None, forcing: str) -> str | None:
    """The given observations file, else observations.csv beside the forcing, else None."""
    from .evaluate import report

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
    filetool.use_canopia(canopia)
    return canopia


def _calibrate(args: argparse.Namespace) -> int:
    from .calibrate.study import calibrate, prepare
    from .calibrate.space import load_space

    if not (args.forcing or args.site or args.sites):
        raise InputError("calibrate needs a FORCING or sites (--site NAME=FORCING, --sites SITES.csv).")
    canopia = _built_canopia(args)
    for path in (args.forcing, args.validate_forcing):
        if path and not os.path.isfile(path):
            raise InputError(f"{path}: no such forcing file.")
    if args.trials < 1:
        raise InputError(f"--trials {args.trials}: needs at least one trial.")
    site_list, space, sampler = _calibration_sites_and_objective(args, load_space(args.space))
    observations = _existing_observations(args.observations, args.forcing) if args.forcing else None
    validation = None
    if args.validate_forcing:
        validation = (args.validate_forcing,
                      _existing_observations(args.validate_observations, args.validate_forcing))
    elif args.validate_observations:
        raise InputError("--validate-observations needs --validate-forcing.")
    if validation and len(site_list) > 1:
        raise InputError("--validate-forcing takes one site; validate each site's best/NAME with canopia-lab run.")
    if not args.storage:      # SQLite would open its default database through a link
        atomic.refuse_link(os.path.join(args.out_dir, "study.db"))
    setup = prepare(space, args.forcing, observations, args.out_dir, canopia, site_list, args.multi,
                    dt=_time_step(args))
    with _open_cluster(args) as client:
        comparison, parameters = calibrate(
            setup, client, args.trials, storage=args.storage, sampler=sampler, seed=args.seed,
            study_name=args.study, keep=args.keep, validation=validation, progress=not args.quiet,
            pick=args.pick, worker_timeout=args.worker_timeout)
    _print_table(comparison, ["data", "variable", "n", "base_rmse", "best_rmse", "base_r2", "best_r2"])
    _print_table(parameters, ["parameter", "base", "best"], digits=4)
    best = os.path.join(args.out_dir, "best")
    _print_plausibility(args.out_dir)
    if len(site_list) > 1:
        best = os.path.join(best, "NAME")
    log.info(f"Best parameters in {best} (canopia-lab run FORCING -o DIR --params {best}); "
             f"report {best}/report.html; every trial in {os.path.join(args.out_dir, 'trials.csv')}.")
    return 0


# --- calibrate: several sites, the objective, multi-objective studies -----------------------------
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

    from .evaluate.objective import parse_weights
    from .calibrate.sites import parse_site_options, read_sites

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
# --- end of calibrate's study options ------------------------------------------------------------


def _ensemble(args: argparse.Namespace) -> int:
    from .ensemble.members import run_ensemble

    canopia = _built_canopia(args)
    with _open_cluster(args) as client:
        table = run_ensemble(args.members, args.out_dir, canopia, client, args.worker_timeout,
                             dt=_time_step(args), report=args.report)
    failed = sorted(set(table.loc[table["state"] != "COMPLETE", "member"]))
    scored = table[table["variable"].notna()]
    if not scored.empty:
        _print_table(scored, ["member", "variable", "period", "n", "r2", "rmse", "bias"])
    for member in failed:
        message = table.loc[table["member"] == member, "message"].iloc[0]
        log.error(f"member {member} failed: {message}")
    if args.report:
        log.info(f"Wrote {os.path.join(args.out_dir, 'ensemble.csv')} and each member's report in its folder.")
    else:
        log.info(f"Wrote {os.path.join(args.out_dir, 'ensemble.csv')}: each member's model scores (n, r2, rmse, "
                 "bias, nse per flux, all, day and night); each member's tables are in its folder. "
                 "--report also writes each member's report (benchmarks, budgets, plots, report.html); "
                 f"canopia-lab report {os.path.join(args.out_dir, 'NAME')} reports one.")
    return RUN_FAILED_STATUS if failed else 0


def prepare_options_of(arguments: Sequence[str]) -> fluxnet.Options:
    """prepare's Options from its command-line options (a site row of the multi-site benchmark)."""
    parser = argparse.ArgumentParser(prog="prepare", add_help=False, exit_on_error=False)
    _add_prepare_options(parser)
    try:
        args, unknown = parser.parse_known_args(list(arguments))
    except argparse.ArgumentError as error:
        raise InputError(f"prepare options: {error}.") from None
    if unknown:
        raise InputError(f"prepare options: {' '.join(unknown)} is not an option of prepare.")
    return _prepare_options(args)


def _benchmark(args: argparse.Namespace) -> int:
    from .evaluate.multisite import PAGE, SITES_TABLE, SUMMARY, read_sites, run_benchmark, wins_table

    canopia = _built_canopia(args)
    sites = read_sites(args.sites, prepare_options_of)
    with _open_cluster(args) as client:
        tables = run_benchmark(sites, args.out_dir, canopia, client, dt=_time_step(args),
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


def _add_time_step_option(command: argparse.ArgumentParser) -> None:
    command.add_argument("--dt", type=int, metavar="SECONDS",
                         help="model step of every run, dividing the forcing's interval, e.g. 1800 for "
                              "one step per half-hour record (default: _dt of the parameter folder)")


def _time_step(args: argparse.Namespace) -> int | None:
    """--dt checked, or None to keep the parameter folder's own `_dt`."""
    if args.dt is not None and args.dt < 1:
        raise InputError(f"--dt {args.dt}: the model step is a whole number of seconds, at least 1.")
    return args.dt


def _add_cluster_safety_options(command: argparse.ArgumentParser) -> None:
    command.add_argument("--dashboard", action="store_true",
                         help="open the local cluster's Dask dashboard (on 127.0.0.1 only)")
    command.add_argument("--tls-ca-file", metavar="FILE",
                         help="certificate authority of the --scheduler cluster's TLS certificates")
    command.add_argument("--tls-cert", metavar="FILE", help="this client's TLS certificate for --scheduler")
    command.add_argument("--tls-key", metavar="FILE", help="the key of --tls-cert (when not in that file)")
    command.add_argument("--worker-timeout", type=float, default=DEFAULT_WORKER_TIMEOUT, metavar="SECONDS",
                         help="give up after this long without any Dask worker connected "
                              f"(default {DEFAULT_WORKER_TIMEOUT:g})")


def _open_cluster(args: argparse.Namespace) -> contextlib.AbstractContextManager[Client]:
    if args.worker_timeout <= 0:
        raise InputError(f"--worker-timeout {args.worker_timeout:g}: needs a time above 0 seconds.")
    from .run.cluster import open_client, tls_security

    security = tls_security(args.tls_ca_file, args.tls_cert, args.tls_key)
    if security is not None and not args.scheduler:
        raise InputError("--tls-ca-file, --tls-cert and --tls-key are for a --scheduler cluster; the local "
                         "cluster listens on 127.0.0.1 only.")
    return open_client(args.workers, args.scheduler, security=security, dashboard=args.dashboard,
                       worker_timeout=args.worker_timeout, log_dir=args.out_dir)


# --- the parser -----------------------------------------------------------------------------

def _logging_options(suppress: bool) -> argparse.ArgumentParser:
    """-v/-q, accepted before the subcommand and after it."""
    options = argparse.ArgumentParser(add_help=False)
    default: dict[str, Any] = {"default": argparse.SUPPRESS} if suppress else {}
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
                         help="use the Dask cluster of this scheduler (tcp://HOST:PORT or tls://HOST:PORT) instead")
    _add_canopia_option(command)
    _add_cluster_safety_options(command)


def _add_prepare(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    prepare = commands.add_parser("prepare", parents=[common],
                                  help="flux-site file -> forcing.txt and observations.csv",
                                  description="Convert a flux-site file (FLUXNET2015 family, AmeriFlux BASE, "
                                              "EddyPro, REddyProc, PLUMBER2 netCDF; plain, .gz or .zip) into "
                                              "canopia's forcing.txt and observations.csv.")
    prepare.add_argument("file", metavar="FILE", help="the site file (half-hourly or hourly)")
    _add_legacy_out(prepare)
    _add_out_option(prepare, "folder to write forcing.txt, observations.csv and params/ into")
    _add_prepare_options(prepare)
    prepare.set_defaults(handler=_prepare, legacy="prepare FILE DIR", spelling="prepare FILE -o DIR")


def _add_run(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    run = commands.add_parser("run", parents=[common], help="run canopia on a forcing in a folder of its own",
                              description="Run canopia on FORCING in a new folder, then evaluate the run "
                                          "when observations are at hand.")
    run.add_argument("forcing", metavar="FORCING", help="canopia's forcing file")
    _add_legacy_out(run)
    _add_out_option(run, "the run's folder (new, empty or holding only .par files)")
    run.add_argument("--params", metavar="DIR",
                     help="folder whose .par files are copied first (default: params/ beside the forcing)")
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
    _add_fit_options(evaluate)
    evaluate.set_defaults(handler=_report)


def _add_trim(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    trim = commands.add_parser("trim", parents=[common], help="cut a run's tables back to their last common record",
                               description="Cut every table of RUN_DIR back to the last record all of them hold "
                                           "(a run killed while it wrote a day's rows), so that a restart can go "
                                           "on from there.")
    trim.add_argument("run_dir", metavar="RUN_DIR", help="the run's folder (its tables are rewritten there)")
    trim.set_defaults(handler=_trim)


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
    cal.add_argument("--sampler", choices=("tpe", "cmaes", "nsga2"),
                     help="tpe (default), cmaes, or nsga2 (the default with --multi)")
    cal.add_argument("--seed", type=int, help="seed of the sampler, for a reproducible search")
    cal.add_argument("--keep", action="store_true", help="keep every trial's folder under DIR/trials")
    cal.add_argument("--validate-forcing", metavar="FILE")
    cal.add_argument("--validate-observations", metavar="FILE")
    _add_calibrate_study_options(cal)
    _add_time_step_option(cal)
    _add_cluster_options(cal)
    cal.set_defaults(handler=_calibrate)


def _add_ensemble(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    ens = commands.add_parser("ensemble", parents=[common],
                              help="run and score many members (sites, years, parameters)",
                              description="Run and score every member of MEMBERS.csv (--report: and report each).")
    ens.add_argument("members", metavar="MEMBERS.csv")
    _add_out_option(ens, "folder of ensemble.csv and the members' runs")
    ens.add_argument("--report", action="store_true",
                     help="also write each member's report (benchmarks, budgets, plots, report.html) into its "
                          "folder; without it each member is scored as a calibration trial is")
    _add_time_step_option(ens)
    _add_cluster_options(ens)
    ens.set_defaults(handler=_ensemble)


def _add_benchmark(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    bench = commands.add_parser("benchmark", parents=[common],
                                help="the model at many sites against benchmarks fitted on the other sites",
                                description="Prepare and run every site of SITES.csv (columns name, file, "
                                            "site_info, options, params, period) and score it against "
                                            "empirical regressions fitted on the other sites.")
    bench.add_argument("sites", metavar="SITES.csv")
    _add_out_option(bench, "folder of benchmark.html, summary.csv and the sites' runs")
    _add_time_step_option(bench)
    _add_cluster_options(bench)
    bench.set_defaults(handler=_benchmark)


def build_parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(prog="canopia-lab", parents=[_logging_options(suppress=False)],
                                     description="Prepare flux-site data, run canopia and evaluate the run.")
    parser.add_argument("--version", action="version", version=f"canopia-lab {__version__}")
    parser.set_defaults(verbose=0, quiet=False)
    commands = parser.add_subparsers(dest="command", required=True, metavar="COMMAND")
    common = _logging_options(suppress=True)
    for add in (_add_prepare, _add_run, _add_report, _add_trim, _add_calibrate, _add_ensemble, _add_benchmark):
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
