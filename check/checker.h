// What sorvane-check does between its input and its output, platform-free:
// reads CSV rows of signal inputs as they arrive, has each answered, and
// writes the answers and the errors, holding no more than one record (a line,
// or the lines a quoted field spans) at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/numbers.h"
#include "check/tokenizer.h"
#include "check/utf16.h"
#include "signal/signal_rule.h"

namespace sorvane::check {

inline constexpr std::array<std::string_view, 7> kFieldNames = {
    "lineA", "lineB", "levelA", "levelB", "lowerRef", "pivot", "upperRef"};

// Returns the index in kFieldNames of the input `name` stands for, as a header
// names it: any case of A-Z, spaces and tabs around it ignored; kFieldNames'
// size when it stands for none.
std::size_t fieldOf(std::string_view name);

// The columns the output adds, in its order: an input column of one of
// these names (in any case, as an input's) holds the fresh values instead.
inline constexpr std::array<std::string_view, 3> kOwnNames = {"line", "Analysis", "Analysis1"};

// Returns the index in kOwnNames of the column `name` stands for, as
// fieldOf reads it; kOwnNames' size when it stands for none.
std::size_t ownOf(std::string_view name);

// Records longer than this are reported and skipped, never held whole.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;
// Error messages quote at most this many characters of the offending text.
inline constexpr std::size_t kQuoteLimit = 60;

// Where bytes go.
class Sink {
 public:
  virtual ~Sink() = default;
  // Returns false when the bytes could not be written.
  virtual bool write(std::string_view bytes) = 0;
  // Whether the write that failed found its reader gone (a pipe closed at
  // the other end), rather than a fault such as a full disk.
  virtual bool readerGone() const { return false; }
};

// The codes Analysis and Analysis1 answer for one row.
using Answerer = std::function<SignalCodes(const SignalInputs&)>;

// What a column of the output holds.
enum class ColumnKind : std::uint8_t {
  Line,       // the row's line number in the input
  Input,      // one of the seven inputs, as the number read
  Text,       // a column of the input's own, carried through as it came
  Analysis,   // the code Analysis answers
  Analysis1,  // the code Analysis1 answers
};

// Where a column of the output comes from, as the header decides it.
inline constexpr std::size_t kNoField = SIZE_MAX;

// A column of the output: line first, then the input's columns in their
// order, then Analysis and Analysis1. An input column named line, Analysis or
// Analysis1 (as the checker's own output has them) holds the fresh value in
// its place instead, so that no two columns share a name.
struct Column {
  ColumnKind kind = ColumnKind::Text;
  std::size_t input = 0;         // for Input: its index in kFieldNames
  std::size_t field = kNoField;  // the row's field it stands in, kNoField for a column added
  std::string name;     // its name: the header's without quotes and blanks ("" for none), or ours
  std::string written;  // its name as the output's header writes it (quotes kept)
};

// Takes each answered row, as the output holds it, in place of or beside the
// output's text.
class RowTaker {
 public:
  virtual ~RowTaker() = default;
  // The output's columns, once the header is read and before any row.
  virtual void columns(std::span<const Column> columns) = 0;
  // An answered row: its line number, its inputs, their codes, and its
  // fields, each Text column's at its Column::field (the row has them all;
  // one a short row lacks is empty).
  virtual void row(std::uint64_t line, const SignalInputs& in, SignalCodes codes,
                   std::span<const Field> fields) = 0;
};

struct Options {
  std::size_t shownErrors = 100;  // messages written before the rest are only counted
  bool allErrors = false;         // write every message
  RowTaker* rows = nullptr;       // takes each row answered; may be none
  // Whether the header and the rows answered are written to the output;
  // without, the taker alone sees them.
  bool writeRows = true;
};

struct Summary {
  std::uint64_t answered = 0;  // rows answered and written
  std::uint64_t badRows = 0;   // rows reported as bad
  bool headerFailed = false;   // no usable header: no row was read
  bool writeFailed = false;    // the output could not be written
  bool readerGone = false;     // the output's reader went away
  bool messagesLost = false;   // a message could not be written
  std::uint64_t shownErrors = 0;

  bool succeeded() const {
    return badRows == 0 && !headerFailed && !writeFailed && !readerGone && !messagesLost;
  }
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
  // Whether the outcome is settled whatever follows: the header is unusable,
  // the output failed or its reader is gone, so nothing more needs reading.
  bool settled() const {
    return summary_.headerFailed || summary_.writeFailed || summary_.readerGone;
  }
  // What was done so far.
  const Summary& summary() const { return summary_; }
  // The separator the header chose; 0 until a usable header is read.
  char separator() const { return separator_; }
  // The lines read so far, blank ones and the header among them.
  std::uint64_t lines() const { return lineNumber_; }
  // The decimal mark of the input's numbers; 0 until an answered row shows one.
  char inputMark() const { return inputMark_; }

 private:
  // How the input's text is written, as its byte-order mark tells.
  enum class Encoding : std::uint8_t { Unknown, Utf8, Utf16, Refused };

