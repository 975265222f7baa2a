"""bench.py [ROWS]: ns per row on ROWS (10,000,000) rows of float64, seven
arrays far larger than the caches, each pattern a third of the rows and a
twentieth of all values NaN, infinite or subnormal.

Times sorvane.analysis on each path it has, the same rule as a plain numpy
expression and in numexpr (one thread and its default), against a floor:
numpy's own single pass over the seven arrays, np.bitwise_or.reduce on their
bits (an integer pass, which no subnormal or NaN slows). Each figure is the
best of several runs."""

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


def best(function):
    function()
    times = []
    for _ in range(RUNS):
        start = time.perf_counter_ns()
        function()
        times.append(time.perf_counter_ns() - start)
    return min(times)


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
    floor = best(lambda: [np.bitwise_or.reduce(b) for b in bits]) / count
    figures = [("floor: np.bitwise_or.reduce over the seven arrays", floor)]
    default = sorvane.vector_path()
    for path in reversed(sorvane.vector_paths()):
        sorvane.use_vector_path(path)
        assert np.array_equal(sorvane.analysis(*columns), expected)
        label = f"sorvane.analysis, {path}" + (" (the one it takes)" if path == default else "")
        figures.append((label, best(lambda: sorvane.analysis(*columns)) / count))
    sorvane.use_vector_path(default)
    figures.append(("numpy expression", best(lambda: numpy_rule(*columns)) / count))
    try:
        import numexpr
    except ImportError:
        numexpr = None
    if numexpr is not None:
        out = np.empty(count, dtype=np.int8)
        evaluate = lambda: numexpr.evaluate(NUMEXPR_RULE, local_dict=names, out=out, casting="unsafe")
        default_threads = numexpr.utils.get_num_threads()
        numexpr.set_num_threads(1)
        evaluate()
        assert np.array_equal(out, expected)
        figures.append(("numexpr, 1 thread", best(evaluate) / count))
        numexpr.set_num_threads(default_threads)
        figures.append((f"numexpr, {default_threads} threads (its default)", best(evaluate) / count))
    for label, ns in figures:
        print(f"  {label:<55} {ns:7.2f}  ({ns / floor:.2f} x floor)")


if __name__ == "__main__":
    main()
