"""Signal inputs for the tests: a table of edge rows with their known codes,
and a reproducible stream of rows that reaches every pattern and mixes in
every kind of double the rule must handle exactly."""

import math
import pathlib

import numpy as np

INPUTS = ("lineA", "lineB", "levelA", "levelB", "lowerRef", "pivot", "upperRef")

# Inputs that show each pattern with room to spare on every test.
LOWER = dict(lineA=2.0, lineB=1.0, levelA=-70.0, levelB=-90.0, lowerRef=1.0, pivot=2.0, upperRef=0.0)
UPPER = dict(lineA=1.0, lineB=2.0, levelA=-30.0, levelB=-10.0, lowerRef=0.0, pivot=1.0, upperRef=2.0)

# Analysis1 answers Analysis's 1 as 2 and 2 as 1.
SWAPPED = {0: 0, 1: 2, 2: 1}


def bits(pattern: int) -> float:
    return float(np.array(pattern, dtype=np.uint64).view(np.float64))


INF = math.inf
QNAN = bits(0x7FF8000000000000)
SNAN = bits(0x7FF4000000000000)
NANS = {
    "quiet NaN": QNAN,
    "negative quiet NaN": bits(0xFFF8000000000000),
    "signalling NaN": SNAN,
    "negative signalling NaN": bits(0xFFF4000000000000),
    "NaN next to +inf": bits(0x7FF0000000000001),
    "NaN next to -inf": bits(0xFFF0000000000001),
    "NaN of all ones": bits(0xFFFFFFFFFFFFFFFF),
}
TINY = 5e-324  # the smallest subnormal
LARGEST_SUBNORMAL = bits(0x000FFFFFFFFFFFFF)
MAX = 1.7976931348623157e308


def up(x: float) -> float:
    return float(np.nextafter(x, INF))


def down(x: float) -> float:
    return float(np.nextafter(x, -INF))


EDGE_ROWS = pathlib.Path(__file__).resolve().parents[2] / "signal/edge_rows.tsv"


def _value(text: str) -> float:
    """A value of the edge rows' file: a number, or bits:HEX."""
    return bits(int(text[5:], 16)) if text.startswith("bits:") else float(text)


def _edges():
    """The edge rows, shared with the C++ tests: (name, inputs by name, Analysis code)."""
    lines = [line for line in EDGE_ROWS.read_text().splitlines() if not line.startswith("#")]
    header = lines[0].split("\t")
    assert header == ["case", *INPUTS, "Analysis"], header
    rows = []
    for line in lines[1:]:
        name, *values, code = line.split("\t")
        rows.append((name, dict(zip(INPUTS, map(_value, values))), int(code)))
    return rows


EDGES = _edges()


def edge_columns():
    """The edge table as seven float64 columns, and its Analysis codes."""
    columns = [np.array([row[field] for _, row, _ in EDGES]) for field in INPUTS]
    return columns, np.array([code for _, _, code in EDGES], dtype=np.int8)


# Values the stream mixes in, as bit patterns; CSV_SPECIALS are those a CSV
# file can carry exactly (there, every NaN is read as a quiet one).
SPECIALS = [
    0x7FF8000000000000, 0xFFF8000000000000, 0x7FF4000000000000, 0xFFF4000000000000,
    0x7FF0000000000001, 0xFFF0000000000001,
    0x7FF0000000000000, 0xFFF0000000000000,  # infinities
    0x0000000000000000, 0x8000000000000000,  # zeros
    0x0000000000000001, 0x8000000000000001,  # smallest subnormals
    0x000FFFFFFFFFFFFF, 0x800FFFFFFFFFFFFF,  # largest subnormals
    0x00000000000007E8, 0x80000000000007E8,  # 1e-320
    0x7FEFFFFFFFFFFFFF, 0xFFEFFFFFFFFFFFFF,  # largest finite
]
_LEVELS = [-80.0, up(-80.0), down(-80.0), -20.0, up(-20.0), down(-20.0)]
CSV_SPECIALS = [b for b in SPECIALS if b not in (0x7FF4000000000000, 0xFFF4000000000000,
                                                 0x7FF0000000000001, 0xFFF0000000000001)]


