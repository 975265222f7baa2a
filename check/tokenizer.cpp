#include "check/tokenizer.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace sorvane::check {
namespace {

constexpr std::size_t kNoQuote = std::string_view::npos;

// A machine word of bytes at a time: (w - ones) & ~w & highs marks the bytes
// of w that are zero, the lowest of them exactly (a borrow from a zero byte
// can only mark bytes above it), and w ^ ones * x has a zero byte where w has
// x. A byte marked above the lowest is looked at before it is taken.
using Word = std::uintptr_t;
constexpr bool kWords = std::endian::native == std::endian::little;
constexpr std::size_t kWordBytes = sizeof(Word);
constexpr Word kOnes = ~Word{0} / 0xFF, kHighs = kOnes * 0x80;

// The word of `text` at `at` with a mark at each byte that may be `a`, `b`,
// `c` or `d`, and surely at the lowest that is.
Word marks(const char* at, char a, char b, char c, char d) {
  const auto zeros = [](Word w) { return (w - kOnes) & ~w & kHighs; };
  const auto spread = [](char x) { return kOnes * static_cast<unsigned char>(x); };
  Word word;
  std::memcpy(&word, at, kWordBytes);
  return zeros(word ^ spread(a)) | zeros(word ^ spread(b)) | zeros(word ^ spread(c)) |
         zeros(word ^ spread(d));
}

// Returns the offset of the first byte of `text` from `from` that is `a`,
// `b`, `c` or `d`; text.size() when none is.
std::size_t findAny(std::string_view text, std::size_t from, char a, char b, char c, char d) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t at = from;
  if constexpr (kWords) {
    for (; size - at >= kWordBytes; at += kWordBytes) {
      if (const Word found = marks(data + at, a, b, c, d); found != 0) {
        return at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
      }
    }
  }
  for (; at < size; ++at) {
    const char x = data[at];
    if (x == a || x == b || x == c || x == d) break;
  }
  return at;
}

// From `begin`, the start of a field, calls `add(begin, end)` for each field
// that a separator ends before a quote or `cr` or `lf`, moving `begin` past
// it. Returns the offset of that quote, `cr` or `lf`, text.size() when none.
// Most fields are short and without quotes: this is the most of the reading.
template <typename Add>
std::size_t separated(std::string_view text, std::size_t& begin, char separator, char cr, char lf,
                      Add add) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  std::size_t at = begin;
  const auto stops = [&](std::size_t i) {
    const char x = data[i];
    if (x == separator) {
      add(begin, i);
      begin = i + 1;
      return false;
    }
    return x == '"' || x == cr || x == lf;
  };
  if constexpr (kWords) {
    for (; size - at >= kWordBytes; at += kWordBytes) {
      for (Word found = marks(data + at, separator, '"', cr, lf); found != 0; found &= found - 1) {
        const std::size_t i = at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
        if (stops(i)) return i;
      }
    }
  }
  for (; at < size; ++at) {
    if (stops(at)) return at;
  }
  return size;
}

void clear(Fields& fields) {
  fields.list.clear();
  fields.fault = QuoteFault::None;
  fields.faulty = 0;
}

bool allBlank(std::string_view text, std::size_t from, std::size_t to, char separator) {
  for (; from < to; ++from) {
    if (!isBlank(text[from], separator)) return false;
  }
  return true;
}

