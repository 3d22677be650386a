"""What a calibration minimises: a weighted sum of terms, one per flux or annual budget.

A flux term (NEE, LE, H) is RMSE / σ(observed) over the measured half-hours: 0 is perfect, 1
no better than the observed mean. A budget term (NEE_SUM, GPP_SUM, RECO_SUM) is the relative
error |model − observed| / |observed| of the sum over the whole forcing, against the gap-filled
NEE and the night-time partitioned GPP and RECO (the day-time ones where the night-time are
absent). `--objective NEE=1,LE=0.5` sets weights; a term named without a weight
(`--objective NEE,LE,H,GPP_SUM`) takes its default weight below.
"""

from __future__ import annotations

from collections.abc import Mapping
from typing import TYPE_CHECKING

import numpy as np

from ..common.errors import InputError
from . import budgets

if TYPE_CHECKING:
    import pandas as pd

FLUXES = ("NEE", "LE", "H")
SUMS = {"NEE_SUM": ("model_NEE", ("filled_NEE",)),
        "GPP_SUM": ("model_GPP", ("GPP_NT", "GPP_DT")),
        "RECO_SUM": ("model_RECO", ("RECO_NT", "RECO_DT"))}
TERMS = FLUXES + tuple(SUMS)
DEFAULT_WEIGHTS = {"NEE": 1.0, "LE": 0.5, "H": 0.5, "NEE_SUM": 0.5, "GPP_SUM": 0.25, "RECO_SUM": 0.25}
# Objectives of a multi-objective study, in this order.
MULTI = FLUXES


def parse_weights(text: str | None, option: str = "--objective") -> dict[str, float]:
    """{term: weight} of "NEE=1,LE=0.5,GPP_SUM" (a bare term takes its default weight)."""
    weights = {}
    for item in filter(None, (part.strip() for part in (text or "").split(","))):
        term, equals, value = item.partition("=")
        term = term.strip().upper()
        if term not in TERMS:
            raise InputError(f"{option} {text}: {term} is not one of {', '.join(TERMS)}.")
        if not equals:
            weights[term] = DEFAULT_WEIGHTS[term]
            continue
        try:
            weight = float(value)
        except ValueError:
            raise InputError(f"{option} {text}: the weight of {term} is not a number.") from None
        if not np.isfinite(weight) or weight < 0:
            raise InputError(f"{option} {text}: the weight of {term} must be 0 or more.")
        weights[term] = weight
    if not any(weight > 0 for weight in weights.values()):
        raise InputError(f"{option} {text}: names no term with a weight above 0.")
    return weights


def sum_scores(frame: pd.DataFrame) -> dict[str, dict[str, float]]:
    """{NEE_SUM, GPP_SUM, RECO_SUM: scores} of a run over every record of its forcing: n (records),
    model and observed sums (gC m-2), bias = model − observed, rmse = |bias|, nrmse = |bias| /
    |observed|. A term is left out where the observations lack a value in some record."""
    seconds = budgets.record_seconds(frame.index)
    result = {}
    for term, (model_column, observed_columns) in SUMS.items():
        observed_column = next((column for column in observed_columns if column in frame), None)
        if model_column not in frame or observed_column is None:
            continue
        observed = frame[observed_column]
        if observed.isna().any() or not len(observed):
            continue
        to_carbon = seconds * budgets.CARBON_G_PER_UMOL
        model_sum, observed_sum = float(frame[model_column].sum() * to_carbon), float(observed.sum() * to_carbon)
        error = model_sum - observed_sum
        result[term] = {"n": float(len(observed)), "model": model_sum, "observed": observed_sum, "bias": error,
                        "rmse": abs(error), "r2": float("nan"),
                        "nrmse": abs(error) / abs(observed_sum) if observed_sum else float("nan")}
    return result


def site_mean(per_site: Mapping[str, Mapping[str, Mapping[str, float]]]) -> dict[str, dict[str, float]]:
    """Scores of several sites as one: per term, the mean of each score over the sites that
    have it (n summed)."""
    merged: dict[str, list[Mapping[str, float]]] = {}
    for scores in per_site.values():
        for term, values in scores.items():
            merged.setdefault(term, []).append(values)
    result = {}
    for term, rows in merged.items():
        result[term] = {key: float(np.sum([row[key] for row in rows])) if key == "n"
                        else float(np.mean([row[key] for row in rows])) for key in rows[0]}
    return result


def multi_values(scores: Mapping[str, Mapping[str, float]]) -> list[float]:
    """The objectives of a multi-objective study: RMSE/σ of NEE, LE and H."""
    return [scores[flux]["nrmse"] for flux in MULTI]
