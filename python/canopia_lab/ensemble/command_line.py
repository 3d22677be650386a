"""The ensemble command."""

from __future__ import annotations

import argparse
import os

from ..common.command_line import add_out_option, log, print_table
from ..common.errors import RUN_FAILED_STATUS
from ..run.command_line import add_cluster_options, add_time_step_option, built_canopia, open_cluster, time_step


def _ensemble(args: argparse.Namespace) -> int:
    from .members import run_ensemble

    canopia = built_canopia(args)
    with open_cluster(args) as client:
        table = run_ensemble(args.members, args.out_dir, canopia, client, args.worker_timeout,
                             dt=time_step(args), report=args.report)
    failed = sorted(set(table.loc[table["state"] != "COMPLETE", "member"]))
    scored = table[table["variable"].notna()]
    if not scored.empty:
        print_table(scored, ["member", "variable", "period", "n", "r2", "rmse", "bias"])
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


def add_ensemble(commands: "argparse._SubParsersAction", common: argparse.ArgumentParser) -> None:
    ens = commands.add_parser("ensemble", parents=[common],
                              help="run and score many members (sites, years, parameters)",
                              description="Run and score every member of MEMBERS.csv (--report: and report each).")
    ens.add_argument("members", metavar="MEMBERS.csv")
    add_out_option(ens, "folder of ensemble.csv and the members' runs")
    ens.add_argument("--report", action="store_true",
                     help="also write each member's report (benchmarks, budgets, plots, report.html) into its "
                          "folder; without it each member is scored as a calibration trial is")
    add_time_step_option(ens)
    add_cluster_options(ens)
    ens.set_defaults(handler=_ensemble)
