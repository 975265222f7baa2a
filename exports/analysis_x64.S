# Analysis and Analysis1 for x64: the rule's eight comparisons as four paired
# SSE2 comparisons, lane 0 for the lower-level pattern and lane 1 for the
# upper-level one, so the two lanes' signs are the Direct code itself.
#
# SSE2 comparisons follow the calling thread's MXCSR: denormals-are-zero turns
# a subnormal into zero, and NaN or subnormal operands raise the invalid or
# denormal exception. They run only while both exceptions are masked and DAZ is
# off, where they are exact and silent; in any other setting the call goes on,
# with its arguments untouched, to the rule compared on bit patterns.
#
# Leaf functions that leave the stack pointer alone need no unwind data.

    .set MXCSR_CHECKED, 0x1C0       # invalid mask, denormal mask, DAZ
    .set MXCSR_PLAIN, 0x180         # both masked, DAZ off

    .section .rdata,"dr"
    .balign 16
levels:
    .double -80.0, -20.0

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

# `extra` is never read, so its slot holds the MXCSR while it is checked.
.macro plain_mxcsr_or exact
    stmxcsr 64(%rsp)
    movl    64(%rsp), %eax
    andl    $MXCSR_CHECKED, %eax
    cmpl    $MXCSR_PLAIN, %eax
    jne     \exact
.endm

    .text
    .globl Analysis
    .def Analysis; .scl 2; .type 32; .endef
    .p2align 4
Analysis:
    plain_mxcsr_or sorvaneAnalysisExact
    signal_lanes
    movmskpd %xmm0, %eax
    ret

    .globl Analysis1
    .def Analysis1; .scl 2; .type 32; .endef
    .p2align 4
Analysis1:
    plain_mxcsr_or sorvaneAnalysis1Exact
    signal_lanes
    shufpd  $1, %xmm0, %xmm0        # Swapped: the upper-level lane gives bit 0
    movmskpd %xmm0, %eax
    ret
