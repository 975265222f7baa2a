"""Answers for a pandas DataFrame."""

from __future__ import annotations

import numpy as np

from sorvane._native import INPUTS, analysis, analysis1, field_of


def _field(name: object) -> int | None:
    """The index in INPUTS of the input a column stands for, as sorvane-check
    reads a header name; None for a name that is not text or names none."""
    return field_of(name) if isinstance(name, str) else None


def _column(frame, name: str):
    field = INPUTS.index(name)
    matches = [c for c in frame.columns if _field(c) == field]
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
    fields = {_field(c) for c in frame.columns}
    missing = [name for i, name in enumerate(INPUTS) if i not in fields]
    if missing:
        raise KeyError(
            f"the DataFrame has no column {', '.join(missing)}; "
            f"its columns are {list(frame.columns)!r}"
        )
    inputs = [_column(frame, name) for name in INPUTS]
    return pd.DataFrame(
        {"Analysis": analysis(*inputs), "Analysis1": analysis1(*inputs)}, index=frame.index
    )
