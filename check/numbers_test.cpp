#include "check/numbers.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace sorvane::check {
namespace {

using L = std::numeric_limits<double>;

TEST(ReadNumber, ReadsWhatStrtodReadsInTheCLocale) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"2", 2.0},
      {"+1.5", 1.5},
      {"-0", -0.0},
      {".5", 0.5},
      {"5.", 5.0},
      {"1e3", 1000.0},
      {"-2.5E-3", -0.0025},
      {"0x1p3", 8.0},
      {"-0X1.8P1", -3.0},
      {"0x10", 16.0},
      {"inf", L::infinity()},
      {"-Infinity", -L::infinity()},
      {"INF", L::infinity()},
      {"4.9e-324", L::denorm_min()},
      {"1e-320", 1e-320},  // a subnormal
      {"2e-324", 0.0},     // below half the smallest subnormal: rounds to zero
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"0x1p-1080", 0.0},
      {"1.7976931348623157e308", L::max()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double out = 12345;
    ASSERT_EQ(readNumber(c.text, out), NumberError::None);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(out), std::bit_cast<std::uint64_t>(c.value));
  }
  for (const char* nan : {"nan", "NaN", "-nan", "+NAN"}) {
    double out = 0;
    ASSERT_EQ(readNumber(nan, out), NumberError::None) << nan;
    EXPECT_TRUE(std::isnan(out)) << nan;
  }
}

TEST(ReadNumber, RefusesWhatStrtodWouldNotReadWhole) {
  const struct {
    const char* text;
    NumberError error;
  } cases[] = {
      {"", NumberError::Empty},
      {"abc", NumberError::NotANumber},
      {"1,5", NumberError::NotANumber},
      {"7abc", NumberError::NotANumber},
      {"+-5", NumberError::NotANumber},
      {"--5", NumberError::NotANumber},
      {"+", NumberError::NotANumber},
      {"0x", NumberError::NotANumber},
      {"0x-1", NumberError::NotANumber},
      {"1e", NumberError::NotANumber},
      {"1 2", NumberError::NotANumber},
      {"1e999", NumberError::TooLarge},
      {"-1e309", NumberError::TooLarge},
      {"0x1p1024", NumberError::TooLarge},
      {"123456789e301", NumberError::TooLarge},
  };
  for (const auto& c : cases) {
    double out = 0;
    EXPECT_EQ(readNumber(c.text, out), c.error) << c.text;
  }
}

TEST(FormatNumber, ReadsBackToTheSameDouble) {
  for (double v : {0.1, -0.0, 1e-320, L::max(), L::denorm_min(), -20.000000000000004, 1e21}) {
    const std::string text = formatNumber(v);
    double back = 0;
    ASSERT_EQ(readNumber(text, back), NumberError::None) << text;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(v)) << text;
  }
  EXPECT_EQ(formatNumber(1.5), "1.5");
  EXPECT_EQ(formatNumber(-L::infinity()), "-inf");
  EXPECT_EQ(formatNumber(-L::quiet_NaN()), "nan");
}

}  // namespace
}  // namespace sorvane::check
