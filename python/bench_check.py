"""bench_check.py [ROWS]: sorvane.check against pandas.read_csv followed by
sorvane.analyze, on the same file of ROWS (1,000,000) rows: numbers with five
decimals, as a terminal writes prices, and with 17 significant digits, as
Python's repr writes many; then check on the first file in UTF-16LE, as MQL's
FileWrite writes it. Each figure is the best of five runs, the file in the
page cache."""

import os
import platform
import sys
import tempfile
import time

import numpy as np
import pandas as pd

import sorvane

RUNS = 5
HEADER = "lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef\n"


def five_decimals(count):
    rng = np.random.default_rng(5)
    prices = rng.integers(100000, 199999, (count, 5)) / 100000
    levels = -rng.integers(0, 10000000, (count, 2)) / 100000
    rows = np.column_stack([prices[:, :2], levels, prices[:, 2:]])
    return "".join(",".join(f"{v:.5f}" for v in row) + "\n" for row in rows.tolist())


def seventeen_digits(count):
    rng = np.random.default_rng(17)
    rows = rng.uniform(-100, 2, (count, 7))
    return "".join(",".join(repr(v) for v in row) + "\n" for row in rows.tolist())


def best(function):
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                if line.startswith("model name")), platform.processor())
    print(f"{count:,} rows, {cpu}, Python {platform.python_version()}, pandas {pd.__version__}; "
          f"seconds, best of {RUNS}")
    with tempfile.TemporaryDirectory() as folder:
        files = {}
        for name, rows in (("five decimals", five_decimals), ("17 digits", seventeen_digits)):
            path = os.path.join(folder, name.replace(" ", "_") + ".csv")
            with open(path, "w") as out:
                out.write(HEADER + rows(count))
            files[name] = path
        utf16 = os.path.join(folder, "utf16.csv")
        with open(files["five decimals"], encoding="ascii") as text, open(utf16, "wb") as out:
            out.write(b"\xff\xfe" + text.read().encode("utf-16-le"))
        for name, path in files.items():
            checked = sorvane.check(path)
            read = sorvane.analyze(pd.read_csv(path, float_precision="round_trip"))
            assert np.array_equal(checked["Analysis"], read["Analysis"])
            ours = best(lambda: sorvane.check(path))
            theirs = best(lambda: sorvane.analyze(pd.read_csv(path)))
            size = os.path.getsize(path) / count
            print(f"  {name} ({size:.0f} bytes a row): sorvane.check {ours:.3f}, "
                  f"pandas.read_csv + sorvane.analyze {theirs:.3f}: {theirs / ours:.2f} times as fast")
        wide = best(lambda: sorvane.check(utf16))
        narrow = best(lambda: sorvane.check(files["five decimals"]))
        print(f"  five decimals in UTF-16LE: sorvane.check {wide:.3f}, "
              f"{narrow / wide:.2f} of its speed on UTF-8")


if __name__ == "__main__":
    main()
