"""Every vector path this processor runs gives the rule's own answers
(classifyPattern row by row: the 'scalar' path), in every layout the loop
meets; a path it lacks shows as skipped."""

import re
import subprocess

import numpy as np
import pytest

import sorvane
from conftest import FOREIGN_PATHS, PATHS, runnable
from signal_rows import edge_columns, float32_rows, generated_rows, mixed_rows, typed_edge_sets


def layouts(columns):
    """The same rows as the loop may meet them: contiguous, at odd lengths,
    strided, gathered from a 2-D block, and with one input shared by all."""
    yield "contiguous", columns
    yield "odd length", [c[: len(c) - 13] for c in columns]
    yield "offset by one value", [c[1:] for c in columns]
    yield "strided", [np.repeat(c, 3)[::3] for c in columns]
    yield "reversed", [c[::-1].copy()[::-1] for c in columns]
    yield "shared pivot", columns[:5] + [shared(columns[5], 2.0)] + columns[6:]
    yield "shared levels", columns[:2] + [shared(columns[2], -70.0), shared(columns[3], -90.0)] + columns[4:]


def shared(column, value):
    """value as a scalar of column's type, its magnitude where the type has no sign."""
    return column.dtype.type(value if column.dtype.kind in "fi" else abs(value))


def answers(columns):
    return [(name, sorvane.analysis(*c), sorvane.analysis1(*c)) for name, c in layouts(columns)]


@pytest.fixture(scope="module")
def row_sets():
    """Sets of rows by name, each set seven columns."""
    edges, _ = edge_columns()
    return {
        "edge table": [edges],
        "generated rows": [generated_rows(120_000, seed=11)],
        "float32 rows": [float32_rows(120_000, seed=12)],
        "mixed rows": mixed_rows(20_000, seed=14),
        "typed edge table": typed_edge_sets(19),
    }


@pytest.mark.parametrize("path", [runnable(p) for p in PATHS])
@pytest.mark.parametrize("rows", ["edge table", "generated rows", "float32 rows", "mixed rows", "typed edge table"])
def test_each_path_gives_the_scalar_answers(path, rows, row_sets, restore_path):
    for columns in row_sets[rows]:
        sorvane.use_vector_path("scalar")
        expected = answers(columns)
        assert sorvane.use_vector_path(path) == "scalar"
        assert sorvane.vector_path() == path
        types = [c.dtype.char for c in columns]
        for (layout, direct, swapped), (_, want_direct, want_swapped) in zip(answers(columns), expected):
            assert np.array_equal(direct, want_direct), (layout, types)
            assert np.array_equal(swapped, want_swapped), (layout, types)


@pytest.mark.parametrize("path", [runnable(p) for p in ("scalar", *PATHS)])
@pytest.mark.parametrize("rows", ["float32 rows", "mixed rows"])
def test_other_types_answer_as_their_float64_values(path, rows, row_sets, restore_path):
    sorvane.use_vector_path(path)
    for columns in row_sets[rows]:
        with np.errstate(invalid="ignore"):  # signalling NaNs go quiet
            wide = [c.astype(np.float64) for c in columns]  # numpy's cast, right in the default environment
        assert np.array_equal(sorvane.analysis(*columns), sorvane.analysis(*wide))
        assert np.array_equal(sorvane.analysis1(*columns), sorvane.analysis1(*wide))


def test_the_fastest_path_is_taken_at_import():
    paths = sorvane.vector_paths()
    assert paths[0] == "scalar" and set(paths) <= {"scalar", *PATHS}
    result = subprocess.run(
        [__import__("sys").executable, "-c", "import sorvane; print(sorvane.vector_path())"],
        capture_output=True, text=True, check=True,
    )
    assert result.stdout.strip() == paths[-1]


@pytest.mark.parametrize("name, message", [
    ("AVX2", "there is no vector path 'AVX2'; the paths are " + ", ".join(("scalar", *PATHS))),
    ("", "there is no vector path ''"),
    *[(p, f"there is no vector path '{p}'") for p in FOREIGN_PATHS],
    *[(p, f"this processor cannot take the vector path '{p}'; it runs ")
      for p in PATHS if p not in sorvane.vector_paths()],
])
def test_a_path_unknown_or_the_processor_lacks_is_refused(name, message, restore_path):
    before = sorvane.vector_path()
    with pytest.raises(ValueError, match="^" + re.escape(message)):
        sorvane.use_vector_path(name)
    assert sorvane.vector_path() == before
