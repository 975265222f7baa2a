// Numbers as sorvane-check reads and writes them, exactly whatever the
// thread's floating-point settings (rounding mode, x87 precision,
// denormals-are-zero, unmasked exceptions): reading by integer code alone,
// writing by integer code from the digits read where they give the shortest
// form, and inside a DefaultFloatingPoint where they do not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane::check {

enum class NumberError {
  None,
  Empty,
  NotANumber,
  TooLarge,
  BothMarks,      // has both '.' and ',': which one is the decimal mark is unclear
  ManyCommas,     // has more than one ',': a thousands separator, not a decimal mark
  SpacedDigits,   // digits grouped by spaces (or no-break spaces): a thousands separator
  CommaForPoint,  // a decimal comma where the comma may not stand for the point
};

// A number as read: its double and, where its text shows it, the shortest
// decimal that reads back as that double. A decimal of at most 15 significant
// digits whose double is zero or normal is the only decimal of so few digits
// that reads as that double, so its digits without their trailing zeros are
// the shortest form, and writing the number needs no search for it.
struct Number {
  double value = 0;
  std::uint64_t digits = 0;   // the shortest form's digits, 0 for a zero
  std::int32_t exponent = 0;  // the power of ten they are scaled by
  bool shortest = false;      // whether digits and exponent are known
  // The text read, where it is that shortest form as writeNumber writes it
  // already, but for its decimal mark; empty otherwise. It lives as long as
  // the text does.
  std::string_view written;
};

// Reads `text` whole as C's strtod does in the C locale, rounding to nearest
// (ties to even) whatever the thread's settings: an optional sign, then a
// decimal or 0x-hexadecimal number, inf, infinity or nan in any case. A value
// too small for a double rounds to a subnormal or a zero of its sign; a value
// too large is TooLarge. With `decimalComma`, a comma in place of the point
// reads as the point; a number written with both marks, or with more than one
// comma, is BothMarks or ManyCommas. Without it, a number that would read with
// its comma as the point is CommaForPoint. On an error, `out` holds nothing
// of use. The shortest form, which only writing needs, is found where
// `shortest` asks for it.
NumberError readNumber(std::string_view text, Number& out, bool decimalComma = false,
                       bool shortest = true);
// The same, giving the double alone.
NumberError readNumber(std::string_view text, double& out, bool decimalComma = false);

// Holds the calling thread's floating-point environment at the default
// (round to nearest, every exception masked, no denormals-are-zero or
// flush-to-zero, the x87 at double precision) while it lives, and then gives
// back the environment it found, exception flags included: whatever ran
// inside raised nothing the caller can see.
class DefaultFloatingPoint {
 public:
  DefaultFloatingPoint();
  ~DefaultFloatingPoint();
  DefaultFloatingPoint(const DefaultFloatingPoint&) = delete;
  DefaultFloatingPoint& operator=(const DefaultFloatingPoint&) = delete;

 private:
  alignas(16) std::uint8_t saved_[32];
};

// The room writeNumber needs: it may use bytes past the end of what it
// writes, up to this many from where it starts.
inline constexpr std::size_t kMaxNumberBytes = 32;

// Writes `number` at `at` in the shortest form that reads back as its double,
// as std::to_chars writes it, with `mark` as its decimal mark; "nan" or "-nan"
// for a NaN, as its sign, "inf" and "-inf" for the infinities. Returns the end of what it
// wrote. A number whose text showed its shortest form is written by integer
// code alone; any other runs inside a DefaultFloatingPoint, which the caller
// holds: its shortest form is found with floating-point compares.
char* writeNumber(char* at, const Number& number, char mark = '.');

// Returns `value` as writeNumber writes a number whose text is not known.
std::string formatNumber(double value);

}  // namespace sorvane::check
