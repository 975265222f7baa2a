"""python -m sorvane: sorvane-check without Windows or Wine, answering with the
rule built into this package; the same output, messages and exit status."""

import os
import sys

from sorvane._native import run_check

# They name what only Sorvane.dll has.
DLL_OPTIONS = ("--dll", "--label")


def main(args: list[str]) -> int:
    for option in DLL_OPTIONS:
        if option in args:
            print(
                f"sorvane-check: {option} is for sorvane-check.exe and Sorvane.dll; "
                "python -m sorvane answers with the rule built into the package",
                file=sys.stderr,
            )
            return 2
    sys.stdout.flush()
    sys.stderr.flush()
    return run_check([os.fsencode(arg) for arg in args])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
