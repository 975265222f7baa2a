"""Labelled inputs, one rule for both kinds: pandas Series must share one
index and xarray objects one set of coordinates, as the rule answers row by
row and aligning them would make rows the caller never had. Neither pandas
nor xarray is imported here: only inputs of a library already imported can
be its objects."""

from __future__ import annotations

import sys


def shared_index(inputs, names):
    """The index of the Series among inputs, None if there is none; raises
    ValueError when two Series have different indexes, which pandas would
    align into rows that are not the caller's."""
    pd = sys.modules.get("pandas")
    if pd is None:
        return None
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


def same_coordinates(inputs, names):
    """Raises ValueError when two xarray inputs have different coordinates,
    which xarray would align (by default keeping only the labels all share)
    into rows that are not the caller's: the rule of shared_index."""
    xr = sys.modules.get("xarray")
    if xr is None:
        return
    labelled = [(name, value) for value, name in zip(inputs, names)
                if isinstance(value, (xr.DataArray, xr.Dataset))]
    for name, value in labelled[1:]:
        try:
            xr.align(labelled[0][1], value, join="exact", copy=False)
        except ValueError:
            raise ValueError(
                f"the xarray inputs {labelled[0][0]} and {name} have different coordinates; "
                "sorvane answers row by row and does not align them: align them first (for "
                "example with xarray.align) or pass their .values"
            ) from None
