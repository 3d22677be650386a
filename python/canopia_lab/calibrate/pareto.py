"""The Pareto front of a multi-objective calibration and the member that becomes best/.

The objectives are RMSE/σ of NEE, LE and H (objective.MULTI). The front is Optuna's
best_trials: the finished trials no other trial beats on every objective. `--pick N` takes the
front's trial number N; by default the member nearest the ideal point (each objective's
minimum over the front) after scaling every objective to 0..1 over the front.
"""

from __future__ import annotations

import os
from collections.abc import Sequence
from typing import TYPE_CHECKING, Any

import numpy as np
import pandas as pd

from ..common.atomic import write_csv
from ..common.errors import InputError
from ..evaluate import plots
from ..evaluate.objective import MULTI

if TYPE_CHECKING:
    import optuna

    from .space import Entry

IDEAL = "ideal"


def front_table(study: optuna.Study, entries: Sequence[Entry]) -> pd.DataFrame:
    """pareto.csv: one row per member (trial number, the objectives, the distance to the ideal
    point in scaled units, the values), nearest first."""
    members = study.best_trials
    values = np.array([trial.values for trial in members], dtype=float)
    ideal, worst = values.min(axis=0), values.max(axis=0)
    span = np.where(worst > ideal, worst - ideal, 1.0)
    distance = np.sqrt((((values - ideal) / span) ** 2).sum(axis=1))
    rows = []
    for trial, objectives, gap in zip(members, values, distance):
        row: dict[str, Any] = {"trial": trial.number}
        row.update({f"{flux}_nrmse": value for flux, value in zip(MULTI, objectives)})
        row["distance_to_ideal"] = float(gap)
        row.update({entry.key: trial.params.get(entry.key) for entry in entries})
        rows.append(row)
    return pd.DataFrame(rows).sort_values(["distance_to_ideal", "trial"]).reset_index(drop=True)


def pick(study: optuna.Study, table: pd.DataFrame, choice: int | str | None = None) -> optuna.trial.FrozenTrial:
    """The FrozenTrial chosen from the front: trial number `choice`, else the nearest to the ideal."""
    if choice is None or str(choice).lower() == IDEAL:
        number = int(table["trial"].iloc[0])
    else:
        try:
            number = int(choice)
        except ValueError:
            raise InputError(f"--pick {choice}: expected a trial number of the Pareto front or '{IDEAL}'.") from None
        if number not in set(table["trial"]):
            raise InputError(f"--pick {choice}: trial {number} is not on the Pareto front (its trials: "
                             f"{', '.join(str(value) for value in sorted(table['trial']))}).")
    return next(trial for trial in study.best_trials if trial.number == number)


def write_front(study: optuna.Study, entries: Sequence[Entry], out_dir: str | os.PathLike,
                choice: int | str | None = None) -> tuple[pd.DataFrame, optuna.trial.FrozenTrial]:
    """Write pareto.csv and pareto.png into out_dir; return (table, chosen trial)."""
    table = front_table(study, entries)
    chosen = pick(study, table, choice)
    table.insert(1, "picked", table["trial"] == chosen.number)
    write_csv(table, f"{out_dir}/pareto.csv")
    finished = [trial for trial in study.get_trials(deepcopy=False) if trial.state.name == "COMPLETE"]
    plots.pareto_front(np.array([trial.values for trial in finished], dtype=float), table, list(MULTI),
                       f"{out_dir}/pareto.png")
    return table, chosen
