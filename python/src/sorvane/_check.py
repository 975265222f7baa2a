"""Files of inputs read through sorvane-check's own reader."""

from __future__ import annotations

import os

from sorvane._frame import INPUTS
from sorvane._native import check_file


class CheckError(ValueError):
    """A file sorvane-check would not answer whole: an unreadable file, an
    unusable header or bad rows. str(error) is what sorvane-check writes on
    standard error for it; frame holds the rows it did answer."""

    def __init__(self, messages: str, frame):
        super().__init__(messages)
        self.messages = messages
        self.frame = frame


def check(path, *, all_errors: bool = False):
    """Returns a DataFrame of the rows in the file at path, read as
    sorvane-check reads them (the same dialects: ',', ';' or tab separated,
    decimal commas where the separator allows them, quotes, a byte-order
    mark, CRLF): line (the row's line number), the seven inputs (float64),
    and the int8 codes Analysis and Analysis1 answer.

    Raises CheckError, with sorvane-check's own messages, when any row is bad
    or the file cannot be read; its frame holds the rows answered. Only the
    first 100 bad rows are described unless all_errors is true.
    """
    import pandas as pd

    status, messages, lines, values, codes = check_file(os.fsencode(path), bool(all_errors))
    columns = {"line": lines}
    columns.update((name, values[:, i]) for i, name in enumerate(INPUTS))
    columns.update(Analysis=codes[:, 0], Analysis1=codes[:, 1])
    frame = pd.DataFrame(columns)
    if status != 0:
        raise CheckError(messages.decode("utf-8", "backslashreplace").rstrip("\n"), frame)
    return frame
