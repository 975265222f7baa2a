#include "check/numbers.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#if !defined(__i386__) && !defined(__x86_64__)
#include <cfenv>
#endif

// fast_float's integer steps only (Eisel-Lemire, then big integers where that
// cannot decide): its Clinger fast path multiplies doubles, so its result
// would depend on the rounding mode and the x87's precision, and it raises the
// inexact exception.
#include <fast_float/fast_float.h>

namespace sorvane::check {
namespace {

constexpr std::uint64_t kSignBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kExponentBits = 0x7FF0000000000000;
constexpr std::uint64_t kQuietNaN = 0x7FF8000000000000;
constexpr int kMantissaBits = 52;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of hexadecimal digit `c`, or -1.
int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameLetters(std::string_view text, std::string_view word) {
  return text.size() == word.size() &&
         std::equal(text.begin(), text.end(), word.begin(),
                    [](char a, char b) { return lower(a) == lower(b); });
}

// Whether `text` is inf, infinity, nan or nan(chars) in any case, with
// `bits` the value's.
bool readWord(std::string_view text, std::uint64_t& bits) {
  if (sameLetters(text, "inf") || sameLetters(text, "infinity")) {
    bits = kExponentBits;
    return true;
  }
  if (text.size() < 3 || !sameLetters(text.substr(0, 3), "nan")) return false;
  // strtod's nan(chars): letters, digits and '_' in parentheses.
  const std::string_view rest = text.substr(3);
  const auto isNanChar = [](char c) {
    return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'z') || c == '_';
  };
  bits = kQuietNaN;
  return rest.empty() || (rest.size() >= 2 && rest.front() == '(' && rest.back() == ')' &&
                          std::all_of(rest.begin() + 1, rest.end() - 1, isNanChar));
}

// Rounds m * 2^e (m nonzero, `sticky` when nonzero bits lie below m) to the
// nearest double, ties to even. Returns false when it is too large.
bool roundBinary(std::uint64_t m, std::int64_t e, bool sticky, std::uint64_t& bits) {
  const int length = 64 - std::countl_zero(m);
  // Bits of m to drop: enough to leave 53, or to reach the subnormals' unit 2^-1074.
  const std::int64_t drop = std::max<std::int64_t>(length - 53, -1074 - e);
  std::uint64_t q = 0;
  if (drop <= 0) {
    q = m << -drop;
  } else if (drop <= 64) {
    const std::uint64_t rest = drop == 64 ? m : m & ((std::uint64_t{1} << drop) - 1);
    const std::uint64_t half = std::uint64_t{1} << (drop - 1);
    q = drop == 64 ? 0 : m >> drop;
    if (rest > half || (rest == half && (sticky || (q & 1) != 0))) ++q;
  }  // beyond 64 bits below the unit: less than half of it, so zero
  std::int64_t scale = e + drop;
  if (q >> (kMantissaBits + 1) != 0) q >>= 1, ++scale;  // rounding carried into a new bit
  if (q >> kMantissaBits == 0) {                        // a subnormal or zero
    bits = q;
    return true;
  }
  const std::int64_t biased = scale + kMantissaBits + 1023;
  if (biased >= 0x7FF) return false;
  bits = static_cast<std::uint64_t>(biased) << kMantissaBits |
         (q & ((std::uint64_t{1} << kMantissaBits) - 1));
  return true;
}

// Reads the hexadecimal number after "0x": digits with an optional point,
// then an optional binary exponent p[+-]digits.
NumberError readHex(std::string_view s, std::uint64_t& bits) {
  std::uint64_t m = 0;
  std::int64_t e = 0;
  bool sticky = false, point = false, anyDigit = false;
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    if (s[i] == '.' && !point) {
      point = true;
      continue;
    }
    const int digit = hexDigit(s[i]);
    if (digit < 0) break;
    anyDigit = true;
    if (m >> 60 == 0) {
      m = m << 4 | static_cast<unsigned>(digit);
      if (point) e -= 4;
    } else {
      sticky = sticky || digit != 0;
      if (!point) e += 4;
    }
  }
  if (!anyDigit) return NumberError::NotANumber;
  if (i < s.size()) {
    if (s[i] != 'p' && s[i] != 'P') return NumberError::NotANumber;
    std::string_view exponent = s.substr(i + 1);
    const bool negative = !exponent.empty() && exponent.front() == '-';
    if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) {
      exponent.remove_prefix(1);
    }
    if (exponent.empty()) return NumberError::NotANumber;
    std::int64_t p = 0;
    for (char c : exponent) {
      if (!isDigit(c)) return NumberError::NotANumber;
      if (p < 100000000) p = p * 10 + (c - '0');  // far beyond any double either way
    }
    e += negative ? -p : p;
  }
  if (m == 0) {
    bits = 0;
    return NumberError::None;
  }
  return roundBinary(m, e, sticky, bits) ? NumberError::None : NumberError::TooLarge;
}

// Reads decimal digits with `mark` as the decimal point and an optional
// exponent, correctly rounded by integer code.
NumberError readDecimal(std::string_view s, char mark, std::uint64_t& bits) {
  using Binary = fast_float::binary_format<double>;
  const char* end = s.data() + s.size();
  fast_float::parsed_number_string number = fast_float::parse_number_string(
      s.data(), end, fast_float::parse_options(fast_float::chars_format::general, mark));
  if (!number.valid || number.lastmatch != end) return NumberError::NotANumber;
  fast_float::adjusted_mantissa am =
      fast_float::compute_float<Binary>(number.exponent, number.mantissa);
  if (number.too_many_digits && am.power2 >= 0 &&
      am != fast_float::compute_float<Binary>(number.exponent, number.mantissa + 1)) {
    am = fast_float::compute_error<Binary>(number.exponent, number.mantissa);
  }
  if (am.power2 < 0) am = fast_float::digit_comp<double>(number, am);
  if (am.power2 >= Binary::infinite_power()) return NumberError::TooLarge;
  bits = static_cast<std::uint64_t>(am.power2) << kMantissaBits | am.mantissa;
  return NumberError::None;
}

