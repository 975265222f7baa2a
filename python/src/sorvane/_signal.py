"""analysis and analysis1: the rule over numpy arrays in one native pass,
and through its numpy ufuncs for whatever else speaks numpy's protocols,
behind functions that name their inputs and bring every number type to the
rule exactly."""

from __future__ import annotations

import pathlib
import sys

import numpy as np

from sorvane import _labels, _native, _pandas
from sorvane._dtypes import accepted, refusal

INPUTS = _native.INPUTS

_INT8 = np.dtype(np.int8)
_FLOAT32 = np.dtype(np.float32)
# A quiet NaN made from its bits, as no float arithmetic may run in a call.
_NAN = np.array(0x7FF8000000000000, dtype=np.uint64).view(np.float64)

# Which codes _native.answer gives.
DIRECT, SWAPPED, BOTH = 0, 1, 2

_ARRAY_UFUNC = np.ndarray.__array_ufunc__
_PLAIN_WRAPS = (np.ndarray.__array_wrap__, np.memmap.__array_wrap__)


def _read_natively(value) -> bool:
    """Whether the native pass reads value: a numpy array whose class leaves
    numpy's ufuncs alone (np.ndarray, np.memmap, and subclasses with neither
    an __array_ufunc__ nor an __array_wrap__ of their own). Any other
    object, np.ma.MaskedArray among them, goes through the ufunc, whose
    protocols it speaks."""
    kind = type(value)
    return (isinstance(value, np.ndarray) and kind.__array_ufunc__ is _ARRAY_UFUNC
            and kind.__array_wrap__ in _PLAIN_WRAPS)


def _result_type(values):
    """The class numpy's ufunc would give the result: that of the input of
    the highest __array_priority__ whose class keeps ndarray's __array_wrap__
    (np.matrix, say); None for a plain ndarray."""
    kinds = [v for v in values if type(v) is not np.ndarray
             and type(v).__array_wrap__ is np.ndarray.__array_wrap__]
    return type(max(kinds, key=lambda v: v.__array_priority__)) if kinds else None


def _numbers(value, name: str):
    """value as the rule takes it, and which of its values are missing (None
    for none): anything with a numpy dtype of numbers as it is (arrays, dask
    and xarray arrays), pandas Series, Index and arrays as numpy arrays
    (pd.NA a NaN), numpy scalars and anything else (Python numbers, lists)
    through np.asarray."""
    pd = sys.modules.get("pandas")
    if pd is not None:
        if value is pd.NA:
            return _NAN, None
        if isinstance(value, (pd.Series, pd.Index, pd.api.extensions.ExtensionArray)):
            return _pandas.values(value, name)
    if isinstance(value, np.generic) or not isinstance(getattr(value, "dtype", None), np.dtype):
        value = np.asarray(value)
    if not accepted(value.dtype):
        raise refusal(name, value.dtype)
    return value, None


def _filled(value, missing):
    """value as float64 with a NaN where missing, for the ufunc."""
    if missing is None:
        return value
    wide = _native.widen(value) if value.dtype.char != "d" else value.copy()
    wide[missing] = _NAN
    return wide


def _answer(ufunc, wanted, inputs, out, where, kwargs):
    for keyword in ("dtype", "signature"):
        if keyword in kwargs:
            raise TypeError(f"{ufunc.__name__} compares the inputs' exact values and takes no {keyword}")
    index = _labels.shared_index(inputs, INPUTS)
    _labels.same_coordinates(inputs, INPUTS)
    values, missing = zip(*(_numbers(value, name) for value, name in zip(inputs, INPUTS)))
    if isinstance(out, tuple):
        if len(out) != 1:
            raise ValueError(f"{ufunc.__name__} has one output: out takes one array")
        out = out[0]
    if out is not None and not hasattr(type(out), "__array_ufunc__"):
        # As an EA's eighth argument would come: out is where the codes go.
        raise TypeError(f"{ufunc.__name__} takes the seven inputs alone; out, after them, is an array "
                        f"for the codes, not {out!r}")
    if where is not True and (_read_natively(where) or not hasattr(type(where), "__array_ufunc__")):
        where = np.asarray(where, dtype=bool)
    if (not kwargs and all(map(_read_natively, values)) and (out is None or _read_natively(out))
            and (where is True or _read_natively(where))):
        codes = _natively(wanted, values, missing, out, None if where is True else where)
    else:
        # The ufunc: seven float32 inputs are compared as such; in any other
        # mix every input that is not float64 is widened to it exactly by our
        # own code, so numpy casts none.
        values = [_filled(v, m) for v, m in zip(values, missing)]
        if not all(v.dtype == _FLOAT32 for v in values):
            values = [v if v.dtype.char == "d" else _native.widen(v) for v in values]
        codes = ufunc(*values, out=out, where=where, **kwargs)
    if index is not None and out is None:
        return sys.modules["pandas"].Series(codes, index=index)
    return codes


