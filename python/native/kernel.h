// The signal rule and the exact widening to float64 over several rows at
// once, written once for every vector path. Each path's translation unit,
// compiled for its instruction set, defines SORVANE_PATH to its namespace
// (sse2, avx2, avx512, neon), defines its Lanes there and then includes
// this file, which defines the path's entry points (block.h) on its Lanes,
// so that all defined here is that path's own: no function, inline or
// template instance of it can be merged by the linker with another path's or
// the baseline's. Nothing here calls a function of the standard library;
// what the rule needs of signal/ is evaluated at compile time.
//
// Lanes L holds L::kWidth 64-bit integers in L::Bits and one flag per lane
// in L::Mask, and gives these operations, on integers only:
//   load(p)            kWidth values from p (uint64_t, or int8_t to uint32_t,
//                      widened with their sign or with zeros); store(p, a)
//   splat(v), andBits, orBits, xorBits, andNot (a and not b), add, sub
//   shiftLeft<k>, shiftRight<k> (logical), shiftLeft(a, counts) (per lane,
//                      a count of 64 giving 0), signs (all ones in each
//                      negative lane)
//   less (signed), equal: Masks; both, either, butNot (a and not b);
//   select(m, a, b) (a where m holds, else b); laneBits (lane i's flag in bit i)
// and one more, the only floating-point instruction a path may hold:
//   exact32(a)         the float64 bits of lanes holding integers from -2^31
//                      to 2^31 - 1: x86's cvtdq2pd, AArch64's scvtf, exact for
//                      every such integer, so that no floating-point setting
//                      changes or traps it (why: docs/design.md, "The
//                      package's kernel").
// A path may give leadingZeros(a) (per lane, 64 for 0) where its processor
// counts them, otherwise the widening counts them with exact32; exact32(p),
// exact32 of load(p) for integers of 32 bits or fewer, where its processor
// converts them from memory in fewer steps; and none(m), whether no lane's
// flag is set, where that takes fewer steps than laneBits.
#pragma once

#ifndef SORVANE_PATH
#error "define SORVANE_PATH to the vector path's namespace before including kernel.h"
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "python/native/block.h"
#include "python/native/widen.h"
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

// Inputs are read in seven streams at once, more than the processor's own
// prefetching keeps ahead of across page boundaries: each is asked for
// kAhead bytes ahead, once a cache line of kLine bytes. (A prefetch never
// faults, past an input's end included.)
constexpr std::size_t kLine = 64;
constexpr std::size_t kAhead = 2048;

inline void prefetch(const void* at) {
  __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(at) + kAhead));
}

// How the vector paths read one format: its values' bits as integers (a
// float32's widened with its sign), the key of infinity and of both levels,
// after classifyPattern's orderKey.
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
struct Keys<std::int32_t> {
  static_assert(static_cast<float>(LOWER_LEVEL) == LOWER_LEVEL &&
                    static_cast<float>(UPPER_LEVEL) == UPPER_LEVEL,
                "both levels are exact as float32");
  static constexpr std::int64_t kMagnitude = INT32_MAX;
  static constexpr std::int64_t kInfinity = 0x7F800000;
  static constexpr std::int64_t kLowerLevel = float32Key(static_cast<float>(LOWER_LEVEL));
  static constexpr std::int64_t kUpperLevel = float32Key(static_cast<float>(UPPER_LEVEL));
};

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

  // Writes the codes block.codes asks for of block.rows rows of Element values.
  template <class Element, bool kDirect, bool kSwapped>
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
      if (row % (kLine / sizeof(Element)) == 0) {
        for (std::size_t i = 0; i < kInputs; ++i) prefetch(at[i]);
      }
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
      const std::uint64_t lowerBytes = kLaneBytes.of[L::laneBits(lower)];
      const std::uint64_t upperBytes = kLaneBytes.of[L::laneBits(upper)];
      if constexpr (kDirect) {
        const std::uint64_t codes = lowerBytes | upperBytes * 2;
        std::memcpy(block.codes[0] + row, &codes, L::kWidth);
      }
      if constexpr (kSwapped) {
        const std::uint64_t codes = lowerBytes * 2 | upperBytes;
        std::memcpy(block.codes[1] + row, &codes, L::kWidth);
      }
    }
  }

  template <class Element>
  static void answer(const Block& block) {
    if (block.codes[1] == nullptr) {
      answer<Element, true, false>(block);
    } else if (block.codes[0] == nullptr) {
      answer<Element, false, true>(block);
    } else {
      answer<Element, true, true>(block);
    }
  }

  static void answer(const Block& block) {
    if (block.format == Format::Float64) {
      answer<std::uint64_t>(block);
    } else {
      answer<std::int32_t>(block);
    }
  }
};

