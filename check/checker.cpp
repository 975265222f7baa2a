#include "check/checker.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "check/numbers.h"
#include "check/utf16.h"
#include "check/utf8.h"

namespace sorvane::check {
namespace {

// Output leaves in blocks of about this size.
constexpr std::size_t kOutputBlock = 64 * 1024;
// The most bytes a line number or a code takes.
constexpr std::size_t kMaxIntegerBytes = 20;

// The input of a column beyond the seven.
constexpr std::size_t kNone = kFieldNames.size();
// The column of an input the header lacks.
constexpr std::size_t kNoColumn = SIZE_MAX;

// The byte-order marks: UTF-8, UTF-16LE, UTF-32LE, UTF-32BE, UTF-16BE; a
// UTF-32LE one starts as a UTF-16LE one does, and wins.
constexpr std::array<std::string_view, 5> kMarks = {
    "\xEF\xBB\xBF", "\xFF\xFE", std::string_view("\xFF\xFE\0\0", 4),
    std::string_view("\0\0\xFE\xFF", 4), "\xFE\xFF"};
constexpr std::size_t kMarkBytes = 4;

constexpr char kOneMark[] = "write the number with one decimal mark and no thousands separator";

// Returns "line N: ", which starts a message about line N; its digits plain,
// as in the output's line column.
std::string atLine(std::uint64_t line) {
  return "line " + std::to_string(line) + ": ";
}

// The characters that show nothing where a message prints them, or show as
// something else: spaces other than ' ', format characters (bidirectional
// and zero-width ones among them), line and paragraph separators, fillers,
// variation selectors, tags and noncharacters. The C0 and C1 controls too.
constexpr std::pair<std::uint32_t, std::uint32_t> kInvisible[] = {
    {0x0000, 0x001F},   {0x007F, 0x00A0},   {0x00AD, 0x00AD},   {0x034F, 0x034F}, {0x061C, 0x061C},
    {0x115F, 0x1160},   {0x1680, 0x1680},   {0x17B4, 0x17B5},   {0x180B, 0x180F}, {0x2000, 0x200F},
    {0x2028, 0x202F},   {0x205F, 0x206F},   {0x3000, 0x3000},   {0x3164, 0x3164}, {0xFDD0, 0xFDEF},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB}, {0xFFFE, 0xFFFF},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

bool invisible(std::uint32_t code) {
  return (code & 0xFFFE) == 0xFFFE ||  // a noncharacter of any plane
         std::any_of(std::begin(kInvisible), std::end(kInvisible), [code](const auto& range) {
           return range.first <= code && code <= range.second;
         });
}

// `text` in double quotes, cut after kQuoteLimit bytes. A character that
// prints shows as it is; one that does not as \uXXXX (\UXXXXXXXX beyond the
// first plane), and an ASCII control or a byte that is no part of a
// character (a surrogate's three-byte form among them) as \xNN.
std::string quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto hex = [](std::string& to, std::uint32_t value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) to += kHex[value >> shift & 0xF];
  };
  std::string q = "\"";
  std::size_t at = 0;
  while (at < text.size() && at < kQuoteLimit) {
    const Utf8Char c = decodeUtf8(text.substr(at));
    const bool surrogate = c.code >= 0xD800 && c.code <= 0xDFFF;
    if (c.length == 0 || surrogate || (c.code < 0x80 && invisible(c.code))) {
      q += "\\x";
      hex(q, static_cast<unsigned char>(text[at++]), 2);
    } else if (at + c.length > kQuoteLimit) {
      break;  // do not cut a character in two
    } else {
      if (invisible(c.code)) {
        q += c.code < 0x10000 ? "\\u" : "\\U";
        hex(q, c.code, c.code < 0x10000 ? 4 : 8);
      } else {
        q.append(text.substr(at, c.length));
      }
      at += c.length;
    }
  }
  if (at < text.size()) q += "...";
  q += '"';
  return q;
}

