"""The tests run on the sorvane installed in this interpreter (python/test.sh
installs it from its sdist into a virtual environment), never on the source
tree. SORVANE_DIST_DIR names the folder of the sdist and wheel it came from
(by default build/python/dist)."""

import os
import pathlib

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
DIST_DIR = pathlib.Path(os.environ.get("SORVANE_DIST_DIR", REPO / "build/python/dist")).resolve()

try:
    import sorvane
except ImportError as error:
    raise RuntimeError("sorvane is not installed in this Python: run python/test.sh") from error
if pathlib.Path(sorvane.__file__).resolve().is_relative_to(REPO / "python"):
    raise RuntimeError(f"sorvane is imported from the source tree ({sorvane.__file__}), not installed")


@pytest.fixture
def restore_path():
    """Gives back the vector path taken before the test."""
    previous = sorvane.vector_path()
    yield
    sorvane.use_vector_path(previous)
