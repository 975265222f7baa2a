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


def _paths_by_family():
    """The vector paths python/native/paths.txt builds, by processor family
    (platform.machine()'s name for it), slowest first."""
    families = {}
    for line in (REPO / "python/native/paths.txt").read_text().splitlines():
        fields = line.split()
        if fields and not fields[0].startswith("#"):
            families.setdefault(fields[1], []).append(fields[0])
    return families


# The vector paths built for this machine's architecture, which the processor
# runs where it has them, and those of other architectures, unknown here.
PATHS = tuple(_paths_by_family().get(platform.machine(), ()))
FOREIGN_PATHS = tuple(p for family, paths in _paths_by_family().items()
                      if family != platform.machine() for p in paths)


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
