"""Empirical benchmarks: what the weather alone predicts of a flux, for a model to beat.

Three benchmarks, each fitted on the measured half-hours of a fit set (the
run's own records, or a calibration period) and then applied to any records:

- ``reg_sw``: a linear regression of the flux on SW_IN;
- ``reg_sw_ta_vpd``: a linear regression on SW_IN, TA and VPD;
- ``km27``: the cluster regression of model benchmarking studies: the fit set's
  (SW_IN, TA, RH), each standardised by its mean and standard deviation, are
  split into 27 clusters by k-means (k-means++ start, fixed seed, Lloyd
  iterations); one linear regression of the flux on SW_IN, TA and RH is fitted
  per cluster; a record is predicted by the regression of its nearest cluster
  centre. With fewer than 270 fitted half-hours the number of clusters is
  n // 10 (at least 1), so that each cluster holds about ten records; a
  cluster of fewer than five records predicts its mean.

RH (%) comes from TA and VPD (Tetens' saturation vapour pressure).
"""

from __future__ import annotations

import dataclasses
from collections.abc import Iterable

import numpy as np
import pandas as pd

from ..prepare.meteo import saturation_vapour_pressure

# Every benchmark a fit can name; PREDICTORS are those each run's report carries (the multi-site
# benchmark adds the two-variable regression of the model-benchmarking studies).
ALL_PREDICTORS = {
    "reg_sw": ("SW_IN",),
    "reg_sw_ta": ("SW_IN", "TA"),
    "reg_sw_ta_vpd": ("SW_IN", "TA", "VPD"),
    "km27": ("SW_IN", "TA", "RH"),
}
PREDICTORS = {name: ALL_PREDICTORS[name] for name in ("reg_sw", "reg_sw_ta_vpd", "km27")}
CLUSTERS = 27
RECORDS_PER_CLUSTER = 10
SMALLEST_REGRESSION = 5
KMEANS_SEED = 0
KMEANS_ITERATIONS = 200


def relative_humidity(ta: np.ndarray | pd.Series | float, vpd_kpa: np.ndarray | pd.Series | float) -> np.ndarray:
    """RH (%) from air temperature (C) and VPD (kPa, as canopia's forcing holds it)."""
    saturation = saturation_vapour_pressure(np.asarray(ta, dtype=float)) / 10.0
    return np.clip(100.0 * (1.0 - np.asarray(vpd_kpa, dtype=float) / saturation), 0.0, 100.0)


def with_humidity(frame: pd.DataFrame) -> pd.DataFrame:
    """frame with an RH column (from TA and VPD) when it has none."""
    if "RH" in frame.columns:
        return frame
    frame = frame.copy()
    frame["RH"] = relative_humidity(frame["TA"], frame["VPD"])
    return frame


def _least_squares(x: np.ndarray, y: np.ndarray) -> np.ndarray:
    design = np.column_stack([np.ones(len(x)), x])
    coefficients, *_ = np.linalg.lstsq(design, y, rcond=None)
    return coefficients


def _apply(coefficients: np.ndarray, x: np.ndarray) -> np.ndarray:
    return coefficients[0] + x @ coefficients[1:]


def kmeans(points: np.ndarray, clusters: int, seed: int = KMEANS_SEED,
           iterations: int = KMEANS_ITERATIONS) -> tuple[np.ndarray, np.ndarray]:
    """Cluster centres and labels of `points` (n × d): k-means++ start, then Lloyd iterations
    until no label changes. Deterministic for a given seed."""
    rng = np.random.default_rng(seed)
    n = len(points)
    clusters = max(1, min(clusters, n))
    starts = [points[rng.integers(n)]]
    distance = np.sum((points - starts[0]) ** 2, axis=1)
    for _ in range(1, clusters):
        total = distance.sum()
        chosen = rng.choice(n, p=distance / total) if total > 0 else rng.integers(n)
        starts.append(points[chosen])
        distance = np.minimum(distance, np.sum((points - points[chosen]) ** 2, axis=1))
    centres = np.array(starts, dtype=float)
    labels: np.ndarray | None = None
    for _ in range(iterations):
        new = nearest(points, centres)
        if labels is not None and np.array_equal(new, labels):
            break
        labels = new
        for cluster in range(len(centres)):
            members = points[labels == cluster]
            if len(members):
                centres[cluster] = members.mean(axis=0)
    # No iteration asked for: the labels of the starting centres.
    return centres, labels if labels is not None else nearest(points, centres)