// Whether `text` holds nothing but blanks and separators, as Excel writes an
// empty row: before the header (`separator` 0) any of ',', ';' and tab.
bool blankLine(std::string_view text, char separator) {
  return std::all_of(text.begin(), text.end(), [separator](char c) {
    return c == ' ' || c == '\t' || c == separator || (separator == 0 && (c == ',' || c == ';'));
  });
}

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string separatorName(char separator) {
  return separator == '\t' ? "tab" : std::string("'") + separator + "'";
}

// What restart() is told where the lines after the opening one are not
// counted: all the input's, read again.
constexpr std::uint64_t kLinesAfter = UINT64_MAX;

// Returns the offset after the line end (CR, LF or CRLF) at `end` in `text`;
// text.size() when `end` is.
std::size_t pastLineEnd(std::string_view text, std::size_t end) {
  if (end >= text.size()) return text.size();
  return end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
}

// The header the input must start with, as messages name it.
std::string expectedHeader() {
  std::string expected(kFieldNames[0]);
  for (std::size_t i = 1; i < kFieldNames.size(); ++i) expected.append(",").append(kFieldNames[i]);
  return expected;
}

// Returns what the file starting with `start` is where it is a workbook or
// a zip, not text, and what to do; "" where it is neither.
std::string notText(std::string_view start) {
  constexpr char kSave[] =
      "save the sheet as CSV (in Excel: File > Save As, \"CSV UTF-8\" or \"Unicode Text\") and "
      "check that file";
  if (start.starts_with("PK\x03\x04")) {
    return std::string("this is a zip file or an Excel workbook (.xlsx), not text: ") + kSave;
  }
  if (start.starts_with("\xD0\xCF\x11\xE0")) {
    return std::string("this is an Excel 97-2003 workbook (.xls), not text: ") + kSave;
  }
  return "";
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string_view>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    list += names[i];
  }
  return list;
}

// What is wrong with the number in `field`, the input `name`, read as `error` says.
std::string numberFault(std::string_view name, std::string_view field, NumberError error) {
  const std::string subject = std::string(name) + " " + quote(field);
  switch (error) {
    case NumberError::Empty:
      return std::string(name) + " is empty";
    case NumberError::TooLarge:
      return subject + " is too large for a double";
    case NumberError::BothMarks:
      return subject + " has both '.' and ','; " + kOneMark;
    case NumberError::ManyCommas:
      return subject + " has more than one ','; " + kOneMark;
    case NumberError::SpacedDigits:
      return subject + " groups its digits with spaces; " + kOneMark;
    case NumberError::CommaForPoint: {
      std::string point(field);
      point[point.find(',')] = '.';
      return subject + " has a decimal comma, which a file separated by ',' cannot hold; write " +
             point + ", or separate the fields with ';' or tabs";
    }
    default:
      return subject + " is not a number";
  }
}

// What is wrong with the number in `field`, the input `name`, whose decimal
// mark is not `mark`, the one the file's numbers have from line `since` on.
std::string otherMark(std::string_view name, std::string_view field, char mark,
                      std::uint64_t since) {
  const char other = mark == ',' ? '.' : ',';
  const auto named = [](char m) { return m == ',' ? "a decimal comma" : "a decimal point"; };
  std::string marked(field), plain;
  std::replace(marked.begin(), marked.end(), other, mark);
  std::copy_if(field.begin(), field.end(), std::back_inserter(plain),
               [other](char c) { return c != other; });
  return std::string(name) + " " + quote(field) + " has " + named(other) +
         ", where the file's numbers have " + named(mark) + " (as line " + std::to_string(since) +
         "'s do): its value is unclear; write " + marked + " if the '" + other +
         "' is its decimal mark, or " + plain + " if it groups thousands";
}

}  // namespace

std::size_t fieldOf(std::string_view name) {
  const std::string_view trimmed = trimBlanks(name, ',');  // a tab is a blank beside ','
  const auto* found =
      std::find_if(kFieldNames.begin(), kFieldNames.end(),
                   [&](std::string_view field) { return sameName(trimmed, field); });
  return static_cast<std::size_t>(found - kFieldNames.begin());
}

