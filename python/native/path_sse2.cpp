// The SSE2 path: two rows at a time. SSE2 has no 64-bit compare, so it is
// built from 32-bit ones.
#include <emmintrin.h>

#define SORVANE_PATH sse2
#include "python/native/kernel.h"

namespace sorvane::python::sse2 {
namespace {

struct Lanes {
  using Bits = __m128i;
  using Mask = __m128i;  // a lane's flag is its sign bit
  static constexpr std::size_t kWidth = 2;

  static Bits load(const std::uint64_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  // Two 32-bit values, each widened to 64 bits with its sign.
  static Bits load(const std::uint32_t* p) {
    const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    return _mm_unpacklo_epi32(pair, _mm_srai_epi32(pair, 31));
  }
  static Bits splat(std::int64_t v) { return _mm_set1_epi64x(v); }
  static Bits andBits(Bits a, Bits b) { return _mm_and_si128(a, b); }
  static Bits xorBits(Bits a, Bits b) { return _mm_xor_si128(a, b); }
  static Bits sub(Bits a, Bits b) { return _mm_sub_epi64(a, b); }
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
  static Mask both(Mask a, Mask b) { return _mm_and_si128(a, b); }
  static Mask either(Mask a, Mask b) { return _mm_or_si128(a, b); }
  static Mask butNot(Mask a, Mask b) { return _mm_andnot_si128(b, a); }
  static unsigned laneBits(Mask m) {
    return static_cast<unsigned>(_mm_movemask_pd(_mm_castsi128_pd(m)));
  }
};

}  // namespace

void answer(const Block& block) {
  Rule<Lanes>::answer(block);
}

}  // namespace sorvane::python::sse2
