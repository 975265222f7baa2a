"""analysis and analysis1 as numpy ufuncs: the edge table, numpy's calling
conventions, the input types, and the array libraries that speak numpy's
protocols."""

import inspect
import json
import pydoc
import re
import subprocess
import sys

import numpy as np
import pytest

import sorvane
import sorvane._native
from conftest import PATHS, REPO, runnable
from signal_rows import (BIG_INTEGERS, EDGES, INPUTS, LOWER, MIXED_TYPES, SWAPPED, TYPED_EDGES, down,
                         edge_columns, first_differences, float64_bits, generated_rows, holds, typed,
                         widening_values)

UFUNCS = [sorvane.analysis, sorvane.analysis1]


@pytest.mark.parametrize("name, row, code", EDGES + TYPED_EDGES, ids=[e[0] for e in EDGES + TYPED_EDGES])
def test_edge_rows(name, row, code):
    values = [row[field] for field in INPUTS]
    assert sorvane.analysis(*values) == code
    assert sorvane.analysis1(*values) == SWAPPED[code]


@pytest.fixture
def rows():
    columns = generated_rows(5000, seed=7)
    previous = sorvane.use_vector_path("scalar")
    try:
        expected = sorvane.analysis(*columns), sorvane.analysis1(*columns)
    finally:
        sorvane.use_vector_path(previous)
    return columns, expected


def test_results_are_int8_codes(rows):
    columns, _ = rows
    for ufunc in UFUNCS:
        codes = ufunc(*columns)
        assert codes.dtype == np.int8
        assert set(np.unique(codes)) == {0, 1, 2}
        assert ufunc(*[c[0] for c in columns]).dtype == np.int8


def test_a_scalar_beside_arrays_broadcasts():
    columns, expected = edge_columns()
    level = np.where(np.arange(len(expected)) % 2 == 0, -70.0, -30.0)
    varied = [c.copy() for c in columns]
    varied[2] = level
    per_row = sorvane.analysis(*varied)
    for value in (-70.0, -30.0):
        chosen = level == value
        shared = [c[chosen] for c in varied]
        shared[2] = value
        assert np.array_equal(sorvane.analysis(*shared), per_row[chosen])
    grid = sorvane.analysis(
        np.array([[2.0], [1.0]]), np.array([1.0, 2.0]), -70.0, -90.0, 1.0, 2.0, 0.0
    )
    assert grid.tolist() == [[1, 0], [0, 0]]


def test_out_and_where(rows):
    columns, (direct, swapped) = rows
    out = np.full(len(direct), 9, dtype=np.int8)
    mask = np.arange(len(direct)) % 3 != 0
    result = sorvane.analysis(*columns, out=out, where=mask)
    assert result is out
    assert np.array_equal(out[mask], direct[mask])
    assert (out[~mask] == 9).all()
    wide = np.zeros(len(direct), dtype=np.int64)
    sorvane.analysis1(*columns, out=wide)
    assert np.array_equal(wide, swapped)


@pytest.mark.parametrize("step", [2, 3, -1])
def test_strided_inputs_and_output(rows, step):
    columns, (direct, _) = rows
    spread = [np.repeat(c, abs(step))[:: step] for c in columns]
    out = np.zeros(len(spread[0]) * 2, dtype=np.int8)[::2]
    sorvane.analysis(*spread, out=out)
    assert np.array_equal(out, np.repeat(direct, abs(step))[:: step])


def test_two_dimensional_and_fortran_order(rows):
    columns, (direct, _) = rows
    shaped = [np.asfortranarray(c[:4900].reshape(70, 70)) for c in columns]
    assert np.array_equal(sorvane.analysis(*shaped), direct[:4900].reshape(70, 70))


def test_empty_and_zero_dimensional():
    empty = [np.empty((0, 3)) for _ in INPUTS]
    assert sorvane.analysis(*empty).shape == (0, 3)
    zero_d = [np.array(LOWER[f]) for f in INPUTS]
    result = sorvane.analysis(*zero_d)
    assert np.ndim(result) == 0 and result == 1


