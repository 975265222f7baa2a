"""bench.py [ROWS]: ns per row on ROWS (10,000,000) rows of float64, seven
arrays far larger than the caches, each pattern a third of the rows and a
twentieth of all values NaN, infinite or subnormal.

Times sorvane.analyze on the rows as a pandas DataFrame of seven float64
columns, and of seven columns of the seven types of the mix below, both
codes from one pass, against the same floor.

Times sorvane.analysis on each path it has (and in one thread per core,
each on a slice of the rows), writing into an array made beforehand as
numexpr does below, so that the figure is the loop's and not the memory
allocator's; the same rule as a plain numpy expression and in numexpr (one thread and its default), against a floor:
numpy's own single pass over the seven arrays, np.bitwise_or.reduce on their
bits (an integer pass, which no subnormal or NaN slows). Then the exact
widening of other types to float64 on each path, each beside numpy's own
cast of it, and analysis on seven inputs of seven types on each path beside
numpy's casts of them (as
astype gives them, and as numpy's buffered cast inside a ufunc call gives
them, which the package never lets run) followed by analysis. Each figure is
the best of several runs, each begun with caches that hold none of the
arrays it reads."""

import concurrent.futures
import os
import platform
import sys
import time

import numpy as np

import sorvane

RUNS = 5


def rows(count, seed=2):
    rng = np.random.default_rng(seed)
    pattern = rng.integers(0, 3, count)  # 0 none, 1 lower, 2 upper
    lower, upper = pattern == 1, pattern == 2
    base = rng.uniform(-5.0, 5.0, count)
    step = rng.uniform(0.01, 1.0, count)
    line_a = base
    line_b = np.where(lower, base - step, np.where(upper, base + step, base + rng.uniform(-1, 1, count)))
    level_a = np.where(lower, rng.uniform(-79.0, -1.0, count), rng.uniform(-99.0, -21.0, count))
    level_b = np.where(lower, rng.uniform(-99.0, -81.0, count), rng.uniform(-19.0, -1.0, count))
    pivot = rng.uniform(-5.0, 5.0, count)
    lower_ref = pivot - np.where(upper, -step, step)
    upper_ref = pivot + np.where(lower, -step, step)
    columns = [line_a, line_b, level_a, level_b, lower_ref, pivot, upper_ref]
    specials = np.array([np.nan, -np.nan, np.inf, -np.inf, 5e-324, -5e-324, 2.2e-308, -0.0])
    for column in columns:
        mixed = rng.random(count) < 0.05
        column[mixed] = rng.choice(specials, mixed.sum())
    return [np.ascontiguousarray(c) for c in columns]


def numpy_rule(a, b, level_a, level_b, lower_ref, pivot, upper_ref):
    lower = (b < a) & (level_a > -80.0) & (level_b < -80.0) & (lower_ref < pivot)
    upper = (b > a) & (level_a < -20.0) & (level_b > -20.0) & (upper_ref > pivot)
    return lower.view(np.int8) + upper.view(np.int8) * np.int8(2)


NUMEXPR_RULE = (
    "where((b < a) & (level_a > -80.0) & (level_b < -80.0) & (lower_ref < pivot), 1,"
    " where((b > a) & (level_a < -20.0) & (level_b > -20.0) & (upper_ref > pivot), 2, 0))"
)


# Read before each timing, so that the caches hold none of the arrays a
# candidate reads, as the one timed before may have left them: larger than
# any processor's last-level cache.
SCRATCH = np.ones(2**24, dtype=np.uint64)  # 128 MB


def timed(function):
    np.bitwise_or.reduce(SCRATCH)
    start = time.perf_counter_ns()
    function()
    return time.perf_counter_ns() - start


def best(candidates):
    """The best time of each candidate over RUNS rounds, each round timing
    every candidate once, so that a disturbance of the machine falls on all."""
    for function in candidates.values():
        function()
    times = {label: [] for label in candidates}
    for _ in range(RUNS):
        for label, function in candidates.items():
            times[label].append(timed(function))
    return {label: min(t) for label, t in times.items()}


