// The SSE2 path: two rows at a time. SSE2 has no 64-bit compare, so it is
// built from 32-bit ones, and shifts each lane by its own count one lane at
// a time: no 32-bit lane is ever shifted by a count of its own, which
// compilers may build from floating-point conversions.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sorvane::python::sse2 {
namespace {

struct Lanes {
  using Bits = __m128i;
  using Mask = __m128i;  // a lane's flag is its sign bit
  static constexpr std::size_t kWidth = 2;

  static Bits load(const std::uint64_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  // Two values of 32 bits or fewer, widened to 64 with their sign or zeros.
  template <class T>
  static Bits load(const T* p) {
    constexpr bool kSigned = std::is_signed_v<T>;
    __m128i v;  // the two values in the low lanes of their own width
    if constexpr (sizeof(T) == 4) {
      v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    } else {
      std::conditional_t<sizeof(T) == 2, std::uint32_t, std::uint16_t> two;
      std::memcpy(&two, p, sizeof two);
      v = _mm_cvtsi32_si128(static_cast<int>(two));
      if constexpr (sizeof(T) == 1) {
        v = kSigned ? _mm_srai_epi16(_mm_unpacklo_epi8(v, v), 8)
                    : _mm_unpacklo_epi8(v, _mm_setzero_si128());
      }
      v = kSigned ? _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)
                  : _mm_unpacklo_epi16(v, _mm_setzero_si128());
    }
    return _mm_unpacklo_epi32(v, kSigned ? _mm_srai_epi32(v, 31) : _mm_setzero_si128());
  }
  static void store(std::uint64_t* p, Bits v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
  static Bits splat(std::int64_t v) { return _mm_set1_epi64x(v); }
  static Bits andBits(Bits a, Bits b) { return _mm_and_si128(a, b); }
  static Bits orBits(Bits a, Bits b) { return _mm_or_si128(a, b); }
  static Bits xorBits(Bits a, Bits b) { return _mm_xor_si128(a, b); }
  static Bits andNot(Bits a, Bits b) { return _mm_andnot_si128(b, a); }
  static Bits add(Bits a, Bits b) { return _mm_add_epi64(a, b); }
  static Bits sub(Bits a, Bits b) { return _mm_sub_epi64(a, b); }
  template <int k>
  static Bits shiftLeft(Bits a) {
    return _mm_slli_epi64(a, k);
  }
  template <int k>
  static Bits shiftRight(Bits a) {
    return _mm_srli_epi64(a, k);
  }
  static Bits shiftLeft(Bits a, Bits counts) {
    const __m128i low = _mm_sll_epi64(a, counts);
    const __m128i high = _mm_sll_epi64(a, _mm_unpackhi_epi64(counts, counts));
    return _mm_unpacklo_epi64(low, _mm_unpackhi_epi64(high, high));
  }
  static Bits signs(Bits a) {
    return _mm_shuffle_epi32(_mm_srai_epi32(a, 31), _MM_SHUFFLE(3, 3, 1, 1));
  }
  // a < b in the sign bit of each lane (the other bits are not used): the
  // high halves decide unless they are equal; then the borrow of a - b out
  // of the low halves shows in the high half of the difference.
  static Mask less(Bits a, Bits b) {
    const __m128i highBelow = _mm_cmpgt_epi32(b, a);
    const __m128i highEqual = _mm_cmpeq_epi32(b, a);
    return _mm_or_si128(highBelow, _mm_and_si128(highEqual, _mm_sub_epi64(a, b)));
  }
  static Mask equal(Bits a, Bits b) {
    const __m128i halves = _mm_cmpeq_epi32(a, b);
    return _mm_and_si128(halves, _mm_shuffle_epi32(halves, _MM_SHUFFLE(2, 3, 0, 1)));
  }
  static Mask both(Mask a, Mask b) { return _mm_and_si128(a, b); }
  static Mask either(Mask a, Mask b) { return _mm_or_si128(a, b); }
  static Mask butNot(Mask a, Mask b) { return _mm_andnot_si128(b, a); }
  static Bits select(Mask m, Bits a, Bits b) {
    const __m128i every = signs(m);
    return _mm_or_si128(_mm_and_si128(every, a), _mm_andnot_si128(every, b));
  }
  static unsigned laneBits(Mask m) {
    return static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(m)));
  }
  static Bits exact32(Bits a) {
    return _mm_castpd_si128(_mm_cvtepi32_pd(_mm_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 2, 0))));
  }
};

}  // namespace
}  // namespace sorvane::python::sse2

#define SORVANE_PATH sse2
#include "python/native/kernel.h"
