import glob
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

import _zelvo_qiv
from script_harness import ask


def test_version_text():
    assert _zelvo_qiv.version() == "1.0.2"
    with pytest.raises(TypeError):
        _zelvo_qiv.version(1)


def test_module_is_stable_abi():
    assert _zelvo_qiv.__file__.endswith(".abi3.so")


# What a machine with Python and OpenSSL 3 has: the C and C++ runtimes (libpthread and libdl
# are apart from libc before glibc 2.34) and OpenSSL.
RUNTIME_LIBRARIES = {"libc.so.6", "libm.so.6", "libpthread.so.0", "libdl.so.2", "libstdc++.so.6", "libgcc_s.so.1",
                     "libssl.so.3", "libcrypto.so.3"}


def test_module_needs_only_the_runtimes_and_openssl():
    dynamic = subprocess.run(["readelf", "--dynamic", "--wide", _zelvo_qiv.__file__],
                             capture_output=True, text=True, check=True, timeout=60).stdout
    needed = {line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line}
    needed = {name for name in needed if not name.startswith("ld-linux")}  # the dynamic loader: libc's
    assert needed and needed <= RUNTIME_LIBRARIES, needed


def test_public_names_in_order():
    assert _zelvo_qiv.__all__ == ["CoreSDK", "Order", "TimeInForce", "OrderType", "PriceType", "MarketType", "BSAction", "version"]
    public = sorted(name for name in dir(_zelvo_qiv) if not name.startswith("_"))
    assert public == sorted(_zelvo_qiv.__all__)


SNIPPET = """
import sys
import textwrap
from _zelvo_qiv import BSAction, MarketType, Order, OrderType, PriceType, TimeInForce, version
o = Order(BSAction.Sell, "2330", 1, MarketType.Odd, PriceType.Limit, TimeInForce.ROD, OrderType.Stock, "600")
assert repr(BSAction.Sell) == "BSAction.Sell" and BSAction.Sell == 1 and version() == "1.0.2"
print(sys.version_info[:2])
"""


def other_interpreters():
    """CPython 3.10 or later, other than the running one: on PATH or installed by pyenv."""
    candidates = [shutil.which(f"python3.{minor}") for minor in range(10, 16)]
    pyenv_root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    candidates += sorted(glob.glob(os.path.join(pyenv_root, "versions", "3.1[0-9]*", "bin", "python3.1[0-9]")))
    found = {}
    for path in filter(None, candidates):
        version = (ask(path, "import sys; print(sys.version_info[:2] >= (3, 10), sys.version_info[:2])") or "").strip()
        if version.startswith("True") and version != f"True {tuple(sys.version_info[:2])}":
            found.setdefault(version, path)
    return list(found.values())


@pytest.mark.parametrize("python", other_interpreters() or [None])
def test_other_interpreters_load_the_module(python):
    if python is None:
        pytest.skip("no other Python 3.10+ interpreter on this machine")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(_zelvo_qiv.__file__))
    done = subprocess.run([python, "-c", SNIPPET], capture_output=True, text=True, env=env, timeout=60)
    assert done.returncode == 0, done.stderr


def test_a_second_initialisation_is_refused():
    """Importing again after the module was dropped from sys.modules must not hand out a
    second module sharing the classes."""
    snippet = textwrap.dedent("""
        import sys
        import _zelvo_qiv
        del sys.modules["_zelvo_qiv"]
        try:
            import _zelvo_qiv
        except ImportError as e:
            print(type(e).__name__, e)
        else:
            print("imported again")
    """)
    env = dict(os.environ, PYTHONPATH=os.path.dirname(_zelvo_qiv.__file__))
    done = subprocess.run([sys.executable, "-c", snippet], capture_output=True, text=True, env=env, timeout=60)
    assert (done.returncode, done.stdout, done.stderr) == (
        0, "ImportError _zelvo_qiv may be initialised only once per interpreter process\n", "")
