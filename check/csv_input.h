// The CSV that sorvane-check reads and writes: one signal request a row.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "signal/signal_rule.h"

namespace sorvane::check {

inline constexpr std::array<std::string_view, 7> kFieldNames = {
    "lineA", "lineB", "levelA", "levelB", "lowerRef", "pivot", "upperRef"};

inline constexpr std::string_view kInputHeader =
    "lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef";

struct Row {
  std::size_t line;  // 1-based line number in the input
  SignalInputs inputs;
};

struct ParsedCsv {
  std::vector<Row> rows;            // every well-formed data row, in input order
  std::vector<std::string> errors;  // one message per fault, each naming its line
};

// Returns the data rows of `text` (a header line, then one row of seven
// numbers per line) and a message for every line or field that is not one.
// Numbers are read in the C locale; nan, inf and -inf are numbers.
ParsedCsv parseCsv(std::string_view text);

// Returns `value` in the shortest form that reads back as the same double;
// "nan" for every NaN.
std::string formatNumber(double value);

}  // namespace sorvane::check
