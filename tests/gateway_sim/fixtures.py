"""pytest fixtures for the gateway simulator; tests/python/conftest.py imports them.

- ``gateway_pki`` (session): the test PKI, generated once per session (into
  $GATEWAY_SIM_PKI_DIR when set, else a session temporary directory).
- ``gateway_sim`` / ``gateway_sim_tls``: a running simulator (ws / wss) for one test.
- ``start_gateway_sim``: a factory, ``start_gateway_sim(tls=..., scenarios={...}, users=...)``,
  for tests that need options or several simulators; all are stopped after the test.
"""
from __future__ import annotations

import os

import pytest

from .pki import ensure_pki
from .server import GatewaySimulator


@pytest.fixture(scope="session")
def gateway_pki(tmp_path_factory):
    return ensure_pki(os.environ.get("GATEWAY_SIM_PKI_DIR") or tmp_path_factory.mktemp("pki"))


@pytest.fixture
def start_gateway_sim(gateway_pki):
    started: list[GatewaySimulator] = []

    def start(*, tls: bool = False, scenarios: dict | None = None,
              users: dict | None = None) -> GatewaySimulator:
        sim = GatewaySimulator(tls=tls, pki=gateway_pki, scenarios=scenarios, users=users)
        sim.start()
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


@pytest.fixture
def gateway_sim(start_gateway_sim):
    return start_gateway_sim()


@pytest.fixture
def gateway_sim_tls(start_gateway_sim):
    return start_gateway_sim(tls=True)
