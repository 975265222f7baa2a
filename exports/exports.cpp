// The functions an Expert Advisor imports from Sorvane.dll.
// Built without the C runtime: nothing here may need its start-up code.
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

}  // namespace

extern "C" {

// Load and unload notifications: nothing to set up or tear down.
SORVANE_API int SorvaneEntry(void* /*module*/, std::uint32_t /*reason*/,
                             void* /*reserved*/) noexcept {
  return 1;
}

// Analysis and Analysis1 compare with SSE2 where no value is NaN or subnormal
// (analysis_common.inc); otherwise they jump, arguments untouched, to these,
// which compare bit patterns as integers.

SORVANE_API std::int32_t sorvaneAnalysisByBits(double lineA, double lineB, double levelA,
                                               double levelB, double lowerRef, double pivot,
                                               double upperRef, std::int32_t /*extra*/) noexcept {
  return answer(sorvane::Variant::Direct, lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef);
}

SORVANE_API std::int32_t sorvaneAnalysis1ByBits(double lineA, double lineB, double levelA,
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
// On 32-bit x86 it comes back as an exact extended-format value, so a
// signalling NaN stays signalling and nothing is raised (exports_x86.S).
SORVANE_API double GetStop(double stop, std::int32_t extra) noexcept;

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
