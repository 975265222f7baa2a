// A reproducible stream of signal inputs that reaches all three patterns and
// mixes in every kind of double the rule must handle exactly.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "signal/signal_rule.h"

namespace sorvane::test_support {

// Values of an unused integer argument that must make no difference.
inline constexpr std::int32_t kExtras[] = {0, -1, std::numeric_limits<std::int32_t>::max(),
                                           std::numeric_limits<std::int32_t>::min()};

// The bit pattern of `v`, so that -0.0 and 0.0 differ and NaN equals itself.
inline std::uint64_t bitsOf(double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits;
}

class InputMix {
 public:
  explicit InputMix(std::uint64_t seed) : state_(seed) {}

  SignalInputs next() { return {field(), field(), level(), level(), field(), field(), field()}; }

  std::int32_t nextExtra() {
    const std::uint64_t r = bits();
    return r % 2 == 0 ? kExtras[(r >> 1) % std::size(kExtras)] : static_cast<std::int32_t>(r >> 32);
  }

 private:
  // splitmix64
  std::uint64_t bits() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  double special() {
    using L = std::numeric_limits<double>;
    const double values[] = {
        L::quiet_NaN(),
        -L::quiet_NaN(),
        L::signaling_NaN(),
        -L::signaling_NaN(),
        std::bit_cast<double>(std::uint64_t{0x7FF0000000000001}),  // NaNs next to the infinities
        std::bit_cast<double>(std::uint64_t{0xFFF0000000000001}),
        L::infinity(),
        -L::infinity(),
        0.0,
        -0.0,
        L::denorm_min(),
        -L::denorm_min(),
        std::nextafter(L::min(), 0.0),  // largest subnormal
        -std::nextafter(L::min(), 0.0),
        1e-320,
        -1e-320,
        2e-320,
        L::max(),
        -L::max(),
        LOWER_LEVEL,
        std::nextafter(LOWER_LEVEL, 0.0),
        std::nextafter(LOWER_LEVEL, -1e9),
        UPPER_LEVEL,
        std::nextafter(UPPER_LEVEL, 0.0),
        std::nextafter(UPPER_LEVEL, -1e9),
    };
    return values[bits() % std::size(values)];
  }

  // Small whole numbers, so that lines, references and pivot often tie.
  double field() {
    const std::uint64_t r = bits();
    if (r % 5 == 0) return special();
    return static_cast<double>(static_cast<std::int64_t>((r >> 8) % 21) - 10);
  }

  // Spread around and between the two levels.
  double level() {
    const std::uint64_t r = bits();
    if (r % 5 == 0) return special();
    return -120.0 + static_cast<double>(r >> 11) * (140.0 / 9007199254740992.0);
  }

  std::uint64_t state_;
};

}  // namespace sorvane::test_support
