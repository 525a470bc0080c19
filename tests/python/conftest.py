"""Shared fixtures: the built module is found through ZELVO_MODULE_DIR (set by the Makefile)."""
import os
import re
import sys

import pytest

_module_dir = os.environ.get("ZELVO_MODULE_DIR")
if _module_dir and _module_dir not in sys.path:
    sys.path.insert(0, _module_dir)
_tests_dir = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if _tests_dir not in sys.path:
    sys.path.insert(0, _tests_dir)

from gateway_sim.fixtures import gateway_pki, gateway_sim, gateway_sim_tls, start_gateway_sim  # noqa: E402,F401
from gateway_sim.process import gateway_sim_process, start_gateway_sim_process  # noqa: E402,F401


# The daily files of this process's own logger, deleted or not.
_OWN_LOG_FILE = re.compile(r"/log/(program|client|notify)\.log\.\d{8}( \(deleted\))?$")


@pytest.fixture(autouse=True)
def _own_log_files_emptied():
    """The logger opens its files once, under the working directory of the first record, and
    keeps them open: every in-process test after that appends its frames to the same files. They
    are emptied after each test, so a full run does not hold gigabytes of pushes."""
    yield
    for number in os.listdir("/proc/self/fd"):
        try:
            if not _OWN_LOG_FILE.search(os.readlink(f"/proc/self/fd/{number}")):
                continue
            # A descriptor of our own for the file: the number may be closed and reused meanwhile.
            fd = os.open(f"/proc/self/fd/{number}", os.O_WRONLY | os.O_CLOEXEC)
        except OSError:
            continue
        try:
            if _OWN_LOG_FILE.search(os.readlink(f"/proc/self/fd/{fd}")):
                os.ftruncate(fd, 0)
        finally:
            os.close(fd)
