// The types the rule takes and the exact float64 of each of their values, as
// the bits of that float64, computed by integer operations alone: no
// conversion instruction runs, so neither the rounding mode, DAZ, FZ nor an
// unmasked exception can change or trap it. The vector paths give the same
// bits (kernel.h's Widen).
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>

namespace sorvane::python {

// The types of values the rule takes, by what their bits are. Every one
// but Float64 is widened to float64 before the rule compares it.
enum class Source : std::uint8_t {
  Bool,
  Int8,
  UInt8,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Float16,
  Float32,
  Float64,
};

// A Source as a type: its values' bits as a C integer type.
template <Source kSource>
struct SourceType {
  static constexpr Source kValue = kSource;
  using Element =
      std::tuple_element_t<static_cast<std::size_t>(kSource),
                           std::tuple<std::uint8_t, std::int8_t, std::uint8_t, std::int16_t,
                                      std::uint16_t, std::int32_t, std::uint32_t, std::int64_t,
                                      std::uint64_t, std::uint16_t, std::uint32_t, std::uint64_t>>;
};

// Returns f(SourceType<source>{}): the one place a Source becomes a type.
template <class F>
constexpr decltype(auto) withSource(Source source, F&& f) {
  switch (source) {
    case Source::Bool:
      return f(SourceType<Source::Bool>{});
    case Source::Int8:
      return f(SourceType<Source::Int8>{});
    case Source::UInt8:
      return f(SourceType<Source::UInt8>{});
    case Source::Int16:
      return f(SourceType<Source::Int16>{});
    case Source::UInt16:
      return f(SourceType<Source::UInt16>{});
    case Source::Int32:
      return f(SourceType<Source::Int32>{});
    case Source::UInt32:
      return f(SourceType<Source::UInt32>{});
    case Source::Int64:
      return f(SourceType<Source::Int64>{});
    case Source::UInt64:
      return f(SourceType<Source::UInt64>{});
    case Source::Float16:
      return f(SourceType<Source::Float16>{});
    case Source::Float32:
      return f(SourceType<Source::Float32>{});
    case Source::Float64:
      break;
  }
  return f(SourceType<Source::Float64>{});
}

// Returns the size in bytes of a value of `source`.
constexpr std::size_t sizeOf(Source source) {
  return withSource(source, [](auto type) { return sizeof(typename decltype(type)::Element); });
}

// Returns which Source a C integer type is.
template <std::integral T>
constexpr Source sourceOf() {
  constexpr Source kSigned[] = {Source::Int8, Source::Int16, Source::Int32, Source::Int64};
  constexpr Source kUnsigned[] = {Source::UInt8, Source::UInt16, Source::UInt32, Source::UInt64};
  static_assert(!std::is_same_v<T, bool> && sizeof(T) <= 8);
  constexpr std::size_t kLog = std::bit_width(sizeof(T)) - 1;
  return std::is_signed_v<T> ? kSigned[kLog] : kUnsigned[kLog];
}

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

// The float64 bits of each value of a byte of kSource (Bool, Int8, UInt8),
// by its bits as an unsigned byte: any byte but 0 is a true bool.
template <Source kSource>
struct ByteTable {
  std::uint64_t of[256];
};
template <Source kSource>
inline constexpr ByteTable<kSource> kByteTable = [] {
  ByteTable<kSource> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    if constexpr (kSource == Source::Bool) {
      table.of[byte] = integerBits(byte != 0);
    } else {
      table.of[byte] = integerBits(static_cast<typename SourceType<kSource>::Element>(byte));
    }
  }
  return table;
}();

// Returns the bits of the float64 of the value of kSource whose bits are
// `bits`: integerBits of a bool (any byte but 0 is true) or an integer,
// float16Bits or float32Bits of a float's bits, a float64's own bits.
template <Source kSource>
constexpr std::uint64_t float64Bits(typename SourceType<kSource>::Element bits) {
  if constexpr (sizeof bits == 1) {
    return kByteTable<kSource>.of[static_cast<std::uint8_t>(bits)];
  } else if constexpr (kSource == Source::Float16) {
    return float16Bits(bits);
  } else if constexpr (kSource == Source::Float32) {
    return float32Bits(bits);
  } else if constexpr (kSource == Source::Float64) {
    return bits;
  } else {
    return integerBits(bits);
  }
}

// The bits of a quiet NaN: a missing value.
inline constexpr std::uint64_t kMissingBits = 0x7FF8000000000000;

}  // namespace sorvane::python
