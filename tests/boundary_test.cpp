// Sorvane.dll across the real boundary: loaded by file, bound by exact name,
// called as stdcall, and checked against the rule compiled into this program.
#include <gtest/gtest.h>
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "signal/signal_rule.h"
#include "sorvane_label.h"
#include "tests/input_mix.h"
#include "tests/sorvane_library.h"

namespace sorvane::test_support {
namespace {

// Each test constructs its own Library and binds both signal exports by exact name. SetUp's
// assertions end the test before the body could call through a null pointer.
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

// Passes the seven inputs in SignalInputs order, then the trailing int. The tests vary that int
// and expect the same answer for every value.
SignalCode call(AnalysisFn fn, const SignalInputs& in, std::int32_t extra = 0) {
  return fn(in.lineA, in.lineB, in.levelA, in.levelB, in.lowerRef, in.pivot, in.upperRef, extra);
}

TEST_F(SignalExports, NamesMatchExactlyWithoutDecoration) {
  // GetProcAddress matches names exactly, so each near miss must resolve to nothing: other casing,
  // a leading underscore, a trailing space, or the stdcall decoration @60. That number is seven
  // doubles and one int, 7 × 8 + 4.
  for (const char* name :
       {"analysis", "ANALYSIS", "AnaLysis", "analysis1", "ANALYSIS1", "Analysis2", "_Analysis@60",
        "Analysis@60", "_Analysis1@60", "Analysis1@60", "_Analysis", "Analysis "}) {
    EXPECT_EQ(GetProcAddress(library.module(), name), nullptr) << name;
  }
}

// Row four puts -infinity in levelB, which is still below -80, so the answer stays LowerLevel.
// Rows five and six put levelA exactly on -80 and levelB exactly on -20; the strict tests reject
// both, so both rows answer 0.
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
    // Every row is repeated for each value in kExtras, and both exports must answer the same codes
    // for all of them.
    for (std::int32_t extra : kExtras) {
      EXPECT_EQ(call(analysis, row.in, extra), row.direct) << "extra " << extra;
      EXPECT_EQ(call(analysis1, row.in, extra), row.swapped) << "extra " << extra;
    }
  }
}

TEST_F(SignalExports, AgreeWithTheRuleOnGeneratedInputs) {
  constexpr int kInputs = 200000;
  // The seed is fixed, so a reported input index reproduces.
  InputMix mix(0x50525641u);
  int seen[3] = {};
  int mismatches = 0;
  for (int i = 0; i < kInputs; ++i) {
    const SignalInputs in = mix.next();
    const std::int32_t extra = mix.nextExtra();
    // The counts come from the rule compiled into this program, so the reach check below does not
    // depend on the DLL.
    ++seen[static_cast<int>(classifyPattern(in))];
    const SignalCode direct = call(analysis, in, extra);
    const SignalCode swapped = call(analysis1, in, extra);
    // Comparing the pair with signalCodes checks each export and the Direct/Swapped relation
    // between them at once.
    if (SignalCodes{direct, swapped} != signalCodes(in)) {
      // Only the first ten mismatches are printed; all of them are counted, and the count must be
      // zero.
      if (++mismatches <= 10) {
        ADD_FAILURE() << "input " << i << ": (" << in.lineA << ", " << in.lineB << ", " << in.levelA
                      << ", " << in.levelB << ", " << in.lowerRef << ", " << in.pivot << ", "
                      << in.upperRef << ") gave " << direct << "/" << swapped;
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
  // Each pattern must appear in more than 1% of the 200000 inputs, that is more than 2000 times.
  for (int count : seen) EXPECT_GT(count, kInputs / 100) << "the mix must reach every pattern";
}

// Per-thread state: both bound exports, a seed that gives the thread its own input stream, and a
// wrong-answer count. Only that thread writes the count, and the main thread reads it after the
// wait.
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
    const SignalCodes expected = signalCodes(in);
    // Each call draws its own extra. If the first call is wrong, || skips the second, so one input
    // counts at most once.
    if (call(work->analysis, in, mix.nextExtra()) != expected.direct ||
        call(work->analysis1, in, mix.nextExtra()) != expected.swapped) {
      ++work->wrong;
    }
  }
  return 0;
}

// Threads: an emulator whose threads share one thread-local descriptor
// cannot run two of Wine's at once (see test_main.cpp).
class SignalExportsOnTheProcessor : public SignalExports {};

TEST_F(SignalExportsOnTheProcessor, ThreadsCallingAtOnceAllGetTheRightAnswers) {
  constexpr int kThreads = 8;
  ThreadWork work[kThreads];
  HANDLE threads[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    work[t] = {analysis, analysis1, 1000u + static_cast<std::uint64_t>(t), 0};
    // Threads are created suspended and all resumed afterwards, so none runs before every one
    // exists and their calls overlap.
    threads[t] = CreateThread(nullptr, 0, callMany, &work[t], CREATE_SUSPENDED, nullptr);
    ASSERT_NE(threads[t], nullptr);
  }
  for (HANDLE h : threads) ResumeThread(h);
  // With TRUE the wait returns WAIT_OBJECT_0 only when all eight have ended, so every wrong count
  // is final before it is read.
  ASSERT_EQ(WaitForMultipleObjects(kThreads, threads, TRUE, INFINITE), WAIT_OBJECT_0);
  for (int t = 0; t < kThreads; ++t) {
    CloseHandle(threads[t]);
    EXPECT_EQ(work[t].wrong, 0) << "thread " << t;
  }
}

}  // namespace
}  // namespace sorvane::test_support