std::size_t ownOf(std::string_view name) {
  const std::string_view trimmed = trimBlanks(name, ',');
  const auto* found = std::find_if(kOwnNames.begin(), kOwnNames.end(),
                                   [&](std::string_view own) { return sameName(trimmed, own); });
  return static_cast<std::size_t>(found - kOwnNames.begin());
}

Checker::Checker(Sink& out, Sink& errors, Answerer answer, Options options)
    : out_(out),
      errors_(errors),
      answer_(std::move(answer)),
      options_(std::move(options)),
      output_(kOutputBlock + 4096) {}

void Checker::feed(std::string_view bytes) {
  // A number whose text does not give its shortest form is written with
  // floating-point compares.
  const DefaultFloatingPoint environment;
  if (encoding_ == Encoding::Unknown) {
    const std::size_t take = std::min(bytes.size(), kMarkBytes - head_.size());
    head_.append(bytes.substr(0, take));
    bytes.remove_prefix(take);
    const bool mayBeMark = std::any_of(kMarks.begin(), kMarks.end(), [this](std::string_view m) {
      return m.size() > head_.size() && m.starts_with(head_);
    });
    if (mayBeMark) return;  // until more bytes tell
    start();
  }
  feedBytes(bytes);
}

void Checker::start() {
  std::string_view head = head_;
  const auto marked = [&head](std::string_view mark) {
    if (!head.starts_with(mark)) return false;
    head.remove_prefix(mark.size());
    return true;
  };
  if (marked(kMarks[2]) || marked(kMarks[3])) {
    report(atLine(1) + "the file is UTF-32 (byte-order mark " +
           (head_[0] == '\xFF' ? "FF FE 00 00" : "00 00 FE FF") +
           "); save it as UTF-8 or UTF-16 text");
    summary_.headerFailed = true;
    encoding_ = Encoding::Refused;
    return;
  }
  marked_ = true;
  if (marked(kMarks[0])) {
    encoding_ = Encoding::Utf8;
  } else if (marked(kMarks[1]) || marked(kMarks[4])) {
    encoding_ = Encoding::Utf16;
    bigEndian_ = head_[0] == '\xFE';
    decoder_ = Utf16Decoder(bigEndian_);
  } else {
    encoding_ = Encoding::Utf8;
    marked_ = false;
  }
  const std::string rest(head);
  head_.clear();
  feedBytes(rest);
}

void Checker::feedBytes(std::string_view bytes) {
  if (encoding_ == Encoding::Utf8) return feedText(bytes);
  // UTF-16 in slices whose UTF-8 stays in the caches.
  constexpr std::size_t kSlice = 32 * 1024;
  while (encoding_ == Encoding::Utf16 && !bytes.empty() && !settled()) {
    decoded_.clear();
    decoder_.decode(bytes.substr(0, kSlice), decoded_);
    bytes.remove_prefix(std::min(kSlice, bytes.size()));
    feedText(decoded_);
  }
}

void Checker::feedText(std::string_view text) {
  while (!settled()) {
    if (!replay_.empty()) {
      // The lines a quote took in, read again; after them, whatever of an
      // earlier replay was left.
      const std::string replay = std::move(replay_);
      replay_.clear();
      const std::size_t read = readText(replay);
      replay_.append(replay, read);
      continue;
    }
    if (text.empty()) return;
    text.remove_prefix(readText(text));
  }
}

