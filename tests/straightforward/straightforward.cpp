// The signal rule built the straightforward way, for ./bench.sh to time beside
// Sorvane.dll: plain comparisons, default flags (x87 on 32-bit) and the code
// table as a local. Not shipped.
#include <cstdint>

#include "exports/sorvane_exports.h"
#include "signal/signal_rule.h"

namespace {

std::int32_t answer(int variant, double lineA, double lineB, double levelA, double levelB,
                    double lowerRef, double pivot, double upperRef) {
  const std::int32_t codes[3][2] = {{0, 0}, {1, 2}, {2, 1}};
  int pattern = 0;
  using sorvane::LOWER_LEVEL, sorvane::UPPER_LEVEL;
  if (lineB < lineA && levelA > LOWER_LEVEL && levelB < LOWER_LEVEL && lowerRef < pivot) {
    pattern = 1;
  } else if (lineB > lineA && levelA < UPPER_LEVEL && levelB > UPPER_LEVEL && upperRef > pivot) {
    pattern = 2;
  }
  return codes[pattern][variant];
}

}  // namespace

extern "C" {

SORVANE_API std::int32_t Analysis(double lineA, double lineB, double levelA, double levelB,
                                  double lowerRef, double pivot, double upperRef, std::int32_t) {
  return answer(0, lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef);
}

SORVANE_API std::int32_t Analysis1(double lineA, double lineB, double levelA, double levelB,
                                   double lowerRef, double pivot, double upperRef, std::int32_t) {
  return answer(1, lineA, lineB, levelA, levelB, lowerRef, pivot, upperRef);
}

}  // extern "C"
