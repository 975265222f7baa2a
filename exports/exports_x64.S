# Analysis, Analysis1 (see analysis_common.inc) and GetStop for x64. Leaf
# functions that leave the stack pointer alone need no unwind data.

#include "analysis_common.inc"

# Leaves the lane masks in xmm0. lineA, lineB, levelA and levelB come in
# xmm0-xmm3; lowerRef, pivot and upperRef lie at 40(%rsp), `extra` at 64(%rsp).
# Only the volatile xmm0-xmm5 are used. Each stack argument is read with a
# load of its own 8 bytes: the caller has just stored them one by one, and a
# 16-byte load across two such stores waits for both to retire.
.macro signal_lanes
    movapd   %xmm0, %xmm4
    unpcklpd %xmm1, %xmm4           # lineA | lineB
    unpcklpd %xmm0, %xmm1           # lineB | lineA
    cmpltpd  %xmm4, %xmm1           # lineB < lineA | lineA < lineB
    unpcklpd %xmm3, %xmm2           # levelA | levelB
    movapd   levels(%rip), %xmm3    # -80 | -20
    cmpltpd  %xmm2, %xmm3           # -80 < levelA | -20 < levelB
    shufpd   $1, %xmm2, %xmm2       # levelB | levelA
    cmpltpd  levels(%rip), %xmm2    # levelB < -80 | levelA < -20
    movsd    48(%rsp), %xmm4        # pivot
    movhpd   56(%rsp), %xmm4        # pivot | upperRef
    movsd    40(%rsp), %xmm0        # lowerRef
    unpcklpd %xmm4, %xmm0           # lowerRef | pivot
    cmpltpd  %xmm4, %xmm0           # lowerRef < pivot | pivot < upperRef
    andpd    %xmm1, %xmm3
    andpd    %xmm2, %xmm0
    andpd    %xmm3, %xmm0
.endm

    .text
    .globl Analysis
    .def Analysis; .scl 2; .type 32; .endef
    .p2align 4
Analysis:
    plain_mxcsr_or sorvaneAnalysisByBits, 64(%rsp)
    signal_lanes
    movmskpd %xmm0, %eax
    ret

    .globl Analysis1
    .def Analysis1; .scl 2; .type 32; .endef
    .p2align 4
Analysis1:
    plain_mxcsr_or sorvaneAnalysis1ByBits, 64(%rsp)
    signal_lanes
    shufpd  $1, %xmm0, %xmm0        # Swapped: the upper-level lane gives bit 0
    movmskpd %xmm0, %eax
    ret

# GetStop(stop, extra) returns `stop`, which arrives in xmm0, where the result
# goes: untouched, bit for bit.
    .globl GetStop
    .def GetStop; .scl 2; .type 32; .endef
    .p2align 4
GetStop:
    ret