def _seven(dtype):
    return (dtype,) * 7


@pytest.mark.parametrize(
    "dtypes",
    [_seven(t) for t in MIXED_TYPES[1:]] + [_seven(np.int64)[:6] + (np.uint64,)]
    + [tuple(MIXED_TYPES[(i + turn) % len(MIXED_TYPES)] for i in range(7)) for turn in range(len(MIXED_TYPES))],
    ids=lambda dtypes: "".join(np.dtype(t).char for t in dtypes),
)
def test_real_types_answer_as_their_float64_values(dtypes):
    # numpy's own cast in the default environment is exact, and beyond 2**53
    # the nearest double, ties to even.
    rng = np.random.default_rng(3)
    columns = [typed(c, t, rng) for c, t in zip(generated_rows(20000, seed=3), dtypes)]
    with np.errstate(invalid="ignore"):  # signalling NaNs go quiet
        wide = [c.astype(np.float64) for c in columns]
    expected = sorvane.analysis(*wide)
    if len(set(dtypes)) == 1 and np.dtype(dtypes[0]).kind in "fi":
        assert set(np.unique(expected)) == {0, 1, 2}
    assert np.array_equal(sorvane.analysis(*columns), expected)
    assert np.array_equal(sorvane.analysis1(*columns), sorvane.analysis1(*wide))


def test_float32_beside_a_python_float_is_compared_as_float64():
    tenth = np.full(40, 0.1, dtype=np.float32)  # 0.100000001490116...
    # lowerRef 0.1 is below pivot float32(0.1) as float64, not once rounded to float32.
    assert (sorvane.analysis(2, 1, -70, -90, 0.1, tenth, 0) == 1).all()
    assert (sorvane.analysis(*[np.float32(v) for v in (2, 1, -70, -90)], 0.1, tenth, np.float32(0)) == 1).all()


def test_the_bare_ufunc_takes_the_loop_numpy_promotes_to():
    # 2**24 + 1 is no float32. The function compares it as itself, above
    # lineB; the bare ufunc gets what numpy's promotion makes of it: numpy 1
    # takes the float64 loop (casting the float32 arrays itself), numpy 2
    # (NEP 50) the float32 loop, the Python int rounded to 2**24.
    f32 = [np.full(3, v, dtype=np.float32) for v in (2**24, -70, -90, 1, 2, 0)]
    assert (sorvane.analysis(2**24 + 1, *f32) == 1).all()
    numpy2 = np.lib.NumpyVersion(np.__version__) >= "2.0.0"
    assert (sorvane.analysis.ufunc(2**24 + 1, *f32) == (0 if numpy2 else 1)).all()


ROUNDING = [(n, t) for n in BIG_INTEGERS for t in (np.int64, np.uint64) if holds(t, n)]


@pytest.mark.parametrize("path", sorvane.vector_paths())
@pytest.mark.parametrize("n, dtype", ROUNDING, ids=[f"{np.dtype(t).name} {n}" for n, t in ROUNDING])
def test_integers_beyond_2_to_the_53_are_the_nearest_double(n, dtype, path, restore_path):
    # Rounded to nearest, ties to even, as MQL does for a long passed as a
    # double (2**53 + 1 is 2**53), and as Python's own int -> float does.
    nearest = float(n)
    sorvane.use_vector_path(path)
    line_a = np.full(17, n, dtype=dtype)  # vector steps and a scalar tail on every path
    # lineB one double below the nearest is below lineA; lineB at it is not.
    for line_b, code in ((down(nearest), 1), (nearest, 0)):
        assert (sorvane.analysis(line_a, line_b, -70.0, -90.0, 1.0, 2.0, 0.0) == code).all(), line_b


