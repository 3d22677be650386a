"""The report's figures: matplotlib with the Agg backend, one PNG per view."""

from __future__ import annotations

from collections.abc import Sequence
from typing import TYPE_CHECKING

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after choosing the backend)
import numpy as np  # noqa: E402

from ..common.atomic import replacing  # noqa: E402
from ..common.timeaxis import record_days  # noqa: E402
from .budgets import cumulative as cumulative_of  # noqa: E402
from .budgets import daily_means as daily_means_of  # noqa: E402

if TYPE_CHECKING:
    import pandas as pd
    from matplotlib.figure import Figure

    from ..files.parameter_entries import Entry

UNITS = {"NEE": "µmol m-2 s-1", "LE": "W m-2", "H": "W m-2"}
TIME_NOTE = "local standard time of the site file, records stamped at their end"
MODEL_RUN_COLOURS = {"default": "black", "calibrated": "tab:blue"}
MEMBER_LABELS = 16      # at most this many member names along an axis of ensemble.png
SEASONS = {"DJF": (12, 1, 2), "MAM": (3, 4, 5), "JJA": (6, 7, 8), "SON": (9, 10, 11)}


def _save(figure: Figure, path: str) -> None:
    figure.tight_layout()
    with replacing(path, "wb") as stream:
        figure.savefig(stream, format="png", dpi=90)
    plt.close(figure)


def _grid(count: int, width: float = 5.0, height: float = 3.2,
          columns: int | None = None) -> tuple[Figure, np.ndarray]:
    columns = columns or count
    rows = (count + columns - 1) // columns
    figure, axes = plt.subplots(rows, columns, figsize=(width * columns, height * rows), squeeze=False)
    return figure, axes.ravel()


def daily_means(frame: pd.DataFrame, variables: Sequence[str], path: str) -> None:
    """Daily means of model and observation through the run: the observed ones from the file's
    values (gap-filled included) of days where every record has one, the measured share of
    each day shown by the marker's fill."""
    figure, axes = _grid(len(variables), width=10, columns=1)
    for axis, variable in zip(axes, variables):
        model = daily_means_of(frame["model_" + variable])
        observed = daily_means_of(frame["filled_" + variable])
        share = frame["observed_" + variable].notna().groupby(record_days(frame.index)).mean()
        mostly = share.reindex(observed.index) >= 0.5
        axis.plot(observed.index[mostly], observed[mostly], "o", markersize=3, color="black",
                  label="observed (half or more measured)")
        axis.plot(observed.index[~mostly], observed[~mostly], "o", markersize=3, mfc="none", color="black",
                  label="observed (mostly gap-filled)")
        axis.plot(model.index, model, "-", label="canopia", color="tab:green")
        axis.set_ylabel(f"daily mean {variable} ({UNITS[variable]})")
        axis.legend(loc="best", fontsize="small")
    axes[0].set_title("Daily means of complete days (days with a record lacking any value are left out)")
    axes[len(variables) - 1].set_xlabel(f"day ({TIME_NOTE})")
    _save(figure, path)


def scatter(paired: dict[str, pd.DataFrame], variables: Sequence[str], path: str, scored: pd.DataFrame) -> None:
    """Model against observation: hexagonal bins coloured by the count of half-hours, the 1:1
    line and the scores (r², RMSE, n) of stats.csv's 'all' rows."""
    figure, axes = _grid(len(variables), width=4.4, height=4)
    by_variable = scored.set_index("variable")
    for axis, variable in zip(axes, variables):
        data = paired[variable]
        low = min(data["observed"].min(), data["model"].min())
        high = max(data["observed"].max(), data["model"].max())
        cells = axis.hexbin(data["observed"], data["model"], gridsize=40, mincnt=1, bins="log", cmap="viridis",
                            extent=(low, high, low, high))
        figure.colorbar(cells, ax=axis, label="half-hours")
        axis.plot([low, high], [low, high], "k-", linewidth=1, label="1:1")
        row = by_variable.loc[variable]
        # The scores go in the title, above the axes, where no half-hour can lie under them.
        axis.set_title(f"{variable}: r² = {row['r2']:.3f}, RMSE = {row['rmse']:.3g} {UNITS[variable]}, "
                       f"n = {int(row['n'])}", fontsize="small")
        axis.set_xlabel(f"observed {variable} ({UNITS[variable]})")
        axis.set_ylabel(f"canopia {variable} ({UNITS[variable]})")
        axis.legend(loc="lower right", fontsize="small")
    _save(figure, path)


def diurnal_cycles(paired: dict[str, pd.DataFrame], variables: Sequence[str], path: str) -> None:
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
            axis.set_xlabel("hour, record end (local standard time)", fontsize="small")
            axis.set_ylabel(f"{variable} ({UNITS[variable]})", fontsize="small")
    axes[0][0].legend(fontsize="small")
    _save(figure, path)


