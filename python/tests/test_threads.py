"""The loop holds no state: threads calling the ufuncs at once, each on its
own layout of the same rows, get the single-thread answers; and a thread
with the smallest stack the platform allows can call them."""

import pathlib
import platform
import subprocess
import sys
import threading

import numpy as np

import sorvane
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
import sys, threading, numpy as np, sorvane
from signal_rows import generated_rows, mixed_rows
columns = generated_rows(5000, seed=29)
sets = [[np.repeat(c, 3)[::3] for c in columns],
        [np.repeat(c.astype(np.float32), 2)[::-2] for c in columns],
        [c[::2] for c in mixed_rows(5000, seed=31)[4]]]
expected = [(sorvane.analysis(*s), sorvane.analysis1(*s)) for s in sets]
threading.stack_size(int(sys.argv[1]))
got = []
thread = threading.Thread(target=lambda: got.extend((sorvane.analysis(*s), sorvane.analysis1(*s)) for s in sets))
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
    assert done.stdout.split() == ["3", "True"]
