// How sorvane-check cuts CSV text into records and fields, in one place for
// the search for a record's end and for its fields, so that the two cannot
// disagree. A line ends with LF, CRLF or CR alone; a record ends at a line end
// outside quotes (one inside a quoted field, a cell spanning lines, is the
// field's); fields are parted by the separator outside quotes; a quote opens
// a field only at its start, after any blanks, and inside it a quote written
// twice is one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::check {

// Where the reading of a record stands: at the start of a field, in one
// without quotes, inside quotes (where a line end is the field's), or just
// after a quote inside them (the closing one, or the first of two).
enum class Quoting : std::uint8_t { FieldStart, Unquoted, Quoted, AfterClose };

// One field of a record: its text without the quotes and blanks around it,
// and as the record holds it (quotes kept), to be carried through.
struct Field {
  std::string_view text;
  std::string_view raw;
};

// What is wrong with a field's quotes.
enum class QuoteFault : std::uint8_t { None, NotClosed, TextAfterClose };

// A record's fields, and the first fault in their quotes.
struct Fields {
  std::vector<Field> list;
  QuoteFault fault = QuoteFault::None;
  std::size_t faulty = 0;  // the index of the field with that fault
};

// Whether `c` is a blank around a field: a space, or a tab where the tab does
// not part the fields.
constexpr bool isBlank(char c, char separator) {
  return c == ' ' || (c == '\t' && separator != '\t');
}

// Returns the field's value: its text, a quote written twice inside its
// quotes made one.
std::string unquoted(const Field& field);

// Returns `s` without the blanks around it.
std::string_view trimBlanks(std::string_view s, char separator);

// Reads `text` from where its record stands, `quoting`, to the end of its
// first line: returns the offset of the CR or LF that ends it, text.size()
// when none does, and leaves in `quoting` where the record stands there (at a
// line end, Quoted when the record goes on). With `fields`, the record
// starting at `text`'s start (`quoting` FieldStart), its fields are read into
// them on the way; they are the record's where it ends at that line end.
std::size_t readLine(std::string_view text, Quoting& quoting, char separator, Fields* fields);

// Reads the whole record `text` into `fields`; a line end in it is a quoted
// field's.
void readRecord(std::string_view text, char separator, Fields& fields);

// Returns the offset of the first CR or LF in `text`, its size when none:
// where a line ends whatever its quotes.
std::size_t lineEnd(std::string_view text);

}  // namespace sorvane::check
