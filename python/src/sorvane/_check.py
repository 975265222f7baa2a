"""Files of inputs read through sorvane-check's own reader."""

from __future__ import annotations

import io
import os
import sys

from sorvane._native import check_rows


class CheckError(ValueError):
    """A file sorvane-check would not answer whole: an unusable header or bad
    rows. str(error) is what sorvane-check writes on standard error for it
    (naming all_errors=True where sorvane-check says --all-errors); frame
    holds the rows it did answer. It pickles and copies whole, so it reaches
    the parent of a process pool as it was raised."""

    def __init__(self, messages: str, frame):
        super().__init__(messages)
        self.messages = messages
        self.frame = frame

    def __reduce__(self):
        return type(self), (self.messages, self.frame)


def _unique(names):
    """names with a second and later use of one name made name.1, name.2, as
    pandas.read_csv makes them."""
    counts = {}
    unique = []
    for name in names:
        count = counts.get(name, 0)
        while count > 0:
            counts[name] = count + 1
            name = f"{name}.{count}"
            count = counts.get(name, 0)
        unique.append(name)
        counts[name] = count + 1
    return unique


def _readable(stream):
    """What check() reads of an open file or stream, from where it stands: a
    binary one's bytes; a file opened as text, its bytes beneath from the
    next character its read() would give (as check(path) reads them, the
    text's encoding aside), or its read()'s text where it cannot tell where
    that is; a text stream with no bytes beneath (io.StringIO), its text."""
    buffer = getattr(stream, "buffer", None)
    if buffer is None:
        return stream
    try:
        # The text layer reads ahead; seeking to where it stands drops that.
        stream.seek(stream.tell())
    except (OSError, ValueError, io.UnsupportedOperation):
        return stream
    return buffer


def check(path, *, all_errors: bool = False):
    """Returns a DataFrame of the rows in the file at path ("-": sys.stdin as
    it is now; an open file or a text stream such as io.StringIO: the rest of
    it, from where it stands), read by sorvane-check's own reader (the files it reads and
    its messages: docs/checker.md in Sorvane's source). Its columns are those
    of sorvane-check's output: line (the row's line number, int64), then the
    file's columns in the file's order, the seven inputs as float64 and any
    other as text (str, exactly as the file has it without the quotes around
    it; bytes that are not UTF-8 come as os.fsdecode gives them), then the
    int8 codes Analysis and Analysis1 answer.
    A column of the file named line, Analysis or Analysis1 holds the fresh
    values in its place, as sorvane-check writes them; a name the file gives
    twice comes the second time as name.1, as pandas.read_csv gives it.

    Raises FileNotFoundError, PermissionError, IsADirectoryError or another
    OSError, with its errno and filename, when the file cannot be read;
    CheckError, with sorvane-check's own messages, when any row is bad or the
    header unusable: its frame holds the rows answered. Only the first 100 bad
    rows are described unless all_errors is True. all_errors takes a bool.
    """
    if not isinstance(all_errors, bool):
        raise TypeError(f"all_errors takes True or False, not {all_errors!r}")
    import pandas as pd

    if isinstance(path, str) and path == "-":
        stream = sys.stdin
        if stream is None:
            raise OSError(9, "standard input is closed", "-")
        failed, messages, columns = check_rows(None, "-", all_errors, getattr(stream, "buffer", stream))
    elif callable(getattr(path, "read", None)):
        failed, messages, columns = check_rows(None, getattr(path, "name", "<stream>"), all_errors,
                                               _readable(path))
    else:
        name = os.fsencode(path)
        if b"\0" in name:
            raise ValueError("embedded null byte")
        failed, messages, columns = check_rows(name, path, all_errors, None)
    names = _unique([name for name, _ in columns])
    frame = pd.DataFrame({name: array for name, (_, array) in zip(names, columns)}, copy=False)
    if failed:
        raise CheckError(messages.rstrip("\n"), frame)
    return frame