def cumulative(frame: pd.DataFrame, path: str) -> None:
    """Running sums (gC m-2) of NEE, and of GPP and respiration, model against observation
    (the file's gap-filled NEE, the partitioned GPP and RECO); an observed line stops at the
    first record without a value."""
    figure, axes = _grid(2, width=10, height=3.4, columns=1)
    for axis, title in zip(axes, ("NEE", "GPP and RECO")):
        axis.set_ylabel(f"cumulative {title} (gC m-2)")
        axis.axhline(0, color="black", linewidth=0.6)
    axes[0].plot(frame.index, cumulative_of(frame["model_NEE"], frame), color="tab:green", label="canopia NEE")
    axes[0].plot(frame.index, cumulative_of(frame["filled_NEE"], frame), color="black",
                 label="observed NEE (gap-filled)")
    for variable, colour in (("GPP", "tab:green"), ("RECO", "tab:brown")):
        axes[1].plot(frame.index, cumulative_of(frame["model_" + variable], frame), color=colour,
                     label=f"canopia {variable}")
        for method, style in (("NT", "--"), ("DT", ":")):
            column = f"{variable}_{method}"
            if column in frame:
                axes[1].plot(frame.index, cumulative_of(frame[column], frame), style, color=colour,
                             label=f"observed {variable} ({'night' if method == 'NT' else 'day'}-time partitioning)")
    for axis in axes:
        axis.legend(loc="best", fontsize="small")
    axes[0].set_title("Cumulative sums; NEE positive = release to the air")
    axes[1].set_xlabel(f"time ({TIME_NOTE})")
    _save(figure, path)


def monthly_bias(monthly: pd.DataFrame, variables: Sequence[str], path: str, fitted_on: str) -> None:
    """Monthly bias (model − observed) of canopia and of the SW_IN+TA+VPD regression fitted where
    the month is not (`fitted_on` says where)."""
    figure, axes = _grid(len(variables), width=10, height=2.8, columns=1)
    for axis, variable in zip(axes, variables):
        rows = monthly[monthly["variable"] == variable]
        positions = range(len(rows))
        axis.bar([p - 0.2 for p in positions], rows["bias"], width=0.4, label="canopia", color="tab:green")
        axis.bar([p + 0.2 for p in positions], rows["benchmark_bias"], width=0.4,
                 label=f"regression on SW_IN, TA, VPD {fitted_on}", color="tab:gray")
        axis.axhline(0, color="black", linewidth=0.8)
        axis.set_xticks(list(positions), rows["month"], fontsize="small")
        axis.set_ylabel(f"{variable} bias ({UNITS[variable]})")
        axis.legend(fontsize="small")
    _save(figure, path)


PART_COLOURS = ("tab:green", "tab:blue", "tab:brown", "tab:purple", "tab:olive", "tab:cyan")


def et_partition(partition: pd.DataFrame, path: str) -> None:
    """Monthly ET (mm) as stacked bars of its modelled parts (et-partition.csv's month rows),
    with the observed ET as a line where a month's every record has a value."""
    months = partition[partition["period"].str.len() > 4]
    parts = [column[:-3] for column in months.columns if column.endswith(" mm")
             and column not in ("ET mm", "observed ET mm")]
    figure, axes = _grid(1, width=10, height=3.8)
    axis = axes[0]
    positions = np.arange(len(months))
    below_zero = np.zeros(len(months))
    above_zero = np.zeros(len(months))
    for part, colour in zip(parts, PART_COLOURS):
        values = months[f"{part} mm"].to_numpy()
        # Dew (a negative part) is stacked below zero, so the bars' heights stay the parts' sums.
        base = np.where(values >= 0, above_zero, below_zero)
        axis.bar(positions, values, bottom=base, color=colour, label=f"canopia: {part.lower()}")
        above_zero += np.where(values >= 0, values, 0)
        below_zero += np.where(values < 0, values, 0)
    axis.plot(positions, months["ET mm"], "_", markersize=14, color="black", label="canopia ET")
    axis.plot(positions, months["observed ET mm"], "o-", color="tab:red", label="observed ET")
    axis.axhline(0, color="black", linewidth=0.6)
    axis.set_xticks(list(positions), months["period"], fontsize="small", rotation=45)
    axis.set_ylabel("ET (mm per month)")
    axis.set_title("Monthly evapotranspiration and its modelled parts")
    axis.legend(loc="best", fontsize="small")
    _save(figure, path)


def snowpack(swe: pd.Series, depth: pd.Series | None, path: str) -> None:
    """The modelled snow water equivalent (kg m-2 = mm) and depth (m) through the run."""
    figure, axes = _grid(1, width=10, height=3.2)
    axis = axes[0]
    axis.plot(swe.index, swe, color="tab:blue", label="snow water equivalent")
    axis.set_ylabel("snow water equivalent (mm)")
    axis.set_xlabel(f"time ({TIME_NOTE})")
    if depth is not None:
        other = axis.twinx()
        other.plot(depth.index, depth, color="tab:gray", linewidth=0.8, label="depth")
        other.set_ylabel("snow depth (m)")
        other.legend(loc="upper right", fontsize="small")
    axis.legend(loc="upper left", fontsize="small")
    axis.set_title("Modelled snowpack on the floor")
    _save(figure, path)


