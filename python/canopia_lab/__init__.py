"""canopia-lab: prepare flux-site data for canopia, run it and evaluate the run."""

__version__ = "0.1"