def _natively(wanted, values, missing, out, where):
    """The codes of numpy arrays in one native pass, as the ufunc would give
    them: into out (widened by numpy's cast where it is not int8), or into a
    new array (a scalar for scalars, of the subclass numpy would give)."""
    missing = missing if any(m is not None for m in missing) else None
    if out is not None and out.dtype != _INT8:
        np.copyto(out, _native.answer(values, missing, wanted, None, where), casting="same_kind",
                  where=True if where is None else where)
        return out
    codes = _native.answer(values, missing, wanted, out, where)
    if out is not None:
        return codes
    if codes.ndim == 0:
        return codes[()]
    kind = _result_type(values)
    return codes if kind is None else codes.view(kind)


_DOC = """

The inputs lineA, lineB, levelA, levelB, lowerRef, pivot and upperRef are
each an array, a scalar or anything numpy takes (dask and xarray arrays stay
lazy and labelled), broadcast together. Values are compared exactly as given
(a NaN fails every comparison, +0 equals -0, infinities lie beyond every
finite value): float64 as it is; float32, float16, bool and integers, in any
mix, as the float64 of their value, converted exactly by the package's own
code, never by a numpy cast (integers beyond 2**53 the nearest double, ties
to even). numpy arrays (np.memmap among them) of any type, layout and size
are answered in one pass, a block of rows at a time, so memory grows by no
copy of the inputs. Other types (strings, objects, dates, complex numbers,
longdouble) are refused with a TypeError naming the input.

The answer is the same in any floating-point environment (denormals-are-zero,
flush-to-zero, rounding mode, unmasked exceptions); none of the package's own
code raises a floating-point flag or changes a control setting. numpy clears
the invalid, divide-by-zero, overflow and underflow flags around every call
of a ufunc, so a call that goes through one (dask and xarray inputs, pandas'
nullable types, which pandas reads with numpy's ufuncs) may leave those
flags cleared; a call on numpy arrays leaves every flag as it found it.

Labelled inputs are answered row by row, never aligned: pandas Series must
share one index (the answer is a Series on it) and xarray objects one set
of coordinates; otherwise a ValueError says so. A missing value (pd.NA,
or pd.NA or None in pandas' nullable types) is a NaN, which no pattern
passes: its row is answered 0, as the DLL answers a NaN.

out and where are numpy's (an out overlapping an input gives what a copy of
the input would); any other keyword of numpy's ufuncs but dtype and
signature is passed on to the ufunc. The ufunc itself is the function's
`ufunc`: exact for seven float64 or seven float32 inputs only, as numpy
casts any other type it is given, and picks its loop by numpy's own
promotion (numpy 2 takes a Python int or float beside float32 arrays as a
float32).

"""
# The rule's text (signal/rule.txt, installed beside this file) ends both.
_DOC += pathlib.Path(__file__).with_name("rule.txt").read_text(encoding="utf-8").rstrip("\n")


def analysis(lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef, /, out=None, *, where=True,
             **kwargs):
    return _answer(_native.analysis, DIRECT, (lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef),
                   out, where, kwargs)


def analysis1(lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef, /, out=None, *, where=True,
              **kwargs):
    return _answer(_native.analysis1, SWAPPED, (lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef),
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
    rule row by row) or, where the processor has them, 'sse2', 'avx2' and
    'avx512' (x86-64) or 'neon' (AArch64); ValueError for another. Every path gives
    the same answers; this is for testing and timing them."""
    if not isinstance(name, str):
        accepted_names = ", ".join(map(repr, _native.vector_paths()))
        raise TypeError(f"use_vector_path takes one of {accepted_names}, not {name!r}")
    return _native.use_vector_path(name)
