// The AVX2 widening: eight values of 32 bits or fewer, or four of 64 bits,
// at a time. Compiled with -mavx2, called only where the processor has AVX2.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "python/native/block.h"

namespace sorvane::python::avx2 {
// The widening's own namespace: the instruction test allows its two
// floating-point instructions there and nowhere else.
namespace widening {
namespace {

using Bits = __m256i;

Bits splat32(std::uint32_t v) {
  return _mm256_set1_epi32(static_cast<int>(v));
}
Bits splat64(std::uint64_t v) {
  return _mm256_set1_epi64x(static_cast<long long>(v));
}

// The float64 bits of four signed 32-bit integers, by vcvtdq2pd, the first
// of the widening's two floating-point instructions. AVX2 has no count of
// leading zeros, which places a value's leading one; this conversion places
// it. It cannot depend on the floating-point environment: every 32-bit
// integer is a float64, so the result is exact and no rounding mode
// applies; the instruction raises no floating-point exception (not even
// inexact, since no result is rounded), so none can trap or set a flag; DAZ
// reads floating-point operands, and this one is an integer; FTZ flushes
// results too small to be normal, and an integer's never is; 0 converts to
// +0.
Bits exact(__m128i integers) {
  return _mm256_castpd_si256(_mm256_cvtepi32_pd(integers));
}

void store(Bits v, std::uint64_t* out) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), v);
}

// Eight signed 32-bit integers (or unsigned ones below 2^31).
void storeIntegers(Bits v, std::uint64_t* out) {
  store(exact(_mm256_castsi256_si128(v)), out);
  store(exact(_mm256_extracti128_si256(v, 1)), out + 4);
}

// Four unsigned 32-bit integers: those below 2^31 converted as signed ones;
// those from 2^31 on, whose leading one is bit 31, built directly.
Bits unsigned32(__m128i u) {
  const Bits converted = exact(_mm_and_si128(u, _mm_set1_epi32(INT32_MAX)));
  const Bits wide = _mm256_cvtepu32_epi64(u);
  // u << 21 puts the leading one at bit 52, adding 1 to the exponent field.
  const Bits large =
      _mm256_add_epi64(_mm256_slli_epi64(wide, 21), splat64(std::uint64_t{1023 + 30} << 52));
  return _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(converted),
                                              _mm256_castsi256_pd(large),
                                              _mm256_castsi256_pd(_mm256_slli_epi64(wide, 32))));
}

// Stores eight float64s given as the halves of their bits, in 32-bit lanes.
void storeHalves(Bits low, Bits high, std::uint64_t* out) {
  const Bits front = _mm256_unpacklo_epi32(low, high);  // float64s 0, 1 | 4, 5
  const Bits back = _mm256_unpackhi_epi32(low, high);   // 2, 3 | 6, 7
  store(_mm256_permute2x128_si256(front, back, 0x20), out);
  store(_mm256_permute2x128_si256(front, back, 0x31), out + 4);
}

// Eight binary floats of kExponent exponent bits and kFraction fraction
// bits (float16: 5, 10; float32: 8, 23), by their bits in 32-bit lanes.
template <int kExponent, int kFraction>
void storeNarrowFloats(Bits bits, std::uint64_t* out) {
  constexpr int kBelowSign = kExponent + kFraction;
  constexpr std::uint32_t kMaxExponent = (1u << kExponent) - 1;
  constexpr std::uint32_t kBias = (1u << (kExponent - 1)) - 1;
  const Bits magnitude = _mm256_and_si256(bits, splat32((1u << kBelowSign) - 1));
  // Normal values move their exponent from kBias to 1023, infinities and
  // NaNs from all ones to all ones, their fraction (a NaN's payload) kept.
  const Bits special = _mm256_cmpgt_epi32(magnitude, splat32((kMaxExponent << kFraction) - 1));
  const Bits bias =
      _mm256_add_epi32(splat32((1023 - kBias) << 20),
                       _mm256_and_si256(special, splat32((1024 - kMaxExponent + kBias) << 20)));
  Bits shifted;
  Bits low;
  if constexpr (kFraction > 20) {
    shifted = _mm256_srli_epi32(magnitude, kFraction - 20);
    low = _mm256_slli_epi32(magnitude, 52 - kFraction);
  } else {
    shifted = _mm256_slli_epi32(magnitude, 20 - kFraction);
    low = _mm256_setzero_si256();
  }
  // Zeros and subnormals have a zero exponent field; a zero keeps its sign.
  const Bits small = _mm256_cmpgt_epi32(splat32(1u << kFraction), magnitude);
  const Bits sign = _mm256_and_si256(_mm256_slli_epi32(bits, 31 - kBelowSign), splat32(0x80000000));
  const Bits high =
      _mm256_or_si256(sign, _mm256_andnot_si256(small, _mm256_add_epi32(shifted, bias)));
  storeHalves(low, high, out);
  const Bits subnormal =
      _mm256_andnot_si256(_mm256_cmpeq_epi32(magnitude, _mm256_setzero_si256()), small);
  if (_mm256_testz_si256(subnormal, subnormal) == 0) {
    // A subnormal is its fraction times 2^(1 - kBias - kFraction): the
    // fraction converted exactly, its exponent lowered; a normal float64.
    constexpr std::uint64_t kScale = std::uint64_t{kBias + kFraction - 1} << 52;
    for (int half = 0; half < 2; ++half) {
      const __m128i part =
          half == 0 ? _mm256_castsi256_si128(magnitude) : _mm256_extracti128_si256(magnitude, 1);
      const __m128i partSign =
          half == 0 ? _mm256_castsi256_si128(sign) : _mm256_extracti128_si256(sign, 1);
      const __m128i partSubnormal =
          half == 0 ? _mm256_castsi256_si128(subnormal) : _mm256_extracti128_si256(subnormal, 1);
      const Bits value = _mm256_or_si256(_mm256_sub_epi64(exact(part), splat64(kScale)),
                                         _mm256_slli_epi64(_mm256_cvtepu32_epi64(partSign), 32));
      std::uint64_t* at = out + 4 * half;
      const Bits stored = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      store(_mm256_blendv_epi8(stored, value, _mm256_cvtepi32_epi64(partSubnormal)), at);
    }
  }
}

