#include "check/numbers.h"

#include <algorithm>
#include <array>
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

// 10^0 to 10^15.
constexpr auto kPowersOfTen = [] {
  std::array<std::uint64_t, 16> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// The shortest forms of at most this many digits come from the text read;
// any other is left to std::to_chars.
constexpr int kMostDigits = 15;

// Returns how many decimal digits `digits` (below 10^15) has; 1 for 0.
int digitCount(std::uint64_t digits) {
  int count = 1;
  while (count < kMostDigits && digits >= kPowersOfTen[static_cast<std::size_t>(count)]) ++count;
  return count;
}

// How std::to_chars writes a double whose shortest form is `count` digits x
// 10^exponent: in fixed notation where that is no longer than scientific
// notation, and then, for a whole number, exactly; Exact where that takes
// more than the 15 digits of the shortest form.
enum class Notation { Fixed, Scientific, Exact };

Notation notationOf(std::uint64_t digits, int count, int exponent) {
  // Scientific notation writes no mark after a single digit.
  const int single = count == 1 ? 1 : 0;
  if (digits != 0 && (exponent < single - count - 3 || exponent > 5 - single)) {
    return Notation::Scientific;
  }
  return exponent > 0 && count + exponent > kMostDigits ? Notation::Exact : Notation::Fixed;
}

// Returns `digits` without their trailing zeros (`digits` nonzero), adding
// one to `exponent` for each zero.
template <typename Unsigned>
Unsigned withoutTrailingZeros(Unsigned digits, std::int64_t& exponent) {
  while (digits % 10 == 0) digits /= 10, ++exponent;
  return digits;
}

// Sets the shortest form of `number` from the decimal digits x 10^exponent
// that read as a double of biased exponent `power2`, where they give it: a
// zero, or at most 15 significant digits and a normal double (a subnormal
// has fewer bits, which fewer digits may tell apart).
void takeShortest(std::uint64_t digits, std::int64_t exponent, int power2, Number& number) {
  if (digits != 0) {
    if (power2 == 0) return;
    // The digits of the numbers traders write fit 32 bits, which a 32-bit
    // processor divides without a call.
    digits = digits >> 32 == 0 ? withoutTrailingZeros(static_cast<std::uint32_t>(digits), exponent)
                               : withoutTrailingZeros(digits, exponent);
    if (digits >= kPowersOfTen[kMostDigits]) return;
  } else {
    exponent = 0;
  }
  number.digits = digits;
  number.exponent = static_cast<std::int32_t>(exponent);
  number.shortest = true;
}

// Reads `s` where it takes the plain form most numbers take: digits, then
// `mark` and digits or nothing, at most 19 digits in all, so that their value
// fits 64 bits. Returns false, having set nothing, otherwise. `fixed` tells
// whether `s` is spelled as fixed notation writes its value: no leading zero
// but a lone one before the mark, and no trailing zero after it.
bool readPlain(std::string_view s, char mark, std::uint64_t& digits, std::int64_t& exponent,
               bool& fixed) {
  constexpr std::size_t kMostPlainDigits = 19;
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  const char* at = begin;
  std::uint64_t value = 0;
  for (; at != end && isDigit(*at); ++at) value = value * 10 + static_cast<unsigned>(*at - '0');
  const auto whole = static_cast<std::size_t>(at - begin);
  std::size_t fraction = 0;
  if (at != end) {
    if (*at++ != mark) return false;
    const char* const start = at;
    for (; at != end && isDigit(*at); ++at) value = value * 10 + static_cast<unsigned>(*at - '0');
    fraction = static_cast<std::size_t>(at - start);
    if (fraction == 0 || at != end) return false;
  }
  if (whole == 0 || whole + fraction > kMostPlainDigits) return false;
  digits = value;
  exponent = -static_cast<std::int64_t>(fraction);
  fixed = (whole == 1 || s.front() != '0') && (fraction == 0 || s.back() != '0');
  return true;
}

// Reads decimal digits with `mark` as the decimal point and an optional
// exponent, correctly rounded by integer code, with the shortest form where
// they give it and `shortest` asks for it. `fixed` tells whether `s` is that
// shortest form as fixed notation writes it, but for its sign.
NumberError readDecimal(std::string_view s, char mark, std::uint64_t& bits, Number& number,
                        bool shortest, bool& fixed) {
  using Binary = fast_float::binary_format<double>;
  // The plain form in one pass, where Eisel-Lemire settles it (as it does
  // for every power of ten from 10^-27 to 10^55, and a plain number's is from
  // 10^-19 to 10^0); anything else through fast_float's parser and, where
  // Eisel-Lemire cannot settle it, the digits themselves.
  std::uint64_t digits = 0;
  std::int64_t exponent = 0;
  if (readPlain(s, mark, digits, exponent, fixed)) {
    const fast_float::adjusted_mantissa am = fast_float::compute_float<Binary>(exponent, digits);
    if (am.power2 >= 0) {  // at most 19 digits before the mark: never too large
      bits = static_cast<std::uint64_t>(am.power2) << kMantissaBits | am.mantissa;
      if (shortest) takeShortest(digits, exponent, am.power2, number);
      return NumberError::None;
    }
  }
  fixed = false;
  const char* end = s.data() + s.size();
  fast_float::parsed_number_string parsed = fast_float::parse_number_string(
      s.data(), end, fast_float::parse_options(fast_float::chars_format::general, mark));
  if (!parsed.valid || parsed.lastmatch != end) return NumberError::NotANumber;
  fast_float::adjusted_mantissa am =
      fast_float::compute_float<Binary>(parsed.exponent, parsed.mantissa);
  if (parsed.too_many_digits && am.power2 >= 0 &&
      am != fast_float::compute_float<Binary>(parsed.exponent, parsed.mantissa + 1)) {
    am = fast_float::compute_error<Binary>(parsed.exponent, parsed.mantissa);
  }
  if (am.power2 < 0) am = fast_float::digit_comp<double>(parsed, am);
  if (am.power2 >= Binary::infinite_power()) return NumberError::TooLarge;
  bits = static_cast<std::uint64_t>(am.power2) << kMantissaBits | am.mantissa;
  if (shortest && !parsed.too_many_digits) {
    takeShortest(parsed.mantissa, parsed.exponent, am.power2, number);
  }
  return NumberError::None;
}

// readNumber with `mark` as the only decimal mark, giving the double's bits
// and, in `number`, the shortest form where the text gives it and `shortest`
// asks for it.
NumberError readMarked(std::string_view text, char mark, std::uint64_t& bits, Number& number,
                       bool shortest) {
  if (text.empty()) return NumberError::Empty;
  std::string_view s = text;
  const bool negative = s.front() == '-';
  if (s.front() == '+' || s.front() == '-') s.remove_prefix(1);
  if (s.empty() || s.front() == '+' || s.front() == '-') return NumberError::NotANumber;
  NumberError error = NumberError::None;
  bool fixed = false;
  if (s.size() >= 2 && s[0] == '0' && lower(s[1]) == 'x') {
    error = readHex(s.substr(2), bits);
  } else if (isDigit(s[0]) || !readWord(s, bits)) {
    error = readDecimal(s, mark, bits, number, shortest, fixed);
  }
  if (negative) bits |= kSignBit;
  // A text already in the form std::to_chars writes is written as it is.
  if (fixed && text.front() != '+' && number.shortest &&
      notationOf(number.digits, digitCount(number.digits), number.exponent) == Notation::Fixed) {
    number.written = text;
  }
  return error;
}

// The two digits of each number below 100.
constexpr auto kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the `count` lowest decimal digits of `value`, leading zeros and all,
// to end at `end`.
void writeDigits(char* end, std::uint32_t value, int count) {
  for (; count >= 2; count -= 2) {
    end -= 2;
    std::memcpy(end, &kDigitPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (count == 1) *--end = static_cast<char>('0' + value % 10);
}

// Writes the `count` decimal digits of `digits` (below 10^15) at `at`.
// Returns their end.
char* writeDigits(char* at, std::uint64_t digits, int count) {
  constexpr std::uint32_t kLow = 100'000'000;  // eight digits, in 32 bits
  if (count <= 8) {
    writeDigits(at + count, static_cast<std::uint32_t>(digits), count);
  } else {
    const std::uint64_t high = digits / kLow;
    writeDigits(at + count - 8, static_cast<std::uint32_t>(high), count - 8);
    writeDigits(at + count, static_cast<std::uint32_t>(digits - high * kLow), 8);
  }
  return at + count;
}

// Writes `count` zeros (at most 8) at `at`, where 8 bytes are free. Returns
// their end.
char* writeZeros(char* at, int count) {
  std::memcpy(at, "00000000", 8);
  return at + count;
}

// Writes digits x 10^exponent, with `negative` its sign, as std::to_chars
// writes the double it is the shortest form of. Returns the end of what it
// wrote; nullptr, having written nothing, where that is exact notation, which
// these digits need not give.
char* writeShortest(char* at, std::uint64_t digits, int exponent, bool negative, char mark) {
  const int count = digitCount(digits);
  const Notation notation = notationOf(digits, count, exponent);
  if (notation == Notation::Exact) return nullptr;
  if (negative) *at++ = '-';
  if (notation == Notation::Fixed) {
    if (exponent >= 0) return writeZeros(writeDigits(at, digits, count), exponent);
    const int whole = count + exponent;  // digits before the mark
    if (whole <= 0) {
      *at++ = '0';
      *at++ = mark;
      return writeDigits(writeZeros(at, -whole), digits, count);
    }
    const std::uint64_t scale = kPowersOfTen[static_cast<std::size_t>(-exponent)];
    // Ten digits or fewer fit 32 bits, which a 32-bit processor divides without a call.
    const std::uint64_t wholeDigits =
        digits >> 32 == 0 ? static_cast<std::uint32_t>(digits) / static_cast<std::uint32_t>(scale)
                          : digits / scale;
    at = writeDigits(at, wholeDigits, whole);
    *at++ = mark;
    return writeDigits(at, digits - wholeDigits * scale, -exponent);
  }
  writeDigits(at + 1, digits, count);
  at[0] = at[1];
  at[1] = mark;
  at += count + 1 - (count == 1 ? 1 : 0);
  const int power = exponent + count - 1;
  *at++ = 'e';
  *at++ = power < 0 ? '-' : '+';
  const auto magnitude = static_cast<std::uint32_t>(power < 0 ? -power : power);
  const int length = magnitude >= 100 ? 3 : 2;
  writeDigits(at + length, magnitude, length);
  return at + length;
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

// The length of the space, no-break space (U+00A0, in UTF-8 or as cp1252's
// byte) or narrow no-break space (U+202F) that `text` starts with; 0 when it
// starts with none.
std::size_t spaceLength(std::string_view text) {
  if (text.starts_with(' ')) return 1;
  if (text.starts_with("\xC2\xA0")) return 2;
  if (text.starts_with('\xA0')) return 1;  // the no-break space of Windows' ANSI (cp1252)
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

// Whether `text` holds one ',' and no '.'.
bool commaMarked(std::string_view text) {
  int commas = 0;
  for (const char c : text) {
    if (c == '.') return false;
    commas += c == ',' ? 1 : 0;
  }
  return commas == 1;
}

}  // namespace

NumberError readNumber(std::string_view text, Number& out, bool decimalComma, bool shortest) {
  // The double leaves as its bits: a copy through the x87 would trap on a
  // subnormal with the denormal exception unmasked.
  std::uint64_t bits = 0;
  out.shortest = false;
  out.written = {};
  // A number with one comma and no point reads with the point as its mark as
  // no number: where a comma may be the mark, it is read with the comma at once.
  const bool byComma = decimalComma && commaMarked(text);
  NumberError error = byComma ? NumberError::NotANumber : readMarked(text, '.', bits, out, shortest);
  if (error == NumberError::NotANumber) {
    const NumberError comma =
        byComma || commaMarked(text) ? readMarked(text, ',', bits, out, shortest) : NumberError::NotANumber;
    if (comma == NumberError::None || comma == NumberError::TooLarge) {
      error = decimalComma ? comma : NumberError::CommaForPoint;
    } else if (spacedThousands(text)) {
      error = NumberError::SpacedDigits;
    } else if (decimalComma && groupedDigits(text) && text.find(',') != std::string_view::npos) {
      error = text.find('.') != std::string_view::npos ? NumberError::BothMarks
                                                       : NumberError::ManyCommas;
    }
  }
  if (error == NumberError::None) std::memcpy(&out.value, &bits, sizeof out.value);
  return error;
}

NumberError readNumber(std::string_view text, double& out, bool decimalComma) {
  Number number;
  const NumberError error = readNumber(text, number, decimalComma, false);
  if (error == NumberError::None) std::memcpy(&out, &number.value, sizeof out);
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

char* writeNumber(char* at, const Number& number, char mark) {
  // The text holds digits, perhaps a '-', and perhaps one mark, '.' or ','.
  const char other = mark == '.' ? ',' : '.';
  for (const char c : number.written) *at++ = c == other ? mark : c;
  if (!number.written.empty()) return at;
  const auto bits = std::bit_cast<std::uint64_t>(number.value);
  if ((bits & ~kSignBit) > kExponentBits) {
    return bits >= kSignBit ? std::copy_n("-nan", 4, at) : std::copy_n("nan", 3, at);
  }
  if (number.shortest) {
    if (char* end = writeShortest(at, number.digits, number.exponent, bits >= kSignBit, mark)) {
      return end;
    }
  }
  char* end = std::to_chars(at, at + kMaxNumberBytes, number.value).ptr;
  if (mark != '.') std::replace(at, end, '.', mark);
  return end;
}

std::string formatNumber(double value) {
  const DefaultFloatingPoint environment;
  Number number;
  number.value = value;
  char text[kMaxNumberBytes];
  return std::string(text, writeNumber(text, number));
}

}  // namespace sorvane::check
