// Calls a function with a raw argument block and reports what the call did to
// the stack, the registers the callee must keep, and the x87 stack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorvane::test_support {

struct ProbeResult {
  std::int32_t bytesRemoved;  // how far the stack pointer rose over the call
  std::uint32_t eax;
  std::uint32_t clobbered;  // bit 0 ebx, 1 esi, 2 edi, 3 ebp
  std::uint8_t fpu[108];    // x87 state right after the call (FNSAVE layout)

  // Number of values the callee left on the x87 stack.
  int fpuDepth() const;
  // The x87 status word.
  std::uint16_t fpuStatus() const;
  // The x87 top-of-stack value, rounded to double.
  double st0() const;
};

// Pushes `args` (first argument at the lowest address) and calls `fn`.
// Not reentrant: call it from one thread at a time.
ProbeResult probeCall(const void* fn, const std::vector<std::uint8_t>& args);

// An argument block built in the host's order: each value takes its own width.
class ArgBlock {
 public:
  ArgBlock& add(double v);
  ArgBlock& add(std::int32_t v);
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace sorvane::test_support
