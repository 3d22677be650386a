"""evaluate: scores, benchmarks, budgets, plots and the report of runs, one site or several."""
