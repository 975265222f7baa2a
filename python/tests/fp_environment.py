"""fp_environment.py WHAT: sets a hostile floating-point environment in this
thread through glibc's fenv functions (x86-64: denormals-are-zero,
flush-to-zero, rounding toward zero and every exception unmasked in the x87
and SSE control words; AArch64: FPCR's flush-to-zero, default NaN, rounding
toward zero and every trap enable the processor keeps), runs WHAT there,
restores the environment, and prints what came of it as JSON. A trap ends
the process with SIGFPE.

WHAT is 'sorvane' (both functions on every path, over the edge tables,
generated rows in several layouts, float32 rows, and rows of mixed types:
float32, float16, bool and integers beside float64; and analyze on frames
of pandas' nullable types, integers beyond 2**53 and missing values among
them), 'widen PATH' (the widening of every type on that path, over its edge
and random values, in each rounding mode), 'flags' (every status flag
raised, every exception masked: what a call on numpy arrays and one through
the bare ufunc leave of them), 'first-call' (every exception trapping before
the package's first call after import, on pandas' objects first),
'numpy-less-subnormal' or 'numpy-less-snan' (numpy's own <, the controls)."""

import ctypes
import json
import platform
import sys

import numpy as np
import pandas as pd

import sorvane
from signal_rows import (F32_TINY, INPUTS, LOWER, MIXED_TYPES, SNAN, TINY, UPPER, edge_columns,
                         first_differences, float32_rows, float64_bits, generated_rows, mixed_rows,
                         typed_edge_sets, widening_values)

libm = ctypes.CDLL("libm.so.6")

ROUNDINGS = ("to nearest", "downward", "upward", "toward zero")


class X86:
    """glibc's x86-64 fenv_t: the x87 environment (control word first, status
    word at byte 4), then the MXCSR."""

    size, mxcsr_at = 32, 28
    x87_masks, mxcsr_flags, mxcsr_masks, daz, ftz = 0x3F, 0x3F, 0x1F80, 0x0040, 0x8000
    # The rounding control, the same two bits in both words (at bit 10 in the
    # x87 control word, at bit 13 in the MXCSR).
    rounding = {"to nearest": 0, "downward": 1, "upward": 2, "toward zero": 3}

    def words(self, raw):
        return {"x87 control": int.from_bytes(raw[0:2], "little"),
                "x87 status": int.from_bytes(raw[4:6], "little") & self.x87_masks,
                "mxcsr": int.from_bytes(raw[self.mxcsr_at:self.mxcsr_at + 4], "little")}

    def with_words(self, raw, control, status, mxcsr):
        raw = bytearray(raw)
        raw[0:2] = control.to_bytes(2, "little")
        raw[4:6] = status.to_bytes(2, "little")
        raw[self.mxcsr_at:self.mxcsr_at + 4] = mxcsr.to_bytes(4, "little")
        return bytes(raw)

    def hostile(self, raw, rounding="toward zero"):
        """DAZ, FTZ, the rounding mode, every exception unmasked, no flag raised."""
        w, mode = self.words(raw), self.rounding[rounding]
        control = (w["x87 control"] & ~(self.x87_masks | 0x0C00)) | mode << 10
        mxcsr = ((w["mxcsr"] & ~(self.mxcsr_masks | self.mxcsr_flags | 0x6000))
                 | self.daz | self.ftz | mode << 13)
        return self.with_words(raw, control, 0, mxcsr)

    def raised(self, raw):
        """DAZ, FTZ, rounding toward zero, every exception masked and every flag raised."""
        w = self.words(self.hostile(raw))
        return self.with_words(raw, w["x87 control"] | self.x87_masks, self.x87_masks,
                               w["mxcsr"] | self.mxcsr_masks | self.mxcsr_flags)

    def controls(self, words):
        return {"x87 control": words["x87 control"], "mxcsr": words["mxcsr"] & ~self.mxcsr_flags}

    def is_hostile(self, words, rounding="toward zero"):
        mode = self.rounding[rounding]
        return (words["mxcsr"] & self.mxcsr_masks == 0 and words["mxcsr"] >> 13 & 3 == mode
                and words["mxcsr"] & (self.daz | self.ftz) == self.daz | self.ftz
                and words["x87 control"] & (self.x87_masks | 0x0C00) == mode << 10)


class AArch64:
    """glibc's AArch64 fenv_t: FPCR, then FPSR."""

    size = 8
    fz, dn, traps, flags = 1 << 24, 1 << 25, 0x9F00, 0x9F
    # FPCR.RMode, bits 22 and 23.
    rounding = {"to nearest": 0, "upward": 1, "downward": 2, "toward zero": 3}

    def words(self, raw):
        return {"fpcr": int.from_bytes(raw[0:4], "little"), "fpsr": int.from_bytes(raw[4:8], "little")}

    def with_words(self, fpcr, fpsr):
        return fpcr.to_bytes(4, "little") + fpsr.to_bytes(4, "little")

    def hostile(self, raw, rounding="toward zero"):
        """FZ, DN, the rounding mode, every trap enabled (where the processor
        keeps the bits), no flag raised."""
        fpcr = (self.words(raw)["fpcr"] & ~(3 << 22)) | self.fz | self.dn | self.traps
        return self.with_words(fpcr | self.rounding[rounding] << 22, 0)

    def raised(self, raw):
        """FZ, DN, rounding toward zero, no trap enabled and every flag raised."""
        return self.with_words(self.words(self.hostile(raw))["fpcr"] & ~self.traps, self.flags)

    def controls(self, words):
        return {"fpcr": words["fpcr"]}

    def is_hostile(self, words, rounding="toward zero"):
        fpcr = words["fpcr"]
        return fpcr & (self.fz | self.dn) == self.fz | self.dn and fpcr >> 22 & 3 == self.rounding[rounding]


