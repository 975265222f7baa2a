/*
 * Times classifyPattern with Google Benchmark in two ways. One request, which meets the lower
 * pattern, is repeated on every iteration. The other way cycles through 64 requests that mix all
 * three outcomes with NaN and infinities, so which test fails changes from call to call.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "signal/signal_rule.h"

namespace {

using sorvane::SignalInputs;

// Inputs that reach all three patterns, with NaN and infinities mixed in.
std::vector<SignalInputs> mixedInputs() {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  const SignalInputs base[] = {
      {2, 1, -70, -90, 1, 2, 0},      {1, 2, -30, -10, 0, 1, 2},     {0, 0, 0, 0, 0, 0, 0},
      {2, 1, -70, -inf, 1, 2, nan},   {1, 2, -inf, inf, nan, 1, 2},  {nan, 1, -70, -90, 1, 2, 0},
      {2, 1, -50, -60, 1, 2, 0},      {1, 2, -30, -10, 0, 1, nan},   {2, 1, -80, -90, 1, 2, 0},
      {1.5, 1.25, -79, -81, 3, 4, 5}, {1, 1.5, -21, -19, 9, 1, 1.5}, {inf, 0, -70, -90, -inf, 0, 0},
  };
  std::vector<SignalInputs> inputs;
  // 64 is not a multiple of the twelve base rows, so i % 12 wraps and rows 0 to 3 appear six times
  // while the rest appear five times.
  for (std::size_t i = 0; i < 64; ++i) inputs.push_back(base[i % std::size(base)]);
  return inputs;
}

void BM_ClassifyFixed(benchmark::State& state) {
  SignalInputs in{2, 1, -70, -90, 1, 2, 0};
  for (auto _ : state) {
    // Marking the input as observed keeps the compiler from evaluating the constexpr call once and
    // hoisting it out of the loop.
    benchmark::DoNotOptimize(in);
    benchmark::DoNotOptimize(sorvane::classifyPattern(in));
  }
}
BENCHMARK(BM_ClassifyFixed);

void BM_ClassifyMixed(benchmark::State& state) {
  const std::vector<SignalInputs> inputs = mixedInputs();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(sorvane::classifyPattern(inputs[i]));
    // Wrapping at the vector size keeps the index in range across however many iterations the
    // framework runs.
    i = (i + 1) % inputs.size();
  }
}
BENCHMARK(BM_ClassifyMixed);

}  // namespace

BENCHMARK_MAIN();