std::size_t Checker::readText(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && !settled()) {
    const std::string_view bytes = text.substr(at);
    if (afterCr_) {
      afterCr_ = false;
      if (bytes.front() == '\n') {  // the LF of a CRLF split between two feeds
        if (quoting_ == Quoting::Quoted && !skipping_) partial_ += '\n';  // a field's
        ++at;
        continue;
      }
    }
    // The header is one line. A row's fields are read with the search for
    // its end where it starts at the line's start; the fields of one that
    // spans lines or feeds, once it is whole.
    // A line skipped as too long ends at its line end, whatever its quotes.
    const bool lineOnly = separator_ == 0 || skipping_;
    const bool whole = !lineOnly && partial_.empty() && quoting_ == Quoting::FieldStart;
    const std::size_t end = lineOnly
                                ? lineEnd(bytes)
                                : readLine(bytes, quoting_, separator_, whole ? &fields_ : nullptr);
    std::size_t next = end;
    if (end < bytes.size()) {
      next = end + 1;
      if (bytes[end] == '\r') {
        if (next == bytes.size()) {
          afterCr_ = true;  // the LF of a CRLF may start the next feed
        } else if (bytes[next] == '\n') {
          ++next;
        }
      }
    }
    const bool complete = next > end;
    const std::string_view piece = bytes.substr(0, end);
    const std::string_view withEnd = bytes.substr(0, next);
    const std::size_t pieceAt = at;
    at += next;
    const bool ends = complete && (lineOnly || quoting_ != Quoting::Quoted);
    if (ends) quoting_ = Quoting::FieldStart;
    if (complete && !ends) ++breaks_;
    if (skipping_) {
      if (ends) endSkipping();
      continue;
    }
    const std::string_view part = ends ? piece : withEnd;
    if (partial_.size() + part.size() > kMaxLineBytes) {
      if (!partial_.empty() && breaks_ > 0) {
        // A quote opened on an earlier line: that line is the fault.
        afterCr_ = false;
        restart(partial_, "is not closed within " + withThousands(kMaxLineBytes) + " bytes",
                lineNumber_ + 1, kLinesAfter);
        return pieceAt;
      }
      // Report it with its start and drop the rest as it arrives.
      std::string start = partial_;
      start.append(part.substr(0, kQuoteLimit + 1));
      partial_.clear();
      if (separator_ == 0) {
        const std::string hint = notText(start);
        report(atLine(lineNumber_ + 1) +
               (!hint.empty() ? hint
                              : "a header line of more than " + withThousands(kMaxLineBytes) +
                                    " bytes cannot be read; expected the header " +
                                    expectedHeader() + ", found " + quote(start)));
        summary_.headerFailed = true;
        return at;
      }
      report(atLine(lineNumber_ + 1) + "longer than " + withThousands(kMaxLineBytes) +
             " bytes, skipped: " + quote(start));  // at the record's first line
      ++summary_.badRows;
      skipping_ = true;
      if (complete) endSkipping();  // a quote it leaves open takes in no line after it
      continue;
    }
    if (!ends) {
      partial_.append(part);
      continue;
    }
    if (partial_.empty()) {
      takeRecord(piece, whole, false);
    } else {
      const std::size_t lines = partial_.size();
      partial_.append(piece);
      if (!takeRecord(partial_, false, breaks_ > 0)) {
        partial_.resize(lines);
        afterCr_ = false;
        restart(partial_, unfit_, lineNumber_, breaks_);
        return pieceAt;
      }
      partial_.clear();
    }
    lineNumber_ += breaks_;
    breaks_ = 0;
  }
  return at;
}

void Checker::restart(std::string_view lines, const std::string& why, std::uint64_t opening,
                      std::uint64_t taken) {
  const std::size_t first = lineEnd(lines);
  const std::size_t after = pastLineEnd(lines, first);
  readRecord(lines.substr(0, first), separator_, fields_);
  const std::size_t opener = fields_.faulty;
  std::string message =
      atLine(opening) +
      (opener < names_.size() ? names_[opener] : "column " + std::to_string(opener + 1)) +
      " opens a quote that " + why + "; line " + std::to_string(opening) + " is skipped";
  replay_.assign(lines.substr(after));
  if (taken == kLinesAfter) {
    message += ", and the lines after it are read again";
  } else if (taken > 0) {
    message += ", and the " + (taken == 1 ? "line" : plural(taken, "line")) + " after it " +
               (taken == 1 ? "is" : "are") + " read again";
  }
  report(message);
  ++summary_.badRows;
  partial_.clear();
  quoting_ = Quoting::FieldStart;
  breaks_ = 0;
  lineNumber_ = opening;
}

void Checker::endSkipping() {
  skipping_ = false;
  quoting_ = Quoting::FieldStart;
  ++lineNumber_;
  breaks_ = 0;
}

