"""Answers for a pandas DataFrame."""

from __future__ import annotations

import sys

import numpy as np

from sorvane import _native, _pandas
from sorvane._native import INPUTS, field_of
from sorvane._signal import BOTH


def _field(label: object) -> int | None:
    """The index in INPUTS of the input a column label stands for, as
    sorvane-check reads a header name; None for a label that names none
    (one that is neither text nor bytes). Text is matched as its UTF-8; a lone
    surrogate, such as one read with surrogateescape, takes its three-byte
    form and so names no input."""
    if isinstance(label, str):
        label = label.encode("utf-8", "surrogatepass")
    return field_of(label) if isinstance(label, bytes) else None


def _column(frame, name: str):
    """The values of the column for input `name` and which are missing, as
    _pandas.values gives them."""
    field = INPUTS.index(name)
    places = [i for i, label in enumerate(frame.columns) if _field(label) == field]
    if len(places) > 1:
        labels = [frame.columns[i] for i in places]
        raise ValueError(f"columns {labels!r} all match input {name!r}; keep only one")
    column = frame.iloc[:, places[0]]
    if len(column) == 0 and column.dtype == object:
        return np.empty(0), None  # the columns of an empty frame made without types
    label = frame.columns[places[0]]
    return _pandas.values(column, f"column {label!r}" + ("" if label == name else f" (input {name})"))


def analyze(frame):
    """Returns a DataFrame on frame's index with the int8 columns Analysis and
    Analysis1: the codes Sorvane.dll's Analysis and Analysis1 answer for each
    row (Analysis: 0 none, 1 lower-level pattern, 2 upper-level pattern;
    Analysis1 swaps 1 and 2), both from one pass over the rows.

    frame must have the columns lineA, lineB, levelA, levelB, lowerRef, pivot
    and upperRef, named as sorvane-check's header names them (any case,
    spaces around allowed), in any order beside any others of any label.
    Their values are compared exactly as analysis compares them: float64,
    float32, float16, bool and integers, and pandas' nullable Int, UInt,
    Float and boolean types, whose missing values are NaN, which no pattern
    passes (the row is answered 0). A column of another type is refused with
    a TypeError naming it. An empty frame is answered empty. A dask DataFrame
    is answered by frame.map_partitions(sorvane.analyze).
    """
    pd = sys.modules.get("pandas")
    if pd is None or not isinstance(frame, pd.DataFrame):
        kind = type(frame)
        if kind.__module__.split(".")[0] == "dask" and hasattr(frame, "map_partitions"):
            raise TypeError(
                "analyze takes a pandas DataFrame; answer a dask DataFrame partition by "
                "partition with frame.map_partitions(sorvane.analyze)"
            )
        raise TypeError(f"analyze takes a pandas DataFrame, not {kind.__name__}")
    fields = {_field(label) for label in frame.columns}
    missing = [name for i, name in enumerate(INPUTS) if i not in fields]
    if missing:
        raise KeyError(
            f"the DataFrame has no column {', '.join(missing)}; "
            f"its columns are {list(frame.columns)!r}"
        )
    values, masks = zip(*(_column(frame, name) for name in INPUTS))
    masks = masks if any(m is not None for m in masks) else None
    # Both codes in one block, as pandas keeps columns of one type: the frame
    # takes it without a copy.
    codes = np.empty((2, len(frame)), dtype=np.int8)
    _native.answer(values, masks, BOTH, (codes[0], codes[1]), None)
    return pd.DataFrame(codes.T, index=frame.index, columns=["Analysis", "Analysis1"], copy=False)
