"""pandas' objects as the ufuncs take them, exactly: no float cast of
pandas' own, a missing value as a NaN."""

from __future__ import annotations

import numpy as np
import pandas as pd

from sorvane import _native
from sorvane._signal import accepted, refusal

_FLOAT64 = np.dtype(np.float64)


def values(obj, what: str) -> np.ndarray:
    """A Series, Index or pandas array as a numpy array of its values: of a
    numpy dtype as they are; of pandas' nullable integers, floats and
    booleans as float64, widened by integer code, each missing value NaN.
    Raises TypeError naming `what` for values of another kind."""
    dtype = obj.dtype
    if isinstance(dtype, np.dtype):
        if not accepted(dtype):
            raise refusal(what, dtype)
        return obj.to_numpy()
    numpy_dtype = getattr(dtype, "numpy_dtype", None)
    if not isinstance(numpy_dtype, np.dtype) or not accepted(numpy_dtype):
        raise refusal(what, dtype)
    array = obj.array if isinstance(obj, (pd.Series, pd.Index)) else obj
    missing = np.asarray(array.isna(), dtype=bool)
    # A missing value's place holds 0 until it is made NaN below.
    data = array.to_numpy(dtype=numpy_dtype, na_value=numpy_dtype.type(0))
    wide = data if numpy_dtype == _FLOAT64 else _native.widen(data)
    if missing.any():
        wide[missing] = np.nan
    return wide


def shared_index(inputs, names):
    """The index of the Series among inputs, None if there is none; raises
    ValueError when two Series have different indexes, which pandas would
    align into rows that are not the caller's."""
    indexed = [(name, value.index) for value, name in zip(inputs, names) if isinstance(value, pd.Series)]
    if not indexed:
        return None
    first_name, first = indexed[0]
    for name, index in indexed[1:]:
        if not index.equals(first):
            raise ValueError(
                f"the Series {first_name} and {name} have different indexes; sorvane answers "
                "row by row and does not align them: align them first (for example in one "
                "DataFrame) or pass their .to_numpy()"
            )
    return first
