"""analysis and analysis1: the rule's numpy ufuncs, behind functions that
name their inputs and bring every number type to the ufuncs exactly."""

from __future__ import annotations

import sys

import numpy as np

from sorvane import _native

INPUTS = _native.INPUTS

_FLOAT64 = np.dtype(np.float64)
_FLOAT32 = np.dtype(np.float32)


def accepted(dtype: np.dtype) -> bool:
    """Whether the rule answers for values of this numpy dtype exactly: bool,
    integers, float16, float32 and float64 (not longdouble, whose values no
    double holds)."""
    return dtype.kind in "biu" or (dtype.kind == "f" and dtype.itemsize <= 8)


def refusal(what: str, dtype: object) -> TypeError:
    """The error for `what` (an input or a column) holding values of `dtype`."""
    hint = " (convert it first, for example with pandas.to_numeric)" if str(dtype) in ("object", "string") else ""
    return TypeError(
        f"{what} has dtype {dtype}{hint}: sorvane answers for float64, float32, float16, "
        "bool and integer values, and pandas' nullable versions of them"
    )


def _pandas_module():
    """pandas, if the caller has imported it: only then can an input be pandas'."""
    return sys.modules.get("pandas")


def _numbers(value, name: str):
    """value as the ufuncs take it: anything with a numpy dtype of numbers as
    it is (arrays, scalars, dask and xarray arrays), pandas Series, Index and
    arrays as numpy arrays (missing values NaN), anything else (Python
    numbers, lists) through np.asarray."""
    pd = _pandas_module()
    if pd is not None and isinstance(value, (pd.Series, pd.Index, pd.api.extensions.ExtensionArray)):
        from sorvane import _pandas

        value = _pandas.values(value, name)
    elif not isinstance(getattr(value, "dtype", None), np.dtype):
        value = np.asarray(value)
    if not accepted(value.dtype):
        raise refusal(name, value.dtype)
    return value


def _answer(ufunc, inputs, out, where, kwargs):
    for keyword in ("dtype", "signature"):
        if keyword in kwargs:
            raise TypeError(f"{ufunc.__name__} compares the inputs' exact values and takes no {keyword}")
    pd = _pandas_module()
    index = None
    if pd is not None:
        from sorvane import _pandas

        index = _pandas.shared_index(inputs, INPUTS)
    values = [_numbers(value, name) for value, name in zip(inputs, INPUTS)]
    # Seven float32 inputs are compared as such; in any other mix every input
    # that is not float64 is widened to it exactly by our own code, so numpy
    # casts none.
    if all(v.dtype == _FLOAT32 for v in values) or all(v.dtype.char == "d" for v in values):
        codes = ufunc(*values, out=out, where=where, **kwargs)
    elif where is True and not kwargs and all(type(v) is np.ndarray for v in values):
        codes = _in_blocks(ufunc, values, out)
    else:
        codes = ufunc(*[v if v.dtype.char == "d" else _native.widen(v) for v in values],
                      out=out, where=where, **kwargs)
    if index is not None and out is None:
        return pd.Series(codes, index=index)
    return codes


# Rows widened and answered at a time: the widened values of a block stay in
# the processor's caches (512 KB an input), as numpy's own buffers do when a
# ufunc casts, and the calls a block takes cost little beside its rows.
_BLOCK = 65536


def _in_blocks(ufunc, values, out):
    """ufunc(*values, out=out) with every input that is not float64 widened
    block by block into buffers of _BLOCK rows, when the rows lie along one
    axis; with whole widened copies otherwise."""
    shape = np.broadcast_shapes(*(v.shape for v in values))
    if len(shape) != 1 or shape[0] <= _BLOCK or isinstance(out, tuple):
        return ufunc(*[v if v.dtype.char == "d" else _native.widen(v) for v in values], out=out)
    rows = shape[0]
    if out is None:
        out = np.empty(rows, dtype=np.int8)
    # One value for every row is widened once; the others a block at a time.
    shared = [v.ndim == 0 or v.shape[0] == 1 for v in values]
    values = [_native.widen(v) if s and v.dtype.char != "d" else v for v, s in zip(values, shared)]
    buffers = [np.empty(_BLOCK) if not s and v.dtype.char != "d" else None
               for v, s in zip(values, shared)]
    for start in range(0, rows, _BLOCK):
        stop = min(start + _BLOCK, rows)
        block = [v if s else v[start:stop] for v, s in zip(values, shared)]
        block = [_native.widen(v, out=b[: stop - start]) if b is not None else v
                 for v, b in zip(block, buffers)]
        ufunc(*block, out=out[start:stop])
    return out


_DOC = """

The inputs lineA, lineB, levelA, levelB, lowerRef, pivot and upperRef are
each an array, a scalar or anything numpy takes (dask and xarray arrays stay
lazy and labelled), broadcast together. Values are compared exactly as given
(a NaN fails every comparison, +0 equals -0, infinities lie beyond every
finite value): float64 as it is; float32, float16, bool and integers, in any
mix, as the float64 of their value, converted exactly by the package's own
code, never by a numpy cast (integers beyond 2**53 the nearest double, ties
to even). The answer is the same in
any floating-point environment (denormals-are-zero, flush-to-zero, rounding
mode, unmasked exceptions), which is left as it was. Other types (strings,
objects, dates, complex numbers, longdouble) are refused with a TypeError
naming the input.

pandas Series answer as a Series on their index, which must be the same for
all of them (they are not aligned: a ValueError says so). A missing value
(pd.NA or None in pandas' nullable types) is a NaN, which no pattern passes:
its row is answered 0, as the DLL answers a NaN.

out and where are numpy's; any other keyword of numpy's ufuncs but dtype and
signature is passed on. The ufunc itself is the function's `ufunc`: exact
for seven float64 or seven float32 inputs only, as numpy casts any other type
it is given.

The lower-level pattern: lineB < lineA, levelA > -80, levelB < -80,
lowerRef < pivot. The upper-level pattern: lineB > lineA, levelA < -20,
levelB > -20, upperRef > pivot."""


def analysis(lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef, /, out=None, *, where=True,
             **kwargs):
    return _answer(_native.analysis, (lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef),
                   out, where, kwargs)


def analysis1(lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef, /, out=None, *, where=True,
              **kwargs):
    return _answer(_native.analysis1, (lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef),
                   out, where, kwargs)


analysis.__doc__ = (
    "The code the Analysis export of Sorvane.dll answers for each row, as int8:\n"
    "0 no signal, 1 the lower-level pattern, 2 the upper-level pattern." + _DOC
)
analysis1.__doc__ = (
    "The code the Analysis1 export of Sorvane.dll answers for each row, as int8:\n"
    "0 no signal, 1 the upper-level pattern, 2 the lower-level pattern." + _DOC
)
analysis.ufunc = _native.analysis
analysis1.ufunc = _native.analysis1


def use_vector_path(name):
    """Makes analysis and analysis1 take the named path, in every thread, and
    returns the previous one. name is one of vector_paths(): 'scalar' (the
    rule row by row) or 'sse2', 'avx2', 'avx512' where the processor has
    them; ValueError for another. Every path gives the same answers; this is
    for testing and timing them."""
    if not isinstance(name, str):
        accepted_names = ", ".join(map(repr, _native.vector_paths()))
        raise TypeError(f"use_vector_path takes one of {accepted_names}, not {name!r}")
    return _native.use_vector_path(name)
