#include "check/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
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

// Whether `text` is digits grouped by '.' and ',' marks, with an optional
// sign and exponent: a number, were its marks clear.
bool groupedDigits(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  const std::size_t body = std::min(text.find_first_not_of("0123456789.,"), text.size());
  if (text.substr(0, body).find_first_of("0123456789") == std::string_view::npos) return false;
  std::string_view exponent = text.substr(body);
  if (exponent.empty()) return true;
  if (exponent.front() != 'e' && exponent.front() != 'E') return false;
  exponent.remove_prefix(1);
  if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) {
    exponent.remove_prefix(1);
  }
  return !exponent.empty() && exponent.find_first_not_of("0123456789") == std::string_view::npos;
}

// readNumber with the point as the only decimal mark.
NumberError readPointNumber(std::string_view text, double& out) {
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
  // After 0x only a digit or a point: from_chars would take a sign, inf or nan.
  if (hex && (s.empty() || (s.front() != '.' && !isDigit(s.front(), true)))) {
    return NumberError::NotANumber;
  }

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

}  // namespace

NumberError readNumber(std::string_view text, double& out, bool decimalComma) {
  const NumberError error = readPointNumber(text, out);
  if (error != NumberError::NotANumber || !decimalComma) return error;
  const auto commas = std::count(text.begin(), text.end(), ',');
  if (commas == 0) return error;
  const bool point = text.find('.') != std::string_view::npos;
  if (commas == 1 && !point) {
    std::string withPoint(text);
    withPoint[text.find(',')] = '.';
    return readPointNumber(withPoint, out);
  }
  if (!groupedDigits(text)) return error;
  return point ? NumberError::BothMarks : NumberError::ManyCommas;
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