// Reads `text` as readLine does where `lineEnds`; otherwise a line end is a
// byte like any other, and the reading goes on to the end of `text`.
std::size_t read(std::string_view text, Quoting& quoting, char separator, bool lineEnds,
                 Fields* fields) {
  const std::size_t n = text.size();
  // The bytes that end a line, where they do; else bytes searched for already.
  const char cr = lineEnds ? '\r' : separator, lf = lineEnds ? '\n' : separator;
  const char quotedCr = lineEnds ? '\r' : '"', quotedLf = lineEnds ? '\n' : '"';
  std::size_t pos = 0;                                       // where the reading goes on
  std::size_t begin = 0, open = kNoQuote, close = kNoQuote;  // the current field's
  Quoting state = quoting;
  const auto fault = [&](QuoteFault what) {
    if (fields != nullptr && fields->fault == QuoteFault::None) {
      fields->fault = what;
      fields->faulty = fields->list.size();
    }
  };
  // Adds the field from `from` to `to`, which no quote opens.
  const auto addPlain = [&](std::size_t from, std::size_t to) {
    if (fields == nullptr) return;
    const std::string_view raw =
        trimBlanks(std::string_view(text.data() + from, to - from), separator);
    fields->list.push_back({raw, raw});
  };
  // Ends the current field at `end`.
  const auto add = [&](std::size_t end) {
    if (open == kNoQuote) return addPlain(begin, end);
    if (fields == nullptr) return;
    const std::string_view raw = trimBlanks(text.substr(open, end - open), separator);
    // A quote not closed takes the rest of the record, as it came.
    fields->list.push_back({close == kNoQuote
                                ? text.substr(open)
                                : trimBlanks(text.substr(open + 1, close - open - 1), separator),
                            raw});
  };
  for (;;) {
    std::size_t at = n;  // where the field ends: a separator, a line end or the end of text
    switch (state) {
      case Quoting::FieldStart:
        at = separated(text, begin, separator, cr, lf, addPlain);
        pos = begin;
        if (at < n && text[at] == '"') {  // it opens the field after blanks, else it is text
          if (allBlank(text, pos, at, separator)) {
            open = at;
            state = Quoting::Quoted;
          } else {
            state = Quoting::Unquoted;
          }
          pos = at + 1;
          continue;
        }
        if (at == n && !allBlank(text, pos, at, separator)) state = Quoting::Unquoted;
        break;
      case Quoting::Unquoted:
        at = findAny(text, pos, separator, cr, lf, separator);
        break;
      case Quoting::Quoted:
        at = findAny(text, pos, '"', quotedCr, quotedLf, '"');
        if (at == n || text[at] != '"') {  // the line or the text ends inside the quotes
          quoting = Quoting::Quoted;
          if (at == n) {
            fault(QuoteFault::NotClosed);
            add(n);
          }
          return at;
        }
        if (at + 1 < n && text[at + 1] == '"') {  // a quote written twice
          pos = at + 2;
          continue;
        }
        close = at;
        pos = at + 1;
        state = Quoting::AfterClose;
        continue;
      case Quoting::AfterClose:
        if (pos < n && text[pos] == '"') {  // the second of two, where the text before ended
          pos = pos + 1;
          state = Quoting::Quoted;
          continue;
        }
        at = findAny(text, pos, separator, '"', cr, lf);
        if ((at < n && text[at] == '"') || !allBlank(text, pos, at, separator)) {
          fault(QuoteFault::TextAfterClose);
          state = Quoting::Unquoted;
          if (at < n && text[at] == '"') {
            pos = at + 1;
            continue;
          }
        } else if (at > pos) {
          state = Quoting::Unquoted;  // a quote after these blanks is not the second of two
        }
        break;
    }
    add(at);
    if (at < n && text[at] == separator) {
      pos = begin = at + 1;
      open = close = kNoQuote;
      state = Quoting::FieldStart;
      continue;
    }
    quoting = state;
    return at;
  }
}

}  // namespace

std::string unquoted(const Field& field) {
  std::string value(field.text);
  if (field.raw.empty() || field.raw.front() != '"') return value;
  std::size_t to = 0;
  for (std::size_t from = 0; from < value.size(); ++from, ++to) {
    value[to] = value[from];
    if (value[from] == '"' && from + 1 < value.size() && value[from + 1] == '"') ++from;
  }
  value.resize(to);
  return value;
}

std::string_view trimBlanks(std::string_view s, char separator) {
  while (!s.empty() && isBlank(s.front(), separator)) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back(), separator)) s.remove_suffix(1);
  return s;
}

std::size_t readLine(std::string_view text, Quoting& quoting, char separator, Fields* fields) {
  if (fields != nullptr) clear(*fields);
  return read(text, quoting, separator, true, fields);
}

void readRecord(std::string_view text, char separator, Fields& fields) {
  clear(fields);
  Quoting quoting = Quoting::FieldStart;
  read(text, quoting, separator, false, &fields);
}

std::size_t lineEnd(std::string_view text) {
  return findAny(text, 0, '\r', '\n', '\r', '\n');
}

}  // namespace sorvane::check