# Types that reach the rule widened to float64, each timed on its own and in
# a mix of seven.
WIDENED = (np.float32, np.float16, np.bool_, np.int8, np.uint16, np.int32, np.int64, np.uint64)


def widening(columns, count):
    """A table of ns per value of the package's exact widening of each type
    to float64 (into an array made beforehand) on each path, beside numpy's
    own cast into it, with a last row of ns per row of analysis on seven
    inputs of seven types beside numpy's buffered cast inside the ufunc; and
    ns per row of numpy's other casts of those seven followed by analysis."""
    rng = np.random.default_rng(4)
    with np.errstate(all="ignore"):
        typed = {t: (columns[0] * 1000).astype(t) if np.dtype(t).kind != "b" else rng.random(count) < 0.5
                 for t in WIDENED}
    wide = np.empty(count)
    paths = list(reversed(sorvane.vector_paths()))
    numpy_cast = "numpy's cast"

    def on(path, function):
        def run():
            sorvane.use_vector_path(path)
            return function()
        return run

    candidates = {}
    for t, values in typed.items():
        name = np.dtype(t).name
        for path in paths:
            candidates[name, path] = on(path, lambda v=values: sorvane._native.widen(v, out=wide))
        candidates[name, numpy_cast] = lambda v=values: np.copyto(wide, v, casting="unsafe")
    mix = [typed[np.int64], typed[np.float32], columns[2], typed[np.int32], typed[np.uint16], columns[5],
           typed[np.float16]]
    assert [m.dtype for m in mix] == [np.dtype(t) for t in MIX]
    codes = np.empty(count, dtype=np.int8)
    casts = [np.empty(count) for _ in mix]

    def numpy_casts_then_analysis():
        for value, cast in zip(mix, casts):
            np.copyto(cast, value, casting="unsafe")
        return sorvane.analysis(*casts, out=codes)

    assert np.array_equal(sorvane.analysis(*mix), numpy_casts_then_analysis())
    mixed = "mix of seven types"
    for path in paths:
        candidates[mixed, path] = on(path, lambda: sorvane.analysis(*mix, out=codes))
    # numpy's casts are followed by the rule on the path taken by default.
    default = sorvane.vector_path()
    candidates[mixed, numpy_cast] = on(default, lambda: sorvane.analysis.ufunc(*mix, out=codes))
    others = {"mix: numpy's casts (astype), then analysis": on(default, lambda: sorvane.analysis(
                  *[m.astype(np.float64) for m in mix], out=codes)),
              "mix: numpy's casts into arrays made before, then analysis": on(default, numpy_casts_then_analysis)}
    with np.errstate(all="ignore"):
        ns = {label: t / count for label, t in best({**candidates, **others}).items()}
    sorvane.use_vector_path(default)
    table = {}
    for (row, column) in candidates:
        table.setdefault(row, {})[column] = ns[row, column]
    return paths + [numpy_cast], table, {label: ns[label] for label in others}


# The types of the mix of seven, in input order.
MIX = (np.int64, np.float32, np.float64, np.int32, np.uint16, np.float64, np.float16)


def mixed(columns):
    """The seven columns as the mix of seven types: integers and narrow floats
    of 1000 times the values (numpy's int64 of a NaN or an infinity is its
    minimum)."""
    with np.errstate(all="ignore"):
        return [c if t == np.float64 else (c * 1000).astype(t) for c, t in zip(columns, MIX)]


