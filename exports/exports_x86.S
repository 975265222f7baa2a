# Analysis, Analysis1 (see analysis_common.inc) and GetStop for 32-bit x86,
# SSE2 being the only extension they use.

# The arguments lie above the return address: lineA, lineB, levelA, levelB,
# lowerRef, pivot, upperRef, then `extra` at 60(%esp).
#define LOWER_REF 36(%esp)
#define PIVOT 44(%esp)
#define UPPER_REF 52(%esp)
#define RDATA(name) name

#include "analysis_common.inc"

.macro load_arguments
    movsd    4(%esp), %xmm0         # lineA
    movsd    12(%esp), %xmm1        # lineB
    movsd    20(%esp), %xmm2        # levelA
    movsd    28(%esp), %xmm3        # levelB
.endm

.macro return_code
    ret      $60
.endm

# The rule takes the arguments where the caller put them, untouched.
.macro to_rule byBits
    jmp      \byBits
.endm

signal_export _Analysis@60, _sorvaneAnalysisByBits@60, 0
signal_export _Analysis1@60, _sorvaneAnalysis1ByBits@60, 1

# GetStop(stop, extra) hands `stop` back on the x87 stack, where the
# convention puts a double result: widened by integer code to the 80-bit
# extended format and loaded with fldt, which keeps a signalling NaN
# signalling and raises nothing (docs/design.md, "GetStop"). The argument
# block is the scratch.
    .text
    .globl _GetStop@12
    .def _GetStop@12; .scl 2; .type 32; .endef
    .p2align 4
_GetStop@12:
    movl    8(%esp), %edx           # sign, exponent, fraction high
    movl    4(%esp), %eax           # fraction low
    movl    %edx, %ecx
    shrl    $20, %ecx
    andl    $0x7FF, %ecx            # exponent
    shldl   $11, %eax, %edx         # the fraction moved up to bits 62..11
    shll    $11, %eax
    andl    $0x7FFFFFFF, %edx
    testl   %ecx, %ecx
    jz      2f
    orl     $0x80000000, %edx       # the explicit integer bit
    addl    $(16383 - 1023), %ecx   # rebias
    cmpl    $(0x7FF + 16383 - 1023), %ecx
    jne     1f
    movl    $0x7FFF, %ecx           # infinity or NaN
1:  testb   $0x80, 11(%esp)         # the sign
    jz      4f
    orl     $0x8000, %ecx
4:  movl    %eax, 4(%esp)
    movl    %edx, 8(%esp)
    movw    %cx, 12(%esp)
    fldt    4(%esp)
    ret     $12

# Zero stays zero. A subnormal is its fraction times 2^-1074, here shifted up
# by 11; it is shifted on until its top bit, at bit p, reaches bit 63, and its
# exponent is then 16383 - 1074 - 11 + p.
2:  movl    %edx, %ecx
    orl     %eax, %ecx
    jz      1b
    movl    $(16383 - 1074 - 11 + 32), %ecx  # exponent when the top bit is bit 32
    testl   %edx, %edx
    jnz     3f
    movl    %eax, %edx              # the top bit is in the low word: move it up
    xorl    %eax, %eax
    subl    $32, %ecx
3:  movl    %ecx, 12(%esp)          # `extra`, never read
    bsrl    %edx, %ecx
    addl    %ecx, 12(%esp)
    negl    %ecx
    addl    $31, %ecx
    shldl   %cl, %eax, %edx
    shll    %cl, %eax
    movl    12(%esp), %ecx
    jmp     1b