// readNumber with `mark` as the only decimal mark, giving the double's bits.
NumberError readMarked(std::string_view text, char mark, std::uint64_t& bits) {
  if (text.empty()) return NumberError::Empty;
  std::string_view s = text;
  const bool negative = s.front() == '-';
  if (s.front() == '+' || s.front() == '-') s.remove_prefix(1);
  if (s.empty() || s.front() == '+' || s.front() == '-') return NumberError::NotANumber;
  NumberError error = NumberError::None;
  if (s.size() >= 2 && s[0] == '0' && lower(s[1]) == 'x') {
    error = readHex(s.substr(2), bits);
  } else if (!readWord(s, bits)) {
    error = readDecimal(s, mark, bits);
  }
  if (negative) bits |= kSignBit;
  return error;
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

// The length of the space, no-break space (U+00A0) or narrow no-break space
// (U+202F) that `text` starts with; 0 when it starts with none.
std::size_t spaceLength(std::string_view text) {
  if (text.starts_with(' ')) return 1;
  if (text.starts_with("\xC2\xA0")) return 2;
  if (text.starts_with("\xE2\x80\xAF")) return 3;
  return 0;
}

// Whether `text` groups the digits before its decimal mark in threes with
// spaces, as Excel writes thousands where the decimal mark is a comma: a
// number, were it written without them.
bool spacedThousands(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  std::size_t i = 0, digits = 0, groups = 1;
  while (i < text.size()) {
    if (isDigit(text[i])) {
      ++digits, ++i;
      continue;
    }
    const std::size_t space = spaceLength(text.substr(i));
    if (space == 0) break;
    if (groups == 1 ? digits == 0 || digits > 3 : digits != 3) return false;
    ++groups, digits = 0, i += space;
  }
  // Then nothing, or the decimal mark with the rest of the number.
  const std::string_view rest = text.substr(i);
  return groups > 1 && digits == 3 &&
         (rest.empty() || ((rest[0] == '.' || rest[0] == ',') && groupedDigits(rest)));
}

}  // namespace

NumberError readNumber(std::string_view text, double& out, bool decimalComma) {
  // The double leaves as its bits: a copy through the x87 would trap on a
  // subnormal with the denormal exception unmasked.
  std::uint64_t bits = 0;
  NumberError error = readMarked(text, '.', bits);
  if (error == NumberError::NotANumber) {
    const auto commas = std::count(text.begin(), text.end(), ',');
    const bool point = text.find('.') != std::string_view::npos;
    const NumberError comma =
        commas == 1 && !point ? readMarked(text, ',', bits) : NumberError::NotANumber;
    if (comma == NumberError::None || comma == NumberError::TooLarge) {
      error = decimalComma ? comma : NumberError::CommaForPoint;
    } else if (spacedThousands(text)) {
      error = NumberError::SpacedDigits;
    } else if (commas > 0 && decimalComma && groupedDigits(text)) {
      error = point ? NumberError::BothMarks : NumberError::ManyCommas;
    }
  }
  if (error == NumberError::None) std::memcpy(&out, &bits, sizeof out);
  return error;
}

#if defined(__i386__) || defined(__x86_64__)
// The MXCSR at saved_[0..3], the x87 environment (control, status and tag
// words among it, as fnstenv stores them) at saved_[4..31].
DefaultFloatingPoint::DefaultFloatingPoint() {
  constexpr std::uint32_t kMxcsr = 0x1F80;  // every exception masked, round to nearest
  constexpr std::uint16_t kX87 = 0x027F;    // the same, at double precision
  asm volatile("stmxcsr %0" : "=m"(*reinterpret_cast<std::uint32_t*>(saved_)));
  asm volatile("fnstenv %0" : "=m"(*reinterpret_cast<std::uint8_t(*)[28]>(saved_ + 4)));
  asm volatile("fnclex\n\tfldcw %0" : : "m"(kX87));
  asm volatile("ldmxcsr %0" : : "m"(kMxcsr));
}

DefaultFloatingPoint::~DefaultFloatingPoint() {
  asm volatile("fldenv %0" : : "m"(*reinterpret_cast<const std::uint8_t(*)[28]>(saved_ + 4)));
  asm volatile("ldmxcsr %0" : : "m"(*reinterpret_cast<const std::uint32_t*>(saved_)));
}
#else
DefaultFloatingPoint::DefaultFloatingPoint() {
  static_assert(sizeof(std::fenv_t) <= sizeof saved_);
  std::fegetenv(reinterpret_cast<std::fenv_t*>(saved_));
  std::fesetenv(FE_DFL_ENV);
}

DefaultFloatingPoint::~DefaultFloatingPoint() {
  std::fesetenv(reinterpret_cast<const std::fenv_t*>(saved_));
}
#endif

void appendNumber(std::string& out, double value) {
  if ((std::bit_cast<std::uint64_t>(value) & ~kSignBit) > kExponentBits) {
    out += "nan";
    return;
  }
  char buffer[32];  // holds the longest shortest-form double
  const char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  out.append(buffer, static_cast<std::size_t>(end - buffer));
}

std::string formatNumber(double value) {
  const DefaultFloatingPoint environment;
  std::string out;
  appendNumber(out, value);
  return out;
}

}  // namespace sorvane::check