// The float64 bits of four unsigned 64-bit magnitudes: the nearest float64
// to each, ties to even.
Bits nearest(Bits m) {
  const Bits zero = _mm256_setzero_si256();
  // The width of a magnitude: 32 more than its high word's, or its low
  // word's where the high one is 0. A word's width is the exponent of its
  // float64, or 32 where, from 2^31 on, it converts as a negative integer.
  const Bits highWord = _mm256_srli_epi64(m, 32);
  const Bits highZero = _mm256_cmpeq_epi64(highWord, zero);
  const Bits word = _mm256_blendv_epi8(highWord, m, highZero);
  const __m128i words = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(word, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
  const Bits exponent = _mm256_srli_epi64(exact(words), 52);  // with the sign bit; 0 for 0
  // In 32-bit steps: every lane's value lies below 2^12, its high word 0.
  Bits width = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(exponent, splat64(1022)), zero),
                                splat64(32));
  width = _mm256_add_epi64(width, _mm256_andnot_si256(highZero, splat64(32)));  // 0 for 0
  const Bits top = _mm256_sllv_epi64(m, _mm256_sub_epi64(splat64(64), width));  // 0 for 0
  Bits significand = _mm256_srli_epi64(top, 11);  // the leading one at bit 52
  // Up where the 11 bits dropped are over half a unit, or half of one
  // beside an odd significand.
  const Bits dropped = _mm256_and_si256(top, splat64(0x7FF));
  const Bits odd = _mm256_and_si256(significand, splat64(1));
  const Bits up = _mm256_cmpgt_epi64(_mm256_add_epi64(dropped, odd), splat64(0x400));
  significand = _mm256_sub_epi64(significand, up);
  // The leading one adds 1 to the exponent field, and a carry past bit 52 1 more.
  const Bits field = _mm256_slli_epi64(_mm256_add_epi64(width, splat64(1021)), 52);
  return _mm256_andnot_si256(_mm256_cmpeq_epi64(width, zero), _mm256_add_epi64(field, significand));
}

// The float64 bits of four 64-bit integers from -2^53 to 2^53, each of them
// a float64, as high * 2^31 + low: high (a signed 32-bit integer here) and
// low (31 bits) converted exactly, high's float64 scaled by 2^31 in its
// exponent field (0 stays +0), and the two added by vaddpd, the widening's
// other floating-point instruction. The sum is the integer itself, a
// float64, so the addition is exact: no rounding mode applies and it raises
// no exception (inexact needs a rounded result; overflow, underflow and
// invalid cannot arise from two integers below 2^54); DAZ and FTZ concern
// values too small to be normal, and these are 0 or at least 1 in size.
// The sum is 0 only for 0, as +0 + +0, which is +0 in every rounding mode.
Bits within53(Bits v) {
  const Bits words = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m128i low = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(_mm256_and_si256(v, splat64(INT32_MAX)), words));
  const __m128i high =
      _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_srli_epi64(v, 31), words));
  Bits scaled = exact(high);
  scaled = _mm256_add_epi64(scaled,
                            _mm256_andnot_si256(_mm256_cmpeq_epi64(scaled, _mm256_setzero_si256()),
                                                splat64(std::uint64_t{31} << 52)));
  return _mm256_castpd_si256(
      _mm256_add_pd(_mm256_castsi256_pd(scaled), _mm256_castsi256_pd(exact(low))));
}

