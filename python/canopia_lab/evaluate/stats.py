"""Scores of a model against observations, and the empirical benchmarks beside them.

Every function takes the half-hours to score already chosen (observations
with QC 0); pairs where either value is missing are dropped first.
"""

from __future__ import annotations

import numpy as np
from numpy.typing import ArrayLike

SCORE_NAMES = ("n", "r2", "rmse", "bias", "nse")


def _paired(model: ArrayLike, observed: ArrayLike) -> tuple[np.ndarray, np.ndarray]:
    model = np.asarray(model, dtype=float)
    observed = np.asarray(observed, dtype=float)
    keep = np.isfinite(model) & np.isfinite(observed)
    return model[keep], observed[keep]


def scores(model: ArrayLike, observed: ArrayLike) -> dict[str, float]:
    """n, r2, rmse, bias and nse of `model` against `observed` (equal-length sequences).

    r2 is the squared Pearson correlation, rmse the root mean square of
    model − observed, bias its mean, nse the Nash–Sutcliffe efficiency
    1 − Σ(model − observed)² / Σ(observed − mean observed)². Values that
    cannot be computed (n < 2, a constant series) are NaN.
    """
    model, observed = _paired(model, observed)
    n = len(model)
    result = {"n": n, "r2": np.nan, "rmse": np.nan, "bias": np.nan, "nse": np.nan}
    if n == 0:
        return result
    error = model - observed
    result["rmse"] = float(np.sqrt(np.mean(error ** 2)))
    result["bias"] = float(np.mean(error))
    spread = float(np.sum((observed - observed.mean()) ** 2))
    if n >= 2 and spread > 0:
        result["nse"] = 1.0 - float(np.sum(error ** 2)) / spread
        if np.std(model) > 0:
            result["r2"] = float(np.corrcoef(model, observed)[0, 1] ** 2)
    return result


def normalised_rmse(model: ArrayLike, observed: ArrayLike) -> float:
    """RMSE divided by the standard deviation of the observations: 0 is perfect, 1 is no better
    than the observed mean (a calibration objective comparable across variables)."""
    model, observed = _paired(model, observed)
    spread = float(np.std(observed)) if len(observed) else 0.0
    if spread == 0:
        return np.nan
    return float(np.sqrt(np.mean((model - observed) ** 2))) / spread
