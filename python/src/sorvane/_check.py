"""Files of inputs read through sorvane-check's own reader."""

from __future__ import annotations

import os

from sorvane._frame import INPUTS
from sorvane._native import check_file


class CheckError(ValueError):
    """A file sorvane-check would not answer whole: an unreadable file, an
    unusable header or bad rows. str(error) is what sorvane-check writes on
    standard error for it (naming all_errors=True where sorvane-check says
    --all-errors); frame holds the rows it did answer. It pickles and copies
    whole, so it reaches the parent of a process pool as it was raised."""

    def __init__(self, messages: str, frame):
        super().__init__(messages)
        self.messages = messages
        self.frame = frame

    def __reduce__(self):
        return type(self), (self.messages, self.frame)


def _argument(path) -> bytes:
    """path as the checker's argument: "-" is standard input, any other name
    a file, even one that starts with '-'."""
    if isinstance(path, str) and path == "-":
        return b"-"
    name = os.fsencode(path)
    if b"\0" in name:
        raise ValueError("embedded null byte")
    return b"./" + name if name.startswith(b"-") else name


def check(path, *, all_errors: bool = False):
    """Returns a DataFrame of the rows in the file at path ("-": standard
    input), read as sorvane-check reads them (the same dialects: ',', ';' or
    tab separated, decimal commas where the separator allows them, quotes, a
    byte-order mark, CRLF or CR line ends, the seven inputs in any order
    beside columns of your own): line (the row's line number), the seven
    inputs (float64), and the int8 codes Analysis and Analysis1 answer.
    Columns beyond the seven are read and left out of the frame; line ties
    each row to the file.

    Raises CheckError, with sorvane-check's own messages, when any row is bad
    or the file cannot be read; its frame holds the rows answered. Only the
    first 100 bad rows are described unless all_errors is true.
    """
    import pandas as pd

    status, messages, lines, values, codes = check_file(_argument(path), bool(all_errors))
    columns = {"line": lines}
    columns.update((name, values[:, i]) for i, name in enumerate(INPUTS))
    columns.update(Analysis=codes[:, 0], Analysis1=codes[:, 1])
    frame = pd.DataFrame(columns)
    if status != 0:
        raise CheckError(messages.decode("utf-8", "backslashreplace").rstrip("\n"), frame)
    return frame
