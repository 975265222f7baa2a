// Times Analysis and Analysis1 through the pointers GetProcAddress gives,
// against a floor: a stdcall function of this program with the same 60-byte
// argument block that makes one comparison, called the same way. A second DLL,
// the rule built the straightforward way, is timed beside them.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "exports/sorvane_exports.h"
#include "signal/signal_rule.h"
#include "tests/input_mix.h"

namespace {

using sorvane::AnalysisFn;
using sorvane::SignalInputs;

// Same AnalysisFn type and arguments as the exports and one comparison, so its time is the bare
// cost of the call; noinline keeps it a real function, and each row's ratio divides by its time.
extern "C" __attribute__((noinline)) std::int32_t SORVANE_API floorCall(double lineA, double lineB,
                                                                        double, double, double,
                                                                        double, double,
                                                                        std::int32_t) {
  return lineB < lineA ? 1 : 0;
}

double nanosecondsPerCall(AnalysisFn fn, const std::vector<SignalInputs>& inputs, int rounds) {
  // Reading the pointer through volatile on every call stops the compiler from inlining or
  // hoisting the call, which matters for floorCall, whose body it can see.
  volatile AnalysisFn target = fn;
  LARGE_INTEGER frequency, start, stop;
  QueryPerformanceFrequency(&frequency);
  std::int32_t sink = 0;
  QueryPerformanceCounter(&start);
  for (int r = 0; r < rounds; ++r) {
    for (const SignalInputs& in : inputs) {
      sink +=
          target(in.lineA, in.lineB, in.levelA, in.levelB, in.lowerRef, in.pivot, in.upperRef, 0);
    }
  }
  QueryPerformanceCounter(&stop);
  volatile std::int32_t keep = sink;
  (void)keep;
  // rounds must be positive, since with no calls the division gives no usable figure. Example:
  // 20,000,000 calls over 40,000,000 ticks at a 10,000,000 Hz counter take 4 s, so 200 ns each.
  const double calls = static_cast<double>(rounds) * static_cast<double>(inputs.size());
  return static_cast<double>(stop.QuadPart - start.QuadPart) * 1e9 /
         static_cast<double>(frequency.QuadPart) / calls;
}

// The best of several runs, to keep out the machine's other work.
double best(AnalysisFn fn, const std::vector<SignalInputs>& inputs, int calls) {
  // Integer division: 64 inputs give 312,500 rounds, exactly 20,000,000 calls; 4,096 inputs give
  // 4,882 rounds, 19,996,672 calls, and the per-call figure divides by that actual count.
  const int rounds = calls / static_cast<int>(inputs.size());
  // Starts above any real figure so the first run always replaces it.
  double fastest = 1e300;
  for (int run = 0; run < 9; ++run) {
    const double ns = nanosecondsPerCall(fn, inputs, rounds);
    if (ns < fastest) fastest = ns;
  }
  return fastest;
}

// Whether no value is zero, infinite, NaN or subnormal.
bool ordinary(const SignalInputs& in) {
  for (double v : {in.lineA, in.lineB, in.levelA, in.levelB, in.lowerRef, in.pivot, in.upperRef}) {
    // Bits 52 to 62 hold the exponent field: 0 marks a zero or subnormal, 0x7FF an infinity or
    // NaN; 1.0 has 0x3FF and passes.
    const auto exponent = (std::bit_cast<std::uint64_t>(v) >> 52) & 0x7FF;
    if (exponent == 0 || exponent == 0x7FF) return false;
  }
  return true;
}

// 4,096 inputs, each pattern a third of them in random order: with
// `anyValue`, NaNs, infinities, zeros and subnormals among the values;
// otherwise none of those.
std::vector<SignalInputs> mixedInputs(bool anyValue) {
  sorvane::test_support::InputMix mix(7);
  std::vector<SignalInputs> inputs;
  std::uint64_t order = 0x243F6A8885A308D3ull;
  while (inputs.size() < 4096) {
    // A step of a 64-bit linear congruential generator, wrapping modulo 2^64; its high bits taken
    // modulo 3 pick each slot's pattern, so the patterns follow no fixed order.
    order = order * 6364136223846793005ull + 1442695040888963407ull;
    const auto wanted = static_cast<sorvane::Pattern>((order >> 33) % 3);
    SignalInputs in;
    // Draws from the mix until an input has the wanted pattern and, unless anyValue, only ordinary
    // values.
    do in = mix.next();
    while (sorvane::classifyPattern(in) != wanted || !(anyValue || ordinary(in)));
    inputs.push_back(in);
  }
  return inputs;
}

// Fills fns with Analysis then Analysis1 from the DLL at path, or reports and returns false; the
// module is never freed, so the pointers stay valid.
bool bind(const wchar_t* path, AnalysisFn (&fns)[2]) {
  HMODULE library = LoadLibraryW(path);
  if (library == nullptr) {
    std::fprintf(stderr, "cannot load %ls\n", path);
    return false;
  }
  fns[0] =
      reinterpret_cast<AnalysisFn>(reinterpret_cast<void*>(GetProcAddress(library, "Analysis")));
  fns[1] =
      reinterpret_cast<AnalysisFn>(reinterpret_cast<void*>(GetProcAddress(library, "Analysis1")));
  if (fns[0] == nullptr || fns[1] == nullptr) {
    std::fprintf(stderr, "%ls lacks Analysis or Analysis1\n", path);
    return false;
  }
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (argc != 3) {
    std::fprintf(stderr, "usage: sorvane-timing Sorvane.dll SorvaneStraightforward.dll\n");
    return 2;
  }
  AnalysisFn sorvane[2], straightforward[2];
  if (!bind(argv[1], sorvane) || !bind(argv[2], straightforward)) return 2;

  const std::vector<SignalInputs> fixed(64, SignalInputs{2, 1, -70, -90, 1, 2, 0});
  const std::vector<SignalInputs> ordinaryMix = mixedInputs(false);
  const std::vector<SignalInputs> mixed = mixedInputs(true);

  constexpr int kCalls = 20000000;
  std::printf("%-26s %-8s %9s %8s\n", "call", "inputs", "ns/call", "x floor");
  for (const auto& [name, inputs] :
       {std::pair{"fixed", &fixed}, std::pair{"ordinary", &ordinaryMix},
        std::pair{"mixed", &mixed}}) {
    // Timed on each input set so every ratio compares like inputs; 3.0 ns over a 1.5 ns floor
    // prints 2.00.
    const double floor = best(&floorCall, *inputs, kCalls);
    std::printf("%-26s %-8s %9.2f %8.2f\n", "floor", name, floor, 1.0);
    const struct {
      const char* label;
      AnalysisFn fn;
    } rows[] = {{"Analysis", sorvane[0]},
                {"Analysis1", sorvane[1]},
                {"straightforward Analysis", straightforward[0]},
                {"straightforward Analysis1", straightforward[1]}};
    for (const auto& row : rows) {
      const double ns = best(row.fn, *inputs, kCalls);
      std::printf("%-26s %-8s %9.2f %8.2f\n", row.label, name, ns, ns / floor);
    }
  }
  return 0;
}
