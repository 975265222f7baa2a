// Answering rows of signal inputs in any layout, on the fastest path this
// processor runs or on one chosen by name.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "python/native/block.h"
#include "signal/signal_rule.h"

namespace sorvane::python {

// The type of one input's values; the integers in order of size.
enum class InputType : std::uint8_t {
  Float64,
  Float32,
  Bool,
  Int8,
  Int16,
  Int32,
  Int64,
  UInt8,
  UInt16,
  UInt32,
  UInt64,
};

// The InputType of the C++ integer type T.
template <std::integral T>
constexpr InputType integerType() {
  if constexpr (std::is_same_v<T, bool>) {
    return InputType::Bool;
  } else {
    const InputType first = std::is_signed_v<T> ? InputType::Int8 : InputType::UInt8;
    return static_cast<InputType>(static_cast<int>(first) + std::countr_zero(sizeof(T)));
  }
}

// `count` rows: for each of the seven inputs (in SignalInputs order) its
// first value, its type, and the distance in bytes to the next row's (any
// distance, 0 for one value shared by every row); one int8 code a row out.
struct Rows {
  const char* input[7];
  std::ptrdiff_t inputStride[7];
  InputType type[7];
  char* codes;
  std::ptrdiff_t codeStride;
  std::size_t count;
  Variant variant;
};

// Writes the code `rows.variant` answers for each row, as classifyPattern and
// signalCodeFor give it for the rows' values as float64: float32 exactly,
// integers exactly up to 2^53 and beyond that the nearest, ties to even.
// Uses no floating-point instruction.
void answerRows(const Rows& rows);

// The names of the paths this processor runs, slowest first: "scalar"
// (classifyPattern row by row), then those of "sse2", "avx2", "avx512" it has.
std::vector<std::string_view> runnablePaths();

// The name of the path answerRows takes; at first the last of runnablePaths().
std::string_view currentPath();

// Makes answerRows take the named path. Returns false, changing nothing, when
// the name is unknown or this processor does not run that path.
bool usePath(std::string_view name);

}  // namespace sorvane::python
