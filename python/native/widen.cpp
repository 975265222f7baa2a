#include "python/native/widen.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sorvane::python {
namespace {

// The float64 bits of each value of a byte: bool, int8 and uint8 by lookup.
template <class T>
struct ByteTable {
  std::uint64_t of[256];
};
template <class T>
constexpr ByteTable<T> kByteTable = [] {
  ByteTable<T> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    if constexpr (std::is_same_v<T, bool>) {
      table.of[byte] = integerBits(byte != 0);
    } else {
      table.of[byte] = integerBits(static_cast<T>(byte));
    }
  }
  return table;
}();

template <class T>
T load(const void* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

#if defined(__SSE2__)

// Four float64s as the halves of their bits: low words, then high words.
struct Halves {
  __m128i low;
  __m128i high;
};

void store(const Halves& h, std::uint64_t* out) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi32(h.low, h.high));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2), _mm_unpackhi_epi32(h.low, h.high));
}

// Shifts the lanes of m whose top kShift bits are clear left by kShift and
// takes kShift off their exponent: one step of normalising them.
template <int kShift>
void normaliseStep(__m128i& m, __m128i& exponent) {
  const __m128i clear = _mm_cmpeq_epi32(_mm_srli_epi32(m, 32 - kShift), _mm_setzero_si128());
  m = _mm_or_si128(_mm_and_si128(clear, _mm_slli_epi32(m, kShift)), _mm_andnot_si128(clear, m));
  exponent = _mm_sub_epi32(exponent, _mm_and_si128(clear, _mm_set1_epi32(kShift)));
}

// The float64 bits of four magnitudes (unsigned 32-bit integers) times
// 2^scale, negative where `negative` is all ones; exact, as every such value
// is a float64.
Halves magnitudes(__m128i m, __m128i negative, int scale) {
  const __m128i zero = _mm_cmpeq_epi32(m, _mm_setzero_si128());
  __m128i exponent = _mm_set1_epi32(31 + 1023 + scale);
  normaliseStep<16>(m, exponent);
  normaliseStep<8>(m, exponent);
  normaliseStep<4>(m, exponent);
  normaliseStep<2>(m, exponent);
  normaliseStep<1>(m, exponent);
  // The leading one at bit 31 is dropped; the 31 bits below it head the fraction.
  const __m128i fraction = _mm_slli_epi32(m, 1);
  const __m128i high = _mm_or_si128(_mm_slli_epi32(exponent, 20), _mm_srli_epi32(fraction, 12));
  const __m128i sign = _mm_and_si128(negative, _mm_set1_epi32(INT32_MIN));
  return {_mm_andnot_si128(zero, _mm_slli_epi32(fraction, 20)),
          _mm_or_si128(sign, _mm_andnot_si128(zero, high))};
}

// Four 32-bit integers: their magnitudes and signs.
Halves integers(__m128i v, bool isSigned) {
  const __m128i negative = isSigned ? _mm_srai_epi32(v, 31) : _mm_setzero_si128();
  return magnitudes(_mm_sub_epi32(_mm_xor_si128(v, negative), negative), negative, 0);
}

// Four float32s, by their bits.
Halves floats(__m128i bits) {
  const __m128i negative = _mm_srai_epi32(bits, 31);
  const __m128i magnitude = _mm_and_si128(bits, _mm_set1_epi32(INT32_MAX));
  const __m128i exponent = _mm_srli_epi32(magnitude, 23);
  const __m128i subnormal = _mm_andnot_si128(_mm_cmpeq_epi32(magnitude, _mm_setzero_si128()),
                                             _mm_cmpeq_epi32(exponent, _mm_setzero_si128()));
  if (_mm_movemask_epi8(subnormal) != 0) {
    // Rare: each value its own way (a subnormal is its fraction times 2^-149).
    const Halves small = magnitudes(magnitude, negative, -149);
    const __m128i infinite = _mm_cmpeq_epi32(exponent, _mm_set1_epi32(0xFF));
    const __m128i bias = _mm_or_si128(_mm_and_si128(infinite, _mm_set1_epi32(0x700 << 20)),
                                      _mm_andnot_si128(infinite, _mm_set1_epi32(0x380 << 20)));
    const __m128i zero = _mm_cmpeq_epi32(magnitude, _mm_setzero_si128());
    const __m128i normal = _mm_andnot_si128(_mm_or_si128(zero, subnormal), _mm_set1_epi32(-1));
    const __m128i sign = _mm_and_si128(negative, _mm_set1_epi32(INT32_MIN));
    const __m128i high = _mm_or_si128(
        sign, _mm_and_si128(normal, _mm_add_epi32(_mm_srli_epi32(magnitude, 3), bias)));
    const __m128i low = _mm_and_si128(normal, _mm_slli_epi32(magnitude, 29));
    return {_mm_or_si128(low, _mm_and_si128(subnormal, small.low)),
            _mm_or_si128(_mm_andnot_si128(subnormal, high), _mm_and_si128(subnormal, small.high))};
  }
  // Normal values move their exponent from bias 127 to 1023; infinities and
  // NaNs from 255 to 2047, their fraction kept; zeros keep only their sign.
  const __m128i infinite = _mm_cmpeq_epi32(exponent, _mm_set1_epi32(0xFF));
  const __m128i bias = _mm_or_si128(_mm_and_si128(infinite, _mm_set1_epi32(0x700 << 20)),
                                    _mm_andnot_si128(infinite, _mm_set1_epi32(0x380 << 20)));
  const __m128i zero = _mm_cmpeq_epi32(magnitude, _mm_setzero_si128());
  const __m128i sign = _mm_and_si128(negative, _mm_set1_epi32(INT32_MIN));
  const __m128i high =
      _mm_or_si128(sign, _mm_andnot_si128(zero, _mm_add_epi32(_mm_srli_epi32(magnitude, 3), bias)));
  return {_mm_slli_epi32(magnitude, 29), high};
}

