"""The machine code of the native module, as built for the wheel and as a
build without optimisation gives it: the rule and the widening compare and
convert only integers, and each vector path's instructions stay in that
path's own functions, so no function compiled for one instruction set can
be picked for another."""

import pathlib
import re
import shutil
import subprocess

import pytest

import sorvane._native
from conftest import REPO

if shutil.which("objdump") is None:
    pytest.skip("objdump is not installed", allow_module_level=True)

# Instructions that compute with floating-point values, so that DAZ or an
# unmasked exception could change their result or trap: x87, and SSE/AVX
# arithmetic, compares and conversions on packed or scalar floats.
FLOATING = re.compile(
    r"^(f\w+|v?(u?comi|cmp\w*|add|sub|mul|div|min|max|sqrt|rcp|rsqrt|round|rndscale|range|reduce|getexp"
    r"|getmant|scalef|fixupimm|fpclass|dp|hadd|hsub|addsub)(p|s)[sdh]|v?cvt\w+|vfn?m\w+)$"
)

# The package's own functions: after the return type, the demangled name of
# a template's instance starts with the namespace.
OWN = re.compile(r"^([\w:()]+ )*sorvane::python::")

# Prefixes that may stand before a VEX (c4, c5) or EVEX (62) opcode in 64-bit
# code: segment overrides and the address size.
LEGACY = {"26", "2e", "36", "3e", "64", "65", "67"}


def encoding(raw: str) -> str:
    """'evex', 'vex' or 'legacy' for an instruction of these hex bytes."""
    octets = raw.split()
    while octets and octets[0] in LEGACY:
        octets.pop(0)
    return {"62": "evex", "c4": "vex", "c5": "vex"}.get(octets[0], "legacy") if octets else "legacy"


def disassembly(module):
    """Each function of module, by demangled name: its (encoding, mnemonic) pairs."""
    text = subprocess.run(["objdump", "-d", "-C", "--insn-width=16", module],
                          capture_output=True, text=True, check=True).stdout
    functions, current = {}, None
    for line in text.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.*)>:$", line)
        if header:
            current = functions.setdefault(header.group(1), [])
        elif current is not None and line.count("\t") >= 2:
            _, raw, instruction = line.split("\t", 2)
            current.append((encoding(raw), instruction.split()[0]))
    return functions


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
def functions(request):
    if request.param == "wheel":
        return disassembly(sorvane._native.__file__)
    return disassembly(request.getfixturevalue("unoptimised"))


def path_of(name: str):
    """The vector path whose namespace holds the function, or None."""
    found = re.search(r"sorvane::python::(sse2|avx2|avx512)::", name)
    return found.group(1) if found else None


def test_the_rule_and_the_widening_use_no_floating_point_instruction(functions):
    own = {name: code for name, code in functions.items() if OWN.match(name) and "Py" not in name}
    assert any("answerRows" in name for name in own) and any("widenLoop" in name for name in own)
    for name, code in own.items():
        assert [m for _, m in code if FLOATING.match(m)] == [], name


# Which encodings the functions of each path, and all others, may hold.
ALLOWED = {None: {"legacy"}, "sse2": {"legacy"}, "avx2": {"legacy", "vex"},
           "avx512": {"legacy", "vex", "evex"}}


def test_each_instruction_set_stays_in_its_own_paths_functions(functions):
    used = {path: set() for path in ALLOWED}
    for name, code in functions.items():
        path = path_of(name)
        encodings = {e for e, _ in code}
        used[path] |= encodings
        assert encodings <= ALLOWED[path], (name, sorted(encodings - ALLOWED[path]))
    # Each path is there, and the wider ones use their own encodings.
    assert "vex" in used["avx2"] and "evex" in used["avx512"]
    assert used["sse2"]