@pytest.mark.parametrize(
    "value",
    [np.array(["1.0"]), np.array([b"1.0"]), np.array([1 + 0j]), np.array([1 + 0j], dtype=np.complex64),
     np.array([1.0], dtype=object), np.array(["2020-01-01"], dtype="datetime64[D]"),
     np.array([1], dtype="timedelta64[s]"), np.array([1.0], dtype=np.longdouble), np.zeros(1, dtype="V8"),
     None, "1.0"],
    ids=["str", "bytes", "complex", "complex64", "object", "datetime64", "timedelta64", "longdouble", "void",
         "None", "a Python str"],
)
@pytest.mark.parametrize("others", [np.float64, np.int16])
def test_other_types_are_refused_naming_the_input(value, others):
    columns = [np.array([LOWER[f]], dtype=others) for f in INPUTS]
    columns[3] = value
    for ufunc in UFUNCS:
        with pytest.raises(TypeError, match=r"^levelB has dtype .*: sorvane answers for float64, float32"):
            ufunc(*columns)


@pytest.mark.parametrize("keyword", ["dtype", "signature"])
def test_a_dtype_or_signature_is_refused_as_it_would_cast(keyword):
    with pytest.raises(TypeError, match=f"takes no {keyword}"):
        sorvane.analysis(*[LOWER[f] for f in INPUTS], **{keyword: "f"})


def test_an_eighth_argument_that_is_no_array_is_refused_as_no_input():
    # The DLL's exports take an int after the seven inputs; here an eighth
    # positional argument is numpy's out.
    for ufunc in UFUNCS:
        for extra in (0, 1.5, [0]):
            with pytest.raises(TypeError, match=r"takes the seven inputs alone; out, after them, is an array"):
                ufunc(*[LOWER[f] for f in INPUTS], extra)
    out = np.zeros((), dtype=np.int8)
    assert sorvane.analysis(*[LOWER[f] for f in INPUTS], out) is out and out == 1


def test_help_shows_the_inputs_by_name_and_what_the_codes_mean():
    direct = pydoc.render_doc(sorvane.analysis, renderer=pydoc.plaintext)
    swapped = pydoc.render_doc(sorvane.analysis1, renderer=pydoc.plaintext)
    for text, name in ((direct, "analysis"), (swapped, "analysis1")):
        # pydoc writes a long signature on one line before Python 3.13, and an
        # argument a line from 3.13 on.
        signature = " ".join(text.split("\n\n")[1].split()).replace("( ", "(")
        assert signature.startswith(f"{name}(lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef, /, out=None")
    assert "1 the lower-level pattern, 2 the upper-level pattern" in direct
    assert "1 the upper-level pattern, 2 the lower-level pattern" in swapped
    assert str(inspect.signature(sorvane.analysis)).startswith("(" + ", ".join(INPUTS) + ", /,")


def test_the_rule_help_states_is_the_rule_answered():
    # signal/rule.txt is the rule's one text: help shows it whole, and read as
    # comparisons it gives every code the package gives.
    rule = (REPO / "signal/rule.txt").read_text()
    for function in UFUNCS:
        assert " ".join(rule.split()) in " ".join(function.__doc__.split())
    conditions = {}
    for line in rule.splitlines():
        pattern = re.fullmatch(r"(Lower|Upper)-level pattern: (.*)\.", line)
        if pattern:
            conditions[pattern.group(1)] = [c.split(" ") for c in pattern.group(2).split(", ")]
    assert sorted(conditions) == ["Lower", "Upper"] and all(len(c) == 4 for c in conditions.values())

    def value(term, row):
        return row[term] if term in INPUTS else float(term)

    def holds_text(pattern, row):
        return all((value(a, row) < value(b, row)) if op == "<" else (value(a, row) > value(b, row))
                   for a, op, b in conditions[pattern])

    columns = generated_rows(20_000, seed=29)
    rows = [dict(zip(INPUTS, values)) for values in zip(*(c.tolist() for c in columns))]
    rows += [row for _, row, _ in EDGES]
    stated = [1 if holds_text("Lower", row) else 2 if holds_text("Upper", row) else 0 for row in rows]
    answered = sorvane.analysis(*[np.array([row[f] for row in rows]) for f in INPUTS])
    assert set(stated) == {0, 1, 2}
    assert stated == answered.tolist()


