"""pandas' objects as the rule takes them, exactly: no float cast of
pandas' own, a missing value as a NaN. Imported with the package, it never
imports pandas: its functions are called only with pandas' objects, so
pandas is already imported then, and nothing is imported during a call."""

from __future__ import annotations

import sys

import numpy as np

from sorvane._dtypes import accepted, refusal


def values(obj, what: str):
    """A Series, Index or pandas array as (values, missing): a numpy array of
    its values and None, for a numpy dtype; for pandas' nullable integers,
    floats and booleans, their values as the numpy dtype of their kind (0
    where missing) and a bool array, true where a value is missing, which the
    rule takes as a NaN. Raises TypeError naming `what` for values of another
    kind."""
    pd = sys.modules["pandas"]
    dtype = obj.dtype
    if isinstance(dtype, np.dtype):
        if not accepted(dtype):
            raise refusal(what, dtype)
        return obj.to_numpy(), None
    numpy_dtype = getattr(dtype, "numpy_dtype", None)
    if not isinstance(numpy_dtype, np.dtype) or not accepted(numpy_dtype):
        raise refusal(what, dtype)
    array = obj.array if isinstance(obj, (pd.Series, pd.Index)) else obj
    missing = np.asarray(array.isna(), dtype=bool)
    return array.to_numpy(dtype=numpy_dtype, na_value=numpy_dtype.type(0)), missing
