"""Imports sorvane from the package the build staged (SORVANE_PACKAGE_DIR,
by default build/python/python/package), in this process and in the
processes the tests start."""

import os
import pathlib
import sys

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
PACKAGE_DIR = pathlib.Path(
    os.environ.get("SORVANE_PACKAGE_DIR", REPO / "build/python/python/package")
).resolve()
WHEEL_DIR = pathlib.Path(
    os.environ.get("SORVANE_WHEEL_DIR", REPO / "build/python/python/wheel")
).resolve()

if not (PACKAGE_DIR / "sorvane").is_dir():
    raise RuntimeError(
        f"no built package in {PACKAGE_DIR}: run "
        "'cmake --preset python && cmake --build --preset python' first"
    )
sys.path.insert(0, str(PACKAGE_DIR))
os.environ["PYTHONPATH"] = os.pathsep.join(
    p for p in (str(PACKAGE_DIR), os.environ.get("PYTHONPATH")) if p
)


@pytest.fixture
def restore_path():
    """Gives back the vector path taken before the test."""
    import sorvane

    previous = sorvane.vector_path()
    yield
    sorvane.use_vector_path(previous)