Summary Checker::finish() {
  const DefaultFloatingPoint environment;
  if (encoding_ == Encoding::Unknown) start();
  if (encoding_ == Encoding::Utf16 && !settled()) {
    decoded_.clear();
    decoder_.finish(decoded_);
    feedText(decoded_);
  }
  while (!skipping_ && !partial_.empty() && !settled()) {
    const std::string record = std::move(partial_);
    partial_.clear();
    const bool spans = breaks_ > 0;
    if (takeRecord(record, false, spans)) break;
    // The lines after the first that hold anything.
    restart(record, unfit_, lineNumber_,
            breaks_ - (record.back() == '\n' || record.back() == '\r' ? 1 : 0));
    feedText({});
  }
  if (separator_ == 0 && !settled()) {
    report(atLine(1) + "the input is empty; expected the header " + std::string(kFieldNames[0]) +
           ",...," + std::string(kFieldNames[6]));
    summary_.headerFailed = true;
  }
  flush();
  return summary_;
}

void Checker::flush() {
  if (outputSize_ != 0 && !settled()) emit(std::string_view(output_.data(), outputSize_));
  outputSize_ = 0;
}

bool Checker::takeRecord(std::string_view text, bool read, bool spans) {
  ++lineNumber_;
  if (blankLine(text, separator_)) return true;
  if (separator_ == 0) {
    header(text);
    return true;
  }
  return row(text, read, spans);
}

std::string Checker::damage(std::string_view text, std::string_view whole) const {
  if (encoding_ != Encoding::Utf16 || !decoder_.damaged()) return "";
  if (text.find(kCutShort) != std::string_view::npos) {
    return "the input ends in the middle of a UTF-16 character (an odd number of bytes): the "
           "file is cut short";
  }
  for (std::size_t i = text.find('\xED'); i != std::string_view::npos;
       i = text.find('\xED', i + 1)) {
    const std::uint32_t code = surrogateAt(text.substr(i));
    if (code == 0) continue;
    std::string subject(whole);
    for (std::size_t column = 0; subject.empty() && column < fields_.list.size(); ++column) {
      const std::string_view raw = fields_.list[column].raw;
      if (raw.data() <= text.data() + i && text.data() + i < raw.data() + raw.size()) {
        subject = column < names_.size() ? names_[column] : "column " + std::to_string(column + 1);
      }
    }
    constexpr char kHex[] = "0123456789ABCDEF";
    const std::string hex = {kHex[code >> 12], kHex[code >> 8 & 0xF], kHex[code >> 4 & 0xF],
                             kHex[code & 0xF]};
    return (subject.empty() ? "the line" : subject) + " holds a lone surrogate (U+" + hex +
           "), which UTF-16 text has only in pairs: the file is damaged";
  }
  return "";
}