// Two 64-bit integers: the low words of their magnitudes and their signs
// (each in lanes 0 and 1), and whether both magnitudes fit 32 bits.
struct Wide {
  __m128i low;
  __m128i negative;
  int narrow;
};

Wide wide(__m128i v, bool isSigned) {
  const __m128i negative = isSigned
                               ? _mm_srai_epi32(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 1, 1)), 31)
                               : _mm_setzero_si128();
  const __m128i magnitude = _mm_sub_epi64(_mm_xor_si128(v, negative), negative);
  const int highZero = _mm_movemask_epi8(_mm_cmpeq_epi32(magnitude, _mm_setzero_si128()));
  return {_mm_shuffle_epi32(magnitude, _MM_SHUFFLE(3, 3, 2, 0)),
          _mm_shuffle_epi32(negative, _MM_SHUFFLE(3, 3, 2, 0)),
          static_cast<int>((highZero & 0xF0F0) == 0xF0F0)};
}

// Four values of T widened to 32 bits with their sign (16-bit ones) or read
// as they are (32-bit ones).
template <class T>
__m128i load4(const T* in) {
  if constexpr (sizeof(T) == 4) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
  } else {
    const __m128i pairs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
    const __m128i extension = std::is_signed_v<T> ? _mm_srai_epi16(pairs, 15) : _mm_setzero_si128();
    return _mm_unpacklo_epi16(pairs, extension);
  }
}

#endif

}  // namespace

template <class T>
void widenContiguous(const T* in, std::uint64_t* out, std::size_t count) {
  std::size_t i = 0;
  if constexpr (sizeof(T) == 1) {
    using Byte = std::conditional_t<std::is_same_v<T, bool>, bool, T>;
    for (; i < count; ++i) out[i] = kByteTable<Byte>.of[load<std::uint8_t>(in + i)];
    return;
  }
#if defined(__SSE2__)
  if constexpr (std::is_same_v<T, float>) {
    for (; i + 4 <= count; i += 4) {
      store(floats(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i))), out + i);
    }
  } else if constexpr (sizeof(T) <= 4) {
    for (; i + 4 <= count; i += 4) store(integers(load4(in + i), std::is_signed_v<T>), out + i);
  } else {
    // 64-bit integers four at a time where their magnitudes fit 32 bits.
    for (; i + 4 <= count; i += 4) {
      const Wide first =
          wide(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), std::is_signed_v<T>);
      const Wide second =
          wide(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 2)), std::is_signed_v<T>);
      if ((first.narrow & second.narrow) != 0) {
        store(magnitudes(_mm_unpacklo_epi64(first.low, second.low),
                         _mm_unpacklo_epi64(first.negative, second.negative), 0),
              out + i);
      } else {
        for (std::size_t k = 0; k < 4; ++k) out[i + k] = integerBits(in[i + k]);
      }
    }
  }
#endif
  for (; i < count; ++i) {
    if constexpr (std::is_same_v<T, float>) {
      out[i] = float32Bits(std::bit_cast<std::uint32_t>(in[i]));
    } else {
      out[i] = integerBits(in[i]);
    }
  }
}

template void widenContiguous(const bool*, std::uint64_t*, std::size_t);
template void widenContiguous(const signed char*, std::uint64_t*, std::size_t);
template void widenContiguous(const unsigned char*, std::uint64_t*, std::size_t);
template void widenContiguous(const short*, std::uint64_t*, std::size_t);
template void widenContiguous(const unsigned short*, std::uint64_t*, std::size_t);
template void widenContiguous(const int*, std::uint64_t*, std::size_t);
template void widenContiguous(const unsigned*, std::uint64_t*, std::size_t);
template void widenContiguous(const long*, std::uint64_t*, std::size_t);
template void widenContiguous(const unsigned long*, std::uint64_t*, std::size_t);
template void widenContiguous(const long long*, std::uint64_t*, std::size_t);
template void widenContiguous(const unsigned long long*, std::uint64_t*, std::size_t);
template void widenContiguous(const float*, std::uint64_t*, std::size_t);

}  // namespace sorvane::python
