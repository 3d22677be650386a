"""Dask servers without their HTTP endpoints.

Every Dask scheduler and worker serves HTTP besides its own protocol (the
dashboard, and without it still the worker list, logs, call stacks and metrics),
with no authentication, even where the cluster itself demands mutual TLS. Any
user of the machine can read loopback, so a cluster of canopia-lab serves no HTTP
unless the dashboard is asked for.

The classes are for clusters made here; `dask_setup` is for servers started by
hand: `dask scheduler --preload canopia_lab.run.http_off` (and `dask worker` likewise)
closes the endpoint as the server starts.
"""

from __future__ import annotations

from typing import Any

import distributed


class _WithoutHttp:
    """A server whose HTTP endpoint is never opened (its routes stay unserved, so that
    closing the server finds what it expects)."""

    def start_http_server(self, routes: Any, *args: Any, **kwargs: Any) -> None:
        from distributed.http.routing import RoutingApplication

        self.http_application = RoutingApplication(routes)
        self.http_server = None


class Scheduler(_WithoutHttp, distributed.Scheduler):
    """A scheduler serving its own protocol only (a local cluster's, made without a dashboard)."""


class Worker(_WithoutHttp, distributed.Worker):
    """A worker serving its own protocol only (what a local cluster's nannies start)."""


def close_http(server: Any) -> None:
    """Stop the HTTP endpoint of a running scheduler or worker, and stop announcing it."""
    http = getattr(server, "http_server", None)
    if http is not None:
        http.stop()
    server.services.pop("dashboard", None)


def dask_setup(server: Any) -> None:
    """Run by `--preload canopia_lab.run.http_off` as the server starts."""
    close_http(server)
