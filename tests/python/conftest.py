"""Shared fixtures: the built module is found through ZELVO_MODULE_DIR (set by the Makefile)."""
import os
import sys

_module_dir = os.environ.get("ZELVO_MODULE_DIR")
if _module_dir and _module_dir not in sys.path:
    sys.path.insert(0, _module_dir)
_tests_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if _tests_dir not in sys.path:
    sys.path.insert(0, _tests_dir)

from gateway_sim.fixtures import gateway_pki, gateway_sim, gateway_sim_tls, start_gateway_sim  # noqa: E402,F401
from gateway_sim.process import gateway_sim_process, start_gateway_sim_process  # noqa: E402,F401