ARCHITECTURE = {"x86_64": X86, "aarch64": AArch64}.get(platform.machine(), lambda: None)()


def get_env():
    env = ctypes.create_string_buffer(ARCHITECTURE.size)
    assert libm.fegetenv(env) == 0
    return env.raw


def set_env(raw):
    """Sets the environment; returns the words it holds then (a processor may
    keep fewer bits than asked for)."""
    assert libm.fesetenv(ctypes.create_string_buffer(raw, ARCHITECTURE.size)) == 0
    return ARCHITECTURE.words(get_env())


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


def widen(path):
    """Widens edge and random values of every type on the path, and again
    from the third value on, in each rounding mode with the rest of the
    hostile environment; reports the values whose bits differ from those
    wanted and the environment each call left."""
    cases = [(values, float64_bits(values)) for values in map(widening_values, MIXED_TYPES[1:])]
    cases += [(values[3:], want[3:]) for values, want in cases]
    sorvane.use_vector_path(path)
    report = {"path": sorvane.vector_path(), "wrong": [], "environments": []}
    saved = get_env()
    for rounding in ROUNDINGS:
        wanted = set_env(ARCHITECTURE.hostile(saved, rounding))
        # Nothing but calls between here and the restore: no float arithmetic.
        got = [sorvane._native.widen(values) for values, _ in cases]
        after = ARCHITECTURE.words(get_env())
        set_env(saved)
        report["environments"].append({"rounding": rounding, "set": wanted, "after": after,
                                       "hostile": ARCHITECTURE.is_hostile(wanted, rounding)})
        report["wrong"] += [[rounding, str(values.dtype), first_differences(g, want, values)]
                            for g, (values, want) in zip(got, cases) if not np.array_equal(g.view(np.uint64), want)]
    print(json.dumps(report))


def flags():
    """Every flag raised and every exception masked: the words a call of
    analysis on numpy arrays of several types leaves, and those the bare
    ufunc leaves."""
    arrays = mixed_rows(5_000, seed=9)[3]
    wide = generated_rows(5_000, seed=9)
    expected = sorvane.analysis(*arrays), sorvane.analysis.ufunc(*wide)
    saved = get_env()
    wanted = set_env(ARCHITECTURE.raised(saved))
    native = sorvane.analysis(*arrays)
    after_native = ARCHITECTURE.words(get_env())
    set_env(ARCHITECTURE.raised(saved))
    bare = sorvane.analysis.ufunc(*wide)
    after_ufunc = ARCHITECTURE.words(get_env())
    set_env(saved)
    print(json.dumps({"set": wanted, "native": after_native, "ufunc": after_ufunc,
                      "controls": [ARCHITECTURE.controls(w) for w in (wanted, after_native, after_ufunc)],
                      "same": bool(np.array_equal(native, expected[0]) and np.array_equal(bare, expected[1]))}))


def first_call():
    """The package's first calls after import with every exception trapping
    (where the processor traps): on pandas' objects, a frame, a bare pd.NA
    and numpy arrays. Reports their codes, or that nothing traps here."""
    series = [pd.Series(pd.array([v, v, None], dtype="Int64") if f == "lineA" else [LOWER[f], UPPER[f], LOWER[f]])
              for f, v in zip(INPUTS, (2, 0, 0, 0, 0, 0, 0))]
    series[1] = pd.Series([LOWER["lineB"], 3.0, LOWER["lineB"]])
    frame = pd.DataFrame({f: s for f, s in zip(INPUTS, series)})
    types = (np.int8, np.float32, np.int16, np.float16, np.uint8, np.int64, np.uint16)
    arrays = [np.array([LOWER[f], UPPER[f]], dtype=t) for f, t in zip(INPUTS, types)]
    all_exceptions = 0x3D if ARCHITECTURE is X86 else 0x1F  # glibc's FE_ALL_EXCEPT
    libm.feclearexcept(all_exceptions)  # an x87 flag left raised would trap at once
    if libm.feenableexcept(all_exceptions) == -1:
        print(json.dumps({"traps": False}))
        return
    codes = [sorvane.analysis1(*series).tolist(), sorvane.analyze(frame)["Analysis"].tolist(),
             sorvane.analysis(*arrays[:6], pd.NA).tolist(), sorvane.analysis(*arrays).tolist()]
    libm.fedisableexcept(all_exceptions)
    print(json.dumps({"traps": True, "codes": codes}))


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
    wanted = set_env(ARCHITECTURE.hostile(saved))
    # Nothing but calls between here and the restore: no float arithmetic.
    if what == "sorvane":
        got = []
        for ufunc, path, columns in calls:
            sorvane.use_vector_path(path)
            got.append(ufunc(*columns))
    else:
        less = np.less(left, right)
    after = ARCHITECTURE.words(get_env())
    set_env(saved)

    report = {"set": wanted, "after": after, "hostile": ARCHITECTURE.is_hostile(wanted)}
    if what == "sorvane":
        report["same"] = all(np.array_equal(g, e) for g, e in zip(got, expected))
        report["frames"] = [e["Analysis"].tolist() for (f, _, _), e in zip(calls, expected)
                            if f is sorvane.analyze]
        report["calls"] = len(calls)
    else:
        report["less"] = less.tolist()
    print(json.dumps(report))


if __name__ == "__main__":
    if sys.argv[1] == "widen":
        widen(sys.argv[2])
    elif sys.argv[1] == "flags":
        flags()
    elif sys.argv[1] == "first-call":
        first_call()
    else:
        run(sys.argv[1])
