"""After a study: which calibrated values deserve a second look.

For each parameter, `plausibility.csv` gives the chosen value's position in its range (0 at
low, 1 at high; on a log scale for log entries), `edge` = "low" or "high" when that position is
within 5 % of an end (the optimum may lie beyond the range, or the parameter stands in for
another process), and the spread of the parameter among the near-best trials: trials whose
objective is within 5 % of the best (a multi-objective study: the members of the Pareto front).
A wide spread among near-best trials means the data do not pin the parameter down
(equifinality).
"""

from __future__ import annotations

import math
from collections.abc import Iterable, Mapping
from typing import TYPE_CHECKING

import pandas as pd

if TYPE_CHECKING:
    from .space import Entry

EDGE = 0.05
NEAR_BEST = 0.05


def _position(entry: Entry, value: float) -> float:
    if entry.log:
        return (math.log(value) - math.log(entry.low)) / (math.log(entry.high) - math.log(entry.low))
    return (value - entry.low) / (entry.high - entry.low)


def near_best(trials: pd.DataFrame, objective: str = "objective") -> pd.DataFrame:
    """Finished trials whose objective is within NEAR_BEST of the best (relative to its size)."""
    done = trials[(trials["state"] == "COMPLETE") & trials[objective].notna()]
    if done.empty:
        return done
    best = done[objective].min()
    return done[done[objective] <= best + NEAR_BEST * abs(best)]


def table(entries: Iterable[Entry], chosen: Mapping[str, float], near: pd.DataFrame) -> pd.DataFrame:
    """plausibility.csv's rows: chosen = {key: value}; near = the near-best trials (a frame with a
    column per entry key)."""
    rows = []
    for entry in entries:
        value = chosen[entry.key]
        position = _position(entry, value)
        values = near[entry.key].dropna() if entry.key in near else pd.Series(dtype=float)
        spread = (_position(entry, values.max()) - _position(entry, values.min())) if len(values) else float("nan")
        rows.append({"parameter": entry.key, "low": entry.low, "high": entry.high, "value": value,
                     "position": position,
                     "edge": "low" if position <= EDGE else "high" if position >= 1 - EDGE else "",
                     "near_best_trials": len(values),
                     "near_best_min": values.min() if len(values) else float("nan"),
                     "near_best_max": values.max() if len(values) else float("nan"),
                     "near_best_spread": spread})
    return pd.DataFrame(rows)