namespace sorvane::test_support {
namespace {

// Binds GetStop, the two label exports, whose names differ only in case, and coding. One assertion
// fails if any of the four is missing.
class AuxiliaryExports : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(library.module(), nullptr) << "cannot load " << dllPath();
    getStop = library.get<GetStopFn>("GetStop");
    eaComment = library.get<LabelFn>("EAComment");
    eacomment = library.get<LabelFn>("EAcomment");
    coding = library.get<CodingFn>("coding");
    ASSERT_TRUE(getStop && eaComment && eacomment && coding);
  }

  Library library;
  GetStopFn getStop = nullptr;
  LabelFn eaComment = nullptr;
  LabelFn eacomment = nullptr;
  CodingFn coding = nullptr;
};

TEST_F(AuxiliaryExports, NamesMatchExactlyWithoutDecoration) {
  // The decorations encode argument bytes: @12 is a double plus an int, 8 + 4; @0 is no arguments;
  // @4 is one int.
  for (const char* name :
       {"getstop", "GETSTOP", "Getstop", "_GetStop@12", "GetStop@12", "eacomment", "EACOMMENT",
        "Eacomment", "_EAComment@0", "EAComment@0", "Coding", "CODING", "_coding@4", "coding@4"}) {
    EXPECT_EQ(GetProcAddress(library.module(), name), nullptr) << name;
  }
}

TEST_F(AuxiliaryExports, GetStopHandsBackItsArgumentBitForBit) {
  using L = std::numeric_limits<double>;
  // Signed zero, subnormals, extremes and a 17-digit value would each show any rounding or
  // narrowing of the argument.
  for (double stop : {12.5, 0.0, -0.0, L::infinity(), -L::infinity(), L::denorm_min(),
                      -L::denorm_min(), L::max(), -L::max(), 1.2345678901234567}) {
    for (std::int32_t extra : kExtras) {
      // Comparing bits rather than values tells -0.0 from 0.0, which == treats as equal.
      EXPECT_EQ(bitsOf(getStop(stop, extra)), bitsOf(stop));
    }
  }
  // NaNs are checked only for being NaN, so the sign and payload of the returned NaN are not
  // pinned.
  const double nan = L::quiet_NaN();
  EXPECT_TRUE(std::isnan(getStop(nan, 0)));
  EXPECT_TRUE(std::isnan(getStop(-nan, -1)));
}

TEST_F(AuxiliaryExports, BothLabelExportsHandOutOneReadOnlyText) {
  const char* label = eaComment();
  ASSERT_NE(label, nullptr);
  EXPECT_STREQ(label, SORVANE_LABEL);
  // Each export returns the same pointer on every further call, so both hand out one text rather
  // than a fresh copy.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(eaComment(), label);
    EXPECT_EQ(eacomment(), label);
  }

  MEMORY_BASIC_INFORMATION info{};
  // VirtualQuery reports the protection of the page holding the label; none of the writable
  // protections may be set.
  ASSERT_NE(VirtualQuery(label, &info, sizeof info), 0u);
  const DWORD writable =
      PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  EXPECT_EQ(info.Protect & writable, 0u) << "protection " << info.Protect;
}

// What SorvaneLabel() in Sorvane.mqh does: kernel32's lstrlenA and
// RtlMoveMemory on the address EAComment hands out.
TEST_F(AuxiliaryExports, KernelCallsOfTheIncludeFileReadTheLabel) {
  HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
  ASSERT_NE(kernel32, nullptr);
  using LstrlenFn = int(__stdcall*)(const char*);
  using MoveFn = void(__stdcall*)(void*, const void*, SIZE_T);
  // Both functions are looked up in kernel32 by name and called through stdcall pointers, the way
  // the include file reaches them.
  const auto lstrlen =
      reinterpret_cast<LstrlenFn>(reinterpret_cast<void*>(GetProcAddress(kernel32, "lstrlenA")));
  const auto move =
      reinterpret_cast<MoveFn>(reinterpret_cast<void*>(GetProcAddress(kernel32, "RtlMoveMemory")));
  ASSERT_TRUE(lstrlen && move);

  const char* address = eacomment();
  if (sizeof(void*) == 8) {
    // Where the x64 DLL lands, a 32-bit address would cut the label's off.
    EXPECT_GT(reinterpret_cast<std::uintptr_t>(address), std::uintptr_t{0xFFFFFFFF});
  }
  // lstrlenA counts up to the terminating zero without it, and exactly that many bytes are copied,
  // so the vector holds only the label's characters.
  const int length = lstrlen(address);
  ASSERT_GT(length, 0);
  std::vector<unsigned char> text(static_cast<std::size_t>(length));
  move(text.data(), address, static_cast<SIZE_T>(length));
  EXPECT_EQ(std::string(text.begin(), text.end()), SORVANE_LABEL);
}

TEST_F(AuxiliaryExports, CodingAlwaysAnswersZero) {
  for (std::int32_t value : {0, 1, -1, std::numeric_limits<std::int32_t>::max(),
                             std::numeric_limits<std::int32_t>::min()}) {
    // The extremes of int32 are included, so no input range of the argument changes the zero
    // answer.
    EXPECT_EQ(coding(value), 0) << value;
  }
}

}  // namespace
}  // namespace sorvane::test_support