def analyze_frames(columns):
    """The rows as DataFrames for analyze: seven float64 columns, and the mix of seven types."""
    try:
        import pandas as pd
    except ImportError:
        return {}
    names = sorvane._native.INPUTS
    return {"seven float64 columns": pd.DataFrame(dict(zip(names, columns)), copy=False),
            "seven columns of seven types": pd.DataFrame(dict(zip(names, mixed(columns))), copy=False)}


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000_000
    columns = rows(count)
    names = dict(zip(["a", "b", "level_a", "level_b", "lower_ref", "pivot", "upper_ref"], columns))
    expected = sorvane.analysis(*columns)
    assert set(np.unique(expected)) == {0, 1, 2}
    assert np.array_equal(numpy_rule(*columns), expected)

    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                if line.startswith("model name")), platform.processor())
    print(f"{count:,} rows of float64 ({7 * 8 * count / 1e6:.0f} MB), {cpu}, "
          f"Python {platform.python_version()}, numpy {np.__version__}; ns per row, best of {RUNS}")

    bits = [c.view(np.uint64) for c in columns]
    floor = "floor: np.bitwise_or.reduce over the seven arrays"
    candidates = {floor: lambda: [np.bitwise_or.reduce(b) for b in bits]}
    default = sorvane.vector_path()

    codes = np.empty(count, dtype=np.int8)

    def on_path(path):
        def run():
            sorvane.use_vector_path(path)
            return sorvane.analysis(*columns, out=codes)
        return run

    for path in reversed(sorvane.vector_paths()):
        assert np.array_equal(on_path(path)(), expected)
        label = f"sorvane.analysis, {path}" + (" (the one it takes)" if path == default else "")
        candidates[label] = on_path(path)
    threads = os.cpu_count() or 1
    bounds = np.linspace(0, count, threads + 1).astype(int)
    slices = [[c[lo:hi] for c in columns] for lo, hi in zip(bounds[:-1], bounds[1:])]
    pool = concurrent.futures.ThreadPoolExecutor(threads)

    parts = [codes[lo:hi] for lo, hi in zip(bounds[:-1], bounds[1:])]

    def in_threads():
        sorvane.use_vector_path(default)
        list(pool.map(lambda part, out: sorvane.analysis(*part, out=out), slices, parts))
        return codes

    assert np.array_equal(in_threads(), expected)
    candidates[f"sorvane.analysis, {threads} threads on slices"] = in_threads
    candidates["numpy expression"] = lambda: numpy_rule(*columns)
    try:
        import numexpr
    except ImportError:
        numexpr = None
    if numexpr is not None:
        out = np.empty(count, dtype=np.int8)
        default_threads = numexpr.utils.get_num_threads()

        def numexpr_in(n):
            def run():
                numexpr.set_num_threads(n)
                return numexpr.evaluate(NUMEXPR_RULE, local_dict=names, out=out, casting="unsafe")
            return run

        assert np.array_equal(numexpr_in(1)(), expected)
        candidates["numexpr, 1 thread"] = numexpr_in(1)
        candidates[f"numexpr, {default_threads} threads (its default)"] = numexpr_in(default_threads)
    frames = analyze_frames(columns)
    for label, frame in frames.items():
        candidates[f"sorvane.analyze, {label}"] = lambda frame=frame: sorvane.analyze(frame)
    ns = {label: t / count for label, t in best(candidates).items()}
    pool.shutdown()
    sorvane.use_vector_path(default)
    figures = list(ns.items())
    floor = ns[floor]
    for label, ns in figures:
        print(f"  {label:<55} {ns:7.2f}  ({ns / floor:.2f} x floor)")
    print("The exact widening of other types on each path, beside numpy's cast: ns per value; the mix of")
    print("seven types (int64, float32, float64, int32, uint16, float64, float16): ns per row of")
    print("sorvane.analysis, beside numpy's buffered cast inside the ufunc")
    titles, table, others = widening(columns, count)
    print(f"  {'':<20}" + "".join(f"{title:>14}" for title in titles))
    for row, figures in table.items():
        print(f"  {row:<20}" + "".join(f"{figures[title]:14.2f}" for title in titles))
    for label, ns in others.items():
        print(f"  {label:<55} {ns:7.2f}")


if __name__ == "__main__":
    main()
