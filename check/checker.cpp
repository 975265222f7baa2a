#include "check/checker.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "check/numbers.h"
#include "check/utf8.h"

namespace sorvane::check {
namespace {

// Output leaves in blocks of about this size.
constexpr std::size_t kOutputBlock = 64 * 1024;

// The input of a column beyond the seven.
constexpr std::size_t kNone = kFieldNames.size();
// The column of an input the header lacks.
constexpr std::size_t kNoColumn = SIZE_MAX;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

constexpr char kOneMark[] = "write the number with one decimal mark and no thousands separator";

// Returns "line N: ", which starts a message about line N; its digits plain,
// as in the output's line column.
std::string atLine(std::uint64_t line) {
  return "line " + std::to_string(line) + ": ";
}

// The length of the printable UTF-8 character that `s` starts with; 0 when
// its first byte is a control character, a surrogate, the byte-order mark or
// not UTF-8.
std::size_t printableLength(std::string_view s) {
  const Utf8Char c = decodeUtf8(s);
  const bool control = c.code < 0x20 || (c.code >= 0x7F && c.code < 0xA0);
  const bool surrogate = c.code >= 0xD800 && c.code <= 0xDFFF;
  return control || surrogate || c.code == 0xFEFF ? 0 : c.length;
}

// `text` in double quotes, cut after kQuoteLimit bytes; a byte that does not
// print shows as \xNN.
std::string quote(std::string_view text) {
  std::string q = "\"";
  std::size_t at = 0;
  while (at < text.size() && at < kQuoteLimit) {
    const std::size_t length = printableLength(text.substr(at));
    if (length == 0) {
      constexpr char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(text[at++]);
      q.append("\\x").append(1, kHex[byte >> 4]).append(1, kHex[byte & 0xF]);
    } else if (at + length > kQuoteLimit) {
      break;  // do not cut a character in two
    } else {
      q.append(text.substr(at, length));
      at += length;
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
  while (!bytes.empty() && !settled()) {
    if (afterCr_) {
      afterCr_ = false;
      if (bytes.front() == '\n') {  // the LF of a CRLF split between two feeds
        if (quoting_ == Quoting::Quoted && !skipping_) partial_ += '\n';  // a field's
        bytes.remove_prefix(1);
        continue;
      }
    }
    // The header is one line. A row's fields are read with the search for
    // its end where it starts at the line's start; the fields of one that
    // spans lines or feeds, once it is whole.
    const bool whole =
        separator_ != 0 && partial_.empty() && !skipping_ && quoting_ == Quoting::FieldStart;
    const std::size_t end = separator_ == 0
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
    bytes.remove_prefix(next);
    const bool ends = complete && quoting_ != Quoting::Quoted;
    if (ends) quoting_ = Quoting::FieldStart;
    if (complete && !ends) ++breaks_;
    if (skipping_) {
      if (ends) endSkipping();
      continue;
    }
    const std::string_view part = ends ? piece : withEnd;
    if (partial_.size() + part.size() > kMaxLineBytes) {
      // Report it with its start and drop the rest as it arrives.
      std::string start = partial_;
      start.append(part.substr(0, kQuoteLimit + 1));
      partial_.clear();
      report(atLine(lineNumber_ + 1) + "longer than " + withThousands(kMaxLineBytes) +
             " bytes, skipped: " + quote(start));  // at the record's first line
      if (separator_ == 0)
        summary_.headerFailed = true;
      else
        ++summary_.badRows;
      skipping_ = true;
      if (ends) endSkipping();
      continue;
    }
    if (!ends) {
      partial_.append(part);
      continue;
    }
    if (partial_.empty()) {
      takeRecord(piece, whole);
    } else {
      partial_.append(piece);
      takeRecord(partial_, false);
      partial_.clear();
    }
    lineNumber_ += breaks_;
    breaks_ = 0;
  }
}

void Checker::endSkipping() {
  skipping_ = false;
  lineNumber_ += 1 + breaks_;
  breaks_ = 0;
}

Summary Checker::finish() {
  const DefaultFloatingPoint environment;
  if (!skipping_ && !partial_.empty() && !settled()) {
    takeRecord(partial_, false);
    partial_.clear();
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

void Checker::takeRecord(std::string_view text, bool read) {
  ++lineNumber_;
  if (lineNumber_ == 1 && text.substr(0, 3) == kUtf8Mark) text.remove_prefix(3);
  if (lineNumber_ == 1 && (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")) {
    report(atLine(1) + "the file is UTF-16 (byte-order mark " +
           (text[0] == '\xFF' ? "FF FE" : "FE FF") + "); save it as UTF-8 or ANSI text");
    summary_.headerFailed = true;
    return;
  }
  if (blankLine(text, separator_)) return;
  if (separator_ == 0) {
    header(text);
  } else {
    row(text, read);
  }
}

void Checker::header(std::string_view text) {
  const auto fail = [this](std::string message) {
    report(atLine(lineNumber_) + message);
    summary_.headerFailed = true;
  };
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
    std::string expected(kFieldNames[0]);
    for (std::size_t i = 1; i < kNone; ++i) expected.append(",").append(kFieldNames[i]);
    fail("expected the header " + expected + " (with ',', ';' or a tab between the names), found " +
         quote(text));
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
  if (options_.rows != nullptr) options_.rows->columns(columns_);
  if (!options_.writeRows) return;
  for (const Column& column : columns_) {
    if (&column != &columns_.front()) append(std::string_view(&separator_, 1));
    append(column.written);
  }
  append("\n");
}

void Checker::row(std::string_view text, bool read) {
  if (!read) readRecord(text, separator_, fields_);
  char mark = 0;
  // The mark matters until an answered row has one.
  if (!fieldsFit() || !readNumbers(decimalMark_ == 0 ? &mark : nullptr)) {
    ++summary_.badRows;
    return;
  }
  if (decimalMark_ == 0) decimalMark_ = mark;
  const SignalInputs in = {numbers_[0].value, numbers_[1].value, numbers_[2].value,
                           numbers_[3].value, numbers_[4].value, numbers_[5].value,
                           numbers_[6].value};
  const SignalCodes codes = answer_(in);
  if (options_.rows != nullptr) options_.rows->row(lineNumber_, in, codes, fields_.list);
  if (options_.writeRows)
    writeRow(codes);
  else
    ++summary_.answered;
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

bool Checker::readNumbers(char* mark) {
  // Excel writes decimal commas where the separator leaves the comma free.
  const bool decimalComma = separator_ != ',';
  std::string first;
  std::size_t bad = 0;
  for (std::size_t column = 0; column < fields_.list.size(); ++column) {
    const std::size_t input = inputs_[column];
    if (input == kNone) continue;
    const std::string_view field = fields_.list[column].text;
    const NumberError error = readNumber(field, numbers_[input], decimalComma);
    if (error == NumberError::None) {
      if (mark != nullptr && *mark == 0 && decimalComma) {
        if (field.find(',') != std::string_view::npos) *mark = ',';
        if (field.find('.') != std::string_view::npos) *mark = '.';
      }
    } else if (bad++ == 0) {
      first = numberFault(names_[column], field, error);
    }
  }
  if (bad == 0) return true;
  if (bad > 1) first += " (and " + plural(bad - 1, "more bad field") + ")";
  report(atLine(lineNumber_) + first);
  return false;
}

void Checker::writeRow(SignalCodes codes) {
  // The most the row may take: the line number and the two codes, each
  // input's longest form and each other column as it came, with the
  // separators and the line end.
  constexpr std::size_t kMaxIntegerBytes = 20;
  const std::vector<Field>& fields = fields_.list;
  std::size_t most = 1;
  for (const Column& column : columns_) {
    most += 1 + (column.kind == ColumnKind::Text    ? fields[column.field].raw.size()
                 : column.kind == ColumnKind::Input ? kMaxNumberBytes
                                                    : kMaxIntegerBytes);
  }
  char* const start = room(most);
  char* at = start;
  const char mark = decimalMark_ == ',' ? ',' : '.';
  for (const Column& column : columns_) {
    if (at != start) *at++ = separator_;
    switch (column.kind) {
      case ColumnKind::Line:
        at = std::to_chars(at, at + kMaxIntegerBytes, lineNumber_).ptr;
        break;
      case ColumnKind::Input: {
        char* const number = at;
        at = writeNumber(at, numbers_[column.input], mark);
        // Once a number is out with a point, a comma would mix the marks.
        if (decimalMark_ == 0 && std::find(number, at, '.') != at) decimalMark_ = '.';
        break;
      }
      case ColumnKind::Text: {
        const std::string_view raw = fields[column.field].raw;  // carried through as it came
        at = std::copy(raw.begin(), raw.end(), at);
        break;
      }
      case ColumnKind::Analysis:
        at = std::to_chars(at, at + kMaxIntegerBytes, codes.direct).ptr;
        break;
      case ColumnKind::Analysis1:
        at = std::to_chars(at, at + kMaxIntegerBytes, codes.swapped).ptr;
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
