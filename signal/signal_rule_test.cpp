#include "signal/signal_rule.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/input_mix.h"

namespace sorvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kSignallingNaN = std::numeric_limits<double>::signaling_NaN();

// Inputs that show each pattern with room to spare on every test.
constexpr SignalInputs kLower{2, 1, -70, -90, 1, 2, 0};
constexpr SignalInputs kUpper{1, 2, -30, -10, 0, 1, 2};

static_assert(classifyPattern(kLower) == Pattern::LowerLevel);
static_assert(classifyPattern(kUpper) == Pattern::UpperLevel);
static_assert(signalCodeFor(Pattern::UpperLevel, Variant::Swapped) == 1);

double above(double x) {
  return std::nextafter(x, kInf);
}
double below(double x) {
  return std::nextafter(x, -kInf);
}

struct Case {
  std::string name;
  SignalInputs in;
  Pattern expected;
};

template <typename Edit>
SignalInputs with(SignalInputs in, Edit edit) {
  edit(in);
  return in;
}

std::vector<Case> cases() {
  std::vector<Case> c = {
      {"lower example", kLower, Pattern::LowerLevel},
      {"upper example", kUpper, Pattern::UpperLevel},
      {"all zero", {0, 0, 0, 0, 0, 0, 0}, Pattern::None},
      {"levels between the thresholds",
       with(kLower, [](auto& s) { s.levelA = -50, s.levelB = -60; }), Pattern::None},
      {"levels between, upper side", with(kUpper, [](auto& s) { s.levelA = -50, s.levelB = -60; }),
       Pattern::None},

      // Strict at the lower threshold, and the nearest doubles on the right side pass.
      {"levelA at -80", with(kLower, [](auto& s) { s.levelA = LOWER_LEVEL; }), Pattern::None},
      {"levelA just above -80", with(kLower, [](auto& s) { s.levelA = above(LOWER_LEVEL); }),
       Pattern::LowerLevel},
      {"levelB at -80", with(kLower, [](auto& s) { s.levelB = LOWER_LEVEL; }), Pattern::None},
      {"levelB just below -80", with(kLower, [](auto& s) { s.levelB = below(LOWER_LEVEL); }),
       Pattern::LowerLevel},
      {"both levels at -80", with(kLower, [](auto& s) { s.levelA = s.levelB = LOWER_LEVEL; }),
       Pattern::None},

      // Strict at the upper threshold.
      {"levelA at -20", with(kUpper, [](auto& s) { s.levelA = UPPER_LEVEL; }), Pattern::None},
      {"levelA just below -20", with(kUpper, [](auto& s) { s.levelA = below(UPPER_LEVEL); }),
       Pattern::UpperLevel},
      {"levelB at -20", with(kUpper, [](auto& s) { s.levelB = UPPER_LEVEL; }), Pattern::None},
      {"levelB just above -20", with(kUpper, [](auto& s) { s.levelB = above(UPPER_LEVEL); }),
       Pattern::UpperLevel},

      // Lines and references: equal blocks, the nearest neighbour passes.
      {"lines equal, lower side", with(kLower, [](auto& s) { s.lineB = s.lineA; }), Pattern::None},
      {"lines equal, upper side", with(kUpper, [](auto& s) { s.lineB = s.lineA; }), Pattern::None},
      {"lineB just below lineA", with(kLower, [](auto& s) { s.lineB = below(s.lineA); }),
       Pattern::LowerLevel},
      {"lineB just above lineA", with(kUpper, [](auto& s) { s.lineB = above(s.lineA); }),
       Pattern::UpperLevel},
      {"+0 and -0 lines count as equal",
       with(kLower, [](auto& s) { s.lineA = 0.0, s.lineB = -0.0; }), Pattern::None},
      {"-0 and +0 lines count as equal",
       with(kUpper, [](auto& s) { s.lineA = -0.0, s.lineB = 0.0; }), Pattern::None},
      {"lowerRef equals pivot", with(kLower, [](auto& s) { s.lowerRef = s.pivot; }), Pattern::None},
      {"lowerRef just below pivot", with(kLower, [](auto& s) { s.lowerRef = below(s.pivot); }),
       Pattern::LowerLevel},
      {"upperRef equals pivot", with(kUpper, [](auto& s) { s.upperRef = s.pivot; }), Pattern::None},
      {"upperRef just above pivot", with(kUpper, [](auto& s) { s.upperRef = above(s.pivot); }),
       Pattern::UpperLevel},
      {"each pattern ignores the other's reference",
       with(kLower, [](auto& s) { s.upperRef = -1e300; }), Pattern::LowerLevel},

      // Infinities are ordinary values beyond every finite one.
      {"levelB -inf", {2, 1, -70, -kInf, 1, 2, 0}, Pattern::LowerLevel},
      {"levelB +inf", with(kUpper, [](auto& s) { s.levelB = kInf; }), Pattern::UpperLevel},
      {"levelA -inf", with(kUpper, [](auto& s) { s.levelA = -kInf; }), Pattern::UpperLevel},
      {"levelA +inf", with(kLower, [](auto& s) { s.levelA = kInf; }), Pattern::LowerLevel},
      {"lineA +inf", with(kLower, [](auto& s) { s.lineA = kInf; }), Pattern::LowerLevel},
      {"both lines +inf", with(kLower, [](auto& s) { s.lineA = s.lineB = kInf; }), Pattern::None},
      {"pivot +inf, upper side", with(kUpper, [](auto& s) { s.pivot = kInf; }), Pattern::None},
      {"upperRef and pivot +inf", with(kUpper, [](auto& s) { s.upperRef = s.pivot = kInf; }),
       Pattern::None},
      {"subnormal lines compare exactly",
       {1e-320, -1e-320, -70, -90, -1, 0, 0},
       Pattern::LowerLevel},
      {"subnormal pivot and upperRef compare exactly",
       {1, 2, -30, -10, 0, 1e-320, 2e-320},
       Pattern::UpperLevel},
      {"signalling NaN lineA", with(kLower, [](auto& s) { s.lineA = kSignallingNaN; }),
       Pattern::None},
      {"largest doubles",
       with(kLower, [](auto& s) { s.lineA = std::numeric_limits<double>::max(); }),
       Pattern::LowerLevel},
  };

  // A NaN in a field a pattern tests blocks that pattern, and only that one.
  using Field = double SignalInputs::*;
  const struct {
    const char* name;
    Field field;
    bool testedByLower;
    bool testedByUpper;
  } fields[] = {
      {"lineA", &SignalInputs::lineA, true, true},
      {"lineB", &SignalInputs::lineB, true, true},
      {"levelA", &SignalInputs::levelA, true, true},
      {"levelB", &SignalInputs::levelB, true, true},
      {"lowerRef", &SignalInputs::lowerRef, true, false},
      {"pivot", &SignalInputs::pivot, true, true},
      {"upperRef", &SignalInputs::upperRef, false, true},
  };
  for (const auto& f : fields) {
    SignalInputs lower = kLower;
    lower.*f.field = kNaN;
    c.push_back({std::string("NaN ") + f.name + ", lower side", lower,
                 f.testedByLower ? Pattern::None : Pattern::LowerLevel});
    SignalInputs upper = kUpper;
    upper.*f.field = -kNaN;
    c.push_back({std::string("NaN ") + f.name + ", upper side", upper,
                 f.testedByUpper ? Pattern::None : Pattern::UpperLevel});
  }
  return c;
}

