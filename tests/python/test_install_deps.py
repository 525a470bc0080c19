"""scripts/python-packages, which brings the simulator's and the tests' Python packages to the
chosen interpreter: releases older than the [test] extra's lowest versions count as missing, an
externally managed interpreter gets the project's own environment instead of packages, and a
.venv the user made is never made again. The Makefile's PYTHON, refused before anything is
installed when it cannot serve. And scripts/configure, which keeps a build directory for the
interpreter a command names."""
import glob
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from script_harness import ask

ROOT = Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "python-packages"


def fake_distribution(where, name, version):
    """An installed distribution as importlib.metadata sees it, without its code."""
    info = where / f"{name}-{version}.dist-info"
    info.mkdir(parents=True)
    (info / "METADATA").write_text(f"Metadata-Version: 2.1\nName: {name}\nVersion: {version}\n")


@pytest.mark.parametrize("installed, wanted, lacks", [
    ({"websockets": "10.4"}, "websockets>=14.2", True),  # Debian 12's: no websockets.asyncio
    ({"websockets": "14.2"}, "websockets>=14.2", False),
    ({"websockets": "14.2.1"}, "websockets>=14.2", False),
    ({"websockets": "14"}, "websockets>=14.2", True),
    ({"websockets": "14.1.9"}, "websockets>=14.2", True),
    ({"websockets": "15.0rc1"}, "websockets>=14.2", False),
    ({"pytest": "7.3"}, "pytest>=7.3.0", False),
    ({"pytest": "7.10.0"}, "pytest>=7.3", False),
    ({}, "zelvo-nowhere>=1.0", True),
    ({}, "zelvo-nowhere", True),
])
def test_releases_older_than_the_lowest_version_are_lacking(tmp_path, installed, wanted, lacks):
    for name, version in installed.items():
        fake_distribution(tmp_path, name, version)
    done = subprocess.run([sys.executable, str(SCRIPT), "lacking", wanted], capture_output=True, text=True,
                          env=dict(os.environ, PYTHONPATH=str(tmp_path)), timeout=60)
    assert (done.returncode, done.stderr) == (0, "")
    assert done.stdout.split() == ([wanted] if lacks else [])


