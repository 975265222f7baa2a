// The Sorvane signal rule: seven values in, one of two opposite patterns (or
// none) out, and the code each signal export answers for it. Platform-free.
#pragma once

#include <cstdint>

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

enum class Pattern : std::uint8_t { None, LowerLevel, UpperLevel };

// Which code mapping a signal export uses: Direct for Analysis, Swapped for Analysis1.
enum class Variant : std::uint8_t { Direct, Swapped };

// The answer handed to the host: 0, 1 or 2.
using SignalCode = std::int32_t;

inline constexpr double LOWER_LEVEL = -80.0;
inline constexpr double UPPER_LEVEL = -20.0;

// Returns LowerLevel when lineB is below lineA, levelA above and levelB below
// LOWER_LEVEL, and lowerRef below pivot; otherwise UpperLevel when lineB is
// above lineA, levelA below and levelB above UPPER_LEVEL, and upperRef above
// pivot; otherwise None. Comparisons are strict and exact, so equal values and
// NaN fail every test.
constexpr Pattern classifyPattern(const SignalInputs& in) noexcept {
  // Each test reads its operands only once the tests before it have passed.
  if (in.lineB < in.lineA && in.levelA > LOWER_LEVEL && in.levelB < LOWER_LEVEL &&
      in.lowerRef < in.pivot) {
    return Pattern::LowerLevel;
  }
  if (in.lineB > in.lineA && in.levelA < UPPER_LEVEL && in.levelB > UPPER_LEVEL &&
      in.upperRef > in.pivot) {
    return Pattern::UpperLevel;
  }
  return Pattern::None;
}

// Returns the code a signal export of `variant` answers for `pattern`: 0 for
// None; 1 for LowerLevel and 2 for UpperLevel under Direct, the other way
// round under Swapped.
constexpr SignalCode signalCodeFor(Pattern pattern, Variant variant) noexcept {
  constexpr SignalCode codes[3][2] = {{0, 0}, {1, 2}, {2, 1}};
  return codes[static_cast<int>(pattern)][static_cast<int>(variant)];
}

}  // namespace sorvane