def generated_rows(count: int, seed: int = 1, specials=SPECIALS):
    """count rows as seven float64 columns: small whole numbers for the lines,
    references and pivot (so they often tie), levels spread around and
    between both thresholds, and a fifth of all values taken from the
    specials and the thresholds with their neighbours."""
    rng = np.random.default_rng(seed)
    pool = np.concatenate([np.array(specials, dtype=np.uint64).view(np.float64), _LEVELS])
    columns = []
    for field in INPUTS:
        if field.startswith("level"):
            values = rng.uniform(-120.0, 20.0, count)
        else:
            values = rng.integers(-10, 11, count).astype(np.float64)
        special = rng.random(count) < 0.2
        values[special] = rng.choice(pool, special.sum())
        columns.append(values)
    return columns


def _random_bits(values, dtype, rng):
    """values as the float dtype, every fourth replaced by one of random bits
    (every exponent, subnormals and NaNs among them)."""
    width = np.dtype(dtype).itemsize
    with np.errstate(over="ignore", invalid="ignore"):  # signalling NaNs go quiet
        narrow = values.astype(dtype)
    random = rng.random(len(values)) < 0.25
    bits = rng.integers(0, 2 ** (8 * width), random.sum(), dtype=np.uint64)
    narrow[random] = bits.astype(f"u{width}").view(dtype)
    return narrow


def float32_rows(count: int, seed: int = 1):
    """count rows as seven float32 columns: the generated rows rounded to
    float32, every fourth value replaced by a float32 of random bits."""
    rng = np.random.default_rng(seed)
    return [_random_bits(values, np.float32, rng) for values in generated_rows(count, seed)]


# Integers about the steps of float64: beyond 2**53 not every integer is a
# float64, and each is answered as the nearest one, ties to even.
BIG_INTEGERS = (
    2**53 - 1, 2**53, 2**53 + 1, 2**53 + 2, 2**53 + 3, 2**54 + 2, 2**54 + 6, 2**55 + 3, 2**55 + 5,
    2**62 + 2**9, 2**63 - 1, 2**63, 2**63 + 1024, 2**63 + 1025, 2**63 + 3 * 1024,
    2**64 - 1025, 2**64 - 1024, 2**64 - 1,
    -(2**53 + 1), -(2**53 + 3), -(2**62 + 3 * 2**9), -(2**63 - 1), -(2**63),
)


def holds(dtype, n: int) -> bool:
    info = np.iinfo(dtype)
    return info.min <= n <= info.max


def _integers(values, dtype, rng):
    """values rounded and kept within the integer dtype (and within 1000),
    a tenth of them its extremes and the BIG_INTEGERS it holds."""
    info = np.iinfo(dtype)
    with np.errstate(invalid="ignore"):  # signalling NaNs
        finite = np.where(np.isfinite(values), values, 0.0)
    whole = np.clip(np.round(finite), max(info.min, -1000), min(info.max, 1000)).astype(dtype)
    pool = np.array([n for n in (info.min, info.max, *BIG_INTEGERS) if holds(dtype, n)], dtype=dtype)
    special = rng.random(len(values)) < 0.1
    whole[special] = rng.choice(pool, special.sum())
    return whole


# The types the ufuncs take as they are, and float16, which numpy widens to
# float64 by integer code.
MIXED_TYPES = (np.float64, np.float32, np.float16, np.bool_, np.int8, np.uint8, np.int16,
               np.uint16, np.int32, np.uint32, np.int64, np.uint64)


def typed(values, dtype, rng):
    """float64 values as dtype: floats with random bits mixed in, integers
    as _integers makes them, bools at random."""
    kind = np.dtype(dtype).kind
    if dtype == np.float64:
        return values
    if kind == "f":
        return _random_bits(values, dtype, rng)
    if kind == "b":
        return rng.random(len(values)) < 0.5
    return _integers(values, dtype, rng)


def mixed_rows(count: int, seed: int = 1):
    """A set of count rows for each of MIXED_TYPES, as seven columns of seven
    different types: the generated rows made typed, each type in each input
    in turn."""
    rng = np.random.default_rng(seed)
    columns = generated_rows(count, seed)
    return [[typed(c, MIXED_TYPES[(i + turn) % len(MIXED_TYPES)], rng) for i, c in enumerate(columns)]
            for turn in range(len(MIXED_TYPES))]


def _typed_scalar(dtype, bits: int):
    return np.array(bits, dtype=f"u{np.dtype(dtype).itemsize}").view(dtype)[()]


F32_SNAN = _typed_scalar(np.float32, 0x7FA00000)
F16_SNAN = _typed_scalar(np.float16, 0x7D00)
F32_TINY = _typed_scalar(np.float32, 1)  # the smallest float32 subnormal
F16_TINY = _typed_scalar(np.float16, 1)


