#!/usr/bin/python3
"""export_code_test.py OBJDUMP Sorvane.dll

Reads the instructions of the built DLL, as objdump decodes them, that each
export and the DLL's entry point can reach (every jump and call followed),
and fails where the code could depend on, or change, the caller's
floating-point environment:

- no instruction reads or writes the MXCSR, the x87 control word or the
  floating-point state as a whole;
- no floating-point arithmetic or conversion, and no vector instruction
  outside a list of SSE2 moves, shuffles, bitwise and integer ones, none of
  which can raise a floating-point exception or look at the MXCSR (so the
  exports also need nothing newer than SSE2);
- comparisons only where the design needs them: the four paired cmpltpd of
  Analysis and of Analysis1;
- x87 code only in 32-bit GetStop: one extended-precision load, after the
  integer widening.

It checks what a trader gets, on any machine, emulated or not, and needs no
processor to raise a trap.
"""
import re
import subprocess
import sys

# SSE2 instructions that move, shuffle, mask or compute on integers: none
# raises a floating-point exception or reads the MXCSR.
VECTOR_ALLOWED = {
    "movd", "movq", "movsd", "movss", "movaps", "movapd", "movups", "movupd", "movdqa",
    "movdqu", "movhpd", "movlpd", "movhps", "movlps", "movhlps", "movlhps",
    "shufps", "shufpd", "unpcklps", "unpckhps", "unpcklpd", "unpckhpd", "pshufd", "pshuflw",
    "pshufhw", "punpcklbw", "punpcklwd", "punpckldq", "punpcklqdq", "punpckhbw", "punpckhwd",
    "punpckhdq", "punpckhqdq", "packsswb", "packssdw", "packuswb",
    "andps", "andpd", "andnps", "andnpd", "orps", "orpd", "xorps", "xorpd",
    "pand", "pandn", "por", "pxor",
    "paddb", "paddw", "paddd", "paddq", "psubb", "psubw", "psubd", "psubq",
    "pcmpeqb", "pcmpeqw", "pcmpeqd", "pcmpgtb", "pcmpgtw", "pcmpgtd",
    "psllw", "pslld", "psllq", "psrlw", "psrld", "psrlq", "psraw", "psrad", "pslldq", "psrldq",
    "pmovmskb", "movmskps", "movmskpd", "pminsw", "pmaxsw", "pminub", "pmaxub",
}
# Instructions on the floating-point environment or the state as a whole.
STATE = re.compile(r"^v?(ldmxcsr|stmxcsr)$|^x(save|rstor)|^f(x?save|x?rstor|n?stcw|ldcw|n?stenv|"
                   r"ldenv|n?init|n?clex)|^emms$")
VECTOR_OPERAND = re.compile(r"%[xyz]mm\d+|%mm\d")
SIGNAL_COMPARES = {"Analysis": 4, "Analysis1": 4}


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


class Code:
    """The DLL's instructions by address, decoded on demand."""

    LINE = re.compile(r"^\s*([0-9a-f]+):\t(?:[0-9a-f]{2} )+\s*\t(\S+)\s*(.*)$")

    def __init__(self, objdump, dll):
        self.objdump, self.dll = objdump, dll
        self.instructions = {}
        self._parse(run(objdump, "-d", "-z", dll))

    def _parse(self, listing):
        previous = None
        for line in listing.splitlines():
            m = self.LINE.match(line)
            if m:
                address = int(m.group(1), 16)
                self.instructions[address] = [m.group(2), m.group(3).split("#")[0].strip(), None]
                if previous is not None:
                    self.instructions[previous][2] = address
                previous = address

    def at(self, address):
        """Returns (mnemonic, operands, next address) of the instruction at address."""
        if address not in self.instructions or self.instructions[address][2] is None:
            self._parse(run(self.objdump, "-d", "-z", f"--start-address={address:#x}",
                            f"--stop-address={address + 32:#x}", self.dll))
        if address not in self.instructions:
            sys.exit(f"FAIL: nothing decodes at {address:#x}")
        return self.instructions[address]


def entry_points(objdump, dll):
    """Returns {name: address} for every export and the DLL's entry point."""
    headers = run(objdump, "-p", dll)
    base = int(re.search(r"^ImageBase\s+([0-9a-f]+)", headers, re.M).group(1), 16)
    entry = int(re.search(r"^AddressOfEntryPoint\s+([0-9a-f]+)", headers, re.M).group(1), 16)
    rvas = {int(i): int(rva, 16) for i, rva in
            re.findall(r"^\s*\[\s*(\d+)\] \+base\[\s*\d+\] ([0-9a-f]+) Export RVA", headers, re.M)}
    names = headers.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
    points = {name: base + rvas[int(i)] for i, name in re.findall(r"\[\s*(\d+)\] (\S+)", names)}
    points["(entry point)"] = base + entry
    return points


def reachable(code, start):
    """Returns the addresses of every instruction reachable from start."""
    seen, todo = set(), [start]
    while todo:
        address = todo.pop()
        if address in seen:
            continue
        seen.add(address)
        mnemonic, operands, following = code.at(address)
        if mnemonic.startswith(("ret", "ud2", "int3", "hlt")):
            continue
        if mnemonic.startswith(("jmp", "j", "call")):
            if operands.startswith("*"):
                sys.exit(f"FAIL: {mnemonic} {operands} at {address:#x} cannot be followed")
            todo.append(int(operands.split()[0], 16))
            if mnemonic.startswith("jmp"):
                continue
        todo.append(following)
    return seen


def main():
    objdump, dll = sys.argv[1:3]
    code = Code(objdump, dll)
    wide = "x86-64" in run(objdump, "-f", dll)
    points = entry_points(objdump, dll)
    failures = []
    for name, start in sorted(points.items()):
        compares, x87 = [], []
        for address in sorted(reachable(code, start)):
            mnemonic, operands, _ = code.at(address)
            where = f"{name}: {address:#x} {mnemonic} {operands}"
            if STATE.search(mnemonic):
                failures.append(f"{where}: touches the floating-point environment")
            elif mnemonic.startswith("f") or "%st" in operands:
                x87.append((mnemonic, where))
            elif re.match(r"^v?cmp\w*p[sd]$|^v?cmp\w*s[sd]$|^v?u?comis[sd]$", mnemonic):
                compares.append((mnemonic, where))
            elif VECTOR_OPERAND.search(operands) and mnemonic not in VECTOR_ALLOWED:
                failures.append(f"{where}: floating-point arithmetic or conversion, or a "
                                "vector instruction beyond SSE2's moves, shuffles, bitwise "
                                "and integer ones")
        wanted = SIGNAL_COMPARES.get(name, 0)
        if len(compares) != wanted or any(m != "cmpltpd" for m, _ in compares):
            failures.append(f"{name}: {len(compares)} comparisons where the design has "
                            f"{wanted} cmpltpd: " + "; ".join(w for _, w in compares))
        one_load = [m for m, _ in x87] == ["fldt"]
        if x87 and not (name == "GetStop" and not wide and one_load):
            failures.append(f"{name}: x87 code: " + "; ".join(w for _, w in x87))
        if name == "GetStop" and not wide and not one_load:
            failures.append("GetStop: no single extended-precision load for its result")
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print(f"{len(points)} entry points of {dll}: no floating-point environment, arithmetic or "
          "conversion; the signal exports' comparisons and GetStop's load as designed")


main()
