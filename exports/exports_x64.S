# Analysis, Analysis1 (see analysis_common.inc) and GetStop for x64. Leaf
# functions that touch only volatile registers (xmm0-xmm5, rax, rcx) and leave
# the stack pointer alone, so they need no unwind data; the rule they hand NaN
# and subnormal values to has its own.

# lineA, lineB, levelA and levelB come in xmm0-xmm3; the rest lie above the
# return address and the 32-byte home area.
#define LOWER_REF 40(%rsp)
#define PIVOT 48(%rsp)
#define UPPER_REF 56(%rsp)
#define RDATA(name) name(%rip)

#include "analysis_common.inc"

.macro load_arguments
.endm

.macro return_code
    ret
.endm

# The rule takes the arguments where the caller put them: lineA and levelA are
# still in the low lanes of xmm0 and xmm2, lineB and levelB go back to xmm1
# and xmm3.
.macro to_rule byBits
    movhlps  %xmm0, %xmm1
    movhlps  %xmm2, %xmm3
    jmp      \byBits
.endm

signal_export Analysis, sorvaneAnalysisByBits, 0
signal_export Analysis1, sorvaneAnalysis1ByBits, 1

# GetStop(stop, extra) returns `stop`, which arrives in xmm0, where the result
# goes: untouched, bit for bit.
    .text
    .globl GetStop
    .def GetStop; .scl 2; .type 32; .endef
    .p2align 4
GetStop:
    ret