void Checker::header(std::string_view text) {
  const auto fail = [this](std::string message) {
    report(atLine(lineNumber_) + message);
    summary_.headerFailed = true;
  };
  if (const std::string damaged = damage(text, "the header"); !damaged.empty()) {
    fail(damaged);
    return;
  }
  // The separator is the one that parts the most input names.
  char separator = 0;
  std::size_t most = 0;
  for (char candidate : {',', ';', '\t'}) {
    readRecord(text, candidate, fields_);
    std::array<bool, kNone> named{};
    for (const Field& f : fields_.list) {
      if (const std::size_t input = fieldOf(f.text); input != kNone) named[input] = true;
    }
    const auto found = static_cast<std::size_t>(std::count(named.begin(), named.end(), true));
    if (found > most) most = found, separator = candidate;
  }
  if (separator == 0) {
    if (const std::string hint = notText(text); !hint.empty()) return fail(hint);
    fail("expected the header " + expectedHeader() +
         " (with ',', ';' or a tab between the names), found " + quote(text));
    return;
  }
  readRecord(text, separator, fields_);
  if (fields_.fault != QuoteFault::None) {
    fail(
        "a name in the header has a quote that is not closed, or text after its closing "
        "quote: found " +
        quote(text));
    return;
  }
  names_.clear();
  inputs_.clear();
  columns_.clear();
  named_ = 0;
  std::array<std::size_t, kNone> columnOf;
  columnOf.fill(kNoColumn);
  std::array<std::size_t, kOwnNames.size()> ownColumnOf;
  ownColumnOf.fill(kNoColumn);
  const std::vector<Field>& fields = fields_.list;
  for (std::size_t column = 0; column < fields.size(); ++column) {
    const std::size_t input = fieldOf(fields[column].text);
    const std::size_t own = ownOf(fields[column].text);
    // Where the header named this input or column of ours before; none for another.
    std::size_t* const before = input != kNone            ? &columnOf[input]
                                : own != kOwnNames.size() ? &ownColumnOf[own]
                                                          : nullptr;
    const std::string_view name = input != kNone            ? kFieldNames[input]
                                  : own != kOwnNames.size() ? kOwnNames[own]
                                                            : fields[column].text;
    if (before != nullptr && *before != kNoColumn) {
      fail("the header names " + std::string(name) + " twice, in columns " +
           std::to_string(*before + 1) + " and " + std::to_string(column + 1));
      return;
    }
    if (before != nullptr) *before = column;
    inputs_.push_back(input);
    names_.push_back(name.empty() ? "column " + std::to_string(column + 1) : std::string(name));
    if (!name.empty()) named_ = column + 1;
  }
  std::vector<std::string_view> missing;
  for (std::size_t input = 0; input < kNone; ++input) {
    if (columnOf[input] == kNoColumn) missing.push_back(kFieldNames[input]);
  }
  if (!missing.empty()) {
    fail("the header lacks " + listed(missing) + ": found " + quote(text));
    return;
  }
  separator_ = separator;
  // The output's columns: line, the input's own, Analysis and Analysis1;
  // those of the three the input has already stand in its place.
  static constexpr ColumnKind kOwnKinds[] = {ColumnKind::Line, ColumnKind::Analysis,
                                             ColumnKind::Analysis1};
  const auto addOwn = [this](std::size_t own, std::size_t field) {
    columns_.push_back(
        {kOwnKinds[own], 0, field, std::string(kOwnNames[own]), std::string(kOwnNames[own])});
  };
  if (ownColumnOf[0] == kNoColumn) addOwn(0, kNoField);
  for (std::size_t column = 0; column < fields.size(); ++column) {
    if (const std::size_t input = inputs_[column]; input != kNone) {
      columns_.push_back({ColumnKind::Input, input, column, std::string(kFieldNames[input]),
                          std::string(kFieldNames[input])});
    } else if (const std::size_t own = ownOf(fields[column].text); own != kOwnNames.size()) {
      addOwn(own, column);
    } else {
      columns_.push_back(
          {ColumnKind::Text, 0, column, unquoted(fields[column]), std::string(fields[column].raw)});
    }
  }
  for (std::size_t own = 1; own < kOwnNames.size(); ++own) {
    if (ownColumnOf[own] == kNoColumn) addOwn(own, kNoField);
  }
  slots_.clear();
  rowRoom_ = 1;
  for (const Column& column : columns_) {
    const bool number = column.kind == ColumnKind::Input, own = column.kind == ColumnKind::Text;
    slots_.push_back({column.kind, static_cast<std::uint32_t>(number ? column.input
                                                              : own  ? column.field
                                                                     : 0)});
    rowRoom_ += 1 + (number ? kMaxNumberBytes : own ? 0 : kMaxIntegerBytes);
  }
  // Without columns of the output's own names, the output has line first,
  // then the input's columns, then the codes.
  plain_ = columns_.size() == fields.size() + kOwnNames.size();
  if (options_.rows != nullptr) options_.rows->columns(columns_);
  if (!options_.writeRows) return;
  if (marked_) append(kMarks[0]);  // the input's byte-order mark, in the output's encoding
  for (const Column& column : columns_) {
    if (&column != &columns_.front()) append(std::string_view(&separator_, 1));
    append(column.written);
  }
  append("\n");
}

