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

// The types widened to float64 before the rule, by what their bits are.
enum class Source : std::uint8_t {
  Bool,
  Int8,
  UInt8,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  Float16,
  Float32,
};

// Each path lives in a namespace of its own, compiled for its instruction
// set alone, so no function built for one set can stand in for another's;
// all are defined only on x86-64. answer writes the codes of block.rows
// rows. widen writes the bits of the exact float64 of values of `source`
// lying one after another from `in` on, as widen.h's functions give them,
// and returns how many: the first `count` less those left to the scalar
// code (fewer than a vector step takes, or all of a type the path leaves).
namespace sse2 {
void answer(const Block& block);
std::size_t widen(Source source, const void* in, std::uint64_t* out, std::size_t count);
}  // namespace sse2
namespace avx2 {
void answer(const Block& block);
std::size_t widen(Source source, const void* in, std::uint64_t* out, std::size_t count);
}  // namespace avx2
namespace avx512 {
void answer(const Block& block);
std::size_t widen(Source source, const void* in, std::uint64_t* out, std::size_t count);
}  // namespace avx512

}  // namespace sorvane::python
