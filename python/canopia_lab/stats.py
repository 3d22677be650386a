"""Scores of a model against observations, and the empirical benchmarks beside them.

Every function takes the half-hours to score already chosen (observations
with QC 0); pairs where either value is missing are dropped first.
"""

import numpy as np
import pandas as pd

SCORE_NAMES = ("n", "r2", "rmse", "bias", "nse")
# Benchmarks: linear regressions of the observation on forcing columns,
# fitted on the very half-hours they are scored on.
BENCHMARKS = {
    "reg_sw": ("SW_IN",),
    "reg_sw_ta_vpd": ("SW_IN", "TA", "VPD"),
}


def _paired(model, observed):
    model = np.asarray(model, dtype=float)
    observed = np.asarray(observed, dtype=float)
    keep = np.isfinite(model) & np.isfinite(observed)
    return model[keep], observed[keep]


def scores(model, observed):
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


def normalised_rmse(model, observed):
    """RMSE divided by the standard deviation of the observations: 0 is perfect, 1 is no better
    than the observed mean (a calibration objective comparable across variables)."""
    model, observed = _paired(model, observed)
    spread = float(np.std(observed)) if len(observed) else 0.0
    if spread == 0:
        return np.nan
    return float(np.sqrt(np.mean((model - observed) ** 2))) / spread


def linear_benchmark(observed, predictors):
    """Least-squares fit of `observed` on the columns of `predictors` plus an intercept.

    Returns the fitted values (a pandas Series on observed's index when given
    a Series), NaN where a predictor or the observation is missing.
    """
    observed = pd.Series(observed, dtype=float)
    predictors = pd.DataFrame(predictors).astype(float)
    predictors.index = observed.index
    usable = observed.notna() & predictors.notna().all(axis=1)
    fitted = pd.Series(np.nan, index=observed.index)
    if usable.sum() <= predictors.shape[1]:
        return fitted
    design = np.column_stack([np.ones(int(usable.sum())), predictors[usable].to_numpy()])
    coefficients, *_ = np.linalg.lstsq(design, observed[usable].to_numpy(), rcond=None)
    fitted[usable] = design @ coefficients
    return fitted


def benchmark_predictions(observed, forcing):
    """Each benchmark's fitted values for `observed`, from the forcing columns SW_IN, TA, VPD."""
    return {name: linear_benchmark(observed, forcing[list(columns)])
            for name, columns in BENCHMARKS.items()}


def score_row(model, observed, forcing):
    """One stats row: the model's scores, then each benchmark's as '<benchmark>_<score>'."""
    row = scores(model, observed)
    for name, fitted in benchmark_predictions(observed, forcing).items():
        for key, value in scores(fitted, observed).items():
            if key != "n":
                row[f"{name}_{key}"] = value
    return row
