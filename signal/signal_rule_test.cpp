/*
 * Tests the signal rule four ways. It checks edge rows read from a tab-separated file shared with
 * the Python package, and compares classifyPattern with the ordinary floating-point comparisons on
 * two million generated inputs. It checks the bit-key ordering on every pair of awkward doubles,
 * such as signed zeros, subnormals, infinities and NaNs of both signs. It checks signalCodeFor
 * against an explicit table. The static_asserts show that both functions work in constant
 * evaluation.
 */
#include "signal/signal_rule.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/input_mix.h"

namespace sorvane {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// A NaN with the quiet bit clear has a different key from kNaN's, so the pairwise test covers both
// kinds.
constexpr double kSignallingNaN = std::numeric_limits<double>::signaling_NaN();

// Inputs that show each pattern with room to spare on every test.
constexpr SignalInputs kLower{2, 1, -70, -90, 1, 2, 0};
constexpr SignalInputs kUpper{1, 2, -30, -10, 0, 1, 2};

static_assert(classifyPattern(kLower) == Pattern::LowerLevel);
static_assert(classifyPattern(kUpper) == Pattern::UpperLevel);
static_assert(signalCodeFor(Pattern::UpperLevel, Variant::Swapped) == 1);

// The next double toward +infinity: above(LOWER_LEVEL) is the value closest to -80 that still
// passes levelA > LOWER_LEVEL.
double above(double x) {
  return std::nextafter(x, kInf);
}
double below(double x) {
  return std::nextafter(x, -kInf);
}

// One edge row: its name, the seven inputs, and the code that the Direct mapping must give.
struct Case {
  std::string name;
  SignalInputs in;
  SignalCode direct;
};

// A value of the edge rows' file: a number, or bits:HEX.
double value(const std::string& text) {
  // Rows written as bits: give the exact 64-bit pattern in hex, so NaN payloads and signed zeros
  // survive the text form.
  if (text.starts_with("bits:"))
    return std::bit_cast<double>(std::stoull(text.substr(5), nullptr, 16));
  return std::strtod(text.c_str(), nullptr);  // glibc's, correctly rounded in the C locale
}

// The edge rows shared with the Python package's tests.
std::vector<Case> cases() {
  // A file that does not open only records a failure here; the loop then reads nothing, and
  // EdgeRows' size check fails too.
  std::ifstream file(SORVANE_EDGE_ROWS);
  EXPECT_TRUE(file) << "cannot open " << SORVANE_EDGE_ROWS;
  std::vector<Case> c;
  std::string line;
  bool header = true;
  while (std::getline(file, line)) {
    // Lines starting with # are skipped before the field count is checked.
    if (line.starts_with("#")) continue;
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    // A row needs nine tab-separated fields: name, seven inputs and the expected code. A row of
    // another length is reported and dropped rather than indexed out of range.
    EXPECT_EQ(fields.size(), 9u) << line;
    if (fields.size() != 9) continue;
    // std::exchange returns the old flag and clears it, so only the first nine-field row is taken
    // as the header.
    if (std::exchange(header, false)) {
      EXPECT_EQ(fields[1], "lineA") << line;
      continue;
    }
    c.push_back({fields[0],
                 {value(fields[1]), value(fields[2]), value(fields[3]), value(fields[4]),
                  value(fields[5]), value(fields[6]), value(fields[7])},
                 std::stoi(fields[8])});
  }
  return c;
}

TEST(ClassifyPattern, EdgeRows) {
  const std::vector<Case> all = cases();
  // More than 100 rows are required, so a file that opened but is empty or cut short still fails.
  EXPECT_GT(all.size(), 100u) << "the edge rows are missing";
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(signalCodeFor(classifyPattern(c.in), Variant::Direct), c.direct);
  }
}

// The rule as the comparisons read, for the generated inputs below.
Pattern plainRule(const SignalInputs& in) {
  // The hardware comparisons are false for any NaN operand, so this is the reference that the
  // bit-key comparisons must match.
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

// All 28 values are paired with each other, 784 pairs. For example, 0.0 and -0.0 both key to 0, so
// below is false both ways, just as 0.0 < -0.0 is false.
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
  // A fixed seed gives the same inputs on every run, so a printed input index reproduces.
  test_support::InputMix mix(0x5EED);
  int seen[3] = {};
  for (int i = 0; i < 2000000; ++i) {
    const SignalInputs in = mix.next();
    const Pattern expected = plainRule(in);
    // The Pattern value, 0 to 2, indexes the count of how often the reference rule lands on each
    // pattern.
    ++seen[static_cast<int>(expected)];
    // Stopping at the first mismatch leaves one failing input dumped in hexfloat with its exact
    // bits.
    ASSERT_EQ(classifyPattern(in), expected)
        << std::hexfloat << "input " << i << ": " << in.lineA << ", " << in.lineB << ", "
        << in.levelA << ", " << in.levelB << ", " << in.lowerRef << ", " << in.pivot << ", "
        << in.upperRef;
  }
  // Each pattern must come up more than 20000 times, 1% of the inputs, so agreement is not won on
  // a mix that only yields None.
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