// The float64 bits of kWidth values of each Source at a time, the same bits
// as widen.h's float64Bits: integers of 32 bits or fewer (but uint32) by
// exact32; wider ones, and the subnormals of float16 and float32, by integer
// rounding and normalising; the other float16 and float32 values by moving
// their fields.
template <class L>
struct Widen {
  using Bits = typename L::Bits;
  using Mask = typename L::Mask;

  static Bits splat(std::uint64_t v) { return L::splat(static_cast<std::int64_t>(v)); }

  static bool none(Mask m) {
    if constexpr (requires { L::none(m); }) {
      return L::none(m);
    } else {
      return L::laneBits(m) == 0;
    }
  }

  // Per lane, how many zeros lie above the leading one of a 64-bit value (64 for 0).
  static Bits leadingZeros(Bits m) {
    if constexpr (requires { L::leadingZeros(m); }) {
      return L::leadingZeros(m);
    } else {
      // The width of the high word where it is not 0, plus 32; else the low
      // word's. A word's width w > 1 is 1 more than that of the word halved,
      // below 2^31 and so exact32's to convert: its float64 exponent field
      // holds 1023 + w - 2.
      const Bits zero = L::splat(0);
      const Bits high = L::template shiftRight<32>(m);
      const Mask highZero = L::equal(high, zero);
      const Bits word = L::select(highZero, L::andBits(m, splat(0xFFFFFFFF)), high);
      const Bits halfField =
          L::template shiftRight<52>(L::exact32(L::template shiftRight<1>(word)));
      const Bits width =
          L::select(L::less(L::splat(1), word), L::sub(halfField, L::splat(1021)), word);
      return L::sub(L::splat(64), L::add(width, L::select(highZero, zero, L::splat(32))));
    }
  }

  // The float64 bits of unsigned 64-bit magnitudes: the nearest float64 to
  // each, ties to even.
  static Bits nearest(Bits m) {
    const Bits zeros = leadingZeros(m);
    const Bits top = L::shiftLeft(m, zeros);             // the leading one at bit 63; 0 for 0
    Bits significand = L::template shiftRight<11>(top);  // the leading one at bit 52
    // Up where the 11 bits dropped are over half a unit, or half of one
    // beside an odd significand.
    const Bits dropped = L::andBits(top, splat(0x7FF));
    const Bits odd = L::andBits(significand, splat(1));
    const Mask up = L::less(splat(0x400), L::add(dropped, odd));
    significand = L::add(significand, L::select(up, splat(1), splat(0)));
    // The leading one adds 1 to the exponent field, and a carry past bit 52 1 more.
    const Bits field = L::template shiftLeft<52>(L::sub(splat(1085), zeros));
    return L::select(L::equal(m, splat(0)), splat(0), L::add(field, significand));
  }

  // Whether every lane holds an integer exact32 converts: from INT32_MIN
  // (0 where kSigned is false, the lanes' bits then unsigned) to INT32_MAX.
  template <bool kSigned>
  static bool within32(Bits v) {
    const Mask below = L::less(v, L::splat(kSigned ? INT32_MIN : 0));
    return none(L::either(below, L::less(L::splat(INT32_MAX), v)));
  }

  // The float64 bits of 64-bit two's complement integers.
  static Bits signedNearest(Bits v) {
    const Bits negative = L::signs(v);
    const Bits magnitude = L::sub(L::xorBits(v, negative), negative);  // INT64_MIN's: 2^63
    return L::orBits(nearest(magnitude), L::andBits(v, splat(std::uint64_t{1} << 63)));
  }