TEST(ClassifyPattern, Cases) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classifyPattern(c.in), c.expected);
  }
}

// The rule as the comparisons read, for the generated inputs below.
Pattern plainRule(const SignalInputs& in) {
  if (in.lineB < in.lineA && in.levelA > LOWER_LEVEL && in.levelB < LOWER_LEVEL &&
      in.lowerRef < in.pivot) {
    return Pattern::LowerLevel;
  }
  if (in.lineB > in.lineA && in.levelA < UPPER_LEVEL && in.levelB > UPPER_LEVEL &&
      in.upperRef > in.pivot) {
    return Pattern::UpperLevel;
  }
  return Pattern::None;
}

double fromBits(std::uint64_t bits) {
  return std::bit_cast<double>(bits);
}

TEST(ClassifyPattern, BitPatternOrderAgreesWithEveryPairOfEdgeValues) {
  using L = std::numeric_limits<double>;
  const double values[] = {0.0,
                           -0.0,
                           L::denorm_min(),
                           -L::denorm_min(),
                           below(L::min()),
                           -below(L::min()),
                           L::min(),
                           -L::min(),
                           1.0,
                           -1.0,
                           LOWER_LEVEL,
                           above(LOWER_LEVEL),
                           below(LOWER_LEVEL),
                           UPPER_LEVEL,
                           above(UPPER_LEVEL),
                           below(UPPER_LEVEL),
                           L::max(),
                           -L::max(),
                           kInf,
                           -kInf,
                           kNaN,
                           -kNaN,
                           kSignallingNaN,
                           -kSignallingNaN,
                           fromBits(0x7FF0000000000001),  // the NaNs next to the infinities
                           fromBits(0xFFF0000000000001),
                           fromBits(0x7FFFFFFFFFFFFFFF),
                           fromBits(0xFFFFFFFFFFFFFFFF)};
  for (double a : values) {
    for (double b : values) {
      EXPECT_EQ(detail::below(detail::orderKey(a), detail::orderKey(b)), a < b)
          << std::hexfloat << a << " < " << b;
    }
  }
}

TEST(ClassifyPattern, AgreesWithThePlainComparisonsOnGeneratedInputs) {
  test_support::InputMix mix(0x5EED);
  int seen[3] = {};
  for (int i = 0; i < 2000000; ++i) {
    const SignalInputs in = mix.next();
    const Pattern expected = plainRule(in);
    ++seen[static_cast<int>(expected)];
    ASSERT_EQ(classifyPattern(in), expected)
        << std::hexfloat << "input " << i << ": " << in.lineA << ", " << in.lineB << ", "
        << in.levelA << ", " << in.levelB << ", " << in.lowerRef << ", " << in.pivot << ", "
        << in.upperRef;
  }
  for (int count : seen) EXPECT_GT(count, 20000) << "the mix must reach every pattern";
}

TEST(SignalCodeFor, MapsEachPatternForBothVariants) {
  const struct {
    Pattern pattern;
    SignalCode direct;
    SignalCode swapped;
  } table[] = {
      {Pattern::None, 0, 0},
      {Pattern::LowerLevel, 1, 2},
      {Pattern::UpperLevel, 2, 1},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(static_cast<int>(row.pattern));
    EXPECT_EQ(signalCodeFor(row.pattern, Variant::Direct), row.direct);
    EXPECT_EQ(signalCodeFor(row.pattern, Variant::Swapped), row.swapped);
  }
}

}  // namespace
}  // namespace sorvane
