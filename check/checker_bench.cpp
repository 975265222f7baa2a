// Rows per second through the reader, the rule and the writer, natively.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "check/checker.h"
#include "check/utf16.h"

namespace {

class DiscardingSink : public sorvane::check::Sink {
 public:
  bool write(std::string_view bytes) override {
    benchmark::DoNotOptimize(bytes.data());
    return true;
  }
};

constexpr int kRows = 100000;
const std::string kHeader = "lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef\n";

// Rows as English Excel writes them.
std::string excelRows() {
  const std::string rows[] = {
      "2,1,-70,-90,1,2,0\n", "1.25,1.5,-20.000000000000004,-19.5,nan,1.1,1.2\n",
      "1.0871,1.0869,-79.5,-81.25,1.0862,1.0866,1.0874\n", "0,0,0,0,0,0,0\n"};
  std::string input = kHeader;
  for (int i = 0; i < kRows; ++i) input += rows[i % 4];
  return input;
}

// Rows whose numbers `print` writes from a pseudo-random 32-bit value each.
template <typename Print>
std::string generatedRows(Print print) {
  std::string input = kHeader;
  std::uint32_t state = 12345;
  char row[256];
  for (int i = 0; i < kRows; ++i) {
    std::uint32_t v[7];
    for (std::uint32_t& x : v) x = state = state * 1664525u + 1013904223u;
    input.append(row, static_cast<std::size_t>(print(row, sizeof row, v)));
  }
  return input;
}

// Prices with five decimals and levels with two, trailing zeros kept, as a
// terminal writes them at a symbol's digits.
std::string fixedDecimalRows() {
  return generatedRows([](char* row, std::size_t size, const std::uint32_t* v) {
    return std::snprintf(row, size, "1.%05u,1.%05u,-%u.%02u,-%u.%02u,1.%05u,1.%05u,1.%05u\n",
                         v[0] % 100000, v[1] % 100000, v[2] % 100, v[3] % 100, v[3] % 100,
                         v[2] % 100, v[4] % 100000, v[5] % 100000, v[6] % 100000);
  });
}

// Numbers of 17 significant digits, as Python's repr writes many.
std::string seventeenDigitRows() {
  return generatedRows([](char* row, std::size_t size, const std::uint32_t* v) {
    double x[7];
    for (int k = 0; k < 7; ++k) x[k] = (k == 2 || k == 3 ? -100.0 : 1.0) * v[k] / 4294967296.0;
    return std::snprintf(row, size, "%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n", x[0], x[1], x[2],
                         x[3], x[4], x[5], x[6]);
  });
}

// The file: 0 as English Excel writes it, 1 the same where the decimal mark
// is a comma, 2 fixed decimals, 3 17 significant digits, 4 fixed decimals in
// UTF-16LE with its mark, as MQL's FileWrite writes it.
void BM_CheckRows(benchmark::State& state) {
  std::string input;
  switch (state.range(0)) {
    case 0:
    case 1:
      input = excelRows();
      break;
    case 2:
    case 4:
      input = fixedDecimalRows();
      break;
    default:
      input = seventeenDigitRows();
  }
  if (state.range(0) == 1) {
    for (char& c : input) c = c == ',' ? ';' : c == '.' ? ',' : c;
  }
  if (state.range(0) == 4) {
    std::string utf16;
    sorvane::check::encodeUtf16("\xEF\xBB\xBF" + input, false, utf16);
    input = std::move(utf16);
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
BENCHMARK(BM_CheckRows)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
