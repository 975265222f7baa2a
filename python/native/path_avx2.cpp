// The AVX2 path: four rows at a time. Compiled with -mavx2, called only
// where the processor has AVX2.
#include <immintrin.h>

#define SORVANE_PATH avx2
#include "python/native/kernel.h"

namespace sorvane::python::avx2 {
namespace {

struct Lanes {
  using Bits = __m256i;
  using Mask = __m256i;
  static constexpr std::size_t kWidth = 4;

  static Bits load(const std::uint64_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static Bits load(const std::uint32_t* p) {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static Bits splat(std::int64_t v) { return _mm256_set1_epi64x(v); }
  static Bits andBits(Bits a, Bits b) { return _mm256_and_si256(a, b); }
  static Bits xorBits(Bits a, Bits b) { return _mm256_xor_si256(a, b); }
  static Bits sub(Bits a, Bits b) { return _mm256_sub_epi64(a, b); }
  static Bits signs(Bits a) { return _mm256_cmpgt_epi64(_mm256_setzero_si256(), a); }
  static Mask less(Bits a, Bits b) { return _mm256_cmpgt_epi64(b, a); }
  static Mask both(Mask a, Mask b) { return _mm256_and_si256(a, b); }
  static Mask either(Mask a, Mask b) { return _mm256_or_si256(a, b); }
  static Mask butNot(Mask a, Mask b) { return _mm256_andnot_si256(b, a); }
  static unsigned laneBits(Mask m) {
    return static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(m)));
  }
};

}  // namespace

void answer(const Block& block) {
  Rule<Lanes>::answer(block);
}

}  // namespace sorvane::python::avx2
