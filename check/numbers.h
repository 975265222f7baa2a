// Numbers as sorvane-check reads and writes them, exactly whatever the
// thread's floating-point settings (rounding mode, x87 precision,
// denormals-are-zero, unmasked exceptions): reading by integer code alone,
// writing inside a DefaultFloatingPoint.
#pragma once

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

// Reads `text` whole as C's strtod does in the C locale, rounding to nearest
// (ties to even) whatever the thread's settings: an optional sign, then a
// decimal or 0x-hexadecimal number, inf, infinity or nan in any case. A value
// too small for a double rounds to a subnormal or a zero of its sign; a value
// too large is TooLarge. With `decimalComma`, a comma in place of the point
// reads as the point; a number written with both marks, or with more than one
// comma, is BothMarks or ManyCommas. Without it, a number that would read with
// its comma as the point is CommaForPoint.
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

// Returns `value` in the shortest form that reads back as the same double;
// "nan" for every NaN, "inf" and "-inf" for the infinities.
std::string formatNumber(double value);

// Appends formatNumber(value) to `out`. Runs inside a DefaultFloatingPoint,
// which the caller holds: the shortest form is found with floating-point
// compares.
void appendNumber(std::string& out, double value);

}  // namespace sorvane::check
