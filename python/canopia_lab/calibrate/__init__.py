"""calibrate: an optuna study over a parameter space, on one site or several, and its results."""
