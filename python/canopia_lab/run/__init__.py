"""Running canopia: one run, a Dask cluster of them, scratch folders, cutting a run's tables back."""
