"""The trim command, and what the commands that run canopia share: where canopia is, its model
step, and the Dask cluster the many-run commands open."""

from __future__ import annotations

import argparse
import contextlib
import os
from typing import TYPE_CHECKING

from ..common.command_line import add_canopia_option
from ..common.errors import InputError
from ..files import filetool
from .cluster import DEFAULT_WORKER_TIMEOUT

if TYPE_CHECKING:
    from distributed import Client

BUILD_COMMAND = "cmake -S . -B build -G Ninja && cmake --build build --target canopia"


def default_canopia() -> str:
    """build/model/canopia of the checkout this package lives in."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
    return os.path.join(root, "build", "model", "canopia")


def built_canopia(args: argparse.Namespace) -> str:
    """--canopia or the checkout's build, checked before anything starts."""
    canopia = args.canopia or default_canopia()
    if not (os.path.isfile(canopia) and os.access(canopia, os.X_OK)):
        hint = "pass --canopia PATH" if args.canopia else f"build it ({BUILD_COMMAND}) or pass --canopia PATH"
        raise InputError(f"{canopia}: canopia is not built there ({hint}).")
    filetool.use_canopia(canopia)
    return canopia


def add_time_step_option(command: argparse.ArgumentParser) -> None:
    command.add_argument("--dt", type=int, metavar="SECONDS",
                         help="model step of every run, dividing the forcing's interval, e.g. 1800 for "
                              "one step per half-hour record (default: _dt of the parameter folder)")


def time_step(args: argparse.Namespace) -> int | None:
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


def add_cluster_options(command: argparse.ArgumentParser) -> None:
    command.add_argument("--workers", type=int, metavar="W",
                         help="worker processes of the local Dask cluster (default: one per core)")
    command.add_argument("--scheduler", metavar="ADDRESS",
                         help="use the Dask cluster of this scheduler (tcp://HOST:PORT or tls://HOST:PORT) instead")
    add_canopia_option(command)
    _add_cluster_safety_options(command)


def open_cluster(args: argparse.Namespace) -> contextlib.AbstractContextManager[Client]:
    if args.worker_timeout <= 0:
        raise InputError(f"--worker-timeout {args.worker_timeout:g}: needs a time above 0 seconds.")
    from .cluster import open_client, tls_security

    security = tls_security(args.tls_ca_file, args.tls_cert, args.tls_key)
    if security is not None and not args.scheduler:
        raise InputError("--tls-ca-file, --tls-cert and --tls-key are for a --scheduler cluster; the local "
                         "cluster listens on 127.0.0.1 only.")
    return open_client(args.workers, args.scheduler, security=security, dashboard=args.dashboard,
                       worker_timeout=args.worker_timeout, log_dir=args.out_dir)


def _trim(args: argparse.Namespace) -> int:
    from .trim import trim_tables
    print(trim_tables(args.run_dir))
    return 0


def add_trim(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    trim = commands.add_parser("trim", parents=[common], help="cut a run's tables back to their last common record",
                               description="Cut every table of RUN_DIR back to the last record all of them hold "
                                           "(a run killed while it wrote a day's rows), so that a restart can go "
                                           "on from there.")
    trim.add_argument("run_dir", metavar="RUN_DIR", help="the run's folder (its tables are rewritten there)")
    trim.set_defaults(handler=_trim)
