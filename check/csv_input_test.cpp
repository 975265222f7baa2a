/*
 * Tests that parseCsv keeps each row's source line number, reports every fault in a bad row by
 * line and field while keeping later good rows, and that formatNumber text reads back through
 * parseCsv bit for bit.
 */
#include "check/csv_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace sorvane::check {
namespace {

const std::string kHeader = std::string(kInputHeader) + "\n";

TEST(ParseCsv, ReadsRowsWithTheirLineNumbers) {
  // The first row ends in CRLF. The second pads a field with spaces and a plus sign, and spells
  // negative zero, NaN, both infinities, the smallest subnormal and a value near the top of the
  // range.
  const ParsedCsv csv =
      parseCsv(kHeader + "2,1,-70,-90,1,2,0\r\n +1.5 ,-0,nan,inf,-inf,4.9e-324,1e308\n");
  ASSERT_TRUE(csv.errors.empty()) << csv.errors.front();
  ASSERT_EQ(csv.rows.size(), 2u);
  EXPECT_EQ(csv.rows[0].line, 2u);
  EXPECT_EQ(csv.rows[0].inputs.levelB, -90.0);
  const SignalInputs& in = csv.rows[1].inputs;
  EXPECT_EQ(csv.rows[1].line, 3u);
  EXPECT_EQ(in.lineA, 1.5);
  EXPECT_TRUE(std::signbit(in.lineB));
  EXPECT_TRUE(std::isnan(in.levelA));
  EXPECT_EQ(in.levelB, std::numeric_limits<double>::infinity());
  EXPECT_EQ(in.lowerRef, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(in.pivot, std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(in.upperRef, 1e308);
}

TEST(ParseCsv, ReportsEveryBadRowAndKeepsTheGoodOnes) {
  const struct {
    const char* line;
    std::vector<std::string> errors;
  } cases[] = {
      {"1,2,3,4,5,6", {"line 2: expected 7 fields, found 6: upperRef is missing"}},
      {"1,2,3,4,5,6,7,8", {"line 2: expected 7 fields, found 8: unexpected field after upperRef"}},
      {"1,2,x,4,5,6,7", {"line 2: levelA \"x\" is not a number"}},
      {"1,,3,4,5,6,0x1p3",
       {"line 2: lineB is empty", "line 2: upperRef \"0x1p3\" is not a number"}},
      {"1,2,3,4,5,6,7abc", {"line 2: upperRef \"7abc\" is not a number"}},
      {"1,2,3,4,+-5,6,7", {"line 2: lowerRef \"+-5\" is not a number"}},
      {"1,2,3,4,5,1e999,7", {"line 2: pivot \"1e999\" is out of range"}},
      {"1,2,3,4,5,6,1,5", {"line 2: expected 7 fields, found 8: unexpected field after upperRef"}},
      {"", {"line 2: empty row, expected 7 fields"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedCsv csv = parseCsv(kHeader + c.line + "\n0,0,0,0,0,0,0\n");
    EXPECT_EQ(csv.errors, c.errors);
    ASSERT_EQ(csv.rows.size(), 1u) << "the good row after the bad one is kept";
    EXPECT_EQ(csv.rows[0].line, 3u);
  }
}

TEST(ParseCsv, InsistsOnTheHeader) {
  EXPECT_EQ(parseCsv("").errors,
            std::vector<std::string>{"line 1: missing header " + std::string(kInputHeader)});
  const ParsedCsv csv = parseCsv("2,1,-70,-90,1,2,0\n1,2,-30,-10,0,1,2\n");
  ASSERT_EQ(csv.errors.size(), 1u);
  // rfind at position 0 checks only that the message starts with this text. Only one of the two
  // data lines is kept as a row.
  EXPECT_EQ(csv.errors[0].rfind("line 1: expected header", 0), 0u) << csv.errors[0];
  EXPECT_EQ(csv.rows.size(), 1u);
  EXPECT_TRUE(parseCsv("lineA, lineB,levelA,levelB,lowerRef,pivot,upperRef\r\n").errors.empty());
}

TEST(FormatNumber, ReadsBackAsTheSameDouble) {
  using L = std::numeric_limits<double>;
  for (double v :
       {0.0, -0.0, 12.5, -80.0, std::nextafter(-80.0, 0.0), 0.1, L::denorm_min(), -L::denorm_min(),
        L::max(), -L::max(), L::min(), L::infinity(), -L::infinity()}) {
    const std::string text = formatNumber(v);
    const ParsedCsv csv = parseCsv(kHeader + text + ",0,0,0,0,0,0\n");
    ASSERT_TRUE(csv.errors.empty()) << text;
    const double back = csv.rows.at(0).inputs.lineA;
    // memcmp compares the bits, so 0.0 and -0.0, which EXPECT_EQ treats as equal, must each come
    // back with their own sign.
    EXPECT_EQ(std::memcmp(&back, &v, sizeof v), 0) << text;
  }
  EXPECT_EQ(formatNumber(std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(formatNumber(-std::numeric_limits<double>::quiet_NaN()), "nan");
  EXPECT_EQ(formatNumber(-std::numeric_limits<double>::infinity()), "-inf");
}

}  // namespace
}  // namespace sorvane::check
