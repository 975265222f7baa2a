// The AVX-512 path: eight rows at a time. Compiled with -mavx512f, called
// only where the processor has AVX-512F.
#include <immintrin.h>

#define SORVANE_PATH avx512
#include "python/native/kernel.h"

namespace sorvane::python::avx512 {
namespace {

// Shifts and widening loads take their zero-masking forms: the plain ones
// trip a false may-be-uninitialized warning in GCC 12.
struct Lanes {
  using Bits = __m512i;
  using Mask = __mmask8;
  static constexpr std::size_t kWidth = 8;

  static Bits load(const std::uint64_t* p) { return _mm512_loadu_si512(p); }
  static Bits load(const std::uint32_t* p) {
    return _mm512_maskz_cvtepi32_epi64(0xFF,
                                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  static Bits splat(std::int64_t v) { return _mm512_set1_epi64(v); }
  static Bits andBits(Bits a, Bits b) { return _mm512_and_si512(a, b); }
  static Bits xorBits(Bits a, Bits b) { return _mm512_xor_si512(a, b); }
  static Bits sub(Bits a, Bits b) { return _mm512_sub_epi64(a, b); }
  static Bits signs(Bits a) { return _mm512_maskz_srai_epi64(0xFF, a, 63); }
  static Mask less(Bits a, Bits b) { return _mm512_cmplt_epi64_mask(a, b); }
  static Mask both(Mask a, Mask b) { return static_cast<Mask>(a & b); }
  static Mask either(Mask a, Mask b) { return static_cast<Mask>(a | b); }
  static Mask butNot(Mask a, Mask b) { return static_cast<Mask>(a & ~b); }
  static unsigned laneBits(Mask m) { return m; }
};

}  // namespace

void answer(const Block& block) {
  Rule<Lanes>::answer(block);
}

}  // namespace sorvane::python::avx512
