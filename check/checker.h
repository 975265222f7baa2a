// What sorvane-check does between its input and its output, platform-free:
// reads CSV rows of signal inputs as they arrive, has each answered, and
// writes the answers and the errors, holding no more than one line at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "signal/signal_rule.h"

namespace sorvane::check {

inline constexpr std::array<std::string_view, 7> kFieldNames = {
    "lineA", "lineB", "levelA", "levelB", "lowerRef", "pivot", "upperRef"};

// Returns the index in kFieldNames of the input `name` stands for, as a header
// names it: any case of A-Z, spaces and tabs around it ignored; kFieldNames'
// size when it stands for none.
std::size_t fieldOf(std::string_view name);

// Lines longer than this are reported and skipped, never held whole.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;
// Error messages quote at most this many characters of the offending text.
inline constexpr std::size_t kQuoteLimit = 60;

// Where bytes go. Returns false when they could not be written.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write(std::string_view bytes) = 0;
};

// The codes Analysis and Analysis1 answer for one row.
using Answerer = std::function<SignalCodes(const SignalInputs&)>;

// Sees each row as it is answered: its line number, values and codes.
using RowObserver = std::function<void(std::uint64_t line, const SignalInputs&, SignalCodes)>;

struct Options {
  std::size_t shownErrors = 100;  // messages written before the rest are only counted
  bool allErrors = false;         // write every message
  RowObserver onRow;              // besides the output; may be empty
};

struct Summary {
  std::uint64_t answered = 0;  // rows answered and written
  std::uint64_t badRows = 0;   // rows reported as bad
  bool headerFailed = false;   // no usable header: no row was read
  bool writeFailed = false;    // an output could not be written
  std::uint64_t shownErrors = 0;

  bool succeeded() const { return badRows == 0 && !headerFailed && !writeFailed; }
};

class Checker {
 public:
  Checker(Sink& out, Sink& errors, Answerer answer, Options options = {});

  // Takes the next bytes of the input, in any split.
  void feed(std::string_view bytes);
  // Ends the input: handles a last line without a line end and writes what
  // is still buffered. Returns what was done.
  Summary finish();
  // Writes the answers still buffered, for an input that ends early.
  void flush();
  // Whether the outcome is settled whatever follows: the header is unusable
  // or a write failed, so nothing more needs reading.
  bool settled() const { return summary_.headerFailed || summary_.writeFailed; }

  // The most input bytes held at once, for checking that memory stays flat.
  std::size_t peakHeldBytes() const { return peakHeld_; }

 private:
  void line(std::string_view text);
  void header(std::string_view text);
  void row(std::string_view text);
  void report(std::string message);
  void emit(std::string_view bytes);

  Sink& out_;
  Sink& errors_;
  Answerer answer_;
  Options options_;
  Summary summary_;
  char separator_ = 0;    // the header's; 0 until a usable header is read
  char decimalMark_ = 0;  // the first one the numbers use; 0 until one is seen
  std::uint64_t lineNumber_ = 0;
  std::string partial_;    // the start of a line whose end has not arrived
  bool skipping_ = false;  // inside a line already reported as too long
  std::string output_;
  std::size_t peakHeld_ = 0;
};

// The summary line written at the end, e.g. "7 rows answered, 0 bad rows".
std::string summaryLine(const Summary& summary);

}  // namespace sorvane::check