  // The float64 bits of binary floats of kExponent exponent bits and
  // kFraction fraction bits (float16: 5, 10; float32: 8, 23), by their bits
  // widened with their sign.
  template <int kExponent, int kFraction>
  static Bits narrowFloats(Bits bits) {
    constexpr int kBelowSign = kExponent + kFraction;
    constexpr std::uint64_t kMaxExponent = (std::uint64_t{1} << kExponent) - 1;
    constexpr std::uint64_t kBias = (std::uint64_t{1} << (kExponent - 1)) - 1;
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    const Bits magnitude = L::andBits(bits, splat((std::uint64_t{1} << kBelowSign) - 1));
    // The sign at bit 63 and the fields below it at bit 52 - kFraction on,
    // the sign's copies between them cleared.
    const Bits moved = L::andBits(L::template shiftLeft<52 - kFraction>(bits),
                                  splat(kSign | ((std::uint64_t{1} << (52 + kExponent)) - 1)));
    // Normal values move their exponent from kBias to 1023, infinities and
    // NaNs from all ones to all ones, their fraction (a NaN's payload) kept;
    // zeros keep only their sign.
    const Mask special = L::less(splat((kMaxExponent << kFraction) - 1), magnitude);
    const Mask small = L::less(magnitude, splat(std::uint64_t{1} << kFraction));
    const Bits bias =
        L::select(special, splat((2047 - kMaxExponent) << 52), splat((1023 - kBias) << 52));
    const Bits sign = L::andBits(moved, splat(kSign));
    const Bits wide = L::select(small, sign, L::add(moved, bias));
    const Mask subnormal = L::butNot(small, L::equal(magnitude, splat(0)));
    if (none(subnormal)) return wide;
    // Rare: a subnormal is its fraction times 2^(1 - kBias - kFraction), a
    // normal float64: the fraction's float64 with its exponent lowered.
    const Bits scaled = L::sub(nearest(magnitude), splat((kBias + kFraction - 1) << 52));
    return L::select(subnormal, L::orBits(sign, scaled), wide);
  }

  // The float64 bits of the kWidth values of kSource at p.
  template <Source kSource>
  static Bits step(const typename SourceType<kSource>::Element* p) {
    if constexpr (kSource == Source::Bool) {
      return L::select(L::equal(L::load(p), splat(0)), splat(0), splat(0x3FF0000000000000));
    } else if constexpr (kSource == Source::UInt32 || kSource == Source::UInt64 ||
                         kSource == Source::Int64) {
      // Integers within 32 bits, as most are, by exact32.
      Bits v;
      if constexpr (kSource == Source::UInt32) {
        v = L::load(p);
      } else {
        v = L::load(reinterpret_cast<const std::uint64_t*>(p));
      }
      if (within32<kSource == Source::Int64>(v)) return L::exact32(v);
      return kSource == Source::Int64 ? signedNearest(v) : nearest(v);
    } else if constexpr (kSource == Source::Float16) {
      return narrowFloats<5, 10>(L::load(reinterpret_cast<const std::int16_t*>(p)));
    } else if constexpr (kSource == Source::Float32) {
      return narrowFloats<8, 23>(L::load(reinterpret_cast<const std::int32_t*>(p)));
    } else if constexpr (kSource == Source::Float64) {
      return L::load(p);
    } else if constexpr (requires { L::exact32(p); }) {
      return L::exact32(p);
    } else {
      return L::exact32(L::load(p));
    }
  }

  // Writes the float64 bits of the first count - count % kWidth values of
  // `source` from `in` on to `out`; returns how many.
  static std::size_t widen(Source source, const void* in, std::uint64_t* out, std::size_t count) {
    return withSource(source, [&](auto type) {
      using Element = typename decltype(type)::Element;
      const auto* values = static_cast<const Element*>(in);
      std::size_t i = 0;
      for (; i + L::kWidth <= count; i += L::kWidth) {
        if (i % (kLine / sizeof(Element)) == 0) prefetch(values + i);
        L::store(out + i, step<decltype(type)::kValue>(values + i));
      }
      return i;
    });
  }
};

const std::size_t kStepRows = Lanes::kWidth;

void answer(const Block& block) {
  Rule<Lanes>::answer(block);
}

std::size_t widen(Source source, const void* in, std::uint64_t* out, std::size_t count) {
  return Widen<Lanes>::widen(source, in, out, count);
}

}  // namespace sorvane::python::SORVANE_PATH
