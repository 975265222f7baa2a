// The signal rule over several rows at once, for the vector paths. Each path's
// translation unit, compiled for its instruction set, defines SORVANE_PATH
// to its namespace (sse2, avx2, avx512) and includes this file, so that all
// defined here is that path's own: no function, inline or template instance
// of it can be merged by the linker with another path's or the baseline's.
// Nothing here calls a function of the standard library; what the rule needs
// of signal/ is evaluated at compile time.
#pragma once

#ifndef SORVANE_PATH
#error "define SORVANE_PATH to the vector path's namespace before including kernel.h"
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "python/native/block.h"
#include "signal/signal_rule.h"

namespace sorvane::python::SORVANE_PATH {

// Byte i of entry m is bit i of m: lane masks to one byte a row.
struct LaneBytes {
  std::uint64_t of[256];
};
constexpr LaneBytes kLaneBytes = [] {
  LaneBytes bytes{};
  for (std::size_t m = 0; m < 256; ++m) {
    for (std::size_t lane = 0; lane < 8; ++lane) {
      bytes.of[m] |= static_cast<std::uint64_t>((m >> lane) & 1) << (8 * lane);
    }
  }
  return bytes;
}();

// How the vector paths read one format: its values' bits as integers, the
// key of infinity and of both levels, after classifyPattern's orderKey.
template <class Element>
struct Keys;

template <>
struct Keys<std::uint64_t> {
  static constexpr std::int64_t kMagnitude = INT64_MAX;
  static constexpr std::int64_t kInfinity = detail::kInfinityKey;
  static constexpr std::int64_t kLowerLevel = detail::orderKey(LOWER_LEVEL);
  static constexpr std::int64_t kUpperLevel = detail::orderKey(UPPER_LEVEL);
};

// The float32 counterpart of orderKey.
constexpr std::int64_t float32Key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  return bits < 0 ? -(bits & INT32_MAX) : bits;
}

template <>
struct Keys<std::uint32_t> {
  static_assert(static_cast<float>(LOWER_LEVEL) == LOWER_LEVEL &&
                    static_cast<float>(UPPER_LEVEL) == UPPER_LEVEL,
                "both levels are exact as float32");
  static constexpr std::int64_t kMagnitude = INT32_MAX;
  static constexpr std::int64_t kInfinity = 0x7F800000;
  static constexpr std::int64_t kLowerLevel = float32Key(static_cast<float>(LOWER_LEVEL));
  static constexpr std::int64_t kUpperLevel = float32Key(static_cast<float>(UPPER_LEVEL));
};

// L holds L::kWidth 64-bit integers in L::Bits and one flag per lane in
// L::Mask, with integer operations only: load (of 64-bit values, or of
// 32-bit ones widened with their sign), splat, andBits, xorBits, sub, signs
// (all ones in each negative lane), less (signed), both, either, butNot
// (a and not b), laneBits.
template <class L>
struct Rule {
  using Bits = typename L::Bits;
  using Mask = typename L::Mask;

  // A lane of values as the rule compares them: the order key of
  // classifyPattern, and whether the value is NaN (its key then lies outside
  // the infinities').
  struct Values {
    Bits key;
    Mask nan;
  };

  template <class K>
  static Values values(Bits bits) {
    const Bits magnitude = L::andBits(bits, L::splat(K::kMagnitude));
    const Bits sign = L::signs(bits);
    return {L::sub(L::xorBits(magnitude, sign), sign), L::less(L::splat(K::kInfinity), magnitude)};
  }

  // Answers block.rows rows of Element values, a multiple of L::kWidth.
  template <class Element>
  static void answer(const Block& block) {
    static_assert(std::endian::native == std::endian::little);
    using K = Keys<Element>;
    const Bits lowerLevel = L::splat(K::kLowerLevel);
    const Bits upperLevel = L::splat(K::kUpperLevel);
    const Element* at[kInputs];
    std::size_t step[kInputs];
    for (std::size_t i = 0; i < kInputs; ++i) {
      at[i] = static_cast<const Element*>(block.input[i]);
      step[i] = block.shared[i] ? 0 : L::kWidth;
    }
    const auto next = [&](std::size_t i) {
      const Values v = values<K>(L::load(at[i]));
      at[i] += step[i];
      return v;
    };
    for (std::size_t row = 0; row < block.rows; row += L::kWidth) {
      const Values lineA = next(0), lineB = next(1), levelA = next(2), levelB = next(3),
                   lowerRef = next(4), pivot = next(5), upperRef = next(6);
      // Each pattern holds where its four strict comparisons of the keys do
      // and no value it tests is NaN, as in classifyPattern.
      const Mask nanInBoth = L::either(L::either(L::either(lineA.nan, lineB.nan), pivot.nan),
                                       L::either(levelA.nan, levelB.nan));
      const Mask lower = L::butNot(
          L::both(L::both(L::less(lineB.key, lineA.key), L::less(lowerLevel, levelA.key)),
                  L::both(L::less(levelB.key, lowerLevel), L::less(lowerRef.key, pivot.key))),
          L::either(nanInBoth, lowerRef.nan));
      const Mask upper = L::butNot(
          L::both(L::both(L::less(lineA.key, lineB.key), L::less(levelA.key, upperLevel)),
                  L::both(L::less(upperLevel, levelB.key), L::less(pivot.key, upperRef.key))),
          L::either(nanInBoth, upperRef.nan));
      const std::uint64_t codes = kLaneBytes.of[L::laneBits(lower)] * block.lowerCode |
                                  kLaneBytes.of[L::laneBits(upper)] * block.upperCode;
      std::memcpy(block.codes + row, &codes, L::kWidth);
    }
  }

  static void answer(const Block& block) {
    if (block.format == Format::Float64) {
      answer<std::uint64_t>(block);
    } else {
      answer<std::uint32_t>(block);
    }
  }
};

}  // namespace sorvane::python::SORVANE_PATH
