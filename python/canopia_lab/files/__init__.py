"""canopia's files: their description, the canopia-files program, forcing, tables and parameters."""
