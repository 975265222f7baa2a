/*
 * Turns the checker's CSV text into rows of seven doubles plus one message per fault, and turns
 * doubles back into text. parseCsv cuts the text into lines and drops a trailing carriage return
 * from each. It checks the first line against kInputHeader, then splits every later line with
 * split and reads each field with readNumber. A row with any bad field is left out, but every bad
 * field in it still gets its own message.
 */
#include "check/csv_input.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace sorvane::check {
namespace {

// Only spaces and tabs are trimmed; a field of nothing but blanks becomes empty.
std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// When no comma is left, comma - start is past the end, and substr clamps it. So an empty line
// gives one empty field, and "a,,b" gives three.
std::vector<std::string_view> split(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(trim(line.substr(start, comma - start)));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// Returns an empty string and sets `out` if `text` is a number, else why not.
std::string readNumber(std::string_view text, double& out) {
  if (text.empty()) return "is empty";
  std::string quoted = "\"";
  quoted.append(text).push_back('"');
  std::string_view digits = text;
  // std::from_chars rejects a leading '+', so it is stripped here. Without the '-' check, "+-1"
  // would be read as -1.
  if (digits.front() == '+') {
    digits.remove_prefix(1);
    if (digits.empty() || digits.front() == '-') return quoted + " is not a number";
  }
  const char* end = digits.data() + digits.size();
  const auto [ptr, ec] = std::from_chars(digits.data(), end, out);
  // For example "1e999".
  if (ec == std::errc::result_out_of_range) return quoted + " is out of range";
  if (ec != std::errc() || ptr != end) return quoted + " is not a number";
  return {};
}

std::string at(std::size_t line) {
  return "line " + std::to_string(line) + ": ";
}

}  // namespace

ParsedCsv parseCsv(std::string_view text) {
  ParsedCsv result;
  std::vector<std::string_view> lines;
  // A final newline adds no empty line, because start then equals text.size(). "h\n\nr" gives
  // three lines, the middle one empty.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }

  if (lines.empty()) {
    result.errors.push_back(at(1) + "missing header " + std::string(kInputHeader));
    return result;
  }
  std::string header;
  // The header is rebuilt from trimmed names, so " lineA , lineB,..." matches. A wrong header is
  // reported, but the rows are still parsed.
  for (std::string_view name : split(lines[0])) header.append(name).push_back(',');
  header.pop_back();
  if (header != kInputHeader) {
    result.errors.push_back(at(1) + "expected header " + std::string(kInputHeader) + ", found \"" +
                            std::string(lines[0]) + "\"");
  }

  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t line = i + 1;
    if (trim(lines[i]).empty()) {
      result.errors.push_back(at(line) + "empty row, expected 7 fields");
      continue;
    }
    const std::vector<std::string_view> fields = split(lines[i]);
    if (fields.size() != kFieldNames.size()) {
      std::string message = at(line) + "expected 7 fields, found " + std::to_string(fields.size());
      if (fields.size() < kFieldNames.size()) {
        // For example, five fields name kFieldNames[5], "pivot", as missing.
        message += ": " + std::string(kFieldNames[fields.size()]) + " is missing";
      } else {
        message += ": unexpected field after upperRef";
      }
      result.errors.push_back(message);
      continue;
    }
    double values[7];
    bool good = true;
    for (std::size_t f = 0; f < fields.size(); ++f) {
      const std::string why = readNumber(fields[f], values[f]);
      if (!why.empty()) {
        result.errors.push_back(at(line) + std::string(kFieldNames[f]) + " " + why);
        good = false;
      }
    }
    if (good) {
      result.rows.push_back(
          {line, {values[0], values[1], values[2], values[3], values[4], values[5], values[6]}});
    }
  }
  return result;
}

std::string formatNumber(double value) {
  // Handled before to_chars, so that every NaN prints as "nan" whatever its sign bit.
  if (std::isnan(value)) return "nan";
  char buffer[32];
  // 32 characters hold the longest shortest-form double.
  char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string(buffer, end);
}

}  // namespace sorvane::check