bool Checker::row(std::string_view text, bool read, bool spans) {
  if (!read) readRecord(text, separator_, fields_);
  if (spans) {
    unfit_ = unfitQuote();
    if (!unfit_.empty()) return false;
  }
  if (encoding_ == Encoding::Utf16 && decoder_.damaged()) {
    if (const std::string damaged = damage(text, ""); !damaged.empty()) {
      report(atLine(lineNumber_) + damaged);
      ++summary_.badRows;
      return true;
    }
  }
  if (!fieldsFit() || !readNumbers()) {
    ++summary_.badRows;
    return true;
  }
  const SignalInputs in = {numbers_[0].value, numbers_[1].value, numbers_[2].value,
                           numbers_[3].value, numbers_[4].value, numbers_[5].value,
                           numbers_[6].value};
  const SignalCodes codes = answer_(in);
  if (options_.rows != nullptr) options_.rows->row(lineNumber_, in, codes, fields_.list);
  if (options_.writeRows)
    writeRow(codes);
  else
    ++summary_.answered;
  return true;
}

std::string Checker::unfitQuote() const {
  const std::size_t count = fields_.list.size(), columns = inputs_.size();
  const std::string last = "closes on line " + std::to_string(lineNumber_ + breaks_);
  switch (fields_.fault) {
    case QuoteFault::NotClosed:
      return "is not closed by the end of the input";
    case QuoteFault::TextAfterClose:
      return last + " with text after it";
    case QuoteFault::None:
      break;
  }
  if (count != columns && (count < named_ || count > columns)) {
    return last + ", leaving " + std::to_string(count) + " fields where the header has " +
           std::to_string(columns);
  }
  // A number holds no line end.
  for (std::size_t column = 0; column < count; ++column) {
    if (inputs_[column] != kNone &&
        lineEnd(fields_.list[column].text) != fields_.list[column].text.size()) {
      return last + ", putting line ends into " + names_[column] + ", which holds a number";
    }
  }
  return "";
}

bool Checker::fieldsFit() {
  std::vector<Field>& fields = fields_.list;
  const std::size_t columns = inputs_.size();
  if (fields_.fault != QuoteFault::None && fields.size() <= columns) {
    report(atLine(lineNumber_) + names_[fields_.faulty] + " " +
           (fields_.fault == QuoteFault::NotClosed ? "has a quote that is not closed"
                                                   : "has text after its closing quote"));
    return false;
  }
  // A header that ends in separators (Excel's, with a column of nothing)
  // asks for no more than its last name.
  if (fields.size() >= named_ && fields.size() < columns) fields.resize(columns);
  if (fields.size() != columns) {
    report(atLine(lineNumber_) + "expected " + std::to_string(columns) + " fields separated by " +
           separatorName(separator_) + ", found " + std::to_string(fields.size()) + ": " +
           (fields.size() < columns ? names_[fields.size()] + " is missing"
                                    : "unexpected field after " + names_.back()));
    return false;
  }
  return true;
}

bool Checker::readNumbers() {
  // Excel writes decimal commas where the separator leaves the comma free;
  // the numbers of one file have one decimal mark, the first answered row
  // that shows one tells which.
  const bool decimalComma = separator_ != ',';
  const std::uint64_t markLine = inputMark_ != 0 ? markLine_ : lineNumber_;
  char mark = inputMark_;
  std::string first;
  std::size_t bad = 0;
  for (std::size_t column = 0; column < fields_.list.size(); ++column) {
    const std::size_t input = inputs_[column];
    if (input == kNone) continue;
    const std::string_view field = fields_.list[column].text;
    const NumberError error = readNumber(field, numbers_[input], decimalComma, options_.writeRows);
    if (error != NumberError::None) {
      if (bad++ == 0) first = numberFault(names_[column], field, error);
      continue;
    }
    if (!decimalComma) continue;
    // A number of both marks is no number: one mark is its only one.
    if (mark == 0) {
      const std::size_t marked = field.find_first_of(".,");
      if (marked != std::string_view::npos) mark = field[marked];
    } else if (field.find(mark == ',' ? '.' : ',') != std::string_view::npos && bad++ == 0) {
      first = otherMark(names_[column], field, mark, markLine);
    }
  }
  if (bad == 0) {
    if (inputMark_ == 0 && mark != 0) inputMark_ = mark, markLine_ = lineNumber_;
    if (decimalMark_ == 0) decimalMark_ = mark;
    return true;
  }
  if (bad > 1) first += " (and " + plural(bad - 1, "more bad field") + ")";
  report(atLine(lineNumber_) + first);
  return false;
}