def nearest(points: np.ndarray, centres: np.ndarray) -> np.ndarray:
    """Index of the nearest centre of each point."""
    return np.argmin(((points[:, None, :] - centres[None, :, :]) ** 2).sum(axis=2), axis=1)


@dataclasses.dataclass
class Fitted:
    """One benchmark fitted to one flux: predict(frame) gives its values on any records."""
    name: str
    n: int                       # half-hours it was fitted on
    coefficients: list[np.ndarray]  # per cluster (one entry for a plain regression)
    centres: np.ndarray | None = None  # standardised cluster centres (km27 only)
    scale: tuple[np.ndarray, np.ndarray] | None = None  # (mean, std) of the predictors (km27 only)

    def predict(self, frame: pd.DataFrame) -> pd.Series:
        columns = list(ALL_PREDICTORS[self.name])
        x = with_humidity(frame)[columns].to_numpy(dtype=float)
        result = np.full(len(x), np.nan)
        usable = np.isfinite(x).all(axis=1)
        if not self.coefficients or not usable.any():
            return pd.Series(result, index=frame.index)
        if self.centres is None:
            result[usable] = _apply(self.coefficients[0], x[usable])
        else:
            if self.scale is None:
                raise ValueError(f"{self.name}: cluster centres without the predictors' scale.")
            labels = nearest((x[usable] - self.scale[0]) / self.scale[1], self.centres)
            values = np.empty(len(labels))
            for cluster, coefficients in enumerate(self.coefficients):
                chosen = labels == cluster
                values[chosen] = _apply(coefficients, x[usable][chosen])
            result[usable] = values
        return pd.Series(result, index=frame.index)


def _cluster_coefficients(x: np.ndarray, y: np.ndarray, labels: np.ndarray, count: int) -> list[np.ndarray]:
    coefficients = []
    for cluster in range(count):
        chosen = labels == cluster
        if chosen.sum() >= SMALLEST_REGRESSION:
            coefficients.append(_least_squares(x[chosen], y[chosen]))
        else:
            mean = float(y[chosen].mean()) if chosen.any() else float(y.mean())
            coefficients.append(np.concatenate([[mean], np.zeros(x.shape[1])]))
    return coefficients


def fit(name: str, observed: pd.Series, frame: pd.DataFrame) -> Fitted:
    """Fit benchmark `name` to the observed flux (a Series; NaN = not measured) on frame's
    SW_IN, TA, VPD (and RH)."""
    x_frame = with_humidity(frame)[list(ALL_PREDICTORS[name])]
    usable = observed.notna().to_numpy() & np.isfinite(x_frame.to_numpy(dtype=float)).all(axis=1)
    x, y = x_frame.to_numpy(dtype=float)[usable], observed.to_numpy(dtype=float)[usable]
    if len(y) <= x.shape[1]:
        return Fitted(name, int(len(y)), [])
    if name != "km27":
        return Fitted(name, len(y), [_least_squares(x, y)])
    mean, std = x.mean(axis=0), x.std(axis=0)
    std[std == 0] = 1.0
    standard = (x - mean) / std
    count = CLUSTERS if len(y) >= CLUSTERS * RECORDS_PER_CLUSTER else max(1, len(y) // RECORDS_PER_CLUSTER)
    centres, labels = kmeans(standard, count)
    return Fitted(name, len(y), _cluster_coefficients(x, y, labels, len(centres)), centres, (mean, std))


def fit_all(observed: pd.Series, frame: pd.DataFrame, names: Iterable[str] = PREDICTORS) -> dict[str, Fitted]:
    """{benchmark name: Fitted} for one flux."""
    return {name: fit(name, observed, frame) for name in names}
