// The AVX-512 path: eight rows at a time. Compiled with -mavx512f
// -mavx512cd, called only where the processor has both; vplzcntq (AVX512CD)
// counts leading zeros.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sorvane::python::avx512 {
namespace {

// Shifts and widening loads take their zero-masking forms: the plain ones
// trip a false may-be-uninitialized warning in GCC 12.
constexpr __mmask8 kEvery = 0xFF;

// Eight 64-bit lanes per 512-bit register; a Mask is an 8-bit k-mask in which bit i flags lane i.
struct Lanes {
  using Bits = __m512i;
  using Mask = __mmask8;
  static constexpr std::size_t kWidth = 8;

  static Bits load(const std::uint64_t* p) { return _mm512_loadu_si512(p); }
  template <class T>
  static Bits load(const T* p) {
    constexpr bool kSigned = std::is_signed_v<T>;
    // Each width reads only its eight values: 32 bytes for 32-bit types, 16 for 16-bit, 8 for
    // 8-bit; kEvery keeps every lane, so the zero-masking forms give what the plain ones would.
    if constexpr (sizeof(T) == 4) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      return kSigned ? _mm512_maskz_cvtepi32_epi64(kEvery, v)
                     : _mm512_maskz_cvtepu32_epi64(kEvery, v);
    } else if constexpr (sizeof(T) == 2) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      return kSigned ? _mm512_maskz_cvtepi16_epi64(kEvery, v)
                     : _mm512_maskz_cvtepu16_epi64(kEvery, v);
    } else {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
      return kSigned ? _mm512_maskz_cvtepi8_epi64(kEvery, v)
                     : _mm512_maskz_cvtepu8_epi64(kEvery, v);
    }
  }
  static void store(std::uint64_t* p, Bits v) { _mm512_storeu_si512(p, v); }
  static Bits splat(std::int64_t v) { return _mm512_set1_epi64(v); }
  static Bits andBits(Bits a, Bits b) { return _mm512_and_si512(a, b); }
  static Bits orBits(Bits a, Bits b) { return _mm512_or_si512(a, b); }
  static Bits xorBits(Bits a, Bits b) { return _mm512_xor_si512(a, b); }
  // Operands are swapped so the result is a & ~b.
  static Bits andNot(Bits a, Bits b) { return _mm512_andnot_si512(b, a); }
  static Bits add(Bits a, Bits b) { return _mm512_add_epi64(a, b); }
  static Bits sub(Bits a, Bits b) { return _mm512_sub_epi64(a, b); }
  template <int k>
  static Bits shiftLeft(Bits a) {
    return _mm512_maskz_slli_epi64(kEvery, a, k);
  }
  template <int k>
  static Bits shiftRight(Bits a) {
    return _mm512_maskz_srli_epi64(kEvery, a, k);
  }
  // Per-lane counts; a count of 64 or more gives zero in that lane.
  static Bits shiftLeft(Bits a, Bits counts) { return _mm512_maskz_sllv_epi64(kEvery, a, counts); }
  // An arithmetic shift by 63 spreads the sign bit: a lane of -5 gives all ones, a lane of 7 gives
  // zero.
  static Bits signs(Bits a) { return _mm512_maskz_srai_epi64(kEvery, a, 63); }
  static Mask less(Bits a, Bits b) { return _mm512_cmplt_epi64_mask(a, b); }
  static Mask equal(Bits a, Bits b) { return _mm512_cmpeq_epi64_mask(a, b); }
  // Masks combine as plain integers; the cast undoes the promotion to int.
  static Mask both(Mask a, Mask b) { return static_cast<Mask>(a & b); }
  static Mask either(Mask a, Mask b) { return static_cast<Mask>(a | b); }
  static Mask butNot(Mask a, Mask b) { return static_cast<Mask>(a & ~b); }
  // The blend takes its second operand where a bit is set, so lane i is a's wherever bit i of m is
  // one.
  static Bits select(Mask m, Bits a, Bits b) { return _mm512_mask_blend_epi64(m, b, a); }
  // Already one bit per lane: flags in lanes 0 and 2 give 5.
  static unsigned laneBits(Mask m) { return m; }
  // A lane of zero gives 64; a lane of 1 gives 63.
  static Bits leadingZeros(Bits a) { return _mm512_maskz_lzcnt_epi64(kEvery, a); }
  static Bits exact32(Bits a) {
    // Truncates each lane to its low 32 bits, then converts exactly to double: a lane of 2^32 + 3
    // becomes 3.0.
    return _mm512_castpd_si512(
        _mm512_maskz_cvtepi32_pd(kEvery, _mm512_maskz_cvtepi64_epi32(kEvery, a)));
  }
};

}  // namespace
}  // namespace sorvane::python::avx512

// Defined before the include so the header is built with this path's name.
#define SORVANE_PATH avx512
#include "python/native/kernel.h"
