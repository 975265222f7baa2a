"""The tests run on the sorvane installed in this interpreter (python/test.sh
installs it from its sdist into a virtual environment), never on the source
tree. SORVANE_DIST_DIR names the folder of the sdist and wheel it came from
(by default build/python/dist)."""

import os
import pathlib
import platform

import pytest

REPO = pathlib.Path(__file__).resolve().parents[2]
DIST_DIR = pathlib.Path(os.environ.get("SORVANE_DIST_DIR", REPO / "build/python/dist")).resolve()

try:
    import sorvane
except ImportError as error:
    raise RuntimeError("sorvane is not installed in this Python: run python/test.sh") from error
if pathlib.Path(sorvane.__file__).resolve().is_relative_to(REPO / "python"):
    raise RuntimeError(f"sorvane is imported from the source tree ({sorvane.__file__}), not installed")


# The vector paths built for each architecture, by platform.machine(); of
# this machine's, the processor runs those it has, and the others' are unknown
# here.
ARCHITECTURE_PATHS = {"x86_64": ("sse2", "avx2", "avx512"), "aarch64": ()}
PATHS = ARCHITECTURE_PATHS.get(platform.machine(), ())
FOREIGN_PATHS = tuple(p for paths in ARCHITECTURE_PATHS.values() for p in paths if p not in PATHS)


def runnable(path):
    """path as a test parameter, skipped with the reason where the processor lacks it."""
    lacks = path not in sorvane.vector_paths()
    return pytest.param(path, marks=pytest.mark.skipif(lacks, reason=f"this processor has no {path}"))


@pytest.fixture
def restore_path():
    """Gives back the vector path taken before the test."""
    previous = sorvane.vector_path()
    yield
    sorvane.use_vector_path(previous)
