"""The loop holds no state: threads calling the ufuncs at once, each on its
own layout of the same rows, get the single-thread answers."""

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
