"""The water targets of water-targets.sh: for reported canopia runs of whole years, the share of
the soil's evaporation and of the transpiration in the model's ET, the model's ET against the
measured, and the monthly LE bias of May, June and July.

    water_targets.py NAME=RUN_FOLDER ...

Each RUN_FOLDER holds canopia's tables and the report's budgets.csv and stats-monthly.csv.
Prints two Markdown tables.
"""

import os
import re
import sys

import numpy as np
import pandas as pd

SUMMER = ("05", "06", "07")


def read_table(path):
    """{column title: values} of one of canopia's tables; a title "N columns of X" stands for N
    columns, titled "X 1" to "X N"."""
    titles, rows = [], []
    with open(path, encoding="utf-8") as stream:
        for line in stream:
            if line.startswith("#"):
                title = line.lstrip("#").strip()
                several = re.match(r"(\d+) columns of (.*)", title)
                titles += ([f"{several.group(2)} {k}" for k in range(1, int(several.group(1)) + 1)]
                           if several else [title])
            elif line.strip():
                rows.append([float(field) for field in line.split(",")])
    values = np.array(rows)
    if values.shape[1] != len(titles):
        sys.exit(f"water_targets.py: {path}: {values.shape[1]} columns under {len(titles)} titles")
    return {title: values[:, index] for index, title in enumerate(titles)}


def column(table, start, path):
    found = [title for title in table if title.lower().startswith(start.lower())]
    if len(found) != 1:
        sys.exit(f"water_targets.py: {path}: no single column '{start}...' ({len(found)} found)")
    return table[found[0]]


def total(run, name, start):
    path = os.path.join(run, name)
    return column(read_table(path), start, path).sum()


def targets(name, run):
    et = total(run, "site.csv", "Evapotranspiration")
    budgets = pd.read_csv(os.path.join(run, "budgets.csv"), dtype={"period": str})
    years = budgets[(budgets["period"].str.len() == 4) & (budgets["quantity"] == "ET")]
    model, observed = years["model"].sum(), years["observed"].sum(min_count=len(years))
    monthly = pd.read_csv(os.path.join(run, "stats-monthly.csv"), dtype={"month": str})
    le = monthly[(monthly["variable"] == "LE") & monthly["month"].str[5:].isin(SUMMER)]
    row = {"site": name, "months": len(budgets[budgets["period"].str.len() == 7]["period"].unique()),
           "soil E / ET": total(run, "soil.csv", "Evaporation") / et,
           "transpiration / ET": total(run, "tree.foliage.csv", "Water transpiration") / et,
           "ET model (mm)": model, "ET measured (mm)": observed, "model / measured": model / observed}
    for month, bias in zip(le["month"], le["bias"]):
        row[f"LE bias {month[5:]} (W m-2)"] = bias
    return row


def markdown(frame, formats):
    """The table as Markdown, each column by its format ("{:.0%}", ...); blank where missing."""
    def cell(name, value):
        return "" if isinstance(value, float) and pd.isna(value) else formats.get(name, "{}").format(value)
    lines = ["| " + " | ".join(frame.columns) + " |", "|" + "---|" * len(frame.columns)]
    lines += ["| " + " | ".join(cell(name, value) for name, value in zip(frame.columns, row)) + " |"
              for row in frame.itertuples(index=False)]
    return "\n".join(lines)


def main():
    if len(sys.argv) < 2 or any("=" not in argument for argument in sys.argv[1:]):
        sys.exit(__doc__)
    table = pd.DataFrame([targets(*argument.split("=", 1)) for argument in sys.argv[1:]])
    water = ["site", "months", "soil E / ET", "transpiration / ET", "ET model (mm)", "ET measured (mm)",
             "model / measured"]
    formats = {"soil E / ET": "{:.0%}", "transpiration / ET": "{:.0%}", "ET model (mm)": "{:.0f}",
               "ET measured (mm)": "{:.0f}", "model / measured": "{:.2f}"}
    print(markdown(table[water], formats))
    print()
    bias = [name for name in table.columns if name.startswith("LE bias")]
    print(markdown(table[["site"] + bias], {name: "{:+.1f}" for name in bias}))


if __name__ == "__main__":
    main()