  // Tells the encoding from the first bytes, held in head_, and reads them.
  void start();
  // Takes the next bytes of the input in its encoding.
  void feedBytes(std::string_view bytes);
  // Takes the next text of the input, and any lines to be read again.
  void feedText(std::string_view text);
  // Reads the records of `text`. Returns the offset after what it read: all
  // of it, or where it stopped to read lines again (in replay_) first.
  std::size_t readText(std::string_view text);
  // Reports that the quote opened on the first of `lines`, line `opening`,
  // makes no record of them, as `why` says, and has the lines after it read
  // again, as a message says: the `taken` lines after it, or all the
  // input's where that is kLinesAfter.
  void restart(std::string_view lines, const std::string& why, std::uint64_t opening,
               std::uint64_t taken);
  // Ends the skipping of a line reported as too long.
  void endSkipping();
  // Takes the record `text`, its fields in fields_ where `read`; `spans`
  // when a quote took it over more than one line. Returns false, having
  // reported nothing, when those lines make no record (why in unfit_).
  bool takeRecord(std::string_view text, bool read, bool spans);
  void header(std::string_view text);
  bool row(std::string_view text, bool read, bool spans);
  // Returns why the record of several lines in fields_ makes no record (its
  // quotes, or its count of fields); "" when it makes one.
  std::string unfitQuote() const;
  // Returns what is wrong where UTF-16 text was damaged in the record
  // `text`, naming the field (`whole`, when given, instead); "" when it was not.
  std::string damage(std::string_view text, std::string_view whole) const;
  // Whether the row in fields_ has the header's columns. Returns false with
  // the row reported when its quotes or its count of fields are wrong.
  bool fieldsFit();
  // Reads the inputs of the row in fields_ into numbers_, with the decimal
  // mark of the file's numbers. Returns false with the row reported when a
  // field holds no number, or one of the other mark.
  bool readNumbers();
  // Formats the answered row in fields_ and numbers_, with its `codes`, into
  // the output.
  void writeRow(SignalCodes codes);
  // Returns where `bytes` more bytes of output may be written.
  char* room(std::size_t bytes);
  void append(std::string_view bytes);
  void report(std::string message);
  void emit(std::string_view bytes);

  Sink& out_;
  Sink& errors_;
  Answerer answer_;
  Options options_;
  Summary summary_;
  Encoding encoding_ = Encoding::Unknown;
  bool marked_ = false;     // the input starts with a byte-order mark, which the output repeats
  bool bigEndian_ = false;  // UTF-16's byte order
  std::string head_;        // the first bytes, until they tell the encoding
  Utf16Decoder decoder_;
  std::string decoded_;  // the UTF-16 input's text, as UTF-8
  std::string encoded_;  // the output, as UTF-16
  std::string replay_;   // lines to be read again, before the rest of the input
  std::string unfit_;    // why the last record of several lines made no record
  char separator_ = 0;   // the header's; 0 until a usable header is read
  // The decimal mark of the input's numbers, from the line of the first
  // answered row that shows one on; 0 until then.
  char inputMark_ = 0;
  std::uint64_t markLine_ = 0;
  // The output's decimal mark: the one the first answered row that shows a
  // mark uses in its input, or '.' once a number is written with a point; 0
  // until then, when numbers are written with a point.
  char decimalMark_ = 0;
  // The header's columns as messages name them: an input's name, another as
  // written, or "column 8" where the header names none.
  std::vector<std::string> names_;
  std::size_t named_ = 0;            // the columns up to the header's last name
  std::vector<std::size_t> inputs_;  // for each column, its input in kFieldNames, or 7
  std::vector<Column> columns_;      // the output's
  // The output's columns as a row is written: each one's kind, and the
  // input it holds (Input) or the field it takes (Text).
  struct Slot {
    ColumnKind kind;
    std::uint32_t index;
  };
  std::vector<Slot> slots_;
  std::size_t rowRoom_ = 0;  // the most a row takes beside its Text columns
  bool plain_ = false;       // the output has line first, the input's columns, then the codes
  Fields fields_;            // the current record's
  std::array<Number, kFieldNames.size()> numbers_;  // the current row's inputs
  std::uint64_t lineNumber_ = 0;
  std::string partial_;                    // the start of a record whose end has not arrived
  bool skipping_ = false;                  // inside a record already reported as too long
  Quoting quoting_ = Quoting::FieldStart;  // where the current record stands
  std::uint64_t breaks_ = 0;               // the line ends inside the current record
  bool afterCr_ = false;      // the last byte fed ended a line with CR, which an LF may follow
  std::vector<char> output_;  // the answers not yet written are its first outputSize_ bytes
  std::size_t outputSize_ = 0;
};

// Returns `n` with ',' between its thousands: "1,234,567".
std::string withThousands(std::uint64_t n);

// Returns `n` and `noun`, in the plural unless `n` is 1: "1 row", "2,000 rows".
std::string plural(std::uint64_t n, std::string_view noun);

// The summary line written at the end, e.g. "7 rows answered, 0 bad rows";
// where messages were left out it says they are, and that `allErrors` (how
// the caller asks for every message) shows them.
std::string summaryLine(const Summary& summary, std::string_view allErrors = "--all-errors");

}  // namespace sorvane::check
