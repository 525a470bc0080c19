"""The simulator's packages at the lowest versions the project names (the [test] extra of
pyproject.toml, read by scripts/python-packages): an older websockets lacks modules the simulator
imports, and would fail with a bare ModuleNotFoundError instead of saying what it needs."""
from __future__ import annotations

import importlib.machinery
import importlib.metadata
import importlib.util
import sys
from pathlib import Path

_PACKAGES_SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "python-packages"


def require_packages() -> None:
    """Raises ImportError naming each package this interpreter lacks or has too old a release of."""
    loader = importlib.machinery.SourceFileLoader("_zelvo_python_packages", str(_PACKAGES_SCRIPT))
    packages = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(packages)
    lacks = packages.lacking(sys.executable, ["module"])
    if not lacks:
        return
    found = []
    for requirement in lacks:
        name = requirement.partition(">=")[0]
        try:
            found.append(f"{name} {importlib.metadata.version(name)}")
        except importlib.metadata.PackageNotFoundError:
            found.append(f"no {name}")
    raise ImportError(f"the gateway simulator needs {', '.join(lacks)} (the [test] extra of pyproject.toml); "
                      f"{sys.executable} has {', '.join(found)}")
