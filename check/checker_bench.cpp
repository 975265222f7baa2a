// Rows per second through the reader, the rule and the writer, natively.
#include <benchmark/benchmark.h>

#include <string>

#include "check/checker.h"

namespace {

class DiscardingSink : public sorvane::check::Sink {
 public:
  bool write(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return true;
  }
};

// Rows as English Excel writes them, or (with a nonzero argument) as Excel
// writes them where the decimal mark is a comma.
void BM_CheckRows(benchmark::State& state) {
  std::string input = "lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef\n";
  const std::string rows[] = {
      "2,1,-70,-90,1,2,0\n", "1.25,1.5,-20.000000000000004,-19.5,nan,1.1,1.2\n",
      "1.0871,1.0869,-79.5,-81.25,1.0862,1.0866,1.0874\n", "0,0,0,0,0,0,0\n"};
  constexpr int kRows = 100000;
  for (int i = 0; i < kRows; ++i) input += rows[i % 4];
  if (state.range(0) != 0) {
    for (char& c : input) c = c == ',' ? ';' : c == '.' ? ',' : c;
  }
  for (auto _ : state) {
    DiscardingSink out, errors;
    sorvane::check::Checker checker(out, errors, sorvane::signalCodes);
    for (std::size_t at = 0; at < input.size(); at += 1 << 20) {
      checker.feed(std::string_view(input).substr(at, 1 << 20));
    }
    benchmark::DoNotOptimize(checker.finish());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["rows/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CheckRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
