"""Default against calibrated parameters, beside the empirical benchmarks, for make-site.sh.

    scores.py DEFAULT_RUN CALIBRATED_RUN -o scores.csv [--from YYYY-MM]

Reads stats.csv and budgets.csv of two reported runs of the same forcing and observations
(so the same half-hours are scored and the benchmarks are the same fits) and writes scores.csv:
one row per flux and period (all, day, night) with n, RMSE, r² and bias of both runs and RMSE
and r² of the benchmarks. Prints it and the budgets (whole years, and with --from the months
from that one on) as Markdown tables for the site's README.
"""

import argparse
import os
import sys

import pandas as pd

BENCHMARKS = ("reg_sw", "reg_sw_ta_vpd", "km27")


def scores(default: pd.DataFrame, calibrated: pd.DataFrame) -> pd.DataFrame:
    keys = ["variable", "period"]
    both = default[keys + ["n", "rmse", "r2", "bias"]].merge(
        calibrated[keys + ["n", "rmse", "r2", "bias"]], on=keys, suffixes=("_default", "_calibrated"))
    if not (both["n_default"] == both["n_calibrated"]).all():
        sys.exit("scores.py: the two runs were not scored on the same half-hours")
    table = both.rename(columns={"n_default": "n"}).drop(columns="n_calibrated")
    for benchmark in BENCHMARKS:
        table = table.merge(calibrated[keys + [f"{benchmark}_rmse", f"{benchmark}_r2"]], on=keys)
    return table


def budgets(default: pd.DataFrame, calibrated: pd.DataFrame, start: str | None) -> pd.DataFrame:
    rows = []
    for frame in (default, calibrated):
        frame["period"] = frame["period"].astype(str)
    spans = [(period, default["period"] == period) for period in default["period"].unique() if len(period) == 4]
    if start:
        spans.append((f"{start} on", (default["period"].str.len() == 7) & (default["period"] >= start)))
    for name, chosen in spans:
        for quantity, rows_default in default[chosen].groupby("quantity", sort=False):
            rows_calibrated = calibrated[chosen.to_numpy() & (calibrated["quantity"] == quantity).to_numpy()]
            rows.append({"period": name, "quantity": quantity, "unit": rows_default["unit"].iloc[0],
                         "default": rows_default["model"].sum(), "calibrated": rows_calibrated["model"].sum(),
                         "observed": rows_default["observed"].sum(min_count=len(rows_default)),
                         "observed_dt": rows_default["observed_dt"].sum(min_count=len(rows_default))})
    return pd.DataFrame(rows)


def markdown(table: pd.DataFrame, digits: int) -> str:
    """The table as Markdown, numbers to `digits` significant digits (without extra packages)."""
    def cell(value: object) -> str:
        if isinstance(value, float):
            return "" if pd.isna(value) else f"{value:.{digits}g}"
        return str(value)
    lines = ["| " + " | ".join(table.columns) + " |", "|" + "---|" * len(table.columns)]
    lines += ["| " + " | ".join(cell(value) for value in row) + " |" for row in table.itertuples(index=False)]
    return "\n".join(lines)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("default_run")
    parser.add_argument("calibrated_run")
    parser.add_argument("-o", "--out", required=True)
    parser.add_argument("--from", dest="start", metavar="YYYY-MM")
    args = parser.parse_args()
    read = (lambda run, name: pd.read_csv(os.path.join(run, name)))
    table = scores(read(args.default_run, "stats.csv"), read(args.calibrated_run, "stats.csv"))
    table.to_csv(args.out, index=False, float_format="%.4g")
    print(markdown(table, 3))
    print()
    print(markdown(budgets(read(args.default_run, "budgets.csv"), read(args.calibrated_run, "budgets.csv"),
                           args.start), 4))


if __name__ == "__main__":
    main()
