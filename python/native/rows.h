// Answering rows of signal inputs in any layout, on the fastest path this
// processor runs or on one chosen by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "python/native/block.h"
#include "signal/signal_rule.h"

namespace sorvane::python {

// `count` rows: for each of the seven inputs (in SignalInputs order) its
// first value and the distance in bytes to the next row's (any distance, 0
// for one value shared by every row), all of `format`; one int8 code a row
// out.
struct Rows {
  const char* input[kInputs];
  std::ptrdiff_t inputStride[kInputs];
  Format format;
  char* codes;
  std::ptrdiff_t codeStride;
  std::size_t count;
  Variant variant;
};

// Writes the code `rows.variant` answers for each row, as classifyPattern and
// signalCodeFor give it for the rows' values (float32 ones as their exact
// float64 values). Uses no floating-point instruction, and a few kilobytes
// of stack at most.
void answerRows(const Rows& rows);

// Widens the values of `source` from `in` on to float64 on the path
// answerRows takes, as far as its vector steps go (block.h's widen).
// Returns how many it wrote: none on the scalar path.
std::size_t widenOnPath(Source source, const void* in, std::uint64_t* out, std::size_t count);

// The names of the paths this processor runs, slowest first: "scalar"
// (classifyPattern row by row), then those of "sse2", "avx2", "avx512" it has.
std::vector<std::string_view> runnablePaths();

// The names of every path, whether this processor runs it or not.
std::vector<std::string_view> allPaths();

// The name of the path answerRows takes; at first the last of runnablePaths().
std::string_view currentPath();

// Makes answerRows take the named path. Returns false, changing nothing, when
// the name is unknown or this processor does not run that path.
bool usePath(std::string_view name);

}  // namespace sorvane::python