def test_the_loops_are_fixed_whatever_was_called_before():
    # numpy's ufuncs are only made, never changed: every mix of input types
    # reaches the same two loops, in this process and in a fresh one.
    fixed = {"analysis": ["fffffff->b", "ddddddd->b"], "analysis1": ["fffffff->b", "ddddddd->b"],
             "widen": [f"{c}->d" for c in "?bBhHiIlLqQef"]}
    session = "import sorvane._native as n, json; print(json.dumps({k: getattr(n, k).types for k in %r}))"
    fresh = subprocess.run([sys.executable, "-c", session % sorted(fixed)], capture_output=True,
                           text=True, check=True)
    assert json.loads(fresh.stdout) == fixed
    for turn in range(len(MIXED_TYPES)):
        for ufunc in UFUNCS:
            ufunc(*[MIXED_TYPES[(i + turn) % len(MIXED_TYPES)](1) for i in range(7)])
    assert {k: getattr(sorvane._native, k).types for k in fixed} == fixed
    for ufunc in UFUNCS:
        assert isinstance(ufunc.ufunc, np.ufunc) and (ufunc.ufunc.nin, ufunc.ufunc.nout) == (7, 1)


def test_version_and_the_vector_path_names():
    assert sorvane.__version__ == (REPO / "VERSION").read_text().strip()
    for wrong in (None, 2, b"avx2"):
        with pytest.raises(TypeError, match=r"use_vector_path takes one of 'scalar'"):
            sorvane.use_vector_path(wrong)


def test_dask_arrays(rows):
    da = pytest.importorskip("dask.array")
    columns, (direct, swapped) = rows
    chunked = [da.from_array(c, chunks=777) for c in columns]
    lazy = sorvane.analysis(*chunked[:6], -5.0)
    assert isinstance(lazy, da.Array)
    assert np.array_equal(lazy.compute(), sorvane.analysis(*columns[:6], -5.0))
    assert np.array_equal(sorvane.analysis1(*chunked).compute(scheduler="threads"), swapped)


@pytest.mark.parametrize("ufunc, step", [(sorvane.analysis, 1), (sorvane.analysis1, 1), (sorvane.analysis, -1)])
def test_an_out_overlapping_an_input_answers_as_a_copy_would(ufunc, step):
    # lineA (int8, 3 to 99) above lineB 2.5: every row is the lower pattern,
    # as long as it reads lineA as it was and not a code (0 to 2) written into
    # it a row before or after, at any row, as numpy promises for ufuncs.
    rng = np.random.default_rng(21)
    buffer = rng.integers(3, 100, 200_001).astype(np.int8)
    line_a, out = (buffer[:-1], buffer[1:]) if step == 1 else (buffer[1:], buffer[:-1])
    others = [np.full(200_000, value) for value in (2.5, -70.0, -90.0, 1.0, 2.0, 0.0)]
    expected = ufunc(line_a.copy(), *others)
    assert ufunc(line_a, *others, out=out) is out
    assert np.array_equal(out, expected) and set(np.unique(out)) == {SWAPPED[1] if ufunc is sorvane.analysis1 else 1}


