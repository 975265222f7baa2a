"""Signal inputs for the tests: a table of edge rows with their known codes,
and a reproducible stream of rows that reaches every pattern and mixes in
every kind of double the rule must handle exactly."""

import math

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


def _edges():
    rows = [
        ("lower example", LOWER, {}, 1),
        ("upper example", UPPER, {}, 2),
        ("all zero", LOWER, dict.fromkeys(INPUTS, 0.0), 0),
        ("levels between the thresholds", LOWER, dict(levelA=-50.0, levelB=-60.0), 0),
        ("levels between, upper side", UPPER, dict(levelA=-50.0, levelB=-60.0), 0),
        # Each threshold, and the doubles on either side of it.
        ("levelA at -80", LOWER, dict(levelA=-80.0), 0),
        ("levelA just above -80", LOWER, dict(levelA=up(-80.0)), 1),
        ("levelA just below -80", LOWER, dict(levelA=down(-80.0)), 0),
        ("levelB at -80", LOWER, dict(levelB=-80.0), 0),
        ("levelB just below -80", LOWER, dict(levelB=down(-80.0)), 1),
        ("levelB just above -80", LOWER, dict(levelB=up(-80.0)), 0),
        ("levelA at -20", UPPER, dict(levelA=-20.0), 0),
        ("levelA just below -20", UPPER, dict(levelA=down(-20.0)), 2),
        ("levelA just above -20", UPPER, dict(levelA=up(-20.0)), 0),
        ("levelB at -20", UPPER, dict(levelB=-20.0), 0),
        ("levelB just above -20", UPPER, dict(levelB=up(-20.0)), 2),
        ("levelB just below -20", UPPER, dict(levelB=down(-20.0)), 0),
        # Equal values fail, and the nearest doubles pass.
        ("lines equal", LOWER, dict(lineA=1.0, lineB=1.0), 0),
        ("lines equal, upper side", UPPER, dict(lineA=2.0, lineB=2.0), 0),
        ("lineB one ulp below lineA", LOWER, dict(lineA=1.0, lineB=down(1.0)), 1),
        ("lineB one ulp above lineA", UPPER, dict(lineA=2.0, lineB=up(2.0)), 2),
        ("lowerRef equal to pivot", LOWER, dict(lowerRef=2.0), 0),
        ("lowerRef one ulp below pivot", LOWER, dict(lowerRef=down(2.0)), 1),
        ("upperRef equal to pivot", UPPER, dict(upperRef=1.0), 0),
        ("upperRef one ulp above pivot", UPPER, dict(upperRef=up(1.0)), 2),
        # Signed zeros are equal; subnormals are ordinary values.
        ("+0 and -0 lines", LOWER, dict(lineA=0.0, lineB=-0.0), 0),
        ("-0 and +0 lines", UPPER, dict(lineA=-0.0, lineB=0.0), 0),
        ("lowerRef -0, pivot +0", LOWER, dict(lowerRef=-0.0, pivot=0.0), 0),
        ("upperRef +0, pivot -0", UPPER, dict(upperRef=0.0, pivot=-0.0), 0),
        ("lowerRef -tiny below pivot +0", LOWER, dict(lowerRef=-TINY, pivot=0.0), 1),
        ("lowerRef -0 below pivot tiny", LOWER, dict(lowerRef=-0.0, pivot=TINY), 1),
        ("lineB tiny below lineA 2 tiny", LOWER, dict(lineA=2 * TINY, lineB=TINY), 1),
        ("lines both tiny", LOWER, dict(lineA=TINY, lineB=TINY), 0),
        ("lines +0 and -tiny", LOWER, dict(lineA=0.0, lineB=-TINY), 1),
        ("upperRef largest subnormal above pivot +0", UPPER,
         dict(upperRef=LARGEST_SUBNORMAL, pivot=0.0), 2),
        ("upperRef largest subnormal at pivot", UPPER,
         dict(upperRef=LARGEST_SUBNORMAL, pivot=LARGEST_SUBNORMAL), 0),
        # Infinities lie beyond every finite value and equal themselves.
        ("levelB -inf", LOWER, dict(levelB=-INF), 1),
        ("levelA +inf", LOWER, dict(levelA=INF), 1),
        ("levelA -inf, upper side", UPPER, dict(levelA=-INF), 2),
        ("levelB +inf, upper side", UPPER, dict(levelB=INF), 2),
        ("lineA +inf above the largest lineB", LOWER, dict(lineA=INF, lineB=MAX), 1),
        ("lines both +inf", LOWER, dict(lineA=INF, lineB=INF), 0),
        ("lines -inf and the most negative double", UPPER, dict(lineA=-INF, lineB=-MAX), 2),
        ("pivot +inf above lowerRef", LOWER, dict(lowerRef=MAX, pivot=INF), 1),
        ("upperRef and pivot +inf", UPPER, dict(upperRef=INF, pivot=INF), 0),
        ("lowerRef and pivot -inf", LOWER, dict(lowerRef=-INF, pivot=-INF), 0),
    ]
    for name, nan in NANS.items():
        for field in ("lineA", "lineB", "levelA", "levelB", "pivot"):
            rows.append((f"{name} in {field}", LOWER, {field: nan}, 0))
            rows.append((f"{name} in {field}, upper side", UPPER, {field: nan}, 0))
        rows.append((f"{name} in upperRef keeps the lower pattern", LOWER, dict(upperRef=nan), 1))
        rows.append((f"{name} in lowerRef keeps the upper pattern", UPPER, dict(lowerRef=nan), 2))
        rows.append((f"{name} in lowerRef", LOWER, dict(lowerRef=nan), 0))
        rows.append((f"{name} in upperRef", UPPER, dict(upperRef=nan), 0))
    # A NaN's key lies beyond the infinities' on its sign's side: never below
    # or above them.
    rows += [
        ("negative NaN lowerRef, pivot -inf", LOWER, dict(lowerRef=NANS["NaN next to -inf"], pivot=-INF), 0),
        ("positive NaN upperRef, pivot +inf", UPPER, dict(upperRef=NANS["NaN next to +inf"], pivot=INF), 0),
        ("negative NaN lineB, lineA -inf", LOWER, dict(lineA=-INF, lineB=NANS["NaN of all ones"]), 0),
        ("positive NaN lineA, lineB +inf", LOWER, dict(lineA=QNAN, lineB=INF), 0),
        ("positive NaN levelA", LOWER, dict(levelA=NANS["NaN next to +inf"]), 0),
        ("negative NaN levelB", LOWER, dict(levelB=NANS["NaN next to -inf"]), 0),
    ]
    return [(name, {**base, **changes}, code) for name, base, changes, code in rows]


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


def float32_rows(count: int, seed: int = 1):
    """count rows as seven float32 columns: the generated rows rounded to
    float32, every fourth value replaced by a float32 of random bits (every
    exponent, subnormals and NaNs among them)."""
    rng = np.random.default_rng(seed)
    columns = []
    with np.errstate(over="ignore", invalid="ignore"):  # signalling NaNs go quiet
        for values in generated_rows(count, seed):
            narrow = values.astype(np.float32)
            random = rng.random(count) < 0.25
            narrow[random] = rng.integers(0, 2**32, random.sum(), dtype=np.uint64).astype(np.uint32).view(np.float32)
            columns.append(narrow)
    return columns
