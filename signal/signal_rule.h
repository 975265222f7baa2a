// The Sorvane signal rule: seven values in, one of two opposite patterns (or
// none) out, and the code each signal export answers for it. Platform-free.
#pragma once

#include <bit>
#include <cstdint>

#include "signal/signal_levels.h"

namespace sorvane {

// The seven values of one signal request, in the order the host passes them.
struct SignalInputs {
  double lineA;
  double lineB;
  double levelA;
  double levelB;
  double lowerRef;
  double pivot;
  double upperRef;
};

enum class Pattern : std::uint8_t { None = 0, LowerLevel = 1, UpperLevel = 2 };

// Which code mapping a signal export uses: Direct for Analysis, Swapped for Analysis1.
enum class Variant : std::uint8_t { Direct, Swapped };

// The answer handed to the host: 0, 1 or 2.
using SignalCode = std::int32_t;

inline constexpr double LOWER_LEVEL = SORVANE_LOWER_LEVEL;
inline constexpr double UPPER_LEVEL = SORVANE_UPPER_LEVEL;

namespace detail {

// A key that orders doubles as their values: equal for +0 and -0, and
// outside [-kInfinityKey, kInfinityKey] for every NaN.
constexpr std::int64_t orderKey(double value) noexcept {
  const auto bits = std::bit_cast<std::int64_t>(value);
  const std::int64_t magnitude = bits & INT64_MAX;
  return bits < 0 ? -magnitude : magnitude;
}

inline constexpr std::int64_t kInfinityKey = 0x7FF0000000000000;

// Whether the value keyed `a` is below the value keyed `b`; false if either is NaN.
constexpr bool below(std::int64_t a, std::int64_t b) noexcept {
  return -kInfinityKey <= a && a < b && b <= kInfinityKey;
}

}  // namespace detail

// Returns LowerLevel when lineB is below lineA, levelA above and levelB below
// LOWER_LEVEL, and lowerRef below pivot; otherwise UpperLevel when lineB is
// above lineA, levelA below and levelB above UPPER_LEVEL, and upperRef above
// pivot; otherwise None. Comparisons are strict and exact, so equal values and
// NaN fail every test.
//
// The values are compared through their bit patterns, so no floating-point
// instruction runs: the answer never depends on the caller's floating-point
// settings, and no floating-point exception is raised.
constexpr Pattern classifyPattern(const SignalInputs& in) noexcept {
  using detail::below;
  using detail::orderKey;
  constexpr std::int64_t lowerLevel = orderKey(LOWER_LEVEL);
  constexpr std::int64_t upperLevel = orderKey(UPPER_LEVEL);
  const std::int64_t lineA = orderKey(in.lineA);
  const std::int64_t lineB = orderKey(in.lineB);
  const std::int64_t levelA = orderKey(in.levelA);
  const std::int64_t levelB = orderKey(in.levelB);
  const std::int64_t pivot = orderKey(in.pivot);
  if (below(lineB, lineA) && below(lowerLevel, levelA) && below(levelB, lowerLevel) &&
      below(orderKey(in.lowerRef), pivot)) {
    return Pattern::LowerLevel;
  }
  if (below(lineA, lineB) && below(levelA, upperLevel) && below(upperLevel, levelB) &&
      below(pivot, orderKey(in.upperRef))) {
    return Pattern::UpperLevel;
  }
  return Pattern::None;
}

// Returns the code a signal export of `variant` answers for `pattern`: 0 for
// None; 1 for LowerLevel and 2 for UpperLevel under Direct, the other way
// round under Swapped.
constexpr SignalCode signalCodeFor(Pattern pattern, Variant variant) noexcept {
  // Pattern's values are the Direct codes; Swapped exchanges 1 and 2.
  const auto direct = static_cast<SignalCode>(pattern);
  return variant == Variant::Direct ? direct : (3 - direct) % 3;
}

// The codes both signal exports answer for one request.
struct SignalCodes {
  SignalCode direct;   // Analysis
  SignalCode swapped;  // Analysis1
  friend constexpr bool operator==(const SignalCodes&, const SignalCodes&) = default;
};

// Returns what Analysis (Direct) and Analysis1 (Swapped) answer for `in`.
constexpr SignalCodes signalCodes(const SignalInputs& in) noexcept {
  const Pattern pattern = classifyPattern(in);
  return {signalCodeFor(pattern, Variant::Direct), signalCodeFor(pattern, Variant::Swapped)};
}

}  // namespace sorvane
