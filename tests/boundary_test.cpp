// Sorvane.dll across the real boundary: loaded by file, bound by exact name,
// called as stdcall, and checked against the rule compiled into this program.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "signal/signal_rule.h"
#include "tests/input_mix.h"
#include "tests/sorvane_library.h"
#include "tests/stdcall_probe.h"

namespace sorvane::testing {
namespace {

constexpr std::int32_t kExtras[] = {0, -1, std::numeric_limits<std::int32_t>::max(),
                                    std::numeric_limits<std::int32_t>::min()};

class SignalExports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(library.module(), nullptr) << "cannot load " << dllPath();
    analysis = library.get<AnalysisFn>("Analysis");
    analysis1 = library.get<AnalysisFn>("Analysis1");
    ASSERT_NE(analysis, nullptr);
    ASSERT_NE(analysis1, nullptr);
  }

  Library library;
  AnalysisFn analysis = nullptr;
  AnalysisFn analysis1 = nullptr;
};

SignalCode call(AnalysisFn fn, const SignalInputs& in, std::int32_t extra = 0) {
  return fn(in.lineA, in.lineB, in.levelA, in.levelB, in.lowerRef, in.pivot, in.upperRef, extra);
}

ArgBlock block(const SignalInputs& in, std::int32_t extra) {
  ArgBlock b;
  b.add(in.lineA).add(in.lineB).add(in.levelA).add(in.levelB).add(in.lowerRef).add(in.pivot);
  b.add(in.upperRef).add(extra);
  return b;
}

TEST_F(SignalExports, NamesMatchExactlyWithoutDecoration) {
  for (const char* name :
       {"analysis", "ANALYSIS", "AnaLysis", "analysis1", "ANALYSIS1", "Analysis2", "_Analysis@60",
        "Analysis@60", "_Analysis1@60", "Analysis1@60", "_Analysis", "Analysis "}) {
    EXPECT_EQ(GetProcAddress(library.module(), name), nullptr) << name;
  }
}

TEST_F(SignalExports, KnownAnswers) {
  const struct {
    SignalInputs in;
    SignalCode direct;
    SignalCode swapped;
  } table[] = {
      {{2, 1, -70, -90, 1, 2, 0}, 1, 2},
      {{1, 2, -30, -10, 0, 1, 2}, 2, 1},
      {{0, 0, 0, 0, 0, 0, 0}, 0, 0},
      {{2, 1, -70, -std::numeric_limits<double>::infinity(), 1, 2, 0}, 1, 2},
      {{2, 1, -80, -90, 1, 2, 0}, 0, 0},
      {{1, 2, -30, -20, 0, 1, 2}, 0, 0},
  };
  for (const auto& row : table) {
    for (std::int32_t extra : kExtras) {
      EXPECT_EQ(call(analysis, row.in, extra), row.direct) << "extra " << extra;
      EXPECT_EQ(call(analysis1, row.in, extra), row.swapped) << "extra " << extra;
    }
  }
}

TEST_F(SignalExports, EachCallRemovesItsSixtyByteBlockAndKeepsRegisters) {
  const SignalInputs lower{2, 1, -70, -90, 1, 2, 0};
  for (auto [fn, expected] : {std::pair{analysis, 1u}, std::pair{analysis1, 2u}}) {
    for (std::int32_t extra : kExtras) {
      const ProbeResult r =
          probeCall(reinterpret_cast<const void*>(fn), block(lower, extra).bytes());
      EXPECT_EQ(r.bytesRemoved, 60);
      EXPECT_EQ(r.clobbered, 0u);
      EXPECT_EQ(r.eax, expected);
      EXPECT_EQ(r.fpuDepth(), 0);
    }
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
  const std::vector<std::uint8_t> args = block({2, 1, -70, -90, 1, 2, 0}, 0).bytes();
  const ProbeResult callerCleans = probeCall(reinterpret_cast<const void*>(&cdeclTwin), args);
  EXPECT_EQ(callerCleans.bytesRemoved, 0) << "a cdecl function leaves its arguments to the caller";
  EXPECT_EQ(callerCleans.eax, 1u);

  const ProbeResult clobber = probeCall(reinterpret_cast<const void*>(&clobbersEbx), {});
  EXPECT_EQ(clobber.clobbered, 1u);

  const ProbeResult fpu = probeCall(reinterpret_cast<const void*>(&leavesFpuValue), {});
  EXPECT_EQ(fpu.fpuDepth(), 1);
  EXPECT_EQ(fpu.st0(), 1.0);
}

TEST_F(SignalExports, AgreeWithTheRuleOnGeneratedInputs) {
  constexpr int kInputs = 200000;
  InputMix mix(0x50525641u);
  int seen[3] = {};
  int mismatches = 0;
  for (int i = 0; i < kInputs; ++i) {
    const SignalInputs in = mix.next();
    const std::int32_t extra = mix.nextExtra();
    const Pattern pattern = classifyPattern(in);
    ++seen[static_cast<int>(pattern)];
    const SignalCode direct = call(analysis, in, extra);
    const SignalCode swapped = call(analysis1, in, extra);
    if (direct != signalCodeFor(pattern, Variant::Direct) ||
        swapped != signalCodeFor(pattern, Variant::Swapped)) {
      if (++mismatches <= 10) {
        ADD_FAILURE() << "input " << i << ": (" << in.lineA << ", " << in.lineB << ", " << in.levelA
                      << ", " << in.levelB << ", " << in.lowerRef << ", " << in.pivot << ", "
                      << in.upperRef << ") gave " << direct << "/" << swapped;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  for (int count : seen) EXPECT_GT(count, kInputs / 100) << "the mix must reach every pattern";
}

struct ThreadWork {
  AnalysisFn analysis;
  AnalysisFn analysis1;
  std::uint64_t seed;
  int wrong;
};

DWORD WINAPI callMany(void* param) {
  auto* work = static_cast<ThreadWork*>(param);
  InputMix mix(work->seed);
  for (int i = 0; i < 20000; ++i) {
    const SignalInputs in = mix.next();
    const Pattern pattern = classifyPattern(in);
    if (call(work->analysis, in, mix.nextExtra()) != signalCodeFor(pattern, Variant::Direct) ||
        call(work->analysis1, in, mix.nextExtra()) != signalCodeFor(pattern, Variant::Swapped)) {
      ++work->wrong;
    }
  }
  return 0;
}

TEST_F(SignalExports, ThreadsCallingAtOnceAllGetTheRightAnswers) {
  constexpr int kThreads = 8;
  ThreadWork work[kThreads];
  HANDLE threads[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    work[t] = {analysis, analysis1, 1000u + static_cast<std::uint64_t>(t), 0};
    threads[t] = CreateThread(nullptr, 0, callMany, &work[t], CREATE_SUSPENDED, nullptr);
    ASSERT_NE(threads[t], nullptr);
  }
  for (HANDLE h : threads) ResumeThread(h);
  ASSERT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  for (int t = 0; t < kThreads; ++t) {
    CloseHandle(threads[t]);
    EXPECT_EQ(work[t].wrong, 0) << "thread " << t;
  }
}

}  // namespace
}  // namespace sorvane::testing
