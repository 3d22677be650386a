"""The report's figures: matplotlib with the Agg backend, one PNG per view."""

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after choosing the backend)

from .atomic import replacing  # noqa: E402
from .timeaxis import record_days  # noqa: E402

UNITS = {"NEE": "µmol m-2 s-1", "LE": "W m-2", "H": "W m-2"}
SEASONS = {"DJF": (12, 1, 2), "MAM": (3, 4, 5), "JJA": (6, 7, 8), "SON": (9, 10, 11)}


def _save(figure, path):
    figure.tight_layout()
    with replacing(path, "wb") as stream:
        figure.savefig(stream, format="png", dpi=90)
    plt.close(figure)


def _grid(count, width=5.0, height=3.2, columns=None):
    columns = columns or count
    rows = (count + columns - 1) // columns
    figure, axes = plt.subplots(rows, columns, figsize=(width * columns, height * rows), squeeze=False)
    return figure, axes.ravel()


def daily_means(paired, variables, path):
    """Daily means of model and observation (measured half-hours only) through the run."""
    figure, axes = _grid(len(variables), width=10, columns=1)
    for axis, variable in zip(axes, variables):
        daily = paired[variable].groupby(record_days(paired[variable].index)).mean()
        axis.plot(daily.index, daily["observed"], ".", markersize=3, label="observed", color="black")
        axis.plot(daily.index, daily["model"], "-", label="canopia", color="tab:green")
        axis.set_ylabel(f"{variable} ({UNITS[variable]})")
        axis.legend(loc="best", fontsize="small")
    axes[0].set_title("Daily means over measured half-hours")
    _save(figure, path)


def scatter(paired, variables, path):
    """Model against observation with the 1:1 line."""
    figure, axes = _grid(len(variables), width=4, height=4)
    for axis, variable in zip(axes, variables):
        data = paired[variable]
        axis.plot(data["observed"], data["model"], ".", markersize=2, alpha=0.4, color="tab:blue")
        low = min(data["observed"].min(), data["model"].min())
        high = max(data["observed"].max(), data["model"].max())
        axis.plot([low, high], [low, high], "k-", linewidth=1, label="1:1")
        axis.set_xlabel(f"observed {variable} ({UNITS[variable]})")
        axis.set_ylabel(f"canopia {variable}")
        axis.legend(loc="upper left", fontsize="small")
    _save(figure, path)


def diurnal_cycles(paired, variables, path):
    """Mean diurnal cycle per season, model and observation."""
    seasons = [season for season, months in SEASONS.items()
               if any(record_days(paired[variables[0]].index).month.isin(months))]
    figure, axes = plt.subplots(len(variables), len(seasons), figsize=(3.2 * len(seasons), 2.8 * len(variables)),
                                squeeze=False)
    for row, variable in enumerate(variables):
        data = paired[variable]
        for column, season in enumerate(seasons):
            axis = axes[row][column]
            subset = data[record_days(data.index).month.isin(SEASONS[season])]
            hours = subset.index.hour + subset.index.minute / 60.0
            cycle = subset.groupby(hours).mean()
            axis.plot(cycle.index, cycle["observed"], "k.-", markersize=3, label="observed")
            axis.plot(cycle.index, cycle["model"], "-", color="tab:green", label="canopia")
            axis.set_title(f"{variable} {season}", fontsize="small")
            axis.set_xlabel("hour (end of record)")
        axes[row][0].set_ylabel(UNITS[variable])
    axes[0][0].legend(fontsize="small")
    _save(figure, path)


def monthly_bias(monthly, variables, path):
    """Monthly bias (model − observed) of canopia and of the benchmarks."""
    figure, axes = _grid(len(variables), width=10, height=2.8, columns=1)
    for axis, variable in zip(axes, variables):
        rows = monthly[monthly["variable"] == variable]
        positions = range(len(rows))
        axis.bar([p - 0.2 for p in positions], rows["bias"], width=0.4, label="canopia", color="tab:green")
        axis.bar([p + 0.2 for p in positions], rows["reg_sw_ta_vpd_bias"], width=0.4,
                 label="regression on SW_IN, TA, VPD", color="tab:gray")
        axis.axhline(0, color="black", linewidth=0.8)
        axis.set_xticks(list(positions), rows["month"], fontsize="small")
        axis.set_ylabel(f"{variable} bias ({UNITS[variable]})")
        axis.legend(fontsize="small")
    _save(figure, path)


def optimisation_history(trials, base_objective, path):
    """Objective of each finished trial and the best so far, beside the base parameters' objective."""
    figure, axes = _grid(1, width=8, height=3.6)
    axis = axes[0]
    done = trials[trials["state"] == "COMPLETE"]
    axis.plot(done["number"], done["objective"], ".", color="tab:blue", label="trial")
    axis.plot(done["number"], done["objective"].cummin(), "-", color="tab:green", label="best so far")
    if base_objective is not None:
        axis.axhline(base_objective, color="black", linestyle="--", label="base parameters")
    axis.set_xlabel("trial")
    axis.set_ylabel("objective")
    axis.set_yscale("log")
    axis.legend(loc="best", fontsize="small")
    axis.set_title("Optimisation history")
    _save(figure, path)


def parameter_scores(trials, entries, path):
    """Each calibrated parameter's values against the objective (one panel per parameter)."""
    done = trials[trials["state"] == "COMPLETE"]
    figure, axes = _grid(len(entries), width=3.6, height=3.0, columns=min(4, len(entries)))
    best = done["objective"].idxmin() if len(done) else None
    for axis, entry in zip(axes, entries):
        axis.plot(done[entry.key], done["objective"], ".", color="tab:blue", markersize=4)
        if best is not None:
            axis.plot(done.loc[best, entry.key], done.loc[best, "objective"], "*", color="tab:red",
                      markersize=11)
        if entry.log:
            axis.set_xscale("log")
        axis.set_yscale("log")
        axis.set_xlabel(entry.key + (" (scale)" if entry.lai == "scale" else ""), fontsize="small")
        axis.set_ylabel("objective", fontsize="small")
    for axis in axes[len(entries):]:
        axis.set_visible(False)
    _save(figure, path)


def member_scores(table, path):
    """RMSE and r² of every ensemble member, one panel per variable and score."""
    variables = [variable for variable in UNITS if variable in set(table["variable"])]
    figure, axes = _grid(2 * len(variables), width=4.2, height=3.0, columns=2)
    for row, variable in enumerate(variables):
        rows = table[table["variable"] == variable]
        for column, (score, label) in enumerate((("rmse", f"RMSE ({UNITS[variable]})"), ("r2", "r²"))):
            axis = axes[2 * row + column]
            axis.bar(rows["member"].astype(str), rows[score], color="tab:green")
            axis.set_title(f"{variable}: {label}", fontsize="small")
            axis.tick_params(axis="x", labelrotation=45, labelsize="small")
    _save(figure, path)
