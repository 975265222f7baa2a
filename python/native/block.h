// What a vector path is handed: rows laid out for it, and its entry points.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sorvane::python {

inline constexpr std::size_t kInputs = 7;

// The type of the values a vector path reads: float64, or float32 when every
// input is float32 (compared as such, which orders them as their exact
// float64 values).
enum class Format : std::uint8_t { Float64, Float32 };

// Rows of signal inputs as the vector paths read them: for each input its
// first value, and whether that one value serves every row (otherwise the
// values follow each other).
struct Block {
  const void* input[kInputs];
  bool shared[kInputs];
  Format format;
  std::int8_t* codes;  // one code a row
  std::size_t rows;    // a multiple of the path's width
  // The codes of the two patterns, as signalCodeFor gives them for the variant.
  std::uint64_t lowerCode;
  std::uint64_t upperCode;
};

// Each path lives in a namespace of its own, compiled for its instruction
// set alone, so no function built for one set can stand in for another's.
// Each writes the codes of block.rows rows; defined only on x86-64.
namespace sse2 {
void answer(const Block& block);
}
namespace avx2 {
void answer(const Block& block);
}
namespace avx512 {
void answer(const Block& block);
}

}  // namespace sorvane::python
