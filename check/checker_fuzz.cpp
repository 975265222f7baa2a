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
#include "check/utf16.h"

namespace {

// Counts the output's lines and checks their fields, in UTF-8 whatever the
// output's encoding.
class CountingSink : public sorvane::check::Sink, public sorvane::check::RowTaker {
 public:
  bool write(std::string_view bytes) override {
    if (!started) {
      started = true;
      if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        utf16 = true;
        decoder = sorvane::check::Utf16Decoder(bytes[0] == '\xFE');
      }
    }
    if (utf16) {
      text.clear();
      decoder.decode(bytes, text);
      bytes = text;
    }
    if (lines == 0 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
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
        // Every row has the columns the taker was told of, at least line, the seven
        // inputs and two codes.
        if (fields + 1 != columnCount || columnCount < 10) std::abort();
        fields = 0;
      } else if (c == checker->separator()) {
        ++fields;
        atStart = true;
      }
    }
    return true;
  }
  void columns(std::span<const sorvane::check::Column> columns) override {
    columnCount = columns.size();
  }
  void row(std::uint64_t, const sorvane::SignalInputs&, sorvane::SignalCodes,
           std::span<const sorvane::check::Field>) override {
    ++rows;
  }
  bool started = false;
  bool utf16 = false;
  sorvane::check::Utf16Decoder decoder;
  std::string text;
  bool atStart = true;                               // at the start of a column
  bool quoted = false;                               // inside a quoted column
  bool closed = false;                               // just after the quote that closed one
  const sorvane::check::Checker* checker = nullptr;  // whose separator parts the columns
  std::uint64_t lines = 0, rows = 0;
  std::size_t fields = 0, columnCount = 0;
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
  options.rows = &out;
  sorvane::check::Checker checker(out, errors, sorvane::signalCodes, options);
  out.checker = &checker;
  for (std::size_t at = 0; at < input.size(); at += chunk) checker.feed(input.substr(at, chunk));
  const sorvane::check::Summary summary = checker.finish();
  if (summary.writeFailed) std::abort();
  const std::uint64_t headerLine = summary.headerFailed ? 0 : 1;
  if (out.lines != summary.answered + headerLine || out.rows != summary.answered) std::abort();
  if (summary.headerFailed && summary.answered != 0) std::abort();
  return 0;
}
