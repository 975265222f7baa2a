// The calling thread's floating-point control words, read and set directly,
// for tests that call the DLL inside an environment of their choosing.
#pragma once

#include <cstdint>

namespace sorvane::test_support {

inline constexpr std::uint32_t kMxcsrDefault = 0x1F80;  // all masked, round to nearest
inline constexpr std::uint32_t kDaz = 0x0040, kFtz = 0x8000, kTowardZero = 0x6000;
inline constexpr std::uint32_t kInvalidMask = 0x0080, kDenormalMask = 0x0100;
inline constexpr std::uint32_t kMxcsrFlags = 0x003F;  // the six sticky exception flags
inline constexpr std::uint16_t kX87Default = 0x027F;  // all masked, 53-bit precision
inline constexpr std::uint16_t kX87InvalidMask = 0x0001, kX87DenormalMask = 0x0002;
inline constexpr std::uint16_t kX87Unmasked = 0x0240;
inline constexpr std::uint16_t kX87TowardZero24Bit = 0x0C40;
// The x87 status word's exception flags, stack fault and error summary.
inline constexpr std::uint16_t kX87StatusFlags = 0x00FF;

inline std::uint32_t mxcsr() {
  std::uint32_t value;
  asm volatile("stmxcsr %0" : "=m"(value));
  return value;
}

inline std::uint16_t x87Control() {
  std::uint16_t value;
  asm volatile("fnstcw %0" : "=m"(value));
  return value;
}

inline std::uint16_t x87Status() {
  std::uint16_t value;
  asm volatile("fnstsw %0" : "=m"(value));
  return value;
}

// Sets both control words. Clears pending x87 flags first, so that unmasking
// raises nothing by itself.
inline void enter(std::uint32_t newMxcsr, std::uint16_t newX87) {
  asm volatile("fnclex\n\tfldcw %0" : : "m"(newX87));
  asm volatile("ldmxcsr %0" : : "m"(newMxcsr));
}

}  // namespace sorvane::test_support
