// The exact float64 value of a bool, an integer, a float16 or a float32, as
// the bits of that float64, computed by integer operations alone: no
// conversion instruction runs, so neither the rounding mode, DAZ nor an
// unmasked exception can change or trap it.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace sorvane::python {

// Returns the bits of the float64 whose value the binary float of kExponent
// exponent bits and kFraction fraction bits with these `bits` has: float16
// (5, 10) or float32 (8, 23). Every such value is a normal float64 or a zero,
// infinity or NaN (the fraction of a NaN kept, so it stays a NaN).
template <int kExponent, int kFraction>
constexpr std::uint64_t narrowFloatBits(std::uint64_t bits) {
  constexpr std::uint64_t kExponentMask = (std::uint64_t{1} << kExponent) - 1;
  constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFraction) - 1;
  constexpr int kBias = (1 << (kExponent - 1)) - 1;
  const std::uint64_t sign = (bits >> (kExponent + kFraction)) & 1;
  const std::uint64_t exponent = (bits >> kFraction) & kExponentMask;
  std::uint64_t fraction = bits & kFractionMask;
  std::uint64_t biased;  // the float64 exponent field
  if (exponent == kExponentMask) {
    biased = 0x7FF;
  } else if (exponent != 0) {
    biased = exponent - kBias + 1023;
  } else if (fraction == 0) {
    biased = 0;
  } else {
    // A subnormal, fraction * 2^(1 - kBias - kFraction): normal as a float64.
    const int top = static_cast<int>(std::bit_width(fraction)) - 1;
    biased = static_cast<std::uint64_t>(top + 1 - kBias - kFraction + 1023);
    fraction = (fraction << (kFraction - top)) & kFractionMask;
  }
  return sign << 63 | biased << 52 | fraction << (52 - kFraction);
}

constexpr std::uint64_t float16Bits(std::uint16_t bits) {
  return narrowFloatBits<5, 10>(bits);
}

constexpr std::uint64_t float32Bits(std::uint32_t bits) {
  return narrowFloatBits<8, 23>(bits);
}

// Returns the bits of the float64 nearest the integer of this sign and
// magnitude, ties to even: exact up to 2^53, as an EA's long reaches the DLL
// and as Python's int -> float rounds beyond.
constexpr std::uint64_t integerBits(bool negative, std::uint64_t magnitude) {
  // 1..64 (1 for zero, which then gets neither a significand nor an exponent).
  const auto width = static_cast<std::uint64_t>(std::bit_width(magnitude | 1));
  std::uint64_t significand;  // the leading one at bit 52; 2^53 once rounded up past it
  if (width <= 53) {
    significand = magnitude << (53 - width);
  } else {
    const std::uint64_t shift = width - 53;
    const std::uint64_t rest = magnitude & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    significand = magnitude >> shift;
    if (rest > half || (rest == half && (significand & 1) != 0)) ++significand;
  }
  // The leading one adds 1 to the exponent field, and a carry past bit 52 1 more.
  const std::uint64_t exponent = ((width + 1021) << 52) & (0 - std::uint64_t{magnitude != 0});
  return static_cast<std::uint64_t>(negative) << 63 | (exponent + significand);
}

// Returns the bits of the float64 nearest `value` (exact up to 2^53).
template <std::integral T>
constexpr std::uint64_t integerBits(T value) {
  if constexpr (std::is_signed_v<T>) {
    const auto bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
    const std::uint64_t sign = bits >> 63;
    return integerBits(sign != 0, (bits ^ (0 - sign)) + sign);
  } else {
    return integerBits(false, static_cast<std::uint64_t>(value));
  }
}

// Writes integerBits, or float32Bits, of each of `count` values of T (bool,
// a C integer type or float) from `in` on to `out`, both one after another;
// four at a time with SSE2 where the processor has it.
template <class T>
void widenContiguous(const T* in, std::uint64_t* out, std::size_t count);

}  // namespace sorvane::python
