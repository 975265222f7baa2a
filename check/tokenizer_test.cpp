#include "check/tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace sorvane::check {
namespace {

using FieldList = std::vector<std::pair<std::string, std::string>>;  // text, raw

FieldList listOf(const Fields& fields) {
  FieldList list;
  for (const Field& f : fields.list) list.emplace_back(f.text, f.raw);
  return list;
}

struct RecordCase {
  const char* name;
  std::string record;
  char separator;
  FieldList fields;
  QuoteFault fault = QuoteFault::None;
  std::size_t faulty = 0;
};

// Each record read whole, and read with the search for its line end (LF or
// CRLF after it): the same fields, and the record ends there.
TEST(Tokenizer, ReadsTheSameFieldsWholeAndWithTheLineEnd) {
  const RecordCase cases[] = {
      {"blanks around fields", " a, b ,c", ',', {{"a", "a"}, {"b", "b"}, {"c", "c"}}},
      {"a tab is a blank beside ','", "\ta\t,b", ',', {{"a", "a"}, {"b", "b"}}},
      {"tabs part the fields", "a\t b \t", '\t', {{"a", "a"}, {"b", "b"}, {"", ""}}},
      {"nothing", "", ',', {{"", ""}}},
      {"a separator at the end", "a;", ';', {{"a", "a"}, {"", ""}}},
      {"quotes around a separator", " \"x, y \" ,z", ',', {{"x, y", "\"x, y \""}, {"z", "z"}}},
      {"a quote written twice", "\"a\"\"b\",c", ',', {{"a\"\"b", "\"a\"\"b\""}, {"c", "c"}}},
      {"only quotes written twice", "\"\"\"\"", ',', {{"\"\"", "\"\"\"\""}}},
      {"a quote after text is text",
       "ab\"c,\"d",
       ',',
       {{"ab\"c", "ab\"c"}, {"\"d", "\"d"}},
       QuoteFault::NotClosed,
       1},
      {"text after the closing quote",
       "\"ab\"cd,x",
       ',',
       {{"ab", "\"ab\"cd"}, {"x", "x"}},
       QuoteFault::TextAfterClose,
       0},
      {"a quote after blanks after the closing one",
       "1,\"ab\" \"c,d\",x",
       ',',
       {{"1", "1"}, {"ab", "\"ab\" \"c"}, {"d\"", "d\""}, {"x", "x"}},
       QuoteFault::TextAfterClose,
       1},
      {"a quote not closed takes the rest",
       "1;\"open; 2 ",
       ';',
       {{"1", "1"}, {"\"open; 2 ", "\"open; 2"}},
       QuoteFault::NotClosed,
       1},
      {"the first fault is the one kept",
       "x,\"a\"b,\"c\"d",
       ',',
       {{"x", "x"}, {"a", "\"a\"b"}, {"c", "\"c\"d"}},
       QuoteFault::TextAfterClose,
       1},
      {"longer than a word, separators in a row",
       "1.0871,,1.0869,-79.5,\"-81,25\",1.0862",
       ',',
       {{"1.0871", "1.0871"},
        {"", ""},
        {"1.0869", "1.0869"},
        {"-79.5", "-79.5"},
        {"-81,25", "\"-81,25\""},
        {"1.0862", "1.0862"}}},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fields whole;
    readRecord(c.record, c.separator, whole);
    EXPECT_EQ(listOf(whole), c.fields);
    EXPECT_EQ(whole.fault, c.fault);
    EXPECT_EQ(whole.faulty, c.faulty);
    if (c.fault == QuoteFault::NotClosed) continue;  // its line end would be the field's
    for (const std::string end : {"\n", "\r\n"}) {
      const std::string line = c.record + end + "1,2";
      Fields read;
      Quoting quoting = Quoting::FieldStart;
      EXPECT_EQ(readLine(line, quoting, c.separator, &read), c.record.size());
      EXPECT_NE(quoting, Quoting::Quoted);
      EXPECT_EQ(listOf(read), c.fields);
      EXPECT_EQ(read.fault, c.fault);
    }
  }
}

// The offsets of the line ends at which records end in `pieces`, read one
// after another as the checker reads its input: lines from where the record
// stands.
std::vector<std::size_t> recordEnds(const std::vector<std::string>& pieces) {
  std::vector<std::size_t> ends;
  Quoting quoting = Quoting::FieldStart;
  std::size_t offset = 0;
  for (const std::string& piece : pieces) {
    std::string_view rest = piece;
    while (!rest.empty()) {
      const std::size_t end = readLine(rest, quoting, ',', nullptr);
      if (end == rest.size()) break;
      if (quoting != Quoting::Quoted) {
        ends.push_back(offset + static_cast<std::size_t>(rest.data() - piece.data()) + end);
        quoting = Quoting::FieldStart;
      }
      rest.remove_prefix(end + 1);
    }
    offset += piece.size();
  }
  return ends;
}

// A record's end found in two pieces cut anywhere is where it is found whole:
// where the record stands carries over, a quote at a cut included.
TEST(Tokenizer, FindsRecordEndsWhereverTheInputIsCut) {
  const std::string texts[] = {
      "\"a\"\"b\",c\nd,\"e\"\n", "x,  \"line\nbreak \"\"quoted\"\"\"\ny\n",
      "\"\"\"\"\n\"\n\"\n",      "\"a\"\"\nb\"\n",
      "5\" screen,\"\n\"\n",     "\"ab\" \"c\nd\",e\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::vector<std::size_t> whole = recordEnds({text});
    EXPECT_FALSE(whole.empty());
    for (std::size_t cut = 1; cut < text.size(); ++cut) {
      EXPECT_EQ(recordEnds({text.substr(0, cut), text.substr(cut)}), whole) << cut;
    }
  }
  EXPECT_EQ(recordEnds({"x,  \"line\nbreak \"\"quoted\"\"\"\ny\n"}),
            (std::vector<std::size_t>{27, 29}));
  EXPECT_EQ(recordEnds({"\"ab\" \"c\nd\",e\n"}), (std::vector<std::size_t>{7, 12}));
}

}  // namespace
}  // namespace sorvane::check