def test_the_lowest_versions_come_from_the_test_extra():
    """What the script asks for is what pyproject.toml's [test] extra names, each with a lowest
    version."""
    done = subprocess.run([sys.executable, "-c", f"""
import importlib.machinery, importlib.util
loader = importlib.machinery.SourceFileLoader("python_packages", {str(SCRIPT)!r})
module = importlib.util.module_from_spec(importlib.util.spec_from_loader("python_packages", loader))
loader.exec_module(module)
print(" ".join(module.wanted(["module", "tests"])))
"""], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    wanted = done.stdout.split()
    assert [w.partition(">=")[0] for w in wanted] == ["websockets", "cryptography", "pytest"]
    assert all(w.partition(">=")[2] for w in wanted), wanted


def externally_managed_python():
    """An interpreter its distribution marks as externally managed (a stock Debian 12's python3),
    that can make a virtual environment."""
    for path in ("/usr/bin/python3",):
        if not os.path.exists(path):
            continue
        stdlib = ask(path, "import ensurepip, sys, sysconfig; print(sysconfig.get_path('stdlib'))")
        if stdlib is not None and (Path(stdlib.strip()) / "EXTERNALLY-MANAGED").exists():
            return path
    return None


def test_an_externally_managed_python_gets_the_projects_environment(tmp_path):
    """The packages go into .venv made from the interpreter, which `which` then names; the
    interpreter itself is left as it was. Needs PyPI."""
    python = externally_managed_python()
    if python is None:
        pytest.skip("no externally managed Python with venv on this machine")
    (tmp_path / "scripts").mkdir()
    shutil.copy(SCRIPT, tmp_path / "scripts")
    shutil.copy(ROOT / "pyproject.toml", tmp_path)
    script = tmp_path / "scripts" / "python-packages"

    def run(python, *arguments):
        done = subprocess.run([python, *arguments], capture_output=True, text=True, timeout=600)
        assert done.returncode == 0, done.stderr
        return done.stdout

    if not run(python, str(script), "lacking", "websockets>=14.2").split():
        pytest.skip(f"{python} has the packages already")
    distributions = "import importlib.metadata as m; print(sorted(d.metadata['Name'] for d in m.distributions()))"
    before = run(python, "-c", distributions)
    run(python, str(script), "install", "module")
    environment = tmp_path / ".venv" / "bin" / "python"
    assert run(python, str(script), "which", "module") == f"{environment}\n"
    run(str(environment), "-c", "import websockets.asyncio.client, cryptography.x509")
    assert run(python, "-c", distributions) == before
    # A second install finds everything in place.
    again = subprocess.run([python, str(script), "install", "module"], capture_output=True, text=True, timeout=600)
    assert (again.returncode, again.stderr) == (0, "")
    # Neither has pytest yet: `which` names no interpreter for the tests.
    no_tests = subprocess.run([python, str(script), "which", "tests"], capture_output=True, text=True, timeout=60)
    assert (no_tests.returncode, no_tests.stdout) == (1, ""), no_tests.stderr
    assert "lacks pytest>=" in no_tests.stderr
    # An environment whose pip is gone is made again.
    shutil.rmtree(run(str(environment), "-c", "import os, pip; print(os.path.dirname(pip.__file__))").strip())
    run(python, str(script), "install", "module", "tests")
    assert run(python, str(script), "which", "module", "tests") == f"{environment}\n"


def another_python(than):
    """A CPython 3.10 or later other than `than`, on PATH or installed by pyenv; None when there
    is none."""
    pyenv_root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    candidates = [shutil.which(f"python3.{minor}") for minor in range(10, 16)]
    candidates += sorted(glob.glob(os.path.join(pyenv_root, "versions", "3.1[0-9]*", "bin", "python3")))
    for path in filter(None, candidates):
        if os.path.realpath(path) == os.path.realpath(than):
            continue
        if (ask(path, "import sys; print(sys.version_info >= (3, 10))") or "").strip() == "True":
            return path
    return None


def test_the_build_directory_follows_the_environment_not_the_path(tmp_path):
    """scripts/configure: the same environment by another of its paths leaves a configured
    directory as it is; another interpreter configures it again with that interpreter's headers,
    keeping the other settings; the simulator's interpreter is written for the C++ tests."""
    if shutil.which("cmake") is None or shutil.which("ninja") is None:
        pytest.skip("no cmake or ninja")
    first, alias = Path(sys.prefix, "bin", "python"), Path(sys.prefix, "bin", "python3")
    if not (first.exists() and alias.exists()):
        pytest.skip(f"{sys.prefix} has no bin/python and bin/python3")
    other = another_python(sys.executable)
    build = tmp_path / "build"

    def configure(python):
        done = subprocess.run([str(ROOT / "scripts" / "configure"), str(build), str(python), "module", "-G", "Ninja",
                               "-DCMAKE_BUILD_TYPE=Debug", "-DSDK_BUILD_TESTS=OFF", "-DSDK_BUILD_BENCH=OFF",
                               "-DSDK_BUILD_TOOLS=OFF"], cwd=ROOT, capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stderr
        return done.stdout

    def cached(name):
        text = (build / "CMakeCache.txt").read_text()
        return next(line.partition("=")[2] for line in text.splitlines() if line.startswith(f"{name}:"))

    def include_dir(python):
        return subprocess.run([str(python), "-c", "import sysconfig; print(sysconfig.get_path('include'))"],
                              capture_output=True, text=True, check=True, timeout=60).stdout.strip()

    assert "Build files have been written" in configure(first)
    generated = (build / "build.ninja").stat().st_mtime_ns
    assert configure(alias) == ""
    assert (build / "build.ninja").stat().st_mtime_ns == generated
    if other is None:
        pytest.skip(f"no Python 3.10+ other than {sys.executable} on this machine")
    for python in (other, first):
        assert "Build files have been written" in configure(python)
        assert cached("_Python3_INCLUDE_DIR") == include_dir(python)
        assert cached("CMAKE_BUILD_TYPE") == "Debug"
        assert (build / "simulator-python").read_text() == f"{python}\n"



def copy_of_the_scripts(where):
    """What the Makefile's dependency targets need of a clone: the Makefile, scripts/ and
    pyproject.toml."""
    shutil.copytree(ROOT / "scripts", where / "scripts")
    for name in ("Makefile", "pyproject.toml"):
        shutil.copy(ROOT / name, where)
    return where / "scripts" / "python-packages"


def tree(path):
    """Every file under `path` with its size and modification time."""
    return sorted((str(p), p.lstat().st_size, p.lstat().st_mtime_ns) for p in path.rglob("*"))


def test_a_venv_the_user_made_from_the_interpreter_takes_the_packages(tmp_path):
    """A .venv the user made from the interpreter the command names (python3 -m venv .venv) gets
    the packages beside the user's own and is never made again; `which` names it. Needs PyPI."""
    python = externally_managed_python()
    if python is None:
        pytest.skip("no externally managed Python with venv on this machine")
    script = copy_of_the_scripts(tmp_path)
    subprocess.run([python, "-m", "venv", str(tmp_path / ".venv")], check=True, timeout=120)
    environment = tmp_path / ".venv" / "bin" / "python"
    site = subprocess.run([str(environment), "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"],
                          capture_output=True, text=True, check=True, timeout=60).stdout.strip()
    fake_distribution(Path(site), "zelvo_users_own", "1.0")

    done = subprocess.run([python, str(script), "install", "module"], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    assert "making the environment" not in done.stderr
    check = "import importlib.metadata as m, websockets.asyncio.client, cryptography.x509; print(m.version('zelvo_users_own'))"
    assert subprocess.run([str(environment), "-c", check], capture_output=True, text=True, timeout=60).stdout == "1.0\n"
    assert not (tmp_path / ".venv" / "made-from").exists()
    which = subprocess.run([python, str(script), "which", "module"], capture_output=True, text=True, timeout=60)
    assert (which.returncode, which.stdout) == (0, f"{environment}\n"), which.stderr


@pytest.mark.parametrize("mark", [b"/no/such/python3\n", b"\x00\xffgarbage\n"], ids=["names none", "not UTF-8"])
def test_the_commands_own_venv_whose_mark_names_no_interpreter(tmp_path, mark):
    """A mark that names no interpreter, or cannot be read, leaves the environment not from here:
    `which` says what the interpreter lacks, as for no environment at all (install makes it again)."""
    python = externally_managed_python()
    if python is None:
        pytest.skip("no externally managed Python with venv on this machine")
    script = copy_of_the_scripts(tmp_path)
    (tmp_path / ".venv" / "bin").mkdir(parents=True)
    (tmp_path / ".venv" / "bin" / "python").symlink_to(python)
    (tmp_path / ".venv" / "made-from").write_bytes(mark)
    done = subprocess.run([python, str(script), "which", "module"], capture_output=True, text=True, timeout=60)
    if done.returncode == 0:
        pytest.skip(f"{python} has the packages itself")
    assert (done.returncode, done.stdout) == (1, ""), done.stderr
    assert done.stderr.startswith(f"python-packages: {python} lacks websockets>=") and "Traceback" not in done.stderr


@pytest.mark.parametrize("kind", ["made from another interpreter", "not a virtual environment",
                                  "a link to the commands' own elsewhere"])
def test_a_venv_the_user_made_that_cannot_serve_is_left_as_it_is(tmp_path, kind):
    """A .venv without the commands' mark that was made from another interpreter, or does not run,
    is neither cleared nor installed into: the command stops and says what to do. So is a link to
    an environment the commands made elsewhere (shared by another checkout)."""
    python = externally_managed_python()
    if python is None:
        pytest.skip("no externally managed Python with venv on this machine")
    script = copy_of_the_scripts(tmp_path)
    venv = tmp_path / ".venv"
    if kind != "not a virtual environment":
        other = another_python(python)
        if other is None:
            pytest.skip(f"no Python 3.10+ other than {python} on this machine")
        made = venv if kind == "made from another interpreter" else tmp_path / "shared"
        subprocess.run([other, "-m", "venv", "--without-pip", str(made)], check=True, timeout=120)
        if made != venv:
            (made / "made-from").write_text(os.path.realpath(other) + "\n")
            venv.symlink_to(made)
    else:
        (venv / "bin").mkdir(parents=True)
        (venv / "notes.txt").write_text("the user's\n")
    before = tree(venv)

    done = subprocess.run([python, str(script), "install", "module"], capture_output=True, text=True, timeout=120)
    assert done.returncode == 1
    assert f"{venv}, which these commands did not make" in done.stderr
    assert "it is left as it is. Move it away" in done.stderr and "PYTHON=" in done.stderr
    assert tree(venv) == before


def old_python():
    """A Python 3 older than 3.10, on PATH or installed by pyenv; None when there is none."""
    pyenv_root = os.environ.get("PYENV_ROOT", os.path.expanduser("~/.pyenv"))
    candidates = sorted(glob.glob(os.path.join(pyenv_root, "versions", "3.[6-9].*", "bin", "python3")))
    candidates += [shutil.which(f"python3.{minor}") for minor in range(6, 10)]
    for path in filter(None, candidates):
        if (ask(path, "import sys; print(sys.version_info < (3, 10))") or "").strip() == "True":
            return path
    return None


@pytest.mark.parametrize("kind", ["path with a space", "not a Python", "not found", "older than 3.10"])
def test_the_makefile_takes_any_interpreter_path_and_refuses_what_cannot_serve(tmp_path, kind):
    """PYTHON reaches the scripts as one word, spaces and all; a command that is no Python, or a
    Python older than 3.10, stops with its own message before anything is installed."""
    if shutil.which("dpkg-query") is None:
        pytest.skip("the Makefile's deps targets check Debian packages")
    copy_of_the_scripts(tmp_path / "clone")
    if kind == "path with a space":
        # The running interpreter's own environment, by a path with a space: it has the packages.
        (tmp_path / "py dir").mkdir()
        (tmp_path / "py dir" / "env").symlink_to(sys.prefix)
        python, rc, said = str(tmp_path / "py dir" / "env" / "bin" / Path(sys.executable).name), 0, ""
    elif kind == "not a Python":
        python, rc, said = "/bin/true", 2, "install-deps: PYTHON=/bin/true does not run as a Python interpreter\n"
    elif kind == "not found":
        python = str(tmp_path / "no such" / "python3")
        rc, said = 2, f"install-deps: PYTHON={python} is not found\n"
    else:
        python = old_python()
        if python is None:
            pytest.skip("no Python 3 older than 3.10 on this machine")
        version = (ask(python, "import sys; print('%d.%d' % sys.version_info[:2])") or "").strip()
        rc, said = 2, f"install-deps: PYTHON={python} is Python {version}; the commands need Python 3.10 or later\n"
    done = subprocess.run(["make", "-s", "-C", str(tmp_path / "clone"), "deps-module", f"PYTHON={python}"],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == rc, done.stderr
    assert done.stderr.startswith(said) if said else done.stderr == ""
    assert not (tmp_path / "clone" / ".venv").exists()
