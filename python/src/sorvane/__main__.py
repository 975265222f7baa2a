"""python -m sorvane: sorvane-check without Windows or Wine, answering with the
rule built into this package; the same output, messages and exit status."""

import os
import signal
import sys

from sorvane._native import run_check


def main(args: list[str]) -> int:
    sys.stdout.flush()
    sys.stderr.flush()
    # Ctrl-C ends the command at once, as it ends sorvane-check.exe.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    return run_check([os.fsencode(arg) for arg in args])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