def _typed_edges():
    f32, f16 = np.float32, np.float16
    rows = [
        # float32 and float16 compared as their exact float64 values, beside float64.
        ("float32 subnormal lowerRef below a float64 +0 pivot", LOWER, dict(lowerRef=-F32_TINY, pivot=0.0), 1),
        ("float64 -0 lowerRef below a float32 subnormal pivot", LOWER, dict(lowerRef=-0.0, pivot=F32_TINY), 1),
        ("float32 subnormal lines", LOWER, dict(lineA=2 * F32_TINY, lineB=F32_TINY), 1),
        ("float32 subnormal lineB above float64 +0", UPPER, dict(lineA=0.0, lineB=F32_TINY), 2),
        ("float32 -0 and float64 +0 lines", LOWER, dict(lineA=0.0, lineB=f32(-0.0)), 0),
        ("float32 0.1 pivot above float64 0.1 lowerRef", LOWER, dict(lowerRef=0.1, pivot=f32(0.1)), 1),
        ("float32 0.1 upperRef above float64 0.1 pivot", UPPER, dict(pivot=0.1, upperRef=f32(0.1)), 2),
        ("float32 levelA just above -80", LOWER, dict(levelA=np.nextafter(f32(-80), f32(0))), 1),
        ("float32 levelB at -80", LOWER, dict(levelB=f32(-80)), 0),
        ("float32 levelB -inf", LOWER, dict(levelB=f32(-INF)), 1),
        ("float32 lineA +inf above the largest float64", LOWER, dict(lineA=f32(INF), lineB=MAX), 1),
        ("float32 signalling NaN in pivot", LOWER, dict(pivot=F32_SNAN), 0),
        ("float32 signalling NaN in upperRef keeps the lower pattern", LOWER, dict(upperRef=F32_SNAN), 1),
        ("float32 quiet NaN in levelA, upper side", UPPER, dict(levelA=f32(QNAN)), 0),
        ("float16 subnormal lowerRef below a float64 +0 pivot", LOWER, dict(lowerRef=-F16_TINY, pivot=0.0), 1),
        ("float16 subnormal lineB above float32 +0", UPPER, dict(lineA=f32(0.0), lineB=F16_TINY), 2),
        ("float16 signalling NaN in levelA", LOWER, dict(levelA=F16_SNAN), 0),
        ("float16 levelB -inf", LOWER, dict(levelB=f16(-INF)), 1),
        # bool and integers as the float64 of their value.
        ("bool lines", LOWER, dict(lineA=True, lineB=False), 1),
        ("bool lines equal", LOWER, dict(lineA=np.bool_(True), lineB=True), 0),
        ("bool upperRef above a float32 +0 pivot", UPPER, dict(pivot=f32(0.0), upperRef=True), 2),
        ("Python int levels", LOWER, dict(levelA=-70, levelB=-90), 1),
        ("int8 levelA at -80", LOWER, dict(levelA=np.int8(-80)), 0),
        ("int8 levelA -79", LOWER, dict(levelA=np.int8(-79)), 1),
        ("int8 levelB at its minimum", LOWER, dict(levelB=np.int8(-128)), 1),
        ("uint8 lineA at its maximum above 254", LOWER, dict(lineA=np.uint8(255), lineB=254.0), 1),
        ("int16 levelA at -20", UPPER, dict(levelA=np.int16(-20)), 0),
        ("int16 levelA -21", UPPER, dict(levelA=np.int16(-21)), 2),
        ("uint16 pivot at its maximum above 65534", LOWER, dict(lowerRef=65534.0, pivot=np.uint16(65535)), 1),
        ("int32 levelB at its minimum", LOWER, dict(levelB=np.int32(-(2**31))), 1),
        ("uint32 upperRef at its maximum above 2**32 - 2", UPPER,
         dict(pivot=2.0**32 - 2, upperRef=np.uint32(2**32 - 1)), 2),
        ("uint32 upperRef at its maximum, equal pivot", UPPER,
         dict(pivot=2.0**32 - 1, upperRef=np.uint32(2**32 - 1)), 0),
        ("int64 levelB at its minimum", LOWER, dict(levelB=np.int64(-(2**63))), 1),
        ("int64 2**53 + 1 is 2**53: lines equal", LOWER, dict(lineA=np.int64(2**53 + 1), lineB=2.0**53), 0),
        ("uint64 maximum is 2**64, above the double below it", LOWER,
         dict(lineA=np.uint64(2**64 - 1), lineB=float(2**64 - 2048)), 1),
        ("uint64 maximum is 2**64: lines equal", LOWER, dict(lineA=np.uint64(2**64 - 1), lineB=2.0**64), 0),
        ("every input int64", LOWER, {f: np.int64(v) for f, v in LOWER.items()}, 1),
        ("every input float16", UPPER, {f: f16(v) for f, v in UPPER.items()}, 2),
    ]
    return [(name, {**base, **changes}, code) for name, base, changes, code in rows]


