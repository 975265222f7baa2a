"""python -m sorvane: sorvane-check without Windows or Wine, answering with the
rule built into this package; the same output, messages and exit status
(docs/checker.md in Sorvane's source)."""

from __future__ import annotations

import os
import sys

from sorvane._native import run_check


def main(args: list[str]) -> int:
    # Whatever Python holds for the standard streams goes out first; a stream
    # that is closed (None) has nothing, and the checker says what it cannot
    # write where it can.
    for stream in (sys.stdout, sys.stderr):
        if stream is not None:
            try:
                stream.flush()
            except OSError:
                pass
    return run_check([os.fsencode(arg) for arg in args])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
