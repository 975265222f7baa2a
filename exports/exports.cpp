// The functions an Expert Advisor imports from Sorvane.dll.
// Built without the C runtime: nothing here may need its start-up code.
#include <bit>
#include <cstdint>
#include <type_traits>

#include "exports/sorvane_exports.h"
#include "signal/signal_rule.h"
#include "sorvane_label.h"

namespace {

// The label text: read-only, at one address for as long as the DLL is loaded.
constexpr char kLabel[] = SORVANE_LABEL;

sorvane::SignalCode answer(sorvane::Variant variant, double lineA, double lineB, double levelA,
                           double levelB, double lowerRef, double pivot, double upperRef) noexcept {
  const sorvane::SignalInputs in{lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef};
  return sorvane::signalCodeFor(sorvane::classifyPattern(in), variant);
}

#if defined(__i386__)
// A double in the x87's 80-bit extended format, laid out as fldt reads it.
struct [[gnu::packed]] Extended {
  std::uint64_t significand;
  std::uint16_t signExponent;
};

// Returns the extended-format value equal to the double with `bits`; NaNs keep
// their payload and their quiet bit, so a signalling NaN stays signalling.
constexpr Extended extended(std::uint64_t bits) noexcept {
  const auto sign = static_cast<std::uint16_t>((bits >> 48) & 0x8000u);
  const auto exponent = static_cast<unsigned>(bits >> 52) & 0x7FFu;
  const std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
  if (exponent == 0x7FF) {
    return {std::uint64_t{1} << 63 | fraction << 11, static_cast<std::uint16_t>(sign | 0x7FFFu)};
  }
  if (exponent != 0) {  // rebias from 1023 to 16383
    return {std::uint64_t{1} << 63 | fraction << 11,
            static_cast<std::uint16_t>(sign | (exponent + 15360u))};
  }
  if (fraction == 0) return {0, sign};
  // Subnormal: fraction * 2^-1074, normal in the extended format.
  const int top = 63 - std::countl_zero(fraction);
  return {fraction << (63 - top), static_cast<std::uint16_t>(sign | (15309 + top))};
}
static_assert(sizeof(Extended) == 10);
#endif

}  // namespace

extern "C" {

// Load and unload notifications: nothing to set up or tear down.
SORVANE_API int SorvaneEntry(void* /*module*/, std::uint32_t /*reason*/,
                             void* /*reserved*/) noexcept {
  return 1;
}

// Analysis and Analysis1 compare with SSE2 where the calling thread's MXCSR
// makes that exact and silent (analysis_x86.S, analysis_x64.S); elsewhere they
// jump, arguments untouched, to these, which compare bit patterns.

SORVANE_API std::int32_t sorvaneAnalysisExact(double lineA, double lineB, double levelA,
                                              double levelB, double lowerRef, double pivot,
                                              double upperRef, std::int32_t /*extra*/) noexcept {
  return answer(sorvane::Variant::Direct, lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef);
}

SORVANE_API std::int32_t sorvaneAnalysis1Exact(double lineA, double lineB, double levelA,
                                               double levelB, double lowerRef, double pivot,
                                               double upperRef, std::int32_t /*extra*/) noexcept {
  return answer(sorvane::Variant::Swapped, lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef);
}

// Signal code for the seven inputs: 0 none, 1 lower-level, 2 upper-level. `extra` is unused.
SORVANE_API std::int32_t Analysis(double lineA, double lineB, double levelA, double levelB,
                                  double lowerRef, double pivot, double upperRef,
                                  std::int32_t extra) noexcept;

// As Analysis with the two pattern codes swapped: 1 upper-level, 2 lower-level.
SORVANE_API std::int32_t Analysis1(double lineA, double lineB, double levelA, double levelB,
                                   double lowerRef, double pivot, double upperRef,
                                   std::int32_t extra) noexcept;

// Returns `stop` unchanged. `extra` is unused.
SORVANE_API double GetStop(double stop, std::int32_t /*extra*/) noexcept {
#if defined(__i386__)
  // The result goes back on the x87 stack. Loading it as a double would quiet
  // a signalling NaN and trap on a subnormal when the caller has unmasked the
  // denormal exception; an extended-format load is exact and raises nothing.
  const Extended image = extended(std::bit_cast<std::uint64_t>(stop));
  double result;
  asm("fldt %1" : "=t"(result) : "m"(image));
  return result;
#else
  return stop;
#endif
}

// Address of the label text, a NUL-terminated single-byte string the caller must not change.
SORVANE_API const char* EAComment() noexcept {
  return kLabel;
}

// The same as EAComment; EAs import it under either spelling.
SORVANE_API const char* EAcomment() noexcept {
  return kLabel;
}

// Always 0. `value` is unused.
SORVANE_API std::int32_t coding(std::int32_t /*value*/) noexcept {
  return 0;
}

}  // extern "C"

// Each export binds to the pointer type a host uses for it.
static_assert(std::is_convertible_v<decltype(&Analysis), sorvane::AnalysisFn> &&
              std::is_convertible_v<decltype(&Analysis1), sorvane::AnalysisFn> &&
              std::is_convertible_v<decltype(&GetStop), sorvane::GetStopFn> &&
              std::is_convertible_v<decltype(&EAComment), sorvane::LabelFn> &&
              std::is_convertible_v<decltype(&EAcomment), sorvane::LabelFn> &&
              std::is_convertible_v<decltype(&coding), sorvane::CodingFn>);