# Edge rows whose inputs are of other types than float64, each of its own.
TYPED_EDGES = _typed_edges()


def typed_edge_sets(count: int):
    """Each typed edge row repeated count times, as seven arrays of its types."""
    return [[np.full(count, row[field]) for field in INPUTS] for _, row, _ in TYPED_EDGES]


def widening_values(dtype, seed: int = 8):
    """Values of dtype to widen to float64: every value of an 8- or 16-bit
    type. For wider integers 0, +-1, +-2**k and their neighbours, the ties
    between float64s from 2**53 on and their neighbours, the extremes, the
    BIG_INTEGERS and random values of every width; for float32 zeros,
    subnormals, normals, infinities, NaNs with payloads (quiet and
    signalling) and random bits. The values follow each other in order and
    again shuffled, so that each meets blocks of every kind."""
    dtype = np.dtype(dtype)
    rng = np.random.default_rng(seed)
    if dtype.itemsize <= 2:
        every = np.arange(2 ** (8 * dtype.itemsize), dtype=f"u{dtype.itemsize}").view(dtype)
        return np.concatenate([every, rng.permutation(every)])
    random = rng.integers(0, 2**63, 50_000, dtype=np.uint64) >> rng.integers(0, 64, 50_000).astype(np.uint64)
    if dtype.kind == "f":
        edges = np.array([0, 1, 2, 3, 0x7FFFFF, 0x800000, 0x800001, 0x3F800000, 0x7F7FFFFF, 0x7F800000,
                          0x7F800001, 0x7FA00000, 0x7FC00000, 0x7FC00001, 0x7FFFFFFF], dtype=np.uint32)
        edges = np.concatenate([edges, edges | np.uint32(0x80000000)]).view(dtype)
        tiny = np.arange(0, 2**23, 4099, dtype=np.uint32).view(dtype)
        return np.concatenate([edges, rng.permutation(edges), tiny, random.astype(np.uint32).view(dtype)])
    info = np.iinfo(dtype)
    steps = [2**k + d for k in range(65) for d in range(-3, 4)]
    ties = [2**k + t * 2 ** (k - 53) + d for k in range(53, 65) for t in (1, 3) for d in (-1, 0, 1)]
    near = [n for n in (*steps, *ties, *BIG_INTEGERS) for n in (n, -n)]
    fixed = np.array([n for n in (info.min, info.max, 0, *near) if holds(dtype, n)], dtype=dtype)
    spread = np.concatenate([random.astype(dtype), -random.astype(dtype)] if dtype.kind == "i" else [random.astype(dtype)])
    return np.concatenate([fixed, rng.permutation(fixed), spread])


def float64_bits(values):
    """The bits of the float64 of each value, found without the package:
    Python's int -> float (the nearest, ties to even) for integers and bools;
    for floats numpy's cast in the default environment, but for a NaN its
    sign, an exponent of all ones and its payload as it is, which the cast
    would make quiet."""
    if values.dtype.kind != "f":
        return np.array([float(v) for v in values.tolist()]).view(np.uint64)
    width = 8 * values.dtype.itemsize
    fraction = {16: 10, 32: 23}[width]
    bits = values.view(f"u{values.dtype.itemsize}").astype(np.uint64)
    with np.errstate(invalid="ignore"):
        wide = values.astype(np.float64).view(np.uint64)
    sign = (bits >> np.uint64(width - 1)) << np.uint64(63)
    payload = (bits & np.uint64((1 << fraction) - 1)) << np.uint64(52 - fraction)
    return np.where(np.isnan(values), sign | np.uint64(0x7FF << 52) | payload, wide)


def first_differences(got, want, values, count: int = 5):
    """The first values whose widened bits differ from those wanted, as
    (value, bits got, bits wanted) in hex."""
    wrong = np.flatnonzero(got.view(np.uint64) != want)[:count]
    raw = values.view(f"u{values.dtype.itemsize}")
    return [(hex(int(raw[i])), hex(int(got.view(np.uint64)[i])), hex(int(want[i]))) for i in wrong]
