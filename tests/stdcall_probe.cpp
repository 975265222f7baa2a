/*
 * Calls a function through the probe_call routine in the asm block below. The routine copies the
 * argument block onto a 16-byte-aligned stack, loads fixed marks into ebx, esi and edi, and keeps
 * ebp in a global. After the call it fills a ProbeResult with eax, the stack-pointer change, the
 * clobber bits and an FNSAVE image of the x87 state. The methods decode that image, and ArgBlock
 * builds the raw argument bytes.
 */
#include "tests/stdcall_probe.h"

#include <cstddef>
#include <cstring>

// The 32-bit C name gets a leading underscore, hence the `_probe_call` label below.
extern "C" void probe_call(const void* fn, const void* args, std::uint32_t argBytes,
                           sorvane::test_support::ProbeResult* out);

// The callee may move only the stack pointer: ebx, esi, edi and ebp are loaded
// with marks, and the stack pointer is taken right before and after the call.
asm(R"(
    .text
    .globl _probe_call
    .def _probe_call; .scl 2; .type 32; .endef
_probe_call:
    pushl %ebp
    movl  %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl  $4, %esp
    movl  16(%ebp), %ecx
    subl  %ecx, %esp
    andl  $-16, %esp
    movl  %esp, %edi
    movl  12(%ebp), %esi
    cld
    rep movsb
    movl  %esp, -16(%ebp)
    movl  8(%ebp), %eax
    movl  %ebp, _probe_frame
    movl  $0x5EB15EB1, %ebx
    movl  $0x5E515E51, %esi
    movl  $0x5ED15ED1, %edi
    call  *%eax
    movl  %ebp, _probe_ebp_after
    movl  _probe_frame, %ebp
    movl  20(%ebp), %ecx
    movl  %eax, 4(%ecx)
    movl  %esp, %eax
    subl  -16(%ebp), %eax
    movl  %eax, 0(%ecx)
    xorl  %eax, %eax
    cmpl  $0x5EB15EB1, %ebx
    je    1f
    orl   $1, %eax
1:  cmpl  $0x5E515E51, %esi
    je    2f
    orl   $2, %eax
2:  cmpl  $0x5ED15ED1, %edi
    je    3f
    orl   $4, %eax
3:  cmpl  %ebp, _probe_ebp_after
    je    4f
    orl   $8, %eax
4:  movl  %eax, 8(%ecx)
    fnsave 12(%ecx)
    fldcw 12(%ecx)
    leal  -12(%ebp), %esp
    popl  %edi
    popl  %esi
    popl  %ebx
    popl  %ebp
    ret

    .bss
    .balign 4
_probe_frame:     .space 4
_probe_ebp_after: .space 4
    .text
)");

namespace sorvane::test_support {

// The offsets probe_call writes to.
static_assert(offsetof(ProbeResult, bytesRemoved) == 0 && offsetof(ProbeResult, eax) == 4 &&
              offsetof(ProbeResult, clobbered) == 8 && offsetof(ProbeResult, fpu) == 12);

namespace {
std::uint16_t word(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
}  // namespace

// Counts the physical registers whose 2-bit tag in the tag word (byte 8) is not 3 (empty). For
// example, one `fld1` on an empty stack leaves exactly one non-empty tag, so the depth is 1.
int ProbeResult::fpuDepth() const {
  const unsigned top = (fpuStatus() >> 11) & 7u;
  const unsigned tags = word(fpu + 8);
  int depth = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (((tags >> (2 * ((top + i) & 7u))) & 3u) != 3u) ++depth;
  }
  return depth;
}

// In the 32-bit FNSAVE layout the control word is at byte 0 and the status word at byte 4.
std::uint16_t ProbeResult::fpuStatus() const {
  return word(fpu + 4);
}

// The eight 10-byte registers follow at byte 28 in stack order, so ST(0) comes first. The copy
// fills the x87 extended value that long double holds with GCC on x86.
double ProbeResult::st0() const {
  long double value = 0;
  std::memcpy(&value, fpu + 28, 10);
  return static_cast<double>(value);
}

// An empty `args` passes size 0, and the routine copies nothing.
ProbeResult probeCall(const void* fn, const std::vector<std::uint8_t>& args) {
  ProbeResult result{};
  probe_call(fn, args.data(), static_cast<std::uint32_t>(args.size()), &result);
  return result;
}

// Appends the value's bytes in host order, so the first argument added lands at the lowest stack
// address, where a stdcall callee expects it.
ArgBlock& ArgBlock::add(double v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  bytes_.insert(bytes_.end(), p, p + sizeof v);
  return *this;
}

ArgBlock& ArgBlock::add(std::int32_t v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  bytes_.insert(bytes_.end(), p, p + sizeof v);
  return *this;
}

}  // namespace sorvane::test_support
