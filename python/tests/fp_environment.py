"""fp_environment.py WHAT: sets denormals-are-zero, flush-to-zero, rounding
toward zero and every floating-point exception unmasked (x87 and SSE) in
this thread through glibc's fenv functions, runs WHAT there, restores the
environment, and prints what came of it as JSON. A trap ends the process
with SIGFPE.

WHAT is 'sorvane' (both ufuncs on every path, over the edge tables,
generated rows in several layouts, float32 rows, and rows of mixed types:
float32, float16, bool and integers beside float64; and analyze on frames
of pandas' nullable types, integers beyond 2**53 and missing values among
them), 'numpy-less-subnormal' or 'numpy-less-snan' (numpy's own <, the
controls)."""

import ctypes
import json
import sys

import numpy as np
import pandas as pd

import sorvane
from signal_rows import (F32_TINY, SNAN, TINY, edge_columns, float32_rows, generated_rows, mixed_rows,
                         typed_edge_sets)

libm = ctypes.CDLL("libm.so.6")

# glibc's x86-64 fenv_t: the x87 environment (control word first), then the MXCSR.
FENV_SIZE, MXCSR_AT = 32, 28
X87_MASKS, X87_TOWARD_ZERO = 0x3F, 0x0C00
MXCSR_FLAGS, MXCSR_MASKS, DAZ, FTZ, MXCSR_TOWARD_ZERO = 0x3F, 0x1F80, 0x0040, 0x8000, 0x6000


def get_env():
    env = ctypes.create_string_buffer(FENV_SIZE)
    assert libm.fegetenv(env) == 0
    return env


def words(env):
    return {
        "x87 control": int.from_bytes(env.raw[0:2], "little"),
        "mxcsr": int.from_bytes(env.raw[MXCSR_AT:MXCSR_AT + 4], "little"),
    }


def hostile(env):
    raw = bytearray(env.raw)
    control = (int.from_bytes(raw[0:2], "little") & ~X87_MASKS) | X87_TOWARD_ZERO
    mxcsr = ((int.from_bytes(raw[MXCSR_AT:MXCSR_AT + 4], "little") & ~(MXCSR_MASKS | MXCSR_FLAGS))
             | DAZ | FTZ | MXCSR_TOWARD_ZERO)
    raw[0:2] = control.to_bytes(2, "little")
    raw[4:6] = (0).to_bytes(2, "little")  # x87 status word: no flag set
    raw[MXCSR_AT:MXCSR_AT + 4] = mxcsr.to_bytes(4, "little")
    return ctypes.create_string_buffer(bytes(raw), FENV_SIZE)


def inputs():
    edges, _ = edge_columns()
    rows = generated_rows(20_000, seed=5)
    narrow = float32_rows(20_000, seed=6)
    return [
        edges,
        rows,
        [np.repeat(c, 2)[::2] for c in rows],
        rows[:5] + [np.float64(TINY)] + rows[6:],
        narrow,
        narrow[:5] + [np.float32(1e-45)] + narrow[6:],  # the smallest float32 subnormal
        narrow[:3] + rows[3:5] + narrow[5:],
        rows[:4] + [-F32_TINY] + rows[5:],
        *mixed_rows(5_000, seed=7),
        *typed_edge_sets(19),
    ]


# Frames of pandas' nullable types, and the Analysis codes of their rows.
# lineA's integers lie beyond 2**53, where rounding to nearest (which the
# DLL is given) puts them above lineB and rounding toward zero would not, and
# no conversion of theirs may raise inexact; a missing value is a NaN.
NULLABLE_A = [2**53 + 3, 2**54 + 6, None, 2**53 - 1]
NULLABLE_B = [2**53 + 2, 2**54 + 4, 2**53, 2**53 - 2]
NULLABLE_CODES = [1, 1, 0, 1]


def frames():
    rows = {"levelA": -70.0, "levelB": -90.0, "lowerRef": 1.0, "pivot": 2.0, "upperRef": 0.0}
    return [pd.DataFrame({"lineA": pd.array(NULLABLE_A, dtype=kind), "lineB": pd.array(NULLABLE_B, dtype=kind),
                          **rows}) for kind in ("Int64", "UInt64")] + [
        pd.DataFrame({"lineA": pd.array([True, None, False, True], dtype="boolean"), "lineB": False, **rows}),
        pd.DataFrame({"lineA": pd.array([2.0, None, 5e-324, 1.0], dtype="Float64"), "lineB": 0.0, **rows})]


def run(what):
    if what == "sorvane":
        sets = inputs()
        paths = sorvane.vector_paths()
        calls = [(f, p, s) for f in (sorvane.analysis, sorvane.analysis1) for p in paths for s in sets]
        calls += [(sorvane.analyze, p, [f]) for p in paths for f in frames()]
        expected = []
        for ufunc, path, columns in calls:
            sorvane.use_vector_path(path)
            expected.append(ufunc(*columns))
    else:
        left = np.zeros(64) if what == "numpy-less-subnormal" else np.full(64, SNAN)
        right = np.full(64, TINY)

    saved = get_env()
    wanted = hostile(saved)
    assert libm.fesetenv(wanted) == 0
    # Nothing but calls between here and the restore: no float arithmetic.
    if what == "sorvane":
        got = []
        for ufunc, path, columns in calls:
            sorvane.use_vector_path(path)
            got.append(ufunc(*columns))
    else:
        less = np.less(left, right)
    after = get_env()
    assert libm.fesetenv(saved) == 0

    report = {"set": words(wanted), "after": words(after)}
    if what == "sorvane":
        report["same"] = all(np.array_equal(g, e) for g, e in zip(got, expected))
        report["frames"] = [e["Analysis"].tolist() for (f, _, _), e in zip(calls, expected)
                            if f is sorvane.analyze]
        report["calls"] = len(calls)
    else:
        report["less"] = less.tolist()
    print(json.dumps(report))


if __name__ == "__main__":
    run(sys.argv[1])
