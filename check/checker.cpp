#include "check/checker.h"

#include <algorithm>
#include <charconv>

#include "check/numbers.h"

namespace sorvane::check {
namespace {

// Output leaves in blocks of about this size.
constexpr std::size_t kOutputBlock = 64 * 1024;

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

constexpr char kOneMark[] = "write the number with one decimal mark and no thousands separator";

std::string withThousands(std::uint64_t n) {
  const std::string digits = std::to_string(n);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

// Plain digits, as in the output's line column.
std::string at(std::uint64_t line) {
  return "line " + std::to_string(line) + ": ";
}

// The length of the printable UTF-8 character that `s` starts with; 0 when
// its first byte is a control character, the byte-order mark or not UTF-8.
std::size_t printableLength(std::string_view s) {
  const auto byte = [s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned lead = byte(0);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07u;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3Fu);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool control = code < 0xA0;
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || control || surrogate || code > 0x10FFFF || code == 0xFEFF) return 0;
  return length;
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

bool isBlank(char c, char separator) {
  return c == ' ' || (c == '\t' && separator != '\t');
}

std::string_view trim(std::string_view s, char separator) {
  while (!s.empty() && isBlank(s.front(), separator)) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back(), separator)) s.remove_suffix(1);
  return s;
}

struct Fields {
  static constexpr std::size_t kKept = 8;
  std::string_view text[kKept];
  std::size_t count = 0;
  std::size_t badQuote = kKept;  // index of a field whose quotes are wrong
  const char* quoteFault = nullptr;
};

// Splits `line` at `separator` outside double quotes; a quoted field's text
// is what lies between its quotes. Keeps the first kKept fields, counts all.
Fields split(std::string_view line, char separator) {
  Fields f;
  std::size_t pos = 0;
  const std::size_t n = line.size();
  for (;;) {
    while (pos < n && isBlank(line[pos], separator)) ++pos;
    std::string_view field;
    if (pos < n && line[pos] == '"') {
      std::size_t close = pos + 1;
      while (close < n && !(line[close] == '"' && (close + 1 >= n || line[close + 1] != '"'))) {
        close += line[close] == '"' ? 2u : 1u;
      }
      if (close >= n) {
        if (f.badQuote == Fields::kKept)
          f.badQuote = f.count, f.quoteFault = "has a quote that is not closed";
        field = line.substr(pos);
        pos = n;
      } else {
        field = trim(line.substr(pos + 1, close - pos - 1), separator);
        pos = close + 1;
        while (pos < n && isBlank(line[pos], separator)) ++pos;
        if (pos < n && line[pos] != separator && f.badQuote == Fields::kKept) {
          f.badQuote = f.count, f.quoteFault = "has text after its closing quote";
        }
      }
      const std::size_t next = line.find(separator, pos);
      pos = next == std::string_view::npos ? n : next;
    } else {
      const std::size_t next = line.find(separator, pos);
      const std::size_t end = next == std::string_view::npos ? n : next;
      field = trim(line.substr(pos, end - pos), separator);
      pos = end;
    }
    if (f.count < Fields::kKept) f.text[f.count] = field;
    ++f.count;
    if (pos >= n) return f;
    ++pos;  // past the separator
  }
}

// Counts the separator candidates outside quotes.
std::size_t countOutsideQuotes(std::string_view line, char c) {
  std::size_t count = 0;
  bool quoted = false;
  for (char ch : line) {
    if (ch == '"') quoted = !quoted;
    if (!quoted && ch == c) ++count;
  }
  return count;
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

// "1 row", "2 rows".
std::string plural(std::uint64_t n, std::string_view noun) {
  return withThousands(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

}  // namespace

std::size_t fieldOf(std::string_view name) {
  const std::string_view trimmed = trim(name, ',');  // a tab is a blank beside ','
  const auto* found =
      std::find_if(kFieldNames.begin(), kFieldNames.end(),
                   [&](std::string_view field) { return sameName(trimmed, field); });
  return static_cast<std::size_t>(found - kFieldNames.begin());
}

Checker::Checker(Sink& out, Sink& errors, Answerer answer, Options options)
    : out_(out), errors_(errors), answer_(std::move(answer)), options_(options) {
  output_.reserve(kOutputBlock + 512);
}

void Checker::feed(std::string_view bytes) {
  while (!bytes.empty() && !settled()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    const bool complete = end != std::string_view::npos;
    if (skipping_) {
      skipping_ = !complete;
      continue;
    }
    if (partial_.size() + piece.size() > kMaxLineBytes) {
      // Report it with its start and drop the rest as it arrives.
      std::string start = partial_;
      start.append(piece.substr(0, kQuoteLimit + 1));
      partial_.clear();
      ++lineNumber_;
      report(at(lineNumber_) + "longer than " + withThousands(kMaxLineBytes) +
             " bytes, skipped: " + quote(start));
      if (separator_ == 0)
        summary_.headerFailed = true;
      else
        ++summary_.badRows;
      skipping_ = !complete;
      continue;
    }
    if (!complete) {
      partial_.append(piece);
      peakHeld_ = std::max(peakHeld_, partial_.size());
    } else if (partial_.empty()) {
      line(piece);
    } else {
      partial_.append(piece);
      peakHeld_ = std::max(peakHeld_, partial_.size());
      line(partial_);
      partial_.clear();
    }
  }
}

Summary Checker::finish() {
  if (!skipping_ && !partial_.empty() && !settled()) {
    line(partial_);
    partial_.clear();
  }
  if (separator_ == 0 && !settled()) {
    report(at(1) + "the input is empty; expected the header " + std::string(kFieldNames[0]) +
           ",...," + std::string(kFieldNames[6]));
    summary_.headerFailed = true;
  }
  flush();
  return summary_;
}

void Checker::flush() {
  if (!output_.empty() && !summary_.writeFailed) emit(output_);
  output_.clear();
}

void Checker::line(std::string_view text) {
  ++lineNumber_;
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (lineNumber_ == 1 && text.substr(0, 3) == kUtf8Mark) text.remove_prefix(3);
  if (lineNumber_ == 1 && (text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF")) {
    report(at(1) + "the file is UTF-16 (byte-order mark " +
           (text[0] == '\xFF' ? "FF FE" : "FE FF") + "); save it as UTF-8 or ANSI text");
    summary_.headerFailed = true;
    return;
  }
  if (trim(text, separator_).empty()) return;  // a blank line
  if (separator_ == 0) {
    header(text);
  } else {
    row(text);
  }
}

void Checker::header(std::string_view text) {
  const auto fail = [this](std::string message) {
    report(at(lineNumber_) + message);
    summary_.headerFailed = true;
  };
  std::string expected(kFieldNames[0]);
  for (std::size_t i = 1; i < kFieldNames.size(); ++i) expected.append(",").append(kFieldNames[i]);

  // The separator is the one the header uses six times; failing that, the
  // one it uses most, so that the message can say what is wrong.
  char separator = 0;
  std::size_t most = 0;
  for (char candidate : {',', ';', '\t'}) {
    const std::size_t found = countOutsideQuotes(text, candidate);
    if (found == kFieldNames.size() - 1) {
      separator = candidate;
      break;
    }
    if (found > most) most = found, separator = candidate;
  }
  if (separator == 0) {
    fail("expected the header " + expected + " (with ',', ';' or a tab between the names), found " +
         quote(text));
    return;
  }
  const Fields names = split(text, separator);
  if (names.count != kFieldNames.size()) {
    fail("expected 7 names separated by " + separatorName(separator) + ", found " +
         std::to_string(names.count) + ": " + quote(text));
    return;
  }
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (!sameName(names.text[i], kFieldNames[i])) {
      fail("column " + std::to_string(i + 1) + " should be " + std::string(kFieldNames[i]) +
           ", found " + quote(names.text[i]));
      return;
    }
  }
  separator_ = separator;
  output_ += "line";
  for (std::string_view name : kFieldNames) output_.append(1, separator_).append(name);
  output_.append(1, separator_).append("Analysis").append(1, separator_).append("Analysis1\n");
}

void Checker::row(std::string_view text) {
  const Fields fields = split(text, separator_);
  if (fields.badQuote < kFieldNames.size() && fields.count <= kFieldNames.size()) {
    ++summary_.badRows;
    report(at(lineNumber_) + std::string(kFieldNames[fields.badQuote]) + " " + fields.quoteFault);
    return;
  }
  if (fields.count != kFieldNames.size()) {
    ++summary_.badRows;
    std::string message = at(lineNumber_) + "expected 7 fields separated by " +
                          separatorName(separator_) + ", found " + std::to_string(fields.count);
    if (fields.count < kFieldNames.size()) {
      message += ": " + std::string(kFieldNames[fields.count]) + " is missing";
    } else {
      message += ": unexpected field after upperRef";
    }
    report(message);
    return;
  }

  // Excel writes decimal commas where the separator leaves the comma free.
  const bool decimalComma = separator_ != ',';
  double values[7];
  std::string first;
  std::size_t bad = 0;
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    const std::string_view field = fields.text[i];
    const NumberError error = readNumber(field, values[i], decimalComma);
    if (error == NumberError::None) {
      if (decimalMark_ == 0 && decimalComma) {
        if (field.find(',') != std::string_view::npos) decimalMark_ = ',';
        if (field.find('.') != std::string_view::npos) decimalMark_ = '.';
      }
      continue;
    }
    if (bad++ > 0) continue;
    first = std::string(kFieldNames[i]) + " ";
    switch (error) {
      case NumberError::Empty:
        first += "is empty";
        break;
      case NumberError::TooLarge:
        first += quote(field) + " is too large for a double";
        break;
      case NumberError::BothMarks:
        first += quote(field) + " has both '.' and ','; " + kOneMark;
        break;
      case NumberError::ManyCommas:
        first += quote(field) + " has more than one ','; " + kOneMark;
        break;
      default:
        first += quote(field) + " is not a number";
    }
  }
  if (bad > 0) {
    ++summary_.badRows;
    if (bad > 1) first += " (and " + plural(bad - 1, "more bad field") + ")";
    report(at(lineNumber_) + first);
    return;
  }

  const SignalInputs in{values[0], values[1], values[2], values[3],
                        values[4], values[5], values[6]};
  const SignalCodes codes = answer_(in);
  const auto [direct, swapped] = codes;
  if (options_.onRow) options_.onRow(lineNumber_, in, codes);
  char number[24];
  output_.append(number, std::to_chars(number, number + sizeof number, lineNumber_).ptr);
  for (double v : values) {
    output_ += separator_;
    const std::size_t start = output_.size();
    appendNumber(output_, v);
    if (decimalMark_ == ',') {
      const std::size_t point = output_.find('.', start);
      if (point != std::string::npos) output_[point] = ',';
    }
  }
  output_ += separator_;
  output_.append(number, std::to_chars(number, number + sizeof number, direct).ptr);
  output_ += separator_;
  output_.append(number, std::to_chars(number, number + sizeof number, swapped).ptr);
  output_ += '\n';
  ++summary_.answered;
  if (output_.size() >= kOutputBlock) flush();
}

void Checker::report(std::string message) {
  if (!options_.allErrors && summary_.shownErrors >= options_.shownErrors) return;
  ++summary_.shownErrors;
  message += '\n';
  if (!errors_.write(message)) summary_.writeFailed = true;
}

void Checker::emit(std::string_view bytes) {
  if (!out_.write(bytes)) summary_.writeFailed = true;
}

std::string summaryLine(const Summary& summary) {
  std::string line =
      plural(summary.answered, "row") + " answered, " + plural(summary.badRows, "bad row");
  if (summary.shownErrors < summary.badRows) {
    line += " (" + withThousands(summary.shownErrors) + " shown, " +
            withThousands(summary.badRows - summary.shownErrors) +
            " more; --all-errors shows every one)";
  }
  return line;
}

}  // namespace sorvane::check
