// libFuzzer target: any bytes, split anywhere, through the reader and writer.
// Besides crashes, leaks and undefined behaviour it stops on a broken promise:
// an answer row unlike the header, a count astray.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check/checker.h"

namespace {

class CountingSink : public sorvane::check::Sink {
 public:
  bool write(std::string_view bytes) override {
    // Output opens with "line" and the separator the header chose.
    if (separator == 0 && bytes.size() > 4) separator = bytes[4];
    for (char c : bytes) {
      // A column carried through in quotes may hold separators and line
      // ends; a quote opens one only at its start, and inside it a quote
      // written twice is one.
      const bool start = atStart;
      atStart = false;
      if (quoted) {
        if (c == '"') quoted = false, closed = true;
        continue;
      }
      if (c == '"' && (start || closed)) {
        quoted = true;
        closed = false;
        continue;
      }
      closed = false;
      if (c == '\n') {
        atStart = true;
        ++lines;
        // Every row has the header's fields: line, the columns, two codes.
        if (lines == 1) columns = fields;
        if (fields != columns || columns < 9) std::abort();
        fields = 0;
      } else if (c == separator) {
        ++fields;
        atStart = true;
      }
    }
    return true;
  }
  bool atStart = true;  // at the start of a column
  bool quoted = false;  // inside a quoted column
  bool closed = false;  // just after the quote that closed one
  char separator = 0;
  std::uint64_t lines = 0;
  int fields = 0;
  int columns = 0;
};

class NullSink : public sorvane::check::Sink {
 public:
  bool write(std::string_view bytes) override { return !bytes.empty() && bytes.back() == '\n'; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets how the rest arrives and whether every error shows.
  const std::size_t chunk = 1 + data[0] % 97;
  sorvane::check::Options options;
  options.allErrors = (data[0] & 0x80) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  CountingSink out;
  NullSink errors;
  sorvane::check::Checker checker(out, errors, sorvane::signalCodes, options);
  for (std::size_t at = 0; at < input.size(); at += chunk) checker.feed(input.substr(at, chunk));
  const sorvane::check::Summary summary = checker.finish();
  if (summary.writeFailed) std::abort();
  const std::uint64_t headerLine = summary.headerFailed ? 0 : 1;
  if (out.lines != summary.answered + headerLine) std::abort();
  if (summary.headerFailed && summary.answered != 0) std::abort();
  return 0;
}