void Checker::writeRow(SignalCodes codes) {
  // The most the row may take: the numbers' longest forms, the separators
  // and the line end (rowRoom_), and each other column as it came.
  const std::vector<Field>& fields = fields_.list;
  std::size_t most = rowRoom_;
  for (const Slot& slot : slots_) {
    if (slot.kind == ColumnKind::Text) most += fields[slot.index].raw.size();
  }
  char* const start = room(most);
  char* at = start;
  const char mark = decimalMark_ == ',' ? ',' : '.';
  const auto number = [&](std::size_t input) {
    char* const from = at;
    at = writeNumber(at, numbers_[input], mark);
    // Once a number is out with a point, a comma would mix the marks.
    if (decimalMark_ == 0 && std::find(from, at, '.') != at) decimalMark_ = '.';
  };
  const auto integer = [&at](auto value) {
    at = std::to_chars(at, at + kMaxIntegerBytes, value).ptr;
  };
  if (plain_) {  // line, the input's columns as they are, the codes: most files
    integer(lineNumber_);
    for (std::size_t column = 0; column < fields.size(); ++column) {
      *at++ = separator_;
      if (const std::size_t input = inputs_[column]; input != kNone) {
        number(input);
      } else {
        at = std::copy(fields[column].raw.begin(), fields[column].raw.end(), at);
      }
    }
    *at++ = separator_;
    integer(codes.direct);
    *at++ = separator_;
    integer(codes.swapped);
  }
  for (std::size_t i = 0; !plain_ && i < slots_.size(); ++i) {
    if (i > 0) *at++ = separator_;
    const Slot slot = slots_[i];
    switch (slot.kind) {
      case ColumnKind::Line:
        integer(lineNumber_);
        break;
      case ColumnKind::Input:
        number(slot.index);
        break;
      case ColumnKind::Text:  // carried through as it came
        at = std::copy(fields[slot.index].raw.begin(), fields[slot.index].raw.end(), at);
        break;
      case ColumnKind::Analysis:
        integer(codes.direct);
        break;
      case ColumnKind::Analysis1:
        integer(codes.swapped);
        break;
    }
  }
  *at++ = '\n';
  outputSize_ += static_cast<std::size_t>(at - start);
  ++summary_.answered;
  if (outputSize_ >= kOutputBlock) flush();
}

char* Checker::room(std::size_t bytes) {
  if (output_.size() - outputSize_ < bytes) output_.resize(outputSize_ + bytes);
  return output_.data() + outputSize_;
}

void Checker::append(std::string_view bytes) {
  std::copy(bytes.begin(), bytes.end(), room(bytes.size()));
  outputSize_ += bytes.size();
}

void Checker::report(std::string message) {
  if (!options_.allErrors && summary_.shownErrors >= options_.shownErrors) return;
  ++summary_.shownErrors;
  message += '\n';
  if (!errors_.write(message)) summary_.messagesLost = true;
}

void Checker::emit(std::string_view bytes) {
  if (encoding_ == Encoding::Utf16) {
    encoded_.clear();
    encodeUtf16(bytes, bigEndian_, encoded_);
    bytes = encoded_;
  }
  if (out_.write(bytes)) return;
  (out_.readerGone() ? summary_.readerGone : summary_.writeFailed) = true;
}

std::string withThousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

std::string plural(std::uint64_t n, std::string_view noun) {
  return withThousands(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

std::string summaryLine(const Summary& summary, std::string_view allErrors) {
  std::string line =
      plural(summary.answered, "row") + " answered, " + plural(summary.badRows, "bad row");
  if (summary.shownErrors < summary.badRows) {
    line += " (" + withThousands(summary.shownErrors) + " shown, " +
            withThousands(summary.badRows - summary.shownErrors) + " more; " +
            std::string(allErrors) + " shows every one)";
  }
  return line;
}

}  // namespace sorvane::check
