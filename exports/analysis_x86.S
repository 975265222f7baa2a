# Analysis and Analysis1 for 32-bit x86 (see analysis_common.inc).

#include "analysis_common.inc"

# Leaves the lane masks in xmm0. The arguments lie at 4(%esp): lineA, lineB,
# levelA, levelB, lowerRef, pivot, upperRef, then `extra` at 60(%esp). Each is
# read with a load of its own 8 bytes: the caller has just stored them one by
# one, and a 16-byte load across two such stores waits for both to retire.
.macro signal_lanes
    movsd   4(%esp), %xmm0          # lineA
    movhpd  12(%esp), %xmm0         # lineA | lineB
    movapd  %xmm0, %xmm1
    shufpd  $1, %xmm1, %xmm1        # lineB | lineA
    cmpltpd %xmm0, %xmm1            # lineB < lineA | lineA < lineB
    movsd   20(%esp), %xmm2         # levelA
    movhpd  28(%esp), %xmm2         # levelA | levelB
    movapd  levels, %xmm3           # -80 | -20
    cmpltpd %xmm2, %xmm3            # -80 < levelA | -20 < levelB
    shufpd  $1, %xmm2, %xmm2        # levelB | levelA
    cmpltpd levels, %xmm2           # levelB < -80 | levelA < -20
    movsd   44(%esp), %xmm4         # pivot
    movhpd  52(%esp), %xmm4         # pivot | upperRef
    movsd   36(%esp), %xmm0         # lowerRef
    unpcklpd %xmm4, %xmm0           # lowerRef | pivot
    cmpltpd %xmm4, %xmm0            # lowerRef < pivot | pivot < upperRef
    andpd   %xmm1, %xmm3
    andpd   %xmm2, %xmm0
    andpd   %xmm3, %xmm0
.endm

    .text
    .globl _Analysis@60
    .def _Analysis@60; .scl 2; .type 32; .endef
    .p2align 4
_Analysis@60:
    plain_mxcsr_or _sorvaneAnalysisExact@60, 60(%esp)
    signal_lanes
    movmskpd %xmm0, %eax
    ret     $60

    .globl _Analysis1@60
    .def _Analysis1@60; .scl 2; .type 32; .endef
    .p2align 4
_Analysis1@60:
    plain_mxcsr_or _sorvaneAnalysis1Exact@60, 60(%esp)
    signal_lanes
    shufpd  $1, %xmm0, %xmm0        # Swapped: the upper-level lane gives bit 0
    movmskpd %xmm0, %eax
    ret     $60
