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
from script_harness import end_this_run, watch_this_run  # noqa: E402


def pytest_configure(config):
    watch_this_run()  # before any test starts a process


def pytest_unconfigure(config):
    end_this_run()


# The daily files of this process's own logger, deleted or not.
_OWN_LOG_FILE = re.compile(r"/log/(program|client|notify)\.log\.\d{8}( \(deleted\))?$")
_FAILED = pytest.StashKey[bool]()
_kept_directories = []  # failed tests' own: files in them are left whole


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    if outcome.get_result().failed:
        item.stash[_FAILED] = True


@pytest.fixture(autouse=True)
def _own_log_files_emptied(request, tmp_path_factory):
    """The logger opens each of its files at the first record of its kind, under the working
    directory of that moment, and keeps it open: every in-process test after that appends its
    frames to the same files, in some earlier test's directory. Those under pytest's temporary
    directories are emptied after each test that passed, so a full run does not hold gigabytes
    of pushes. A failed test's directory is kept whole, with any of them it holds, and nothing
    is emptied after a failed test."""
    yield
    if request.node.stash.get(_FAILED, False):
        if "tmp_path" in request.node.funcargs:
            _kept_directories.append(os.path.realpath(request.node.funcargs["tmp_path"]) + os.sep)
        return
    temporary = os.path.realpath(tmp_path_factory.getbasetemp()) + os.sep
    for number in os.listdir("/proc/self/fd"):
        try:
            target = os.readlink(f"/proc/self/fd/{number}")
            if (not target.startswith(temporary) or not _OWN_LOG_FILE.search(target)
                    or any(target.startswith(kept) for kept in _kept_directories)):
                continue
            # A descriptor of our own for the file: the number may be closed and reused meanwhile.
            fd = os.open(f"/proc/self/fd/{number}", os.O_WRONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
        except OSError:
            continue
        try:
            if os.readlink(f"/proc/self/fd/{fd}") == target:
                os.ftruncate(fd, 0)
        finally:
            os.close(fd)
