// Answering rows of signal inputs of any type and layout, on the fastest
// path this processor runs or on one chosen by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "python/native/block.h"
#include "python/native/widen.h"

namespace sorvane::python {

// One input's values: the first, and the distance in bytes to the next
// row's (any distance; 0 for one value shared by every row).
struct Input {
  const char* first;
  std::ptrdiff_t stride;
  Source source;
  bool swapped;  // its bytes in the other order than this processor's
  // Null, or a bool a row (same layout rules, its own stride: one value
  // shared by every row may be missing in some rows only) that is true
  // where the value is missing: it is then answered as a NaN, whatever
  // `first` holds there.
  const char* missing;
  std::ptrdiff_t missingStride;
};

// `count` rows: the seven inputs in SignalInputs order; the int8 codes
// Analysis (codes[0]) and Analysis1 (codes[1]) answer, each null where not
// asked for; and, unless null, a bool a row saying which rows to answer
// (the others' codes are left as they are).
struct Rows {
  Input input[kInputs];
  char* codes[2];
  std::ptrdiff_t codeStride[2];
  const char* where;
  std::ptrdiff_t whereStride;
  std::size_t count;
};

// Answers rows, block by block: each input's values of a block are
// gathered and widened to float64 (or kept as float32 when every input is
// float32), then answered on the path taken. The buffers for that, under
// 100 KB, are allocated at the first need and kept until it is destroyed;
// without them (allocation failed), it answers row by row. It takes a few
// hundred bytes of the caller's stack, and no floating-point instruction
// runs but the exact conversions kernel.h describes.
class Answerer {
 public:
  Answerer();
  ~Answerer();
  Answerer(const Answerer&) = delete;
  Answerer& operator=(const Answerer&) = delete;

  // Allocates the buffers now; false when that fails.
  bool reserve();

  // Writes the codes of `rows` as classifyPattern and signalCodeFor give them
  // for the exact float64 value of each input.
  void answer(const Rows& rows);

 private:
  struct Buffers;
  std::unique_ptr<Buffers> buffers_;
  bool failed_ = false;
};

// Writes the bits of the exact float64 of `count` values of `source`, from
// `in` on `inStride` bytes apart, to `out` on `outStride` bytes apart
// (widen.h's float64Bits), values one after another on the path taken.
void widenValues(Source source, const char* in, std::ptrdiff_t inStride, char* out,
                 std::ptrdiff_t outStride, std::size_t count);

// The names of the paths this processor runs, slowest first: "scalar"
// (classifyPattern row by row), then those of "sse2", "avx2", "avx512" (x86-64) or
// "neon" (AArch64) it has.
std::vector<std::string_view> runnablePaths();

// The names of every path built for this architecture, whether this
// processor runs it or not.
std::vector<std::string_view> allPaths();

// The name of the path answer takes; at first the last of runnablePaths().
std::string_view currentPath();

// Makes answer take the named path. Returns false, changing nothing, when
// the name is unknown or this processor does not run that path.
bool usePath(std::string_view name);

}  // namespace sorvane::python
