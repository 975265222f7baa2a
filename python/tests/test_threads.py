"""The loop holds no state: threads calling the ufuncs at once, each on its
own layout of the same rows, get the single-thread answers; a thread with
the smallest stack the platform allows can call them; and no function of
the loops takes more than 2 KB of stack, whatever the compiler."""

import pathlib
import platform
import subprocess
import sys
import threading

import numpy as np

import sorvane
from conftest import REPO
from signal_rows import generated_rows

THREADS = 8


def test_eight_threads_at_once_give_the_single_thread_answers():
    columns = generated_rows(300_000, seed=13)
    layouts = [columns, [np.repeat(c, 2)[::2] for c in columns]]
    expected = [(sorvane.analysis(*c), sorvane.analysis1(*c)) for c in layouts]
    start = threading.Barrier(THREADS)
    results = [None] * THREADS

    def work(i):
        layout = layouts[i % 2]
        start.wait()
        results[i] = [(sorvane.analysis(*layout), sorvane.analysis1(*layout)) for _ in range(5)]

    threads = [threading.Thread(target=work, args=(i,)) for i in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for i, runs in enumerate(results):
        want_direct, want_swapped = expected[i % 2]
        for direct, swapped in runs:
            assert np.array_equal(direct, want_direct) and np.array_equal(swapped, want_swapped)


SMALL_STACK = """
import sys, threading, numpy as np, pandas as pd, sorvane
from signal_rows import INPUTS, generated_rows, mixed_rows
columns = generated_rows(5000, seed=29)
sets = [[np.repeat(c, 3)[::3] for c in columns],
        [np.repeat(c.astype(np.float32), 2)[::-2] for c in columns],
        [c[::2] for c in mixed_rows(5000, seed=31)[4]]]
frame = pd.DataFrame(dict(zip(INPUTS, mixed_rows(5000, seed=37)[2])))
calls = [lambda s=s: (sorvane.analysis(*s), sorvane.analysis1(*s), sorvane.analysis.ufunc(*s[:2] * 3, s[0]))
         for s in sets[:2]] + [lambda s=s: (sorvane.analysis(*s), sorvane.analysis1(*s)) for s in sets[2:]]
calls.append(lambda: tuple(sorvane.analyze(frame)[k].to_numpy() for k in ("Analysis", "Analysis1")))
expected = [call() for call in calls]
threading.stack_size(int(sys.argv[1]))
got = []
thread = threading.Thread(target=lambda: got.extend(call() for call in calls))
thread.start()
thread.join()
print(len(got), all(np.array_equal(g, e) for pair, want in zip(got, expected) for g, e in zip(pair, want)))
"""


def smallest_stack():
    """The least thread stack size Python takes here, of 32 KiB (its own
    least, which x86-64 allows) and the powers of two up to 128 KiB (glibc's
    least on arm64)."""
    previous = threading.stack_size()
    try:
        for size in (32768, 65536, 131072):
            try:
                threading.stack_size(size)
            except ValueError:
                continue
            return size
    finally:
        threading.stack_size(previous)
    raise AssertionError("this platform's threads take no stack of 128 KiB or less")


def test_a_thread_with_the_smallest_stack_answers_strided_rows():
    # numpy's own ufuncs run in such a thread; a loop that put its buffers on
    # the stack would write past it, and the process would die.
    size = smallest_stack()
    assert size == 32768 or platform.machine() != "x86_64"
    done = subprocess.run([sys.executable, "-c", SMALL_STACK, str(size)], capture_output=True,
                          text=True, cwd=pathlib.Path(__file__).parent, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["4", "True"]


# The most stack a function of the loops may take: a thread of 32 KB, which
# Python 3.13 with numpy 2.2 leaves about 6 KB of when a loop is called,
# must hold the whole chain of them.
MOST_STACK = 2048


def test_no_function_of_the_loops_takes_over_2_kb_of_stack(tmp_path):
    # The module as the wheel builds it, each function's frame as the
    # compiler reports it (-fstack-usage, GCC's and clang's alike).
    subprocess.run(["meson", "setup", "-Dbuildtype=release", "-Doptimization=3", "-Dcpp_args=-fstack-usage",
                    REPO, tmp_path], check=True, capture_output=True)
    subprocess.run(["ninja", "-C", tmp_path], check=True, capture_output=True)
    frames = {}
    for report in tmp_path.rglob("*.su"):
        for line in report.read_text().splitlines():
            where, size, kind = line.rsplit("\t", 2)
            if "python/native/" in where:
                frames[where] = (int(size), kind)
    assert any("rows.cpp" in where for where in frames) and any("kernel.h" in where for where in frames)
    large = {where: frame for where, frame in frames.items()
             if frame[0] > MOST_STACK or frame[1] == "dynamic"}
    assert large == {}
