"""Several sites calibrated with one parameter set.

Each site is a forcing, its observations (default: observations.csv beside the forcing, else
field 12) and a parameter folder the calibrated values are written over (default: the space's
base). `--site NAME=FORCING[,OBSERVATIONS[,PARAMS]]` names one (repeated for more), or
`--sites SITES.csv` with the columns name, forcing, observations, params (paths relative to the
CSV). A trial runs every site as a task of its own, all at once on the cluster, and a last small
task gathers their results: the trial's scores are the site means of each term.
"""

from __future__ import annotations

import os
from collections.abc import Iterable, Mapping, Sequence
from typing import TYPE_CHECKING, Any

from ..common.errors import InputError
from ..common.named_rows import SAFE_NAME, read_named_rows
from ..evaluate import tasks
from ..evaluate.objective import site_mean
from .setup import Site

if TYPE_CHECKING:
    from distributed import Client, Future

    from .setup import Setup

COLUMNS = ("name", "forcing", "observations", "params")


def _checked(name: str, forcing: str, observations: str | None, params: str | None, where: str,
             names: set[str]) -> Site:
    if not SAFE_NAME.match(name) or name in names:
        raise InputError(f"{where}: site name {name!r} must be new and made of letters, digits, '.', '_' and '-'.")
    if not os.path.isfile(forcing):
        raise InputError(f"{where}: no such forcing file {forcing}.")
    if observations and not os.path.isfile(observations):
        raise InputError(f"{where}: no such observations file {observations}.")
    if params and not os.path.isdir(params):
        raise InputError(f"{where}: no such parameter folder {params}.")
    if not observations:
        beside = os.path.join(os.path.dirname(os.path.abspath(forcing)), "observations.csv")
        observations = beside if os.path.isfile(beside) else None
    names.add(name)
    return Site(name, os.path.abspath(forcing), observations and os.path.abspath(observations),
                params and os.path.abspath(params))


def parse_site_options(texts: Iterable[str]) -> list[Site]:
    """Sites of repeated --site NAME=FORCING[,OBSERVATIONS[,PARAMS]]."""
    sites: list[Site] = []
    names: set[str] = set()
    for text in texts:
        name, equals, rest = text.partition("=")
        parts = [part.strip() for part in rest.split(",")] if equals else []
        if not parts or not parts[0] or len(parts) > 3:
            raise InputError(f"--site {text}: expected NAME=FORCING[,OBSERVATIONS[,PARAMS]].")
        parts += [""] * (3 - len(parts))
        sites.append(_checked(name.strip(), parts[0], parts[1] or None, parts[2] or None, f"--site {text}", names))
    return sites


def read_sites(path: str | os.PathLike) -> list[Site]:
    """Sites of a SITES.csv (name, forcing, observations, params; the last two may be empty)."""
    folder, rows = read_named_rows(path, "site", COLUMNS)
    sites: list[Site] = []
    names: set[str] = set()
    for line, row in enumerate(rows, start=2):
        values = {key: (row.get(key) or "").strip() for key in COLUMNS}
        paths = {key: os.path.join(folder, values[key]) if values[key] else None
                 for key in ("forcing", "observations", "params")}
        sites.append(_checked(values["name"], paths["forcing"] or "", paths["observations"], paths["params"],
                              f"{path}, line {line}", names))
    return sites


def gather(results: Sequence[Mapping[str, Any]], names: Sequence[str]) -> dict[str, Any]:
    """One trial's result of its sites' results: COMPLETE when every site is, the first failure's
    message named by its site, scores = site means, site_scores = each site's own."""
    failed = [(name, result) for name, result in zip(names, results) if result["state"] != "COMPLETE"]
    parent = os.path.dirname(results[0]["run_dir"])
    if os.path.isdir(parent) and not os.listdir(parent):
        os.rmdir(parent)        # the site folders were not kept
    per_site = {name: result["scores"] for name, result in zip(names, results)}
    on_file: Mapping[str, Any] = next((result for result in results if result.get("errno")), {})
    return {
        "state": "FAIL" if failed else "COMPLETE",
        "message": f"{failed[0][0]}: {failed[0][1]['message']}" if failed else "",
        "scores": {} if failed else site_mean(per_site),
        "site_scores": per_site,
        "seconds": max(result["seconds"] for result in results),
        "canopia_seconds": sum(result["canopia_seconds"] or 0.0 for result in results),
        "host": ",".join(sorted({result["host"] for result in results})),
        "run_dir": parent,
        "site_run_dirs": {name: result["run_dir"] for name, result in zip(names, results)},
        "errno": on_file.get("errno"),      # a site that could not write stops the study as one run would
        "filename": on_file.get("filename"),
    }


def submit(client: Client, setup: Setup, run_dir: str, values: Mapping[str, float], keep: bool = False) -> Future:
    """One future for a trial's runs: a single run for one site, else one task per site in
    run_dir/NAME/ and a task gathering them."""
    if len(setup.sites) <= 1:
        return client.submit(tasks.run_job, setup.job(run_dir, values, keep=keep), pure=False)
    futures = [client.submit(tasks.run_job, site_job(setup, site, os.path.join(run_dir, site.name), values, keep),
                             pure=False) for site in setup.sites]
    return client.submit(gather, futures, [site.name for site in setup.sites], pure=False)


def site_job(setup: Setup, site: Site, run_dir: str, values: Mapping[str, float], keep: bool = False,
             report: bool = False) -> tasks.Job:
    if site.base_params is None:
        raise ValueError(f"site {site.name}: no complete parameter folder yet (calibrate's preparation makes it).")
    return tasks.Job(setup.canopia, site.forcing, site.observations, site.base_params, run_dir, dict(values),
                     setup.space.entries, keep, report)
