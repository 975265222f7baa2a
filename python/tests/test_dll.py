"""The package answers as Sorvane.dll does: generated rows, edge values mixed
in, answered by sorvane-check.exe under Wine (which loads the DLL beside it)
and by the ufuncs, give identical codes.

The caller names the built checkers: SORVANE_CHECK_X86 and SORVANE_CHECK_X64,
each the path of a sorvane-check.exe with its Sorvane.dll beside it, run
through scripts/wine."""

import math
import os
import pathlib
import subprocess

import numpy as np
import pytest

import sorvane
from conftest import REPO
from signal_rows import CSV_SPECIALS, INPUTS, edge_columns, generated_rows

BITNESSES = ("X64", "X86")


def text(value: float) -> str:
    """value as the checker reads it back exactly: hexadecimal, or nan/inf."""
    if math.isnan(value):
        return "-nan" if math.copysign(1.0, value) < 0 else "nan"
    return value.hex() if math.isfinite(value) else ("inf" if value > 0 else "-inf")


def same_value(a: float, b: float) -> bool:
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    return np.float64(a).tobytes() == np.float64(b).tobytes()


@pytest.fixture(scope="module")
def rows():
    edges, _ = edge_columns()
    columns = [np.concatenate([e, g]) for e, g in
               zip(edges, generated_rows(120_000, seed=23, specials=CSV_SPECIALS))]
    return columns


@pytest.mark.parametrize("bitness", BITNESSES)
def test_checker_under_wine_gives_the_package_codes(bitness, rows, tmp_path):
    checker = os.environ.get(f"SORVANE_CHECK_{bitness}")
    if not checker:
        pytest.skip(f"SORVANE_CHECK_{bitness} is not set: no built {bitness} sorvane-check.exe to compare with")
    checker = pathlib.Path(checker).resolve()
    values = [c.tolist() for c in rows]
    csv = tmp_path / "rows.csv"
    with open(csv, "w") as out:
        out.write(",".join(INPUTS) + "\n")
        for row in zip(*values):
            out.write(",".join(map(text, row)) + "\n")

    result = subprocess.run([REPO / "scripts/wine", checker, csv], capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    lines = result.stdout.splitlines()
    assert lines[0] == "line," + ",".join(INPUTS) + ",Analysis,Analysis1"
    answered = [line.split(",") for line in lines[1:]]
    assert len(answered) == len(values[0])

    for i, fields in enumerate(answered):
        assert int(fields[0]) == i + 2
        echoed = [float(f) for f in fields[1:8]]
        assert all(same_value(e, v[i]) for e, v in zip(echoed, values)), (i, fields)
    dll_direct = np.array([int(f[8]) for f in answered], dtype=np.int8)
    dll_swapped = np.array([int(f[9]) for f in answered], dtype=np.int8)
    assert set(np.unique(dll_direct)) == {0, 1, 2}
    assert np.array_equal(sorvane.analysis(*rows), dll_direct)
    assert np.array_equal(sorvane.analysis1(*rows), dll_swapped)
