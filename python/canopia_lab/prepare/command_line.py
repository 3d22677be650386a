"""The prepare command: its options, the builder's Options they make (also of a benchmark site's
row) and the command itself."""

from __future__ import annotations

import argparse
import os
from collections.abc import Sequence
from typing import TYPE_CHECKING

from ..common.command_line import add_legacy_out, add_out_option, log
from ..common.errors import InputError
from ..run.command_line import default_canopia
from .layouts import DEFAULT_COLUMNS, METEOROLOGY

if TYPE_CHECKING:
    from . import builder


def add_prepare_options(command: argparse.ArgumentParser) -> None:
    """Everything prepare takes besides the file and the output folder."""
    from .layouts import LAYOUTS, QC_KINDS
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


def prepare_options(args: argparse.Namespace) -> builder.Options:
    from . import builder
    from .gaps import parse_period
    from .layouts import QC_KINDS
    from .sitemeta import IGBP_CLASSES
    from .units import WORKING_UNITS, known, split_column_unit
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
    for key in builder.COLUMN_OPTIONS:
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
    return builder.Options(columns=columns, max_fill=max_fill, max_fills=max_fills, column_units=column_units,
                           period=period, fluxes=args.fluxes, igbp=args.igbp, force=args.force, layout=args.layout,
                           member=args.member, settings=settings, elevation=args.elevation,
                           site_info=args.site_info, latitude=args.lat, longitude=args.lon,
                           utc_offset=args.utc_offset, qc_kinds=qc_kinds,
                           canopia=args.canopia or default_canopia(), params=not args.no_params)


def _max_fills(texts: Sequence[str]) -> tuple[int | None, dict[str, int]]:
    """--max-fill N (every quantity) and --max-fill QUANTITY=N (its own), repeatable."""
    from . import builder

    every, own = None, {}
    for text in texts:
        key, separator, value = text.rpartition("=")
        quantity = key.strip().upper()
        if separator and quantity not in builder.FILLABLE:
            raise InputError(f"--max-fill {text}: {key} is not one of {', '.join(builder.FILLABLE)}.")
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


def prepare_options_of(arguments: Sequence[str]) -> builder.Options:
    """prepare's Options from its command-line options (a site row of the multi-site benchmark)."""
    parser = argparse.ArgumentParser(prog="prepare", add_help=False, exit_on_error=False)
    add_prepare_options(parser)
    try:
        args, unknown = parser.parse_known_args(list(arguments))
    except argparse.ArgumentError as error:
        raise InputError(f"prepare options: {error}.") from None
    if unknown:
        raise InputError(f"prepare options: {' '.join(unknown)} is not an option of prepare.")
    return prepare_options(args)


def _prepare(args: argparse.Namespace) -> int:
    from . import builder

    result = builder.prepare(args.file, args.out_dir, options=prepare_options(args))
    log.info(f"Layout: {result.layout} ({result.title})")
    for note in result.notes:
        log.info(note)
    measured = ", ".join(f"{flux} {count}" for flux, count in result.measured.items())
    log.info(f"Wrote {os.path.join(args.out_dir, 'forcing.txt')} ({result.records} lines, {result.substitutions} "
             f"substituted values; measured half-hours: {measured}) and "
             f"{os.path.join(args.out_dir, 'observations.csv')}"
             + (f"; site parameters in {result.params_dir}" if result.params_dir else "") + ".")
    return 0


def add_prepare(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    prepare = commands.add_parser("prepare", parents=[common],
                                  help="flux-site file -> forcing.txt and observations.csv",
                                  description="Convert a flux-site file (FLUXNET2015 family, AmeriFlux BASE, "
                                              "EddyPro, REddyProc, PLUMBER2 netCDF; plain, .gz or .zip) into "
                                              "canopia's forcing.txt and observations.csv.")
    prepare.add_argument("file", metavar="FILE", help="the site file (half-hourly or hourly)")
    add_legacy_out(prepare)
    add_out_option(prepare, "folder to write forcing.txt, observations.csv and params/ into")
    add_prepare_options(prepare)
    prepare.set_defaults(handler=_prepare, legacy="prepare FILE DIR", spelling="prepare FILE -o DIR")
