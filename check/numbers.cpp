#include "check/numbers.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace sorvane::check {
namespace {

bool startsWithHexPrefix(std::string_view s) {
  return s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
}

bool isDigit(char c, bool hex) {
  return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// For a number from_chars found out of range: whether its magnitude is below
// 1 (so it underflows) rather than above (so it overflows). `digits` is the
// unsigned text without any 0x prefix.
bool belowOne(std::string_view digits, bool hex) {
  bool seenNonzero = false, pastPoint = false;
  long long integerDigits = 0, leadingFractionZeros = 0;
  std::size_t i = 0;
  for (; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c == '.') {
      pastPoint = true;
    } else if (isDigit(c, hex)) {
      if (c != '0') seenNonzero = true;
      if (!pastPoint && (seenNonzero || integerDigits > 0)) ++integerDigits;
      if (pastPoint && !seenNonzero) ++leadingFractionZeros;
    } else {
      break;
    }
  }
  // The position of the first nonzero digit: 0 for the units.
  long long order = integerDigits > 0 ? integerDigits - 1 : -(leadingFractionZeros + 1);
  if (hex) order *= 4;  // to a power of two, near enough to tell the side of 1
  long long exponent = 0;
  if (i < digits.size()) {
    std::string_view rest = digits.substr(i + 1);  // past 'e' or 'p'
    bool negative = false;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
      negative = rest[0] == '-';
      rest.remove_prefix(1);
    }
    for (char c : rest) {
      if (exponent < 100000000) exponent = exponent * 10 + (c - '0');
    }
    if (negative) exponent = -exponent;
  }
  return order + exponent < 0;
}

}  // namespace

NumberError readNumber(std::string_view text, double& out) {
  if (text.empty()) return NumberError::Empty;
  std::string_view s = text;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty() || s.front() == '+' || s.front() == '-') return NumberError::NotANumber;
  const bool hex = startsWithHexPrefix(s);
  if (hex) s.remove_prefix(2);
  // from_chars takes no sign of its own here, so a sign after 0x is refused.
  if (s.empty() || s.front() == '+' || s.front() == '-') return NumberError::NotANumber;

  double value = 0;
  const char* end = s.data() + s.size();
  const auto [ptr, ec] = std::from_chars(s.data(), end, value,
                                         hex ? std::chars_format::hex : std::chars_format::general);
  if (ptr != end) return NumberError::NotANumber;
  if (ec == std::errc::result_out_of_range) {
    if (!belowOne(s, hex)) return NumberError::TooLarge;
    value = 0.0;  // below half the smallest subnormal: strtod rounds to zero
  } else if (ec != std::errc()) {
    return NumberError::NotANumber;
  }
  out = negative ? -value : value;
  return NumberError::None;
}

void appendNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  char buffer[32];  // holds the longest shortest-form double
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

std::string formatNumber(double value) {
  std::string out;
  appendNumber(out, value);
  return out;
}

}  // namespace sorvane::check
