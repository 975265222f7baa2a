// The 32-bit stdcall boundary of every export: each call removes exactly its
// argument block, keeps ebx, esi, edi and ebp, and leaves the x87 stack
// holding its result (a double) or nothing. A plain call through a function
// pointer would hide a mismatch, because the caller's frame restores the stack.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/fp_control.h"
#include "tests/input_mix.h"
#include "tests/sorvane_library.h"
#include "tests/stdcall_probe.h"

namespace sorvane::test_support {
namespace {

std::vector<std::uint8_t> signalArgs(std::int32_t extra) {
  return ArgBlock()
      .add(2.0)
      .add(1.0)
      .add(-70.0)
      .add(-90.0)
      .add(1.0)
      .add(2.0)
      .add(0.0)
      .add(extra)
      .bytes();
}

class Stdcall : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(library.module(), nullptr) << "cannot load " << dllPath(); }

  // The export `name`, which must exist.
  const void* entry(const char* name) {
    const void* fn = library.get<const void*>(name);
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }

  Library library;
};

TEST_F(Stdcall, SignalCallsRemoveTheirSixtyByteBlock) {
  for (auto [name, expected] : {std::pair{"Analysis", 1u}, std::pair{"Analysis1", 2u}}) {
    const void* fn = entry(name);
    ASSERT_NE(fn, nullptr);
    for (std::int32_t extra : kExtras) {
      const ProbeResult r = probeCall(fn, signalArgs(extra));
      EXPECT_EQ(r.bytesRemoved, 60) << name;
      EXPECT_EQ(r.clobbered, 0u) << name;
      EXPECT_EQ(r.eax, expected) << name;
      EXPECT_EQ(r.fpuDepth(), 0) << name;
    }
  }
}

TEST_F(Stdcall, GetStopRemovesTwelveBytesAndLeavesOnlyItsResult) {
  const void* fn = entry("GetStop");
  ASSERT_NE(fn, nullptr);
  using L = std::numeric_limits<double>;
  for (double stop : {12.5, -0.0, L::infinity(), -L::infinity(), L::denorm_min(), L::max()}) {
    for (std::int32_t extra : kExtras) {
      const ProbeResult r = probeCall(fn, ArgBlock().add(stop).add(extra).bytes());
      EXPECT_EQ(r.bytesRemoved, 12);
      EXPECT_EQ(r.clobbered, 0u);
      ASSERT_EQ(r.fpuDepth(), 1) << "exactly the result on the x87 stack";
      EXPECT_EQ(bitsOf(r.st0()), bitsOf(stop)) << stop << " extra " << extra;
    }
  }
  const ProbeResult nan = probeCall(fn, ArgBlock().add(L::quiet_NaN()).add(0).bytes());
  EXPECT_EQ(nan.fpuDepth(), 1);
  EXPECT_TRUE(std::isnan(nan.st0()));
}

// With every x87 and SSE exception unmasked and DAZ set, GetStop still hands
// back a signalling NaN and a subnormal exactly, as extended values, and
// raises no flag.
TEST_F(Stdcall, GetStopIsExactAndSilentWhateverTheControlWords) {
  const void* fn = entry("GetStop");
  ASSERT_NE(fn, nullptr);
  using L = std::numeric_limits<double>;
  const auto extendedBytes = [](long double v) {
    std::vector<std::uint8_t> b(10);
    std::memcpy(b.data(), &v, 10);
    return b;
  };
  // The signalling NaN 0x7FF0000000000001: quiet bit still clear, payload kept.
  const std::vector<std::uint8_t> signallingNaN = {0x00, 0x08, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x7F};
  const struct {
    double stop;
    std::vector<std::uint8_t> expected;
  } cases[] = {
      {std::bit_cast<double>(std::uint64_t{0x7FF0000000000001}), signallingNaN},
      {L::denorm_min(), extendedBytes(L::denorm_min())},
      {-std::nextafter(L::min(), 0.0), extendedBytes(-std::nextafter(L::min(), 0.0))},
      {12.5, extendedBytes(12.5)},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> args = ArgBlock().add(c.stop).add(0).bytes();
    enter(kDaz, kX87Unmasked);  // every exception unmasked, DAZ on
    const ProbeResult r = probeCall(fn, args);
    const std::uint32_t mxcsrAfter = mxcsr();
    enter(kMxcsrDefault, kX87Default);
    ASSERT_EQ(r.fpuDepth(), 1);
    EXPECT_EQ(std::vector<std::uint8_t>(r.fpu + 28, r.fpu + 38), c.expected)
        << std::hexfloat << c.stop;
    EXPECT_EQ(r.fpuStatus() & kX87StatusFlags, 0) << std::hexfloat << c.stop;
    EXPECT_EQ(mxcsrAfter, kDaz) << std::hexfloat << c.stop;
  }
}

TEST_F(Stdcall, LabelCallsTakeNoArgumentsAndReturnTheAddress) {
  const void* expected = library.get<LabelFn>("EAComment")();
  for (const char* name : {"EAComment", "EAcomment"}) {
    const void* fn = entry(name);
    ASSERT_NE(fn, nullptr);
    const ProbeResult r = probeCall(fn, {});
    EXPECT_EQ(r.bytesRemoved, 0) << name;
    EXPECT_EQ(r.clobbered, 0u) << name;
    EXPECT_EQ(r.fpuDepth(), 0) << name;
    EXPECT_EQ(r.eax, reinterpret_cast<std::uintptr_t>(expected)) << name;
  }
}

TEST_F(Stdcall, CodingRemovesFourBytes) {
  const void* fn = entry("coding");
  ASSERT_NE(fn, nullptr);
  for (std::int32_t value : {0, 1, -1, std::numeric_limits<std::int32_t>::max(),
                             std::numeric_limits<std::int32_t>::min()}) {
    const ProbeResult r = probeCall(fn, ArgBlock().add(value).bytes());
    EXPECT_EQ(r.bytesRemoved, 4);
    EXPECT_EQ(r.clobbered, 0u);
    EXPECT_EQ(r.eax, 0u);
    EXPECT_EQ(r.fpuDepth(), 0);
  }
}

// Controls: the probe must see a caller-cleans function, a clobbered
// register and a value left on the x87 stack.
extern "C" std::int32_t __cdecl cdeclTwin(double, double, double, double, double, double, double,
                                          std::int32_t) {
  return 1;
}
extern "C" void __stdcall clobbersEbx();
extern "C" std::int32_t __stdcall leavesFpuValue();
asm(R"(
    .text
    .globl _clobbersEbx@0
_clobbersEbx@0:
    movl $0, %ebx
    ret
    .globl _leavesFpuValue@0
_leavesFpuValue@0:
    fld1
    xorl %eax, %eax
    ret
)");

TEST(StdcallProbe, CatchesEachKindOfMismatch) {
  const ProbeResult callerCleans =
      probeCall(reinterpret_cast<const void*>(&cdeclTwin), signalArgs(0));
  EXPECT_EQ(callerCleans.bytesRemoved, 0) << "a cdecl function leaves its arguments to the caller";
  EXPECT_EQ(callerCleans.eax, 1u);

  const ProbeResult clobber = probeCall(reinterpret_cast<const void*>(&clobbersEbx), {});
  EXPECT_EQ(clobber.clobbered, 1u);

  const ProbeResult fpu = probeCall(reinterpret_cast<const void*>(&leavesFpuValue), {});
  EXPECT_EQ(fpu.fpuDepth(), 1);
  EXPECT_EQ(fpu.st0(), 1.0);
}

}  // namespace
}  // namespace sorvane::test_support
