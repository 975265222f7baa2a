"""Answers for a pandas DataFrame."""

from __future__ import annotations

import numpy as np

from sorvane._native import analysis, analysis1

INPUTS = ("lineA", "lineB", "levelA", "levelB", "lowerRef", "pivot", "upperRef")


def _key(name: object) -> str | None:
    """A column name as sorvane-check compares header names: spaces around it
    dropped, A-Z as a-z; None for a name that is not text."""
    if not isinstance(name, str):
        return None
    ascii_lower = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")
    return name.strip(" \t").translate(ascii_lower)


def _column(frame, name: str):
    matches = [c for c in frame.columns if _key(c) == _key(name)]
    if len(matches) > 1:
        raise ValueError(f"columns {matches!r} all match input {name!r}; keep only one")
    series = frame[matches[0]]
    if hasattr(series.dtype, "na_value") and series.dtype.kind in "iuf":
        # pandas' nullable numbers: a missing value is a NaN, which no pattern passes.
        return series.to_numpy(dtype=np.float64, na_value=np.nan)
    return series.to_numpy()


def analyze(frame):
    """Returns a DataFrame on frame's index with the int8 columns Analysis and
    Analysis1: the codes Sorvane.dll's Analysis and Analysis1 answer for each
    row (Analysis: 0 none, 1 lower-level pattern, 2 upper-level pattern;
    Analysis1 swaps 1 and 2).

    frame must have the columns lineA, lineB, levelA, levelB, lowerRef, pivot
    and upperRef, named as sorvane-check's header names them (any case,
    spaces around allowed), in any order beside any others.
    """
    import pandas as pd

    if not isinstance(frame, pd.DataFrame):
        raise TypeError(f"analyze takes a pandas DataFrame, not {type(frame).__name__}")
    keys = {_key(c) for c in frame.columns}
    missing = [name for name in INPUTS if _key(name) not in keys]
    if missing:
        raise KeyError(
            f"the DataFrame has no column {', '.join(missing)}; "
            f"its columns are {list(frame.columns)!r}"
        )
    inputs = [_column(frame, name) for name in INPUTS]
    return pd.DataFrame(
        {"Analysis": analysis(*inputs), "Analysis1": analysis1(*inputs)}, index=frame.index
    )
