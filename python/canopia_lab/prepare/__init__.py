"""prepare: flux-site files (any of the layouts) to canopia's forcing, observations and parameters."""
