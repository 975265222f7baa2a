"""bench.py [ROWS]: ns per row on ROWS (10,000,000) rows of float64, seven
arrays far larger than the caches, each pattern a third of the rows and a
twentieth of all values NaN, infinite or subnormal.

Times sorvane.analysis on each path it has (and in one thread per core,
each on a slice of the rows), writing into an array made beforehand as
numexpr does below, so that the figure is the loop's and not the memory
allocator's; the same rule as a plain numpy expression and in numexpr (one thread and its default), against a floor:
numpy's own single pass over the seven arrays, np.bitwise_or.reduce on their
bits (an integer pass, which no subnormal or NaN slows). Then the exact
widening of other types to float64, each beside numpy's own cast of it, and
analysis on seven inputs of seven types beside numpy's casts of them (as
astype gives them, and as numpy's buffered cast inside a ufunc call gives
them, which the package never lets run) followed by analysis. Each figure is
the best of several runs."""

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


def timed(function):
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
    """ns per value of the package's exact widening of each type to float64
    (into an array made beforehand) beside numpy's own cast into it; and ns
    per row of analysis on seven inputs of seven types beside numpy's casts
    of them followed by analysis on float64."""
    rng = np.random.default_rng(4)
    with np.errstate(all="ignore"):
        typed = {t: (columns[0] * 1000).astype(t) if np.dtype(t).kind != "b" else rng.random(count) < 0.5
                 for t in WIDENED}
    wide = np.empty(count)
    candidates = {}
    for t, values in typed.items():
        name = np.dtype(t).name
        candidates[f"{name}: sorvane's exact widening"] = lambda v=values: sorvane._native.widen(v, out=wide)
        candidates[f"{name}: numpy's cast"] = lambda v=values: np.copyto(wide, v, casting="unsafe")
    mix = [typed[np.int64], typed[np.float32], columns[2], typed[np.int32], typed[np.uint16], columns[5],
           typed[np.float16]]
    codes = np.empty(count, dtype=np.int8)
    casts = [np.empty(count) for _ in mix]

    def numpy_casts_then_analysis():
        for value, cast in zip(mix, casts):
            np.copyto(cast, value, casting="unsafe")
        return sorvane.analysis(*casts, out=codes)

    assert np.array_equal(sorvane.analysis(*mix), numpy_casts_then_analysis())
    candidates["mix of seven types: sorvane.analysis"] = lambda: sorvane.analysis(*mix, out=codes)
    candidates["mix: numpy's casts (astype), then analysis"] = lambda: sorvane.analysis(
        *[m.astype(np.float64) for m in mix], out=codes)
    candidates["mix: numpy's casts into arrays made before, then analysis"] = numpy_casts_then_analysis
    candidates["mix: numpy's buffered cast inside the ufunc"] = lambda: sorvane.analysis.ufunc(
        *mix, out=codes)
    with np.errstate(all="ignore"):
        return {label: t / count for label, t in best(candidates).items()}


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
    ns = {label: t / count for label, t in best(candidates).items()}
    pool.shutdown()
    sorvane.use_vector_path(default)
    figures = list(ns.items())
    floor = ns[floor]
    for label, ns in figures:
        print(f"  {label:<55} {ns:7.2f}  ({ns / floor:.2f} x floor)")
    print("The exact widening of other types: ns per value (the mix: per row)")
    for label, ns in widening(columns, count).items():
        print(f"  {label:<55} {ns:7.2f}")


if __name__ == "__main__":
    main()
