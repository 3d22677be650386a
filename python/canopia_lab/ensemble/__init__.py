"""ensemble: many members (forcing, parameters, overrides) run on a cluster."""
