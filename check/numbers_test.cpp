#include "check/numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "check/checker.h"
#include "check/string_sink.h"
#include "tests/fp_control.h"

namespace sorvane::check {
namespace {

using L = std::numeric_limits<double>;

// 2^-1075, half the smallest subnormal, written out whole: a tie that rounds
// to even (zero), and one digit more rounds up.
const std::string kHalfSmallest =
    "2.470328229206232720882843964341106861825299013071623822127928412503377536351043759326499181"
    "808179961898982823477228588654633283551779698981993873980053909390631503565951557022639229085"
    "839244910518443593180284993653615250031937045767824921936562366986365848075700158576926990370"
    "631192827955855133292783433840935197801553124659726357957462276646527282722005637400648549997"
    "709659947045402082816622623785739345073633900796776193057750674017632467360096895134053553745"
    "851666113422376667860416215968046191446729184030053005753084904876539171138659164623952491262"
    "365388187963623937328042389101867234849766823508986338858792562830275599565752445550725518931"
    "369083625477918694866799496832404970582102851318545139621383772282614543769341253209859132766"
    "7236328125e-324";

// Decimal and hexadecimal texts whose correctly rounded double is known (from
// an independent reader: Python's float and float.fromhex): halfway cases,
// long digit strings, the ends of the subnormals and of the finite doubles,
// and numbers a reader that multiplies doubles gets one ulp off.
struct Exact {
  std::string text;
  std::uint64_t bits;
};
const std::vector<Exact> kExact = {
    {"8879483026409672e18", 0x46FB5CAD510F0947},
    {"667661111037824e17", 0x468A55A78571E3C7},
    {"791273407359092e18", 0x46C381A322E5EA61},
    {"1048852126632184e22", 0x479F9010185B6E3B},
    {"-79.99999999999999", 0xC053FFFFFFFFFFFF},
    {"-80.00000000000001", 0xC054000000000001},
    {"0.1", 0x3FB999999999999A},
    {"1e23", 0x44B52D02C7E14AF6},
    {"7.2057594037927933e16", 0x4370000000000000},
    {"0.30000000000000004441", 0x3FD3333333333334},
    {"9007199254740993", 0x4340000000000000},  // 2^53 + 1: a tie, to even
    {"9007199254740995", 0x4340000000000002},
    {"9007199254740993.00000000000000000001", 0x4340000000000001},
    {"123456789012345678901234567890e-40", 0x3DAB25FFD636EC12},
    {"1e-310", 0x000012688B70E62B},
    {"-1e-310", 0x800012688B70E62B},
    {"4.9e-324", 0x0000000000000001},
    {"2.4703282292062327e-324", 0x0000000000000000},
    {"2.4703282292062328e-324", 0x0000000000000001},
    {kHalfSmallest, 0x0000000000000000},
    {kHalfSmallest.substr(0, kHalfSmallest.size() - 5) + "1e-324", 0x0000000000000001},
    {"2.2250738585072011e-308", 0x000FFFFFFFFFFFFF},
    {"2.2250738585072012e-308", 0x0010000000000000},
    {"4.4501477170144023e-308", 0x001FFFFFFFFFFFFF},
    {"8.98846567431158e307", 0x7FE0000000000000},
    {"1.7976931348623158e308", 0x7FEFFFFFFFFFFFFF},
    {"1e-400", 0x0000000000000000},
    {"-1e-400", 0x8000000000000000},
    {"0x1.b5cad510f0947p+112", 0x46FB5CAD510F0947},
    {"0x1.00000000000008p0", 0x3FF0000000000000},   // a tie, to even
    {"0x1.00000000000018p0", 0x3FF0000000000002},   // a tie, to even
    {"0x1.000000000000081p0", 0x3FF0000000000001},  // just past the tie
    {"0x123456789abcdef01p0", 0x43F23456789ABCDF},  // more digits than 64 bits
    {"0x1p-1074", 0x0000000000000001},
    {"0x.8p-1073", 0x0000000000000001},
    {"0x1p-1075", 0x0000000000000000},
    {"0x1.0000000000001p-1075", 0x0000000000000001},
    {"0x0.00000000007e8p-1022", 0x00000000000007E8},
    {"0x1.fffffffffffffp-1023", 0x0010000000000000},  // a subnormal that rounds up to normal
    {"0x1.fffffffffffff7ffp1023", 0x7FEFFFFFFFFFFFFF},
    {"0x1p-1080", 0x0000000000000000},
};

TEST(ReadNumber, GivesTheCorrectlyRoundedDouble) {
  for (const Exact& c : kExact) {
    SCOPED_TRACE(c.text.substr(0, 40));
    double out = 12345;
    ASSERT_EQ(readNumber(c.text, out), NumberError::None);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(out), c.bits);
#if !defined(_WIN32)
    // glibc's strtod rounds correctly too.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(c.text.c_str(), nullptr)), c.bits);
#endif
  }
}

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
      {"0x1.", 1.0},
      {"inf", L::infinity()},
      {"-Infinity", -L::infinity()},
      {"INF", L::infinity()},
      {"-0x0p0", -0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    double out = 12345;
    ASSERT_EQ(readNumber(c.text, out), NumberError::None);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(out), std::bit_cast<std::uint64_t>(c.value));
  }
  for (const char* nan : {"nan", "NaN", "-nan", "+NAN", "nan(ind)", "nan(0x_1)"}) {
    double out = 0;
    ASSERT_EQ(readNumber(nan, out), NumberError::None) << nan;
    EXPECT_TRUE(std::isnan(out)) << nan;
    EXPECT_EQ(std::signbit(out), nan[0] == '-') << nan;
  }
}