def winter_energy_balance(table: pd.DataFrame, path: str) -> None:
    """Monthly means (W m-2) of the modelled and observed net radiation, H, LE and G in the
    months with snow (budgets.winter_energy_balance's rows)."""
    terms = list(dict.fromkeys(table["term"]))
    figure, axes = _grid(len(terms), width=4.6, height=3.2, columns=min(len(terms), 2))
    for axis, term in zip(axes, terms):
        rows = table[table["term"] == term]
        positions = np.arange(len(rows))
        axis.bar(positions - 0.2, rows["model"], width=0.4, color="tab:green", label="canopia")
        axis.bar(positions + 0.2, rows["observed"], width=0.4, color="black", label="observed")
        axis.axhline(0, color="black", linewidth=0.6)
        axis.set_xticks(list(positions), rows["month"], fontsize="small", rotation=45)
        axis.set_ylabel(f"{term} (W m-2)")
        axis.legend(fontsize="small")
    axes[0].set_title("Monthly means in the months with snow")
    _save(figure, path)


def optimisation_history(trials: pd.DataFrame, base_objective: float | None, path: str) -> None:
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


def parameter_scores(trials: pd.DataFrame, entries: Sequence[Entry], path: str) -> None:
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


def member_scores(table: pd.DataFrame, path: str) -> None:
    """RMSE and r² of every ensemble member, one panel per variable and score."""
    variables = [variable for variable in UNITS if variable in set(table["variable"])]
    figure, axes = _grid(2 * len(variables), width=4.2, height=3.0, columns=2)
    for row, variable in enumerate(variables):
        rows = table[table["variable"] == variable]
        for column, (score, label) in enumerate((("rmse", f"RMSE ({UNITS[variable]})"), ("r2", "r²"))):
            axis = axes[2 * row + column]
            positions = np.arange(len(rows))
            if len(rows) <= MEMBER_LABELS:
                axis.bar(positions, rows[score], color="tab:green")
            else:       # one line each: a bar is a patch of its own, slow to draw by the hundred
                axis.vlines(positions, 0, rows[score], colors="tab:green", linewidth=1.5)
            # A name under every bar of a large ensemble is unreadable, and costs seconds to lay out.
            step = max(1, -(-len(rows) // MEMBER_LABELS))
            axis.set_xticks(positions[::step], list(rows["member"].astype(str))[::step])
            axis.set_title(f"{variable}: {label}", fontsize="small")
            axis.tick_params(axis="x", labelrotation=45, labelsize="small")
    _save(figure, path)


def pareto_front(values: np.ndarray, front: pd.DataFrame, names: Sequence[str], path: str) -> None:
    """Every finished trial's objectives, pairwise, with the Pareto front and the picked member."""
    pairs = [(a, b) for a in range(len(names)) for b in range(a + 1, len(names))]
    figure, axes = _grid(len(pairs), width=4, height=3.6)
    members = front[[f"{name}_nrmse" for name in names]].to_numpy()
    picked = front["picked"].to_numpy()
    for axis, (a, b) in zip(axes, pairs):
        axis.plot(values[:, a], values[:, b], ".", color="tab:gray", markersize=4, label="trial")
        axis.plot(members[:, a], members[:, b], "o", color="tab:blue", markersize=5, label="Pareto front")
        axis.plot(members[picked, a], members[picked, b], "*", color="tab:red", markersize=13, label="picked")
        axis.set_xlabel(f"{names[a]} RMSE/σ (unitless)")
        axis.set_ylabel(f"{names[b]} RMSE/σ (unitless)")
    axes[0].legend(fontsize="small")
    _save(figure, path)


def benchmark_ranks(ranks: pd.DataFrame, path: str) -> None:
    """The mean rank over sites (1 = best) of the model runs and every benchmark, one panel per
    flux and sample, metrics along the axis: the model-benchmarking studies' view."""
    panels = list(ranks.groupby(["variable", "sample"], sort=False))
    figure, axes = _grid(len(panels), width=5.0, height=3.4, columns=min(3, len(panels)))
    for axis, ((variable, sample), group) in zip(axes, panels):
        means = group.groupby(["source", "metric"], sort=False)["rank"].mean().unstack("metric")
        metrics = [metric for metric in ("rmse", "bias", "r2", "nse", "p5", "p95") if metric in means.columns]
        benchmark_colours = iter(("tab:orange", "tab:green", "tab:purple", "tab:brown", "tab:pink", "tab:olive"))
        for source, row in means[metrics].iterrows():
            # The model runs drawn bold and solid, the benchmarks thin and dashed, in colours of their own.
            if str(source) in MODEL_RUN_COLOURS:
                style = {"color": MODEL_RUN_COLOURS[str(source)], "linewidth": 2.5}
            else:
                style = {"color": next(benchmark_colours, "tab:gray"), "linewidth": 1.0, "linestyle": "--"}
            axis.plot(metrics, row.to_numpy(), marker="o", label=str(source), **style)
        axis.invert_yaxis()
        axis.set_title(f"{variable}, {sample}", fontsize="small")
        axis.set_ylabel("mean rank (1 = best)", fontsize="small")
        axis.legend(fontsize="x-small", ncol=2)
    for axis in axes[len(panels):]:
        axis.set_visible(False)
    _save(figure, path)
