// Analysis and Analysis1 in every floating-point environment a calling thread
// may have: denormals-are-zero and flush-to-zero, every exception unmasked in
// the MXCSR and the x87 control word, other rounding and precision. Each call
// must give the rule's answer for the arguments as passed, raise no trap and
// leave both control words and every status flag as it found them. An
// emulator that raises no trap still keeps the sticky flags, so a comparison
// that meets a NaN or a subnormal shows there too.
#include <gtest/gtest.h>
#include <windows.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <sstream>
#include <vector>

#include "signal/signal_rule.h"
#include "tests/fp_control.h"
#include "tests/input_mix.h"
#include "tests/sorvane_library.h"

namespace sorvane::test_support {
namespace {

struct Environment {
  const char* name;
  std::uint32_t mxcsr;
  std::uint16_t x87;
};

// The default, each setting that can change a comparison changed alone, then
// everything changed at once.
constexpr Environment kEnvironments[] = {
    {"default", kMxcsrDefault, kX87Default},
    {"DAZ alone", kMxcsrDefault | kDaz, kX87Default},
    {"invalid unmasked alone", kMxcsrDefault & ~kInvalidMask, kX87Default},
    {"denormal unmasked alone", kMxcsrDefault & ~kDenormalMask, kX87Default},
    {"x87 invalid and denormal unmasked alone", kMxcsrDefault,
     kX87Default & ~(kX87InvalidMask | kX87DenormalMask)},
    {"DAZ and FTZ", kMxcsrDefault | kDaz | kFtz, kX87Default},
    {"every exception unmasked", 0, kX87Unmasked},
    {"unmasked, DAZ, FTZ, toward zero, 24-bit x87", kDaz | kFtz | kTowardZero, kX87TowardZero24Bit},
};

// Traps counted by the handler below, which masks everything and resumes.
volatile LONG traps = 0;

LONG CALLBACK countTrap(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  const bool floatingPoint =
      (code >= 0xC000008D && code <= 0xC0000093) || code == 0xC00002B4 || code == 0xC00002B5;
  if (!floatingPoint) return EXCEPTION_CONTINUE_SEARCH;
  // Far more traps than calls means the masked resumption does not hold.
  if (InterlockedIncrement(&traps) > 1000000) {
    std::fputs("floating-point traps do not stop; giving up\n", stderr);
    ExitProcess(3);
  }
  CONTEXT* c = info->ContextRecord;
#if defined(__x86_64__)
  c->MxCsr = (c->MxCsr | 0x1F80u) & ~kMxcsrFlags;
  c->FltSave.MxCsr = c->MxCsr;
  c->FltSave.ControlWord |= 0x3F;
  c->FltSave.StatusWord &= 0x3800;
#else
  auto* fx = reinterpret_cast<std::uint32_t*>(c->ExtendedRegisters + 24);
  *fx = (*fx | 0x1F80u) & ~kMxcsrFlags;
  c->FloatSave.ControlWord |= 0x3F;
  c->FloatSave.StatusWord &= 0x3800;
  auto* fxControl = reinterpret_cast<std::uint16_t*>(c->ExtendedRegisters);
  *fxControl |= 0x3F;
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

struct Outcome {
  SignalCode code;
  std::uint32_t mxcsrBefore;
  std::uint32_t mxcsrAfter;
  std::uint16_t x87After;
  std::uint16_t x87StatusAfter;
};

// Calls `fn` on every input inside `env` and returns what each call gave and
// left behind. Every other call finds all six MXCSR flags already raised, so a
// call that clears one shows as well as one that raises one; the x87 flags are
// clear before each call. Nothing here computes with floating point.
[[gnu::noinline]] std::vector<Outcome> callInside(const Environment& env, AnalysisFn fn,
                                                  const std::vector<SignalInputs>& inputs) {
  std::vector<Outcome> out(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const SignalInputs& in = inputs[i];
    out[i].mxcsrBefore = env.mxcsr | (i % 2 == 0 ? 0 : kMxcsrFlags);
    enter(out[i].mxcsrBefore, env.x87);
    out[i].code = fn(in.lineA, in.lineB, in.levelA, in.levelB, in.lowerRef, in.pivot, in.upperRef,
                     static_cast<std::int32_t>(i));
    out[i].mxcsrAfter = mxcsr();
    out[i].x87After = x87Control();
    out[i].x87StatusAfter = x87Status();
    enter(kMxcsrDefault, kX87Default);
  }
  return out;
}

double bits(std::uint64_t b) {
  return std::bit_cast<double>(b);
}

std::vector<SignalInputs> inputs() {
  using L = std::numeric_limits<double>;
  const double qNaN = L::quiet_NaN(), sNaN = L::signaling_NaN();
  std::vector<SignalInputs> in = {
      // Subnormal pairs that DAZ would collapse to equal zeros.
      {1e-320, -1e-320, -70, -90, -1, 0, 0},
      {1, 2, -30, -10, 0, 1e-320, 2e-320},
      {L::denorm_min(), -L::denorm_min(), -70, -90, -L::denorm_min(), 0, 0},
      {-L::denorm_min(), 0.0, -30, -10, 0, -L::denorm_min(), L::denorm_min()},
      {2, 1, -70, -90, 1, 2, 0},
      {1, 2, -30, -10, 0, 1, 2},
      {0.0, -0.0, -70, -90, -0.0, 0.0, 0},
      {2, 1, -70, -L::infinity(), 1, 2, L::infinity()},
  };
  // Each kind of NaN in each field of both patterns.
  for (double nan : {qNaN, -qNaN, sNaN, -sNaN, bits(0x7FF0000000000001)}) {
    for (SignalInputs base : {in[4], in[5]}) {
      for (double SignalInputs::*field :
           {&SignalInputs::lineA, &SignalInputs::lineB, &SignalInputs::levelA,
            &SignalInputs::levelB, &SignalInputs::lowerRef, &SignalInputs::pivot,
            &SignalInputs::upperRef}) {
        SignalInputs s = base;
        s.*field = nan;
        in.push_back(s);
      }
    }
  }
  InputMix mix(0xF10A7);
  for (int i = 0; i < 20000; ++i) in.push_back(mix.next());
  return in;
}

class FloatingPointEnvironment : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { handler = AddVectoredExceptionHandler(1, countTrap); }
  static void TearDownTestSuite() { RemoveVectoredExceptionHandler(handler); }
  void SetUp() override {
    ASSERT_NE(library.module(), nullptr) << "cannot load " << dllPath();
    traps = 0;
  }

  static inline void* handler = nullptr;
  Library library;
};

TEST_F(FloatingPointEnvironment, EveryCallIsExactSilentAndLeavesControlWordsAndFlags) {
  const std::vector<SignalInputs> in = inputs();
  int seen[3] = {};
  for (const SignalInputs& s : in) ++seen[static_cast<int>(classifyPattern(s))];
  for (int count : seen) ASSERT_GT(count, 100) << "the inputs must reach every pattern";

  for (const auto& [name, variant] :
       {std::pair{"Analysis", Variant::Direct}, std::pair{"Analysis1", Variant::Swapped}}) {
    const auto fn = library.get<AnalysisFn>(name);
    ASSERT_NE(fn, nullptr) << name;
    for (const Environment& env : kEnvironments) {
      SCOPED_TRACE(std::string(name) + " in " + env.name);
      traps = 0;
      const std::vector<Outcome> out = callInside(env, fn, in);
      EXPECT_EQ(traps, 0);
      int wrong = 0, controlsChanged = 0, flagsChanged = 0;
      for (std::size_t i = 0; i < in.size(); ++i) {
        const auto show = [&] {
          std::ostringstream text;
          text << std::hexfloat << "input " << i << " (" << in[i].lineA << ", " << in[i].lineB
               << ", " << in[i].levelA << ", " << in[i].levelB << ", " << in[i].lowerRef << ", "
               << in[i].pivot << ", " << in[i].upperRef << ")";
          return text.str();
        };
        if (out[i].code != signalCodeFor(classifyPattern(in[i]), variant) && ++wrong <= 5) {
          ADD_FAILURE() << show() << " gave " << out[i].code;
        }
        if ((out[i].mxcsrAfter & ~kMxcsrFlags) != env.mxcsr || out[i].x87After != env.x87) {
          ++controlsChanged;
        }
        if ((out[i].mxcsrAfter != out[i].mxcsrBefore ||
             (out[i].x87StatusAfter & kX87StatusFlags) != 0) &&
            ++flagsChanged <= 5) {
          ADD_FAILURE() << std::hex << show() << " left the MXCSR " << out[i].mxcsrAfter
                        << " (found " << out[i].mxcsrBefore << "), the x87 status word "
                        << out[i].x87StatusAfter;
        }
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(controlsChanged, 0);
      EXPECT_EQ(flagsChanged, 0);
    }
  }
}

#if defined(__x86_64__)
TEST_F(FloatingPointEnvironment, GetStopHandsBackEveryBitPattern) {
  const auto getStop = library.get<GetStopFn>("GetStop");
  ASSERT_NE(getStop, nullptr);
  for (std::uint64_t b : {0x7FF0000000000001ull, 0xFFF4000000000000ull, 0x0000000000000001ull,
                          0x8000000000000000ull, 0x7FF8000000000000ull}) {
    for (const Environment& env : kEnvironments) {
      enter(env.mxcsr, env.x87);
      const double back = getStop(bits(b), 0);
      const std::uint32_t mxcsrAfter = mxcsr();
      const std::uint16_t x87StatusAfter = x87Status();
      enter(kMxcsrDefault, kX87Default);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(back), b) << env.name;
      EXPECT_EQ(mxcsrAfter, env.mxcsr) << env.name;
      EXPECT_EQ(x87StatusAfter & kX87StatusFlags, 0) << env.name;
    }
  }
  EXPECT_EQ(traps, 0);
}
#endif

// Controls: inside these environments the plain SSE2 comparison the exports
// avoid does trap and does collapse subnormals, and the handler sees it.
bool sseBelow(double a, double b) {
  bool below;
  asm volatile("comisd %1, %2" : "=@cca"(below) : "x"(a), "x"(b));  // b above a
  return below;
}

// Traps need the processor itself: an emulator may raise none (see test_main.cpp).
class FloatingPointEnvironmentOnTheProcessor : public FloatingPointEnvironment {};

TEST_F(FloatingPointEnvironmentOnTheProcessor, TheEnvironmentsBiteAPlainComparison) {
  enter(kMxcsrDefault | kDaz, kX87Default);
  const bool underDaz = sseBelow(-1e-320, 1e-320);
  enter(kMxcsrDefault, kX87Default);
  EXPECT_FALSE(underDaz) << "DAZ must make the subnormals compare equal";
  EXPECT_TRUE(sseBelow(-1e-320, 1e-320));

  enter(0, kX87Unmasked);
  sseBelow(std::numeric_limits<double>::quiet_NaN(), 1.0);
  enter(kMxcsrDefault, kX87Default);
  EXPECT_EQ(traps, 1) << "an unmasked invalid exception must reach the handler";
}

}  // namespace
}  // namespace sorvane::test_support