TEST(ReadNumber, RefusesWhatStrtodWouldNotReadWholeAndSaysWhy) {
  const struct {
    const char* text;
    NumberError error;
    bool decimalComma = false;
  } cases[] = {
      {"", NumberError::Empty},
      {"abc", NumberError::NotANumber},
      {"7abc", NumberError::NotANumber},
      {"+-5", NumberError::NotANumber},
      {"--5", NumberError::NotANumber},
      {"+", NumberError::NotANumber},
      {"0x", NumberError::NotANumber},
      {"0x.p1", NumberError::NotANumber},
      {"0x-1", NumberError::NotANumber},
      {"0x1p", NumberError::NotANumber},
      {"0x1p+", NumberError::NotANumber},
      {"0xinf", NumberError::NotANumber},
      {"1e", NumberError::NotANumber},
      {"infinit", NumberError::NotANumber},
      {"nan(1-2)", NumberError::NotANumber},
      {"1 2", NumberError::NotANumber},
      {"1e999", NumberError::TooLarge},
      {"-1e309", NumberError::TooLarge},
      {"1.7976931348623159e308", NumberError::TooLarge},
      {"0x1p1024", NumberError::TooLarge},
      {"0x1.fffffffffffff8p1023", NumberError::TooLarge},  // rounds up past the largest
      {"123456789e301", NumberError::TooLarge},
      {"1,5", NumberError::CommaForPoint},
      {"-1,5e3", NumberError::CommaForPoint},
      {"1,5", NumberError::None, true},
      {"1.234,5", NumberError::BothMarks, true},
      {"1,234,5", NumberError::ManyCommas, true},
      {"1,234,5", NumberError::NotANumber},
      {"1 234,5", NumberError::SpacedDigits, true},
      {"-12\xC2\xA0"
       "345\xC2\xA0"
       "678",
       NumberError::SpacedDigits},  // no-break spaces
      {"1\xE2\x80\xAF"
       "234.5",
       NumberError::SpacedDigits},  // narrow no-break space
      {"1 23,5", NumberError::NotANumber, true},
      {"1234 567", NumberError::NotANumber},
  };
  for (const auto& c : cases) {
    double out = 0;
    EXPECT_EQ(readNumber(c.text, out, c.decimalComma), c.error) << c.text;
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
  EXPECT_EQ(formatNumber(-L::quiet_NaN()), "-nan");
  EXPECT_EQ(formatNumber(std::bit_cast<double>(std::uint64_t{0x7FF0000000000001})), "nan");
}

// std::to_chars's shortest form, with `mark` for its decimal point.
std::string toChars(double value, char mark = '.') {
  char text[kMaxNumberBytes];
  std::string written(text, std::to_chars(text, text + sizeof text, value).ptr);
  std::replace(written.begin(), written.end(), '.', mark);
  return written;
}

// Spellings of the number whose significant digits are `digits` (no
// trailing zero) and whose first digit stands for 10^power: scientific with
// trailing zeros, and where the power allows, fixed notation as
// std::to_chars writes it, with a '+', with leading and with trailing zeros.
std::vector<std::string> spellings(const std::string& digits, int power, const char* sign) {
  std::vector<std::string> texts = {sign + digits.substr(0, 1) + "." + digits.substr(1) + "000e" +
                                    std::to_string(power)};
  if (power < -25 || power > 25) return texts;
  const auto count = static_cast<int>(digits.size());
  std::string fixed;
  if (power < 0) {
    fixed = "0." + std::string(static_cast<std::size_t>(-power - 1), '0') + digits;
  } else if (power + 1 >= count) {
    fixed = digits + std::string(static_cast<std::size_t>(power + 1 - count), '0');
  } else {
    const auto whole = static_cast<std::size_t>(power + 1);
    fixed = digits.substr(0, whole) + "." + digits.substr(whole);
  }
  texts.push_back(sign + fixed);
  texts.push_back("+" + fixed);
  texts.push_back(sign + ("00" + fixed));
  texts.push_back(sign + fixed + (fixed.find('.') == std::string::npos ? ".0" : "0"));
  return texts;
}

// A number whose text shows its shortest form is written from the digits
// read, or as the text itself where that is the form already, byte for byte
// as std::to_chars writes its double, in every shape: 1 to 17 significant
// digits, every power of ten from the subnormals to the largest doubles
// (fixed and scientific notation and the bounds between them), either sign,
// spelled as above. The digits are taken where at most 15 of them give a
// zero or normal double (and at most 19 are typed), and nowhere else; the
// text is taken where it is the form std::to_chars writes, and nowhere else,
// wherever that form has at most 15 digits.
TEST(WriteNumber, WritesWhatToCharsWritesFromTheTextRead) {
  const char* const patterns[] = {"1",
                                  "9",
                                  "25",
                                  "100000000000001",
                                  "123456789012345",
                                  "999999999999999",
                                  "1234567890123456",
                                  "12345678901234567"};
  const DefaultFloatingPoint environment;
  int fromDigits = 0, asWritten = 0;
  for (const std::string digits : patterns) {
    for (int power = -330; power <= 310; ++power) {
      for (const char* sign : {"", "-"}) {
        for (const std::string& text : spellings(digits, power, sign)) {
          SCOPED_TRACE(text);
          Number number;
          const NumberError error = readNumber(text, number);
          if (error == NumberError::TooLarge) continue;
          ASSERT_EQ(error, NumberError::None);
          const auto bits = std::bit_cast<std::uint64_t>(number.value);
          const bool normal = (bits & 0x7FF0000000000000) != 0;
          // Digits typed beyond the leading zeros: past 19, fast_float keeps 19.
          const std::string mantissa = text.substr(0, text.find('e'));
          const auto typed = std::count_if(
              mantissa.begin() + static_cast<std::ptrdiff_t>(mantissa.find_first_of("123456789")),
              mantissa.end(), [](char c) { return c >= '0' && c <= '9'; });
          EXPECT_EQ(number.shortest, normal && digits.size() <= 15 && typed <= 19);
          if (number.shortest && typed <= 15 && text.find('e') == std::string::npos) {
            EXPECT_EQ(number.written.empty(), text != toChars(number.value));
          }
          fromDigits += number.shortest && number.written.empty();
          asWritten += !number.written.empty();
          for (const char mark : {'.', ','}) {
            char written[kMaxNumberBytes];
            EXPECT_EQ(std::string(written, writeNumber(written, number, mark)),
                      toChars(number.value, mark));
          }
        }
      }
    }
  }
  EXPECT_GT(fromDigits, 5000);
  EXPECT_GT(asWritten, 150);
  for (const char* zero : {"0", "0.000", "0e-400", "-0", "-0.0e7", "+000"}) {
    Number number;
    ASSERT_EQ(readNumber(zero, number), NumberError::None) << zero;
    EXPECT_TRUE(number.shortest) << zero;
    char written[kMaxNumberBytes];
    EXPECT_EQ(std::string(written, writeNumber(written, number)), zero[0] == '-' ? "-0" : "0");
  }
}

#if defined(__i386__) || defined(__x86_64__)
using namespace test_support;

// Reading every number of the table, and answering a file of them, in the
// environment a calling thread may have left: each rounding mode, the x87's
// 24- and 64-bit precision, denormals-are-zero and flush-to-zero, every
// exception unmasked (an exception raised would trap). Each must give the
// doubles and the output of the default, raise no exception flag and leave
// the environment as it was.
TEST(Numbers, AreExactInAnyFloatingPointEnvironment) {
  const struct {
    const char* name;
    std::uint32_t mxcsr;
    std::uint16_t x87;
  } environments[] = {
      {"round up", kMxcsrDefault | 0x4000, kX87Default | 0x0800},
      {"round down", kMxcsrDefault | 0x2000, kX87Default | 0x0400},
      {"round toward zero", kMxcsrDefault | kTowardZero, kX87Default | 0x0C00},
      {"x87 64-bit precision", kMxcsrDefault, kX87Default | 0x0100},
      {"x87 24-bit precision", kMxcsrDefault, kX87Default & ~0x0300},
      {"DAZ and FTZ", kMxcsrDefault | kDaz | kFtz, kX87Default},
      {"every exception unmasked", 0, kX87Unmasked},
      {"unmasked, DAZ, FTZ, toward zero, 24-bit x87", kDaz | kFtz | kTowardZero,
       kX87TowardZero24Bit},
  };
  std::string file = "lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef\n";
  for (const Exact& c : kExact) file += c.text + ",1,-70,-90,1,2,0\n";
  struct Outcome {
    std::vector<std::uint64_t> bits;
    std::string out, err;
  };
  // Doubles stay in memory, read as integers: no x87 load or store here.
  const auto readAll = [&file] {
    Outcome o;
    for (const Exact& c : kExact) {
      double value = 0;
      readNumber(c.text, value);
      std::uint64_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      o.bits.push_back(bits);
    }
    StringSink out, err;
    Checker checker(out, err, signalCodes);
    checker.feed(file);
    checker.finish();
    o.out = out.text, o.err = err.text;
    return o;
  };
  const Outcome expected = readAll();
  EXPECT_EQ(expected.err, "");
  for (const auto& e : environments) {
    SCOPED_TRACE(e.name);
    const std::uint32_t savedMxcsr = mxcsr();
    const std::uint16_t savedX87 = x87Control();
    enter(e.mxcsr, e.x87);
    const Outcome got = readAll();
    const std::uint32_t mxcsrAfter = mxcsr();
    const std::uint16_t x87After = x87Control(), x87Flags = x87Status() & 0x3F;
    enter(savedMxcsr, savedX87);
    EXPECT_EQ(got.bits, expected.bits);
    EXPECT_EQ(got.out, expected.out);
    EXPECT_EQ(got.err, expected.err);
    EXPECT_EQ(mxcsrAfter, e.mxcsr) << "the MXCSR was changed, or an exception flag raised";
    EXPECT_EQ(x87After, e.x87) << "the x87 control word was changed";
    EXPECT_EQ(x87Flags, 0u) << "an exception flag was raised in the x87";
  }
}
#endif

}  // namespace
}  // namespace sorvane::check
