"""Every vector path this processor runs gives the rule's own answers
(classifyPattern row by row: the 'scalar' path), in every layout the loop
meets; and the machine code of the paths compares only integers."""

import re
import shutil
import subprocess

import numpy as np
import pytest

import sorvane
import sorvane._native
from signal_rows import edge_columns, float32_rows, generated_rows, mixed_rows, typed_edge_sets

PATHS = ("sse2", "avx2", "avx512")


def layouts(columns):
    """The same rows as the loop may meet them: contiguous, at odd lengths,
    strided, gathered from a 2-D block, and with one input shared by all."""
    yield "contiguous", columns
    yield "odd length", [c[: len(c) - 13] for c in columns]
    yield "offset by one value", [c[1:] for c in columns]
    yield "strided", [np.repeat(c, 3)[::3] for c in columns]
    yield "reversed", [c[::-1].copy()[::-1] for c in columns]
    yield "shared pivot", columns[:5] + [shared(columns[5], 2.0)] + columns[6:]
    yield "shared levels", columns[:2] + [shared(columns[2], -70.0), shared(columns[3], -90.0)] + columns[4:]


def shared(column, value):
    """value as a scalar of column's type, its magnitude where the type has no sign."""
    return column.dtype.type(value if column.dtype.kind in "fi" else abs(value))


def answers(columns):
    return [(name, sorvane.analysis(*c), sorvane.analysis1(*c)) for name, c in layouts(columns)]


@pytest.fixture(scope="module")
def row_sets():
    """Sets of rows by name, each set seven columns."""
    edges, _ = edge_columns()
    return {
        "edge table": [edges],
        "generated rows": [generated_rows(120_000, seed=11)],
        "float32 rows": [float32_rows(120_000, seed=12)],
        "mixed rows": mixed_rows(20_000, seed=14),
        "typed edge table": typed_edge_sets(19),
    }


@pytest.mark.parametrize("path", [p for p in PATHS if p in sorvane.vector_paths()])
@pytest.mark.parametrize("rows", ["edge table", "generated rows", "float32 rows", "mixed rows", "typed edge table"])
def test_each_path_gives_the_scalar_answers(path, rows, row_sets, restore_path):
    for columns in row_sets[rows]:
        sorvane.use_vector_path("scalar")
        expected = answers(columns)
        assert sorvane.use_vector_path(path) == "scalar"
        assert sorvane.vector_path() == path
        types = [c.dtype.char for c in columns]
        for (layout, direct, swapped), (_, want_direct, want_swapped) in zip(answers(columns), expected):
            assert np.array_equal(direct, want_direct), (layout, types)
            assert np.array_equal(swapped, want_swapped), (layout, types)


@pytest.mark.parametrize("path", sorvane.vector_paths())
@pytest.mark.parametrize("rows", ["float32 rows", "mixed rows"])
def test_other_types_answer_as_their_float64_values(path, rows, row_sets, restore_path):
    sorvane.use_vector_path(path)
    for columns in row_sets[rows]:
        with np.errstate(invalid="ignore"):  # signalling NaNs go quiet
            wide = [c.astype(np.float64) for c in columns]  # numpy's cast, right in the default environment
        assert np.array_equal(sorvane.analysis(*columns), sorvane.analysis(*wide))
        assert np.array_equal(sorvane.analysis1(*columns), sorvane.analysis1(*wide))


def test_the_fastest_path_is_taken_at_import():
    paths = sorvane.vector_paths()
    assert paths[0] == "scalar" and set(paths) <= {"scalar", *PATHS}
    result = subprocess.run(
        [__import__("sys").executable, "-c", "import sorvane; print(sorvane.vector_path())"],
        capture_output=True, text=True, check=True,
    )
    assert result.stdout.strip() == paths[-1]


@pytest.mark.parametrize("name", ["AVX2", "neon", "", *[p for p in PATHS if p not in sorvane.vector_paths()]])
def test_a_path_the_processor_lacks_is_refused(name, restore_path):
    before = sorvane.vector_path()
    with pytest.raises(ValueError, match="no vector path"):
        sorvane.use_vector_path(name)
    assert sorvane.vector_path() == before


# Instructions that compute with floating-point values, so that DAZ or an
# unmasked exception could change their result or trap: x87, and SSE/AVX
# arithmetic, compares and conversions on packed or scalar floats.
FLOATING = re.compile(
    r"^(f\w+|v?(u?comi|cmp\w*|add|sub|mul|div|min|max|sqrt|rcp|rsqrt|round|rndscale|range|reduce|getexp"
    r"|getmant|scalef|fixupimm|fpclass|dp|hadd|hsub|addsub)(p|s)[sdh]|v?cvt\w+|vfn?m\w+)$"
)


@pytest.fixture(scope="module")
def disassembly():
    if shutil.which("objdump") is None:
        pytest.skip("objdump is not installed")
    text = subprocess.run(
        ["objdump", "-d", "-C", "--no-show-raw-insn", sorvane._native.__file__],
        capture_output=True, text=True, check=True,
    ).stdout
    functions, current = {}, None
    for line in text.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if header:
            current = functions.setdefault(header.group(1), [])
        elif current is not None and "\t" in line:
            current.append(line.split("\t", 1)[1].strip())
    return functions


# The package's own functions, after the return type the demangled name of
# a template's instance starts with.
OWN = re.compile(r"^([\w:()]+ )*sorvane::python::")


def test_the_rule_uses_no_floating_point_instruction(disassembly):
    rule = {name: code for name, code in disassembly.items() if OWN.match(name) and "Py" not in name}
    assert any("answerRows" in name for name in rule)
    for name, code in rule.items():
        floating = [c for c in code if FLOATING.match(c.split()[0])]
        assert floating == [], name


@pytest.mark.parametrize("register, owners", [("ymm", ("avx2", "avx512")), ("zmm", ("avx512",))])
def test_wide_registers_only_in_their_own_path(disassembly, register, owners):
    users = {name for name, code in disassembly.items() if any(register in c for c in code)}
    assert users, f"no function uses {register}"
    for name in users:
        assert any(owner in name.lower() for owner in owners), name
