"""Which numpy dtypes the rule answers for, and the error for the others."""

from __future__ import annotations

import numpy as np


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