// Four 64-bit integers, two's complement where kSigned: within53 where all
// four are within its range (as integers in data usually are), else nearest.
template <bool kSigned>
Bits integers64(Bits v) {
  if constexpr (!kSigned) {
    if (_mm256_testz_si256(v, splat64(~((std::uint64_t{1} << 53) - 1))) != 0) return within53(v);
    return nearest(v);
  } else {
    const Bits offset = _mm256_add_epi64(v, splat64(std::uint64_t{1} << 53));
    if (_mm256_testz_si256(offset, splat64(~((std::uint64_t{1} << 54) - 1))) != 0) {
      return within53(v);
    }
    const Bits negative = _mm256_cmpgt_epi64(_mm256_setzero_si256(), v);
    // INT64_MIN's magnitude: 2^63 unsigned.
    const Bits magnitude = _mm256_sub_epi64(_mm256_xor_si256(v, negative), negative);
    return _mm256_or_si256(nearest(magnitude), _mm256_and_si256(v, splat64(1ull << 63)));
  }
}

// The first count - count % kStep values of T from in on, kStep at a time:
// step(p, o) widens the kStep values at p into o.
template <std::size_t kStep, class T, class Step>
std::size_t inSteps(const void* in, std::uint64_t* out, std::size_t count, Step step) {
  const auto* values = static_cast<const T*>(in);
  std::size_t i = 0;
  // Unrolled, so that loads run further ahead of the stores.
#pragma GCC unroll 4
  for (; i + kStep <= count; i += kStep) step(values + i, out + i);
  return i;
}

__m128i load64(const void* p) {
  return _mm_loadl_epi64(static_cast<const __m128i*>(p));
}
__m128i load128(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
Bits load256(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

}  // namespace
}  // namespace widening

std::size_t widen(Source source, const void* in, std::uint64_t* out, std::size_t count) {
  using namespace widening;
  switch (source) {
    case Source::Bool:
      return inSteps<4, std::uint8_t>(in, out, count, [](const std::uint8_t* p, std::uint64_t* o) {
        std::int32_t four;
        std::memcpy(&four, p, sizeof four);
        const Bits bytes = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four));
        store(_mm256_andnot_si256(_mm256_cmpeq_epi64(bytes, _mm256_setzero_si256()),
                                  splat64(0x3FF0000000000000)),  // 1.0
              o);
      });
    case Source::Int8:
      return inSteps<8, std::int8_t>(in, out, count, [](const std::int8_t* p, std::uint64_t* o) {
        storeIntegers(_mm256_cvtepi8_epi32(load64(p)), o);
      });
    case Source::UInt8:
      return inSteps<8, std::uint8_t>(in, out, count, [](const std::uint8_t* p, std::uint64_t* o) {
        storeIntegers(_mm256_cvtepu8_epi32(load64(p)), o);
      });
    case Source::Int16:
      return inSteps<8, std::int16_t>(in, out, count, [](const std::int16_t* p, std::uint64_t* o) {
        storeIntegers(_mm256_cvtepi16_epi32(load128(p)), o);
      });
    case Source::UInt16:
      return inSteps<8, std::uint16_t>(in, out, count,
                                       [](const std::uint16_t* p, std::uint64_t* o) {
                                         storeIntegers(_mm256_cvtepu16_epi32(load128(p)), o);
                                       });
    case Source::Int32:
      return inSteps<8, std::int32_t>(in, out, count, [](const std::int32_t* p, std::uint64_t* o) {
        storeIntegers(load256(p), o);
      });
    case Source::UInt32:
      return inSteps<4, std::uint32_t>(
          in, out, count,
          [](const std::uint32_t* p, std::uint64_t* o) { store(unsigned32(load128(p)), o); });
    case Source::Int64:
      return inSteps<4, std::int64_t>(in, out, count, [](const std::int64_t* p, std::uint64_t* o) {
        store(integers64<true>(load256(p)), o);
      });
    case Source::UInt64:
      return inSteps<4, std::uint64_t>(in, out, count,
                                       [](const std::uint64_t* p, std::uint64_t* o) {
                                         store(integers64<false>(load256(p)), o);
                                       });
    case Source::Float16:
      return inSteps<8, std::uint16_t>(
          in, out, count, [](const std::uint16_t* p, std::uint64_t* o) {
            storeNarrowFloats<5, 10>(_mm256_cvtepu16_epi32(load128(p)), o);
          });
    case Source::Float32:
      return inSteps<8, std::uint32_t>(in, out, count,
                                       [](const std::uint32_t* p, std::uint64_t* o) {
                                         storeNarrowFloats<8, 23>(load256(p), o);
                                       });
  }
  return 0;
}

}  // namespace sorvane::python::avx2
