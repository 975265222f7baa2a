// The AVX-512 widening: sixteen values of 32 bits or fewer, or eight of 64
// bits, at a time, by integer code alone, so that neither the rounding mode,
// DAZ nor an unmasked exception can change or trap it. Compiled with
// -mavx512f -mavx512cd, whose vplzcntd and vplzcntq count the zeros above a
// value's leading one; called only where the processor has both.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "python/native/block.h"

namespace sorvane::python::avx512 {
namespace {

using Bits = __m512i;

// Shifts, counts, absolute values and widening loads take their
// zero-masking forms, every lane kept: the plain ones trip a false
// may-be-uninitialized warning in GCC 12.
constexpr __mmask16 kEvery16 = 0xFFFF;
constexpr __mmask8 kEvery8 = 0xFF;

Bits splat32(std::uint32_t v) {
  return _mm512_set1_epi32(static_cast<int>(v));
}
Bits splat64(std::uint64_t v) {
  return _mm512_set1_epi64(static_cast<long long>(v));
}

// Sixteen float64s as the halves of their bits, in 32-bit lanes.
struct Halves {
  Bits low;
  Bits high;
};

// Stores the sixteen float64s one after another.
void store(const Halves& h, std::uint64_t* out) {
  // Lane 2i of the first vector takes low word i, lane 2i + 1 high word i
  // (16 + i of the pair); the second vector words 8 to 15.
  const Bits first = _mm512_set_epi32(23, 7, 22, 6, 21, 5, 20, 4, 19, 3, 18, 2, 17, 1, 16, 0);
  const Bits second =
      _mm512_set_epi32(31, 15, 30, 14, 29, 13, 28, 12, 27, 11, 26, 10, 25, 9, 24, 8);
  _mm512_storeu_si512(out, _mm512_permutex2var_epi32(h.low, first, h.high));
  _mm512_storeu_si512(out + 8, _mm512_permutex2var_epi32(h.low, second, h.high));
}

// The float64 halves of sixteen unsigned 32-bit magnitudes times 2^kScale,
// each of them a float64 (kScale from -149 on): the leading one goes into
// the exponent, the bits below it head the fraction; 0 stays +0.
template <int kScale>
Halves magnitudes(Bits m) {
  const Bits zeros = _mm512_maskz_lzcnt_epi32(kEvery16, m);  // 32 for 0
  // vpsllvd gives 0 for a count from 32 on: for 1 and for 0.
  const Bits fraction = _mm512_maskz_sllv_epi32(kEvery16, m, _mm512_add_epi32(zeros, splat32(1)));
  const Bits exponent = _mm512_sub_epi32(splat32(1023 + 31 + kScale), zeros);
  return {_mm512_maskz_slli_epi32(kEvery16, fraction, 20),
          _mm512_maskz_or_epi32(_mm512_test_epi32_mask(m, m),
                                _mm512_maskz_slli_epi32(kEvery16, exponent, 20),
                                _mm512_maskz_srli_epi32(kEvery16, fraction, 12))};
}

// Sixteen 32-bit integers, two's complement where kSigned.
template <bool kSigned>
Halves integers(Bits v) {
  if constexpr (!kSigned) {
    return magnitudes<0>(v);
  } else {
    Halves h = magnitudes<0>(_mm512_maskz_abs_epi32(kEvery16, v));  // INT32_MIN's: 2^31 unsigned
    h.high = _mm512_or_si512(h.high, _mm512_and_si512(v, splat32(0x80000000)));
    return h;
  }
}

// Sixteen binary floats of kExponent exponent bits and kFraction fraction
// bits (float16: 5, 10; float32: 8, 23), by their bits in 32-bit lanes.
template <int kExponent, int kFraction>
Halves narrowFloats(Bits bits) {
  constexpr int kBelowSign = kExponent + kFraction;
  constexpr std::uint32_t kMaxExponent = (1u << kExponent) - 1;
  constexpr std::uint32_t kBias = (1u << (kExponent - 1)) - 1;
  const Bits magnitude = _mm512_and_si512(bits, splat32((1u << kBelowSign) - 1));
  // Normal values move their exponent from kBias to 1023, infinities and
  // NaNs from all ones to all ones, their fraction (a NaN's payload) kept.
  const __mmask16 special = _mm512_cmpge_epu32_mask(magnitude, splat32(kMaxExponent << kFraction));
  const Bits bias = _mm512_mask_blend_epi32(special, splat32((1023 - kBias) << 20),
                                            splat32((2047 - kMaxExponent) << 20));
  Bits shifted;
  Bits low;
  if constexpr (kFraction > 20) {
    shifted = _mm512_maskz_srli_epi32(kEvery16, magnitude, kFraction - 20);
    low = _mm512_maskz_slli_epi32(kEvery16, magnitude, 52 - kFraction);
  } else {
    shifted = _mm512_maskz_slli_epi32(kEvery16, magnitude, 20 - kFraction);
    low = _mm512_setzero_si512();
  }
  // Zeros and subnormals have a zero exponent field; a zero keeps its sign.
  const __mmask16 small = _mm512_cmplt_epu32_mask(magnitude, splat32(1u << kFraction));
  Halves h{low, _mm512_maskz_add_epi32(static_cast<__mmask16>(~small), shifted, bias)};
  const __mmask16 subnormal = _mm512_mask_test_epi32_mask(small, magnitude, magnitude);
  if (subnormal != 0) {
    // A subnormal is its fraction times 2^(1 - kBias - kFraction), a normal float64.
    const Halves s = magnitudes<1 - static_cast<int>(kBias) - kFraction>(magnitude);
    h.low = _mm512_mask_mov_epi32(h.low, subnormal, s.low);
    h.high = _mm512_mask_mov_epi32(h.high, subnormal, s.high);
  }
  const Bits sign = _mm512_and_si512(_mm512_maskz_slli_epi32(kEvery16, bits, 31 - kBelowSign),
                                     splat32(0x80000000));
  h.high = _mm512_or_si512(h.high, sign);
  return h;
}

// The float64 bits of eight unsigned 64-bit magnitudes: the nearest float64
// to each, ties to even.
Bits nearest(Bits m) {
  const Bits zeros = _mm512_maskz_lzcnt_epi64(kEvery8, m);  // 64 for 0
  const Bits top =
      _mm512_maskz_sllv_epi64(kEvery8, m, zeros);  // the leading one at bit 63; 0 for 0
  Bits significand = _mm512_maskz_srli_epi64(kEvery8, top, 11);  // the leading one at bit 52
  // Up where the 11 bits dropped are over half a unit, or half of one
  // beside an odd significand.
  const Bits dropped = _mm512_and_si512(top, splat64(0x7FF));
  const Bits odd = _mm512_and_si512(significand, splat64(1));
  const __mmask8 up = _mm512_cmpgt_epu64_mask(_mm512_add_epi64(dropped, odd), splat64(0x400));
  significand = _mm512_mask_add_epi64(significand, up, significand, splat64(1));
  // The leading one adds 1 to the exponent field, and a carry past bit 52 1 more.
  const Bits exponent =
      _mm512_maskz_slli_epi64(kEvery8, _mm512_sub_epi64(splat64(1023 + 63 - 1), zeros), 52);
  return _mm512_maskz_add_epi64(_mm512_test_epi64_mask(m, m), exponent, significand);
}

// Eight 64-bit integers, two's complement where kSigned.
template <bool kSigned>
Bits integers64(Bits v) {
  if constexpr (!kSigned) {
    return nearest(v);
  } else {
    // INT64_MIN's magnitude: 2^63 unsigned.
    return _mm512_or_si512(nearest(_mm512_maskz_abs_epi64(kEvery8, v)),
                           _mm512_and_si512(v, splat64(1ull << 63)));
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

__m128i load128(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
__m256i load256(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

}  // namespace

std::size_t widen(Source source, const void* in, std::uint64_t* out, std::size_t count) {
  switch (source) {
    case Source::Bool:
      return inSteps<8, std::uint8_t>(in, out, count, [](const std::uint8_t* p, std::uint64_t* o) {
        std::uint64_t eight;
        std::memcpy(&eight, p, sizeof eight);
        const Bits bytes =
            _mm512_maskz_cvtepu8_epi64(kEvery8, _mm_cvtsi64_si128(static_cast<long long>(eight)));
        _mm512_storeu_si512(o, _mm512_maskz_mov_epi64(_mm512_test_epi64_mask(bytes, bytes),
                                                      splat64(0x3FF0000000000000)));  // 1.0
      });
    case Source::Int8:
      return inSteps<16, std::int8_t>(in, out, count, [](const std::int8_t* p, std::uint64_t* o) {
        store(integers<true>(_mm512_maskz_cvtepi8_epi32(kEvery16, load128(p))), o);
      });
    case Source::UInt8:
      return inSteps<16, std::uint8_t>(in, out, count, [](const std::uint8_t* p, std::uint64_t* o) {
        store(integers<false>(_mm512_maskz_cvtepu8_epi32(kEvery16, load128(p))), o);
      });
    case Source::Int16:
      return inSteps<16, std::int16_t>(in, out, count, [](const std::int16_t* p, std::uint64_t* o) {
        store(integers<true>(_mm512_maskz_cvtepi16_epi32(kEvery16, load256(p))), o);
      });
    case Source::UInt16:
      return inSteps<16, std::uint16_t>(
          in, out, count, [](const std::uint16_t* p, std::uint64_t* o) {
            store(integers<false>(_mm512_maskz_cvtepu16_epi32(kEvery16, load256(p))), o);
          });
    case Source::Int32:
      return inSteps<16, std::int32_t>(in, out, count, [](const std::int32_t* p, std::uint64_t* o) {
        store(integers<true>(_mm512_loadu_si512(p)), o);
      });
    case Source::UInt32:
      return inSteps<16, std::uint32_t>(in, out, count,
                                        [](const std::uint32_t* p, std::uint64_t* o) {
                                          store(integers<false>(_mm512_loadu_si512(p)), o);
                                        });
    case Source::Int64:
      return inSteps<8, std::int64_t>(in, out, count, [](const std::int64_t* p, std::uint64_t* o) {
        _mm512_storeu_si512(o, integers64<true>(_mm512_loadu_si512(p)));
      });
    case Source::UInt64:
      return inSteps<8, std::uint64_t>(
          in, out, count, [](const std::uint64_t* p, std::uint64_t* o) {
            _mm512_storeu_si512(o, integers64<false>(_mm512_loadu_si512(p)));
          });
    case Source::Float16:
      return inSteps<16, std::uint16_t>(
          in, out, count, [](const std::uint16_t* p, std::uint64_t* o) {
            store(narrowFloats<5, 10>(_mm512_maskz_cvtepu16_epi32(kEvery16, load256(p))), o);
          });
    case Source::Float32:
      return inSteps<16, std::uint32_t>(in, out, count,
                                        [](const std::uint32_t* p, std::uint64_t* o) {
                                          store(narrowFloats<8, 23>(_mm512_loadu_si512(p)), o);
                                        });
  }
  return 0;
}

}  // namespace sorvane::python::avx512
