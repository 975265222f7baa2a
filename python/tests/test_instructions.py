"""The machine code of the native module, as built for the wheel and as a
build without optimisation gives it, on whatever compiler and architecture
built it: the rule and the widening compute only with integers, but for one
exact conversion, and each vector path's instructions stay in that path's
own functions, so no function compiled for one instruction set can be
picked for another.

The one floating-point instruction allowed is kernel.h's exact32, which
converts 32-bit integers to float64 (x86's cvtdq2pd and vcvtdq2pd, AArch64's
scvtf), exactly for every operand. It may appear in the vector paths'
widening alone, and, without optimisation, in exact32 alone. Every other
instruction that computes with, compares or converts floating-point values
fails the test, whether the source asked for it or a compiler derived it
from integer code, but GCC 14's fneg of a zeroed register on AArch64 (the
constant -0.0). docs/design.md, "The package's kernel", says why these
two are safe."""

import platform
import re
import shutil
import subprocess

import pytest

import sorvane._native
from conftest import PATHS, REPO

if shutil.which("objdump") is None:
    pytest.skip("objdump is not installed", allow_module_level=True)

X86 = platform.machine() == "x86_64"

if X86:
    # x87, and SSE/AVX arithmetic, compares and conversions on packed or scalar floats.
    FLOATING = re.compile(
        r"^(f\w+|v?(u?comi|cmp\w*|add|sub|mul|div|min|max|sqrt|rcp|rsqrt|round|rndscale|range|reduce"
        r"|getexp|getmant|scalef|fixupimm|fpclass|dp|hadd|hsub|addsub)(p|s)[sdh]|v?cvt\w+|vfn?m\w+)$"
    )
    EXACT = {"cvtdq2pd", "vcvtdq2pd"}
else:
    # AArch64: every f-instruction but fmov (a move of bits), the integer to
    # float conversions and the bfloat16 ones.
    FLOATING = re.compile(r"^(f(?!mov$)\w+|[su]cvtf|bfcvt\w*|bfdot|bfml\w+|bfmmla)$")
    EXACT = {"scvtf"}

# The package's own functions: after the return type, the demangled name of
# a template's instance starts with the namespace.
OWN = re.compile(r"^([\w:()]+ )*sorvane::python::")

# Prefixes that may stand before a VEX (c4, c5) or EVEX (62) opcode in 64-bit
# code: segment overrides and the address size.
LEGACY = {"26", "2e", "36", "3e", "64", "65", "67"}


def encoding(raw: str) -> str:
    """'evex', 'vex' or 'legacy' for an x86 instruction of these hex bytes."""
    octets = raw.split()
    while octets and octets[0] in LEGACY:
        octets.pop(0)
    return {"62": "evex", "c4": "vex", "c5": "vex"}.get(octets[0], "legacy") if octets else "legacy"


def disassembly(module):
    """Each function of module, by demangled name: its (encoding, mnemonic,
    operands) triples."""
    text = subprocess.run(["objdump", "-d", "-C", "--insn-width=16", module],
                          capture_output=True, text=True, check=True).stdout
    functions, current = {}, None
    for line in text.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if header:
            current = functions.setdefault(header.group(1), [])
        elif current is not None and line.count("\t") >= 2:
            _, raw, instruction = line.split("\t", 2)
            if instruction.strip():
                mnemonic, _, operands = instruction.strip().partition("\t")
                current.append((encoding(raw), mnemonic.split()[0], operands.split("//")[0].strip()))
    return functions


def register(operand: str) -> str:
    """An AArch64 vector register operand's register (v20 of v20.2d)."""
    return operand.strip().split(".")[0]


def negates_zero(code, at: int) -> bool:
    """Whether the AArch64 fneg at code[at] negates its own register, which
    the last instruction above it that writes that register sets to zero."""
    target, source = (register(o) for o in code[at][2].split(",")[:2])
    if target != source:
        return False
    for _, mnemonic, operands in reversed(code[:at]):
        if operands and register(operands.split(",")[0]) == source:
            return mnemonic == "movi" and re.fullmatch(r"#0(x0)?", operands.split(",")[-1].strip()) is not None
    return False


def floating_of(code):
    """The mnemonics of code that compute with floating-point values."""
    return {m for i, (_, m, _) in enumerate(code)
            if FLOATING.match(m) and not (m == "fneg" and not X86 and negates_zero(code, i))}


@pytest.fixture(scope="module")
def unoptimised(tmp_path_factory):
    """The module built from this checkout without optimisation, where every
    inline function and template instance is a function of its own, which
    the linker keeps one copy of."""
    build = tmp_path_factory.mktemp("debug")
    subprocess.run(["meson", "setup", "-Dbuildtype=debug", "-Dwerror=true", REPO, build],
                   check=True, capture_output=True)
    subprocess.run(["ninja", "-C", build], check=True, capture_output=True)
    return next(build.glob("_native*.so"))


@pytest.fixture(scope="module", params=["wheel", "unoptimised"])
def build(request):
    """The kind of build, and its functions."""
    if request.param == "wheel":
        return request.param, disassembly(sorvane._native.__file__)
    return request.param, disassembly(request.getfixturevalue("unoptimised"))


def path_of(name: str):
    """The vector path whose namespace holds the function, or None."""
    found = re.search(r"sorvane::python::(sse2|avx2|avx512|neon)::", name)
    return found.group(1) if found else None


def test_the_rule_and_the_widening_compute_with_no_float_but_the_exact_conversion(build):
    kind, functions = build
    own = {name: code for name, code in functions.items() if OWN.match(name) and "Py" not in name}
    assert any("Answerer::answer" in name for name in own) and any("widenLoop" in name for name in own)
    assert {path_of(name) for name in own if "::widen(" in name} == set(PATHS)
    holders = {}
    for name, code in own.items():
        floating = floating_of(code)
        allowed = EXACT if path_of(name) else set()
        assert floating <= allowed, (name, sorted(floating - allowed))
        for mnemonic in floating:
            holders.setdefault(mnemonic, []).append(name)
    assert holders and set(holders) <= EXACT
    if kind == "unoptimised":
        for mnemonic, names in holders.items():
            assert all(re.search(r"::Lanes::exact32(<[^>]*>)?\(", name) for name in names), (mnemonic, names)


# Which x86 encodings the functions of each path, and all others, may hold.
ALLOWED = {None: {"legacy"}, "sse2": {"legacy"}, "avx2": {"legacy", "vex"},
           "avx512": {"legacy", "vex", "evex"}}


@pytest.mark.skipif(not X86, reason="AArch64 has one vector instruction set, which every processor of it runs")
def test_each_instruction_set_stays_in_its_own_paths_functions(build):
    _, functions = build
    used = {path: set() for path in ALLOWED}
    for name, code in functions.items():
        path = path_of(name)
        encodings = {e for e, _, _ in code}
        used[path] |= encodings
        assert encodings <= ALLOWED[path], (name, sorted(encodings - ALLOWED[path]))
    # Each path is there, and the wider ones use their own encodings.
    assert "vex" in used["avx2"] and used["sse2"]
    if "avx512" in PATHS:
        assert "evex" in used["avx512"]