def test_a_memmap_is_answered_in_blocks_without_a_widened_copy(tmp_path):
    # 2**25 int8 values beside scalars: answered through bounded blocks, the
    # process grows by the file's pages it reads (32 MB), not by a float64
    # copy of them (256 MB), measured from outside the call.
    session = """
import resource, sys, numpy as np, sorvane
values = np.memmap(sys.argv[1], dtype=np.int8, mode="w+", shape=2**25)
values[::7] = 3
values.flush()
del values
values = np.memmap(sys.argv[1], dtype=np.int8, mode="r")
out = np.zeros(len(values), dtype=np.int8)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
codes = sorvane.analysis(values, 1, -70, -90, 1, 2, 0, out=out)
grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before
fresh = sorvane.analysis1(values, 1, -70, -90, 1, 2, 0)
print(grown * 1024 // 2**20, type(fresh).__name__, int(codes[::7].sum()), int(codes.sum()), int(fresh.sum()))
"""
    done = subprocess.run([sys.executable, "-c", session, tmp_path / "values"], capture_output=True, text=True,
                          check=True)
    grown_mb, kind, sevenths, total, swapped = done.stdout.split()
    assert int(grown_mb) < 64, done.stdout
    rows = -(-2**25 // 7)  # lineA 3 above lineB 1 in every seventh row, 0 below it elsewhere
    assert kind == "ndarray" and (int(sevenths), int(total), int(swapped)) == (rows, rows, 2 * rows)


def test_a_bare_pd_na_is_a_nan():
    pd = pytest.importorskip("pandas")
    # A NaN upperRef leaves the lower pattern; a NaN pivot fails it.
    assert sorvane.analysis(2, 1, -70, -90, 1, 2, pd.NA) == 1
    assert sorvane.analysis(2, 1, -70, -90, 1, pd.NA, 0) == 0
    assert sorvane.analysis1([2, 1], [1, 2], -70, -90, 1, 2, pd.NA).tolist() == [2, 0]


def test_xarray_objects(rows):
    xr = pytest.importorskip("xarray")
    columns, (direct, _) = rows
    time = np.arange(len(direct))
    arrays = [xr.DataArray(c, dims="time", coords={"time": time}, name=f)
              for c, f in zip(columns, INPUTS)]
    result = sorvane.analysis(*arrays)
    assert isinstance(result, xr.DataArray)
    assert result.dims == ("time",) and np.array_equal(result["time"], time)
    assert np.array_equal(result.values, direct)
    dataset = xr.Dataset(dict(zip(INPUTS, arrays)))
    assert np.array_equal(sorvane.analysis(*(dataset[f] for f in INPUTS)).values, direct)


def test_xarray_objects_with_other_coordinates_are_refused_as_series_with_other_indexes(rows):
    # Aligned by xarray, one shifted time would leave only the rows both
    # share; as pandas Series with different indexes, they are refused.
    xr = pytest.importorskip("xarray")
    columns, _ = rows
    time = np.arange(len(columns[0]))
    arrays = [xr.DataArray(c, dims="time", coords={"time": time}) for c in columns]
    arrays[5] = arrays[5].assign_coords(time=time + 1)
    with pytest.raises(ValueError, match="xarray inputs lineA and pivot have different coordinates"):
        sorvane.analysis(*arrays)
    arrays[5] = columns[5]
    arrays[6] = arrays[6][1:]
    with pytest.raises(ValueError, match="xarray inputs lineA and upperRef have different coordinates"):
        sorvane.analysis1(*arrays)


@pytest.mark.parametrize("path", [runnable(p) for p in ("scalar", *PATHS)])
@pytest.mark.parametrize("dtype", MIXED_TYPES[1:] + (np.longlong, np.ulonglong, np.intc, np.uintc),
                         ids=lambda t: np.dtype(t).name + "/" + np.dtype(t).char)
def test_widening_gives_each_values_float64_exactly(dtype, path, restore_path):
    # Integers as Python's int -> float (the nearest double, ties to even),
    # floats as numpy's cast in the default environment, NaNs with their
    # payload: on every path, in its blocks, at odd lengths and offsets, and
    # strided (value by value).
    values = widening_values(dtype)
    want = float64_bits(values)
    sorvane.use_vector_path(path)
    for layout in (slice(None), slice(3, -1), slice(None, None, -3)):
        got = sorvane._native.widen(values[layout])
        assert np.array_equal(got.view(np.uint64), want[layout]), (
            layout, first_differences(got, want[layout], values[layout]))
