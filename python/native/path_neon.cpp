// The AArch64 path: two rows at a time with Advanced SIMD (NEON), which
// every AArch64 processor has. Its 64-bit compares and counts of leading
// zeros are integer instructions: no value is compared, converted or
// flushed as a float, so FPCR.FZ and the rounding mode change nothing.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace sorvane::python::neon {
namespace {

struct Lanes {
  using Bits = int64x2_t;
  using Mask = uint64x2_t;
  static constexpr std::size_t kWidth = 2;

  static Bits load(const std::uint64_t* p) { return vreinterpretq_s64_u64(vld1q_u64(p)); }
  // Two values of 32 bits or fewer, widened to 64 with their sign or zeros:
  // those of 8 or 16 bits copied into every lane of a vector of their
  // pair's width, then widened step by step from its low lanes.
  template <class T>
  static Bits load(const T* p) {
    constexpr bool kSigned = std::is_signed_v<T>;
    if constexpr (sizeof(T) == 4) {
      if constexpr (kSigned) {
        return vmovl_s32(vld1_s32(p));
      } else {
        return vreinterpretq_s64_u64(vmovl_u32(vld1_u32(p)));
      }
    } else if constexpr (sizeof(T) == 2) {
      std::uint32_t pair;
      std::memcpy(&pair, p, sizeof pair);
      const uint16x4_t four = vreinterpret_u16_u32(vdup_n_u32(pair));
      if constexpr (kSigned) {
        return vmovl_s32(vget_low_s32(vmovl_s16(vreinterpret_s16_u16(four))));
      } else {
        return vreinterpretq_s64_u64(vmovl_u32(vget_low_u32(vmovl_u16(four))));
      }
    } else {
      std::uint16_t pair;
      std::memcpy(&pair, p, sizeof pair);
      const uint8x8_t eight = vreinterpret_u8_u16(vdup_n_u16(pair));
      if constexpr (kSigned) {
        return vmovl_s32(
            vget_low_s32(vmovl_s16(vget_low_s16(vmovl_s8(vreinterpret_s8_u8(eight))))));
      } else {
        return vreinterpretq_s64_u64(
            vmovl_u32(vget_low_u32(vmovl_u16(vget_low_u16(vmovl_u8(eight))))));
      }
    }
  }
  static void store(std::uint64_t* p, Bits v) { vst1q_u64(p, vreinterpretq_u64_s64(v)); }
  static Bits splat(std::int64_t v) { return vdupq_n_s64(v); }
  static Bits andBits(Bits a, Bits b) { return vandq_s64(a, b); }
  static Bits orBits(Bits a, Bits b) { return vorrq_s64(a, b); }
  static Bits xorBits(Bits a, Bits b) { return veorq_s64(a, b); }
  static Bits andNot(Bits a, Bits b) { return vbicq_s64(a, b); }
  static Bits add(Bits a, Bits b) { return vaddq_s64(a, b); }
  static Bits sub(Bits a, Bits b) { return vsubq_s64(a, b); }
  template <int k>
  static Bits shiftLeft(Bits a) {
    return vshlq_n_s64(a, k);
  }
  template <int k>
  static Bits shiftRight(Bits a) {
    return vreinterpretq_s64_u64(vshrq_n_u64(vreinterpretq_u64_s64(a), k));
  }
  static Bits shiftLeft(Bits a, Bits counts) {
    return vreinterpretq_s64_u64(vshlq_u64(vreinterpretq_u64_s64(a), counts));
  }
  static Bits signs(Bits a) { return vshrq_n_s64(a, 63); }
  static Mask less(Bits a, Bits b) { return vcltq_s64(a, b); }
  static Mask equal(Bits a, Bits b) { return vceqq_s64(a, b); }
  static Mask both(Mask a, Mask b) { return vandq_u64(a, b); }
  static Mask either(Mask a, Mask b) { return vorrq_u64(a, b); }
  static Mask butNot(Mask a, Mask b) { return vbicq_u64(a, b); }
  static Bits select(Mask m, Bits a, Bits b) { return vbslq_s64(m, a, b); }
  static bool none(Mask m) { return vmaxvq_u32(vreinterpretq_u32_u64(m)) == 0; }
  static unsigned laneBits(Mask m) {
    return static_cast<unsigned>((vgetq_lane_u64(m, 0) & 1) | (vgetq_lane_u64(m, 1) & 2));
  }
  // The leading zeros of the high word where it has a one; else 32 more
  // than the low word's.
  static Bits leadingZeros(Bits a) {
    const Bits words = vreinterpretq_s64_u32(vclzq_u32(vreinterpretq_u32_s64(a)));
    const Bits high = shiftRight<32>(words);
    const Bits low = andBits(words, splat(0xFFFFFFFF));
    return add(high, select(equal(high, splat(32)), low, splat(0)));
  }
  static Bits exact32(Bits a) { return vreinterpretq_s64_f64(vcvtq_f64_s64(a)); }
};

}  // namespace
}  // namespace sorvane::python::neon

#define SORVANE_PATH neon
#include "python/native/kernel.h"
