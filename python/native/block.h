// What a vector path is handed: rows laid out for it, and its entry points.
#pragma once

#include <cstddef>
#include <cstdint>

#include "python/native/widen.h"
#include "vector_paths.h"

namespace sorvane::python {

inline constexpr std::size_t kInputs = 7;

// The type of the values a vector path compares: float64, or float32 when
// every input is float32 (compared as such, which orders them as their exact
// float64 values).
enum class Format : std::uint8_t { Float64, Float32 };

// Rows of signal inputs as the vector paths read them: for each input its
// first value, and whether that one value serves every row (it is then
// repeated for a whole vector step); otherwise the values follow each other.
struct Block {
  const void* input[kInputs];
  bool shared[kInputs];
  Format format;
  // The codes Analysis and Analysis1 answer, one a row; null for one not asked for.
  std::int8_t* codes[2];
  std::size_t rows;  // a multiple of the path's width
};

// Each vector path of paths.txt lives in a namespace of its own, compiled for
// its instruction sets alone, so no function built for one set can stand in
// for another's. kStepRows is the rows a vector step answers. answer writes
// the codes of block.rows rows. widen writes the bits of the exact float64 of
// values of `source` lying one after another from `in` on, as widen.h's
// float64Bits gives them, and returns how many: `count` less those left to
// the scalar code (fewer than a vector step takes).
#define SORVANE_DECLARE_PATH(name, needs)                                                  \
  namespace name {                                                                         \
  extern const std::size_t kStepRows;                                                      \
  void answer(const Block& block);                                                         \
  std::size_t widen(Source source, const void* in, std::uint64_t* out, std::size_t count); \
  }
SORVANE_VECTOR_PATHS(SORVANE_DECLARE_PATH, _)
#undef SORVANE_DECLARE_PATH

}  // namespace sorvane::python
