// The AVX2 path: four rows at a time. Compiled with -mavx2, called only
// where the processor has AVX2.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sorvane::python::avx2 {
namespace {

struct Lanes {
  using Bits = __m256i;
  using Mask = __m256i;
  static constexpr std::size_t kWidth = 4;

  static Bits load(const std::uint64_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  // Four values of 32 bits or fewer, widened to 64 with their sign or zeros.
  template <class T>
  static Bits load(const T* p) {
    constexpr bool kSigned = std::is_signed_v<T>;
    // Reads only its four values: 16 bytes for 32-bit types, 8 for 16-bit, 4 for 8-bit; an int8_t
    // of 0xFF widens to -1, a uint8_t of 0xFF to 255.
    if constexpr (sizeof(T) == 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      return kSigned ? _mm256_cvtepi32_epi64(v) : _mm256_cvtepu32_epi64(v);
    } else if constexpr (sizeof(T) == 2) {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      return kSigned ? _mm256_cvtepi16_epi64(v) : _mm256_cvtepu16_epi64(v);
    } else {
      std::int32_t four;
      std::memcpy(&four, p, sizeof four);
      const __m128i v = _mm_cvtsi32_si128(four);
      return kSigned ? _mm256_cvtepi8_epi64(v) : _mm256_cvtepu8_epi64(v);
    }
  }
  static void store(std::uint64_t* p, Bits v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  }
  static Bits splat(std::int64_t v) { return _mm256_set1_epi64x(v); }
  static Bits andBits(Bits a, Bits b) { return _mm256_and_si256(a, b); }
  static Bits orBits(Bits a, Bits b) { return _mm256_or_si256(a, b); }
  static Bits xorBits(Bits a, Bits b) { return _mm256_xor_si256(a, b); }
  // The intrinsic's operands are swapped so the result is a & ~b.
  static Bits andNot(Bits a, Bits b) { return _mm256_andnot_si256(b, a); }
  static Bits add(Bits a, Bits b) { return _mm256_add_epi64(a, b); }
  static Bits sub(Bits a, Bits b) { return _mm256_sub_epi64(a, b); }
  template <int k>
  static Bits shiftLeft(Bits a) {
    return _mm256_slli_epi64(a, k);
  }
  template <int k>
  static Bits shiftRight(Bits a) {
    return _mm256_srli_epi64(a, k);
  }
  // Each lane shifts by its own count; counts of 64 or more give zero in that lane.
  static Bits shiftLeft(Bits a, Bits counts) { return _mm256_sllv_epi64(a, counts); }
  // Signed 0 > a: a lane of -5 gives all ones, a lane of 7 gives zero.
  static Bits signs(Bits a) { return _mm256_cmpgt_epi64(_mm256_setzero_si256(), a); }
  static Mask less(Bits a, Bits b) { return _mm256_cmpgt_epi64(b, a); }
  static Mask equal(Bits a, Bits b) { return _mm256_cmpeq_epi64(a, b); }
  static Mask both(Mask a, Mask b) { return _mm256_and_si256(a, b); }
  static Mask either(Mask a, Mask b) { return _mm256_or_si256(a, b); }
  static Mask butNot(Mask a, Mask b) { return _mm256_andnot_si256(b, a); }
  // Blendv picks bytes of its second operand where the mask byte's top bit is set, so whole lanes
  // of a come where m is all ones.
  static Bits select(Mask m, Bits a, Bits b) { return _mm256_blendv_epi8(b, a, m); }
  static unsigned laneBits(Mask m) {
    // Each lane's top bit, lane 0 in bit 0: flags in lanes 0 and 2 give 5.
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(m)));
  }
  // Returns the bit patterns of doubles equal to four values read as 32-bit integers, which a
  // double holds exactly.
  template <class T>
  static Bits exact32(const T* p) {
    __m128i v;  // the four values as 32-bit integers
    if constexpr (sizeof(T) == 4) {
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    } else if constexpr (sizeof(T) == 2) {
      const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      v = std::is_signed_v<T> ? _mm_cvtepi16_epi32(four) : _mm_cvtepu16_epi32(four);
    } else {
      std::int32_t bytes;
      std::memcpy(&bytes, p, sizeof bytes);
      const __m128i four = _mm_cvtsi32_si128(bytes);
      v = std::is_signed_v<T> ? _mm_cvtepi8_epi32(four) : _mm_cvtepu8_epi32(four);
    }
    return _mm256_castpd_si256(_mm256_cvtepi32_pd(v));
  }
  static Bits exact32(Bits a) {
    // Gathers each lane's low 32-bit half into the low 128 bits; the repeated upper indices go
    // unused. A lane of 7 becomes 7.0.
    const __m256i low = _mm256_permutevar8x32_epi32(a, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    return _mm256_castpd_si256(_mm256_cvtepi32_pd(_mm256_castsi256_si128(low)));
  }
};

}  // namespace
}  // namespace sorvane::python::avx2

// Defined before the include so the header is built with this path's name.
#define SORVANE_PATH avx2
#include "python/native/kernel.h"
