// Times Analysis and Analysis1 through the pointers GetProcAddress gives,
// against a floor: a stdcall function of this program with the same 60-byte
// argument block that makes one comparison, called the same way.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "exports/sorvane_exports.h"
#include "signal/signal_rule.h"
#include "tests/input_mix.h"

namespace {

using sorvane::AnalysisFn;

extern "C" __attribute__((noinline))
std::int32_t __stdcall floorCall(double lineA, double lineB, double, double, double, double, double,
                                 std::int32_t) {
  return lineB < lineA ? 1 : 0;
}

double nanosecondsPerCall(AnalysisFn fn, const std::vector<sorvane::SignalInputs>& inputs,
                          int rounds) {
  volatile AnalysisFn target = fn;
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  std::int32_t sink = 0;
  QueryPerformanceCounter(&start);
  for (int r = 0; r < rounds; ++r) {
    for (const sorvane::SignalInputs& in : inputs) {
      sink +=
          target(in.lineA, in.lineB, in.levelA, in.levelB, in.lowerRef, in.pivot, in.upperRef, 0);
    }
  }
  QueryPerformanceCounter(&stop);
  volatile std::int32_t keep = sink;
  (void)keep;
  const double calls = static_cast<double>(rounds) * static_cast<double>(inputs.size());
  return static_cast<double>(stop.QuadPart - start.QuadPart) * 1e9 /
         static_cast<double>(frequency.QuadPart) / calls;
}

// The best of several runs, to keep out the machine's other work.
double best(AnalysisFn fn, const std::vector<sorvane::SignalInputs>& inputs, int rounds) {
  double fastest = 1e300;
  for (int run = 0; run < 7; ++run) {
    const double ns = nanosecondsPerCall(fn, inputs, rounds);
    if (ns < fastest) fastest = ns;
  }
  return fastest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s Sorvane.dll\n", argv[0]);
    return 2;
  }
  HMODULE library = LoadLibraryA(argv[1]);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 2;
  }
  const AnalysisFn exports[2] = {
      reinterpret_cast<AnalysisFn>(reinterpret_cast<void*>(GetProcAddress(library, "Analysis"))),
      reinterpret_cast<AnalysisFn>(reinterpret_cast<void*>(GetProcAddress(library, "Analysis1")))};
  if (exports[0] == nullptr || exports[1] == nullptr) {
    std::fprintf(stderr, "%s lacks Analysis or Analysis1\n", argv[1]);
    return 2;
  }

  const std::vector<sorvane::SignalInputs> fixed(64,
                                                 sorvane::SignalInputs{2, 1, -70, -90, 1, 2, 0});
  std::vector<sorvane::SignalInputs> mixedInputs;
  sorvane::testing::InputMix mix(7);
  for (int i = 0; i < 64; ++i) mixedInputs.push_back(mix.next());
  const std::vector<sorvane::SignalInputs>& mixed = mixedInputs;

  constexpr int kRounds = 20000;
  std::printf("%-10s %-6s %10s %8s\n", "call", "inputs", "ns/call", "x floor");
  for (const auto& [name, inputs] : {std::pair{"fixed", &fixed}, std::pair{"mixed", &mixed}}) {
    const double floor = best(&floorCall, *inputs, kRounds);
    std::printf("%-10s %-6s %10.3f %8.2f\n", "floor", name, floor, 1.0);
    const char* names[2] = {"Analysis", "Analysis1"};
    for (int e = 0; e < 2; ++e) {
      const double ns = best(exports[e], *inputs, kRounds);
      std::printf("%-10s %-6s %10.3f %8.2f\n", names[e], name, ns, ns / floor);
    }
  }
  return 0;
}
