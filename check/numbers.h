// Numbers as sorvane-check reads and writes them.
#pragma once

#include <string>
#include <string_view>

namespace sorvane::check {

enum class NumberError {
  None,
  Empty,
  NotANumber,
  TooLarge,
  BothMarks,   // has both '.' and ',': which one is the decimal mark is unclear
  ManyCommas,  // has more than one ',': a thousands separator, not a decimal mark
};

// Reads `text` whole as C's strtod does in the C locale: an optional sign,
// then a decimal or 0x-hexadecimal number, inf, infinity or nan in any case.
// A value too small for a double rounds as strtod rounds it, to a subnormal
// or a zero of its sign; a value too large is TooLarge. With `decimalComma`,
// a comma in place of the point reads as the point; a number written with
// both marks, or with more than one comma, is BothMarks or ManyCommas.
NumberError readNumber(std::string_view text, double& out, bool decimalComma = false);

// Returns `value` in the shortest form that reads back as the same double;
// "nan" for every NaN, "inf" and "-inf" for the infinities.
std::string formatNumber(double value);

// Appends formatNumber(value) to `out`.
void appendNumber(std::string& out, double value);

}  // namespace sorvane::check
