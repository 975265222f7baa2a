// The signal rule over several rows at once, for the vector paths. Each path
// instantiates Rule with its own lane type in its own translation unit,
// compiled for its instruction set. Everything called here is inline in
// Rule<L> or evaluated at compile time, so no code compiled for one
// instruction set can be picked by the linker for another.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "python/native/block.h"
#include "signal/signal_rule.h"

namespace sorvane::python {

// Bytes 0..7 of entry m are the bits 0..7 of m: lane masks to one byte a row.
inline constexpr std::array<std::uint64_t, 256> kLaneBytes = [] {
  std::array<std::uint64_t, 256> bytes{};
  for (std::size_t m = 0; m < bytes.size(); ++m) {
    for (std::size_t lane = 0; lane < 8; ++lane) {
      bytes[m] |= static_cast<std::uint64_t>((m >> lane) & 1) << (8 * lane);
    }
  }
  return bytes;
}();

// L holds L::kWidth 64-bit integers in L::Bits and one flag per lane in
// L::Mask, with integer operations only: load, splat, andBits, xorBits, sub,
// signs (all ones in each negative lane), less (signed), both, laneBits.
template <class L>
struct Rule {
  using Bits = typename L::Bits;
  using Mask = typename L::Mask;

  // A lane of values as the rule compares them: the order key of
  // classifyPattern, and whether the value is not NaN.
  struct Values {
    Bits key;
    Mask ordered;
  };

  static Values values(Bits bits) {
    const Bits magnitude = L::andBits(bits, L::splat(INT64_MAX));
    const Bits sign = L::signs(bits);
    return {L::sub(L::xorBits(magnitude, sign), sign),
            L::less(magnitude, L::splat(detail::kInfinityKey + 1))};
  }

  static constexpr std::int64_t kLowerLevelBits = std::bit_cast<std::int64_t>(LOWER_LEVEL);
  static constexpr std::int64_t kUpperLevelBits = std::bit_cast<std::int64_t>(UPPER_LEVEL);

  // Whether each value of `a` is below the one of `b`; false where either is NaN.
  static Mask below(const Values& a, const Values& b) {
    return L::both(L::both(a.ordered, b.ordered), L::less(a.key, b.key));
  }

  // Answers block.rows rows, a multiple of L::kWidth.
  static void answer(const Block& block) {
    static_assert(std::endian::native == std::endian::little);
    const Values lowerLevel = values(L::splat(kLowerLevelBits));
    const Values upperLevel = values(L::splat(kUpperLevelBits));
    const std::uint64_t* at[kInputs];
    std::size_t step[kInputs];
    for (std::size_t i = 0; i < kInputs; ++i) {
      at[i] = block.input[i];
      step[i] = block.shared[i] ? 0 : L::kWidth;
    }
    const auto next = [&](std::size_t i) {
      const Values v = values(L::load(at[i]));
      at[i] += step[i];
      return v;
    };
    for (std::size_t row = 0; row < block.rows; row += L::kWidth) {
      const Values lineA = next(0), lineB = next(1), levelA = next(2), levelB = next(3),
                   lowerRef = next(4), pivot = next(5), upperRef = next(6);
      const Mask lower = L::both(L::both(below(lineB, lineA), below(lowerLevel, levelA)),
                                 L::both(below(levelB, lowerLevel), below(lowerRef, pivot)));
      const Mask upper = L::both(L::both(below(lineA, lineB), below(levelA, upperLevel)),
                                 L::both(below(upperLevel, levelB), below(pivot, upperRef)));
      const std::uint64_t codes = kLaneBytes[L::laneBits(lower)] * block.lowerCode |
                                  kLaneBytes[L::laneBits(upper)] * block.upperCode;
      std::memcpy(block.codes + row, &codes, L::kWidth);
    }
  }
};

}  // namespace sorvane::python
