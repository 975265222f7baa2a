/*
 * Drives the Checker end to end. check() feeds an input to a Checker in chunks of a chosen size,
 * with two StringSinks for the answers and the messages, and returns their text with the Summary
 * that finish() gives. Most tests hold tables of cases run under SCOPED_TRACE, so a failure names
 * its case, and compare whole output and error texts. Several run one input split many ways, or in
 * both UTF-16 byte orders, and require the same result each time. The checker's state between
 * feeds must therefore not depend on where the bytes break.
 */
#include "check/checker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "check/string_sink.h"
#include "check/utf16.h"

namespace sorvane::check {
namespace {

using std::string_literals::operator""s;

// What one run gives back: the output's text, the errors' text, the Summary from finish(), and how
// many times the output sink was written to (from out.writes), which the batching check reads.
struct Result {
  std::string out;
  std::string err;
  Summary summary;
  int outWrites;
};

// Feeds `input` in pieces of `chunk` bytes (all at once when 0).
Result check(std::string_view input, std::size_t chunk = 0, Options options = {}) {
  // Fresh sinks and a fresh Checker for each call, so no case sees another's state.
  StringSink out, err;
  Checker checker(out, err, signalCodes, options);
  // A chunk of 0 means the whole input in one feed. The max with 1 keeps the loop's step above
  // zero; an empty input is never fed at all, and finish() alone meets it.
  if (chunk == 0) chunk = std::max<std::size_t>(input.size(), 1);
  // substr clamps the last piece, so 10 bytes in chunks of 3 arrive as 3, 3, 3 and 1.
  for (std::size_t at = 0; at < input.size(); at += chunk) checker.feed(input.substr(at, chunk));
  // finish() comes once, after every feed. It answers a last line that has no line end, which is
  // why several inputs here end without one.
  const Summary summary = checker.finish();
  return {out.text, err.text, summary, out.writes};
}

// The seven names in kFieldNames' order. kOutHeader is what the checker writes for it: line first,
// the inputs in place, then Analysis and Analysis1.
const std::string kHeader = "lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef\n";
const std::string kOutHeader =
    "line,lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,Analysis,Analysis1\n";

// A file and what the checker must write for it.
struct FileCase {
  // Shown by SCOPED_TRACE when the case fails.
  const char* name;
  std::string input;
  // The whole expected output, header included, or "" where the header is refused.
  std::string out;
  std::string err;
};

// Runs each case in a single feed with default options and compares only the two texts; the
// Summary is left to the tests that need it.
void expectEach(std::span<const FileCase> cases) {
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = check(c.input);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Checker, AnswersEachRowWithItsLineNumber) {
  const Result r = check(kHeader + "2,1,-70,-90,1,2,0\n1,2,-30,-10,0,1,2\n0,0,0,0,0,0,0\n" +
                         "2, 1 ,-70,-inf,1,2,-nan");
  EXPECT_EQ(r.out, kOutHeader + "2,2,1,-70,-90,1,2,0,1,2\n3,1,2,-30,-10,0,1,2,2,1\n" +
                       "4,0,0,0,0,0,0,0,0,0\n5,2,1,-70,-inf,1,2,-nan,1,2\n");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.summary.succeeded());
  EXPECT_EQ(r.summary.answered, 4u);
  EXPECT_EQ(summaryLine(r.summary), "4 rows answered, 0 bad rows");
}

// A name stands for an input as the header line's names do.
TEST(Checker, NamesStandForTheirInputsAsInAHeader) {
  // The expected index 7 is kFieldNames' size, meaning no input. Only ASCII letters fold, so a
  // name whose first letter is written in non-ASCII bytes stands for none. "line A" and "lineAx"
  // show that only the blanks around a name are dropped.
  const struct {
    std::string_view name;
    std::size_t field;
  } cases[] = {
      {"lineA", 0},  {" LINEB\t", 1}, {"levela", 2}, {"upperRef ", 6},
      {"lineAx", 7}, {"line A", 7},   {"", 7},       {"\xC4\xB1ineA", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(fieldOf(c.name), c.field) << c.name;
}

// The taker sees what the output holds: its columns, the rows answered and
// no bad one; and sees them alike where nothing is written.
TEST(Checker, TheRowTakerSeesTheOutputsColumnsAndEachAnsweredRow) {
  // What the taker records for each row: its line number, its lineA, its codes, and the note
  // column's text.
  struct Seen {
    std::uint64_t line;
    double lineA;
    SignalCodes codes;
    std::string note;
  };
  struct Taker : RowTaker {
    // Each column is recorded as name@field, so the columns the checker adds show kNoField where
    // an input column shows its index in the row.
    void columns(std::span<const Column> columns) override {
      for (const Column& c : columns) names.push_back(c.name + "@" + std::to_string(c.field));
      // columns[8] is the header's eighth column, the quoted note: line takes 0 and the seven
      // inputs take 1 to 7. Its field, 7, is where row() finds the note among the fields.
      note = columns[8].field;
    }
    void row(std::uint64_t line, const SignalInputs& in, SignalCodes codes,
             std::span<const Field> fields) override {
      // The note is kept with its quotes undone, as the expected "a \"b\"" shows, and is read from
      // the field index given in columns().
      seen.push_back({line, in.lineA, codes, unquoted(fields[note])});
    }
    std::vector<std::string> names;
    std::size_t note = 0;
    std::vector<Seen> seen;
  };
  // The same input is run with and without writing rows, and the taker must see the same columns
  // and rows both times.
  for (const bool writeRows : {true, false}) {
    SCOPED_TRACE(writeRows);
    Taker taker;
    Options options;
    options.writeRows = writeRows;
    options.rows = &taker;
    const Result r = check(
        "lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,\"the \"\"note\"\"\",\n"
        "2,1,-70,-90,1,2,0,\"a \"\"b\"\"\"\nx,1,1,1,1,1,1,x\n\n1.5;2\n"
        "1,2,-30,-10,0,1,2,c\n",
        0, options);
    // The note's name loses its outer quotes and its doubled quotes become single ones. The empty
    // trailing name shows as "" with field 8.
    const std::vector<std::string> names = {"line@" + std::to_string(kNoField),
                                            "lineA@0",
                                            "lineB@1",
                                            "levelA@2",
                                            "levelB@3",
                                            "lowerRef@4",
                                            "pivot@5",
                                            "upperRef@6",
                                            "the \"note\"@7",
                                            "@8",
                                            "Analysis@" + std::to_string(kNoField),
                                            "Analysis1@" + std::to_string(kNoField)};
    EXPECT_EQ(taker.names, names);
    ASSERT_EQ(taker.seen.size(), 2u);
    EXPECT_EQ(taker.seen[0].line, 2u);
    EXPECT_EQ(taker.seen[0].lineA, 2.0);
    EXPECT_EQ(taker.seen[0].codes, (SignalCodes{1, 2}));
    EXPECT_EQ(taker.seen[0].note, "a \"b\"");
    EXPECT_EQ(taker.seen[1].line, 6u);
    EXPECT_EQ(taker.seen[1].codes, (SignalCodes{2, 1}));
    EXPECT_EQ(taker.seen[1].note, "c");
    EXPECT_EQ(r.summary.answered, 2u);
    // Without writeRows nothing at all reaches the output, not even the header.
    EXPECT_EQ(r.out.empty(), !writeRows);
  }
}

// The checker's own output read again gives the same output (where each line
// of the input was a row): its line, Analysis and Analysis1 columns (any
// file's of those names) take the fresh values in their place, and no name
// comes twice.
TEST(Checker, ColumnsOfItsOwnNamesTakeTheFreshValues) {
  // Reading the checker's own output again must reproduce it exactly. Its line, Analysis and
  // Analysis1 columns are filled afresh in place, not carried through as text beside new ones.
  const std::string input = kHeader + "2,1,-70,-90,1,2,0\n1,2,-30,-10,0,1,2\n0,0,0,0,0,0,0\n";
  const Result once = check(input);
  const Result twice = check(once.out);
  EXPECT_EQ(twice.out, once.out);
  EXPECT_EQ(twice.err, "");
  // In the first case, ANALYSIS1 and " Line " are matched in any case with blanks ignored, written
  // back under their own spelling, and given fresh values: stale 0 and 7 become 2 and 2. Analysis
  // is missing, so it is appended after note. In the second case, Analysis twice is a header
  // fault, so nothing is written.
  const FileCase cases[] = {
      {"stale values in the columns' own places",
       "ANALYSIS1; Line ;lineA;lineB;levelA;levelB;lowerRef;pivot;upperRef;note\n"
       "0;7;2;1;-70;-90;1;2;0;x\n",
       "Analysis1;line;lineA;lineB;levelA;levelB;lowerRef;pivot;upperRef;note;Analysis\n"
       "2;2;2;1;-70;-90;1;2;0;x;1\n",
       ""},
      {"a name twice", kHeader.substr(0, kHeader.size() - 1) + ",Analysis,analysis\n", "",
       "line 1: the header names Analysis twice, in columns 8 and 9\n"},
  };
  expectEach(cases);
}

// Every dialect a trader's tools write gives the answers of the plain file.
TEST(Checker, DialectsGiveTheAnswersOfThePlainFile) {
  // Subnormal values such as 1e-320 must survive every dialect and come out as the plain file
  // writes them.
  const std::string plain = kHeader +
                            "2,1,-70,-90,1,2,0\n"
                            "1e-320,-1e-320,-70,-90,-1,0,0\n"
                            "1,2,-30,-10,0,1,2\n";
  // The plain file's output is the reference every dialect below must match once its separator is
  // made a comma.
  const Result expected = check(plain);
  ASSERT_TRUE(expected.summary.succeeded()) << expected.err;
  const struct {
    const char* name;
    std::string text;
  } dialects[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + plain},
      {"semicolons",
       "lineA;lineB;levelA;levelB;lowerRef;pivot;upperRef\n2;1;-70;-90;1;2;0\n"
       "1e-320;-1e-320;-70;-90;-1;0;0\n1;2;-30;-10;0;1;2\n"},
      {"tabs",
       "lineA\tlineB\tlevelA\tlevelB\tlowerRef\tpivot\tupperRef\n2\t1\t-70\t-90\t1\t2\t0\n"
       "1e-320\t-1e-320\t-70\t-90\t-1\t0\t0\n1\t2\t-30\t-10\t0\t1\t2\n"},
      {"quoted fields",
       "\"lineA\",\"lineB\",\"levelA\",\"levelB\",\"lowerRef\",\"pivot\",\"upperRef\"\n"
       "\"2\",\"1\",\"-70\",\"-90\",\"1\",\"2\",\"0\"\n"
       "1e-320, \"-1e-320\" ,-70,-90,-1,0,0\n1,2,-30,-10,0,1,\"2\"\n"},
      {"CRLF",
       "lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef\r\n2,1,-70,-90,1,2,0\r\n"
       "1e-320,-1e-320,-70,-90,-1,0,0\r\n1,2,-30,-10,0,1,2\r\n"},
      {"header case and spaces",
       " LINEA , lineb,LevelA,levelB ,LOWERREF,Pivot,upperref\n2,1,-70,-90,1,2,0\n"
       "1e-320,-1e-320,-70,-90,-1,0,0\n1,2,-30,-10,0,1,2\n"},
      {"hex and subnormal spellings",
       kHeader + "0x1p1,0x1p0,-0x1.18p6,-90,1,2,0\n"
                 "0x0.00000000007e8p-1022,-9.99988671826831e-321,-70,-90,-1,0,0\n"
                 "1.0,2.0e0,-3e1,-1E1,0,1,2\n"},
      {"Excel UTF-8, semicolons, CRLF, quotes",
       "\xEF\xBB\xBF\"lineA\";\"lineB\";\"levelA\";\"levelB\";\"lowerRef\";\"pivot\";"
       "\"upperRef\"\r\n"
       "2;1;-70;-90;1;2;0\r\n1e-320;-1e-320;-70;-90;-1;0;0\r\n1;2;-30;-10;0;1;2\r\n"},
  };
  // The hex row shows that numbers are rewritten from their value, not copied as text. For
  // example, -0x1.18p6 is -(1 + 0x18/256) × 64 = -1.09375 × 64 = -70, written "-70", and "1.0" is
  // written "1".
  for (const auto& d : dialects) {
    SCOPED_TRACE(d.name);
    const Result r = check(d.text);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.summary.succeeded());
    std::string out = r.out;
    // A byte-order mark in, one out.
    const bool marked = d.text.starts_with("\xEF\xBB\xBF");
    EXPECT_EQ(out.starts_with("\xEF\xBB\xBF"), marked);
    if (marked) out.erase(0, 3);
    // The output keeps the input's separator, so the character after "line" names it. None of
    // these dialects puts that character inside a number, so replacing it with a comma is enough
    // to compare.
    const char separator = out[4];  // after "line"
    std::replace(out.begin(), out.end(), separator, ',');
    EXPECT_EQ(out, expected.out);
  }
}

// The dialects of Excel outside the English-speaking world and of hand-made
// files: decimal commas where the separator leaves the comma free, blank
// lines, quoted spaces; and what is still refused.
TEST(Checker, ReadsWhatEuropeanExcelAndHandsWrite) {
  const std::string semicolons = "lineA;lineB;levelA;levelB;lowerRef;pivot;upperRef\n";
  const std::string semicolonsOut =
      "line;lineA;lineB;levelA;levelB;lowerRef;pivot;upperRef;Analysis;Analysis1\n";
  const std::string tabs = "lineA\tlineB\tlevelA\tlevelB\tlowerRef\tpivot\tupperRef\n";
  const std::string tabsOut =
      "line\tlineA\tlineB\tlevelA\tlevelB\tlowerRef\tpivot\tupperRef\tAnalysis\tAnalysis1\n";
  const std::string oneMark = "; write the number with one decimal mark and no thousands separator";
  // The mark the output uses is fixed by the first answered row that shows one, and a number
  // written with a point fixes '.' too. "1e-1" is written 0.1, so the later 1,5 comes out 1.5.
  // "2e0" is written 2 and fixes nothing, so 1,5 sets ',' and 0x1p-1 comes out 0,5. A row reported
  // as bad, such as the one holding "x", decides no mark.
  const FileCase cases[] = {
      {"decimal commas, written back with commas",
       semicolons + "1,0871;1,0869;-79,5;-81,25;1,0862;1,0866;1,0874\n",
       semicolonsOut + "2;1,0871;1,0869;-79,5;-81,25;1,0862;1,0866;1,0874;1;2\n", ""},
      {"decimal commas in a tab file, with an exponent", tabs + "2\t1\t-70\t-90\t1,5e-3\t2\t0\n",
       tabsOut + "2\t2\t1\t-70\t-90\t0,0015\t2\t0\t1\t2\n", ""},
      {"a number written with a point decides for the rest",
       semicolons + "1e-1;0;-70;-90;1;2;0\n1,5;1;-70;-90;1;2;0\n0x1p-1;0;-70;-90;1;2;0\n",
       semicolonsOut + "2;0.1;0;-70;-90;1;2;0;1;2\n3;1.5;1;-70;-90;1;2;0;1;2\n" +
           "4;0.5;0;-70;-90;1;2;0;1;2\n",
       ""},
      {"whole numbers leave the mark to the first decimal comma",
       semicolons + "2e0;1;-70;-90;1;2;0\n1,5;1;-70;-90;1;2;0\n0x1p-1;0;-70;-90;1;2;0\n",
       semicolonsOut + "2;2;1;-70;-90;1;2;0;1;2\n3;1,5;1;-70;-90;1;2;0;1;2\n" +
           "4;0,5;0;-70;-90;1;2;0;1;2\n",
       ""},
      {"a decimal point where the numbers have decimal commas",
       semicolons + "1,5;1;-70;-90;1;2;0\n2;1;-70;-90;1,234;2;1.234\n",
       semicolonsOut + "2;1,5;1;-70;-90;1;2;0;1;2\n",
       "line 3: upperRef \"1.234\" has a decimal point, where the file's numbers have a decimal "
       "comma (as line 2's do): its value is unclear; write 1,234 if the '.' is its decimal mark, "
       "or 1234 if it groups thousands\n"},
      {"no decimal comma where the comma separates", kHeader + "\"1,5\",1,-70,-90,1,2,0\n",
       kOutHeader,
       "line 2: lineA \"1,5\" has a decimal comma, which a file separated by ',' cannot hold; "
       "write 1.5, or separate the fields with ';' or tabs\n"},
      {"no-break spaces between thousands",
       semicolons + "1\xC2\xA0"
                    "234,5;1;-70;-90;1;2;0\n",
       semicolonsOut,
       "line 2: lineA \"1\\u00A0234,5\" groups its digits with spaces" + oneMark + "\n"},
      {"no-break spaces between thousands, as cp1252 writes them",
       semicolons + "1\xA0"
                    "234,5;1;-70;-90;1;2;0\n",
       semicolonsOut,
       "line 2: lineA \"1\\xA0234,5\" groups its digits with spaces" + oneMark + "\n"},
      {"the decimal mark of answered rows only",
       semicolons + "1,5;x;-70;-90;1;2;0\n0.5;0;-70;-90;1;2;0\n1.5;1;-70;-90;1;2;0\n",
       semicolonsOut + "3;0.5;0;-70;-90;1;2;0;1;2\n4;1.5;1;-70;-90;1;2;0;1;2\n",
       "line 2: lineB \"x\" is not a number\n"},
      {"a decimal comma where the numbers have decimal points",
       tabs + "2.5\t1\t-70\t-90\t1\t2\t0\n2\t1\t-70\t-90\t1\t2\t-1,234e-2\n",
       tabsOut + "2\t2.5\t1\t-70\t-90\t1\t2\t0\t1\t2\n",
       "line 3: upperRef \"-1,234e-2\" has a decimal comma, where the file's numbers have a "
       "decimal point (as line 2's do): its value is unclear; write -1.234e-2 if the ',' is its "
       "decimal mark, or -1234e-2 if it groups thousands\n"},
      {"both marks", semicolons + "1.234,5;1;-70;-90;1;2;0\n", semicolonsOut,
       "line 2: lineA \"1.234,5\" has both '.' and ','" + oneMark + "\n"},
      {"two commas", semicolons + "2;1;-70;-90;1;2;1,234,5\n", semicolonsOut,
       "line 2: upperRef \"1,234,5\" has more than one ','" + oneMark + "\n"},
      {"blank lines keep their numbers",
       "\xEF\xBB\xBF \r\n" + kHeader + "\n  \r\n2,1,-70,-90,1,2,0\n\n",
       "\xEF\xBB\xBF" + kOutHeader + "5,2,1,-70,-90,1,2,0,1,2\n", ""},
      {"a header after blank lines and empty rows", "\n;;;;\n,,\t,\nlineA,lineB\n", "",
       "line 4: the header lacks levelA, levelB, lowerRef, pivot and upperRef: found "
       "\"lineA,lineB\"\n"},
      {"empty rows as Excel writes them",
       semicolons + ";;;;;;\r\n2;1;-70;-90;1;2;0\r\n ; ;;;;;\r\n",
       semicolonsOut + "3;2;1;-70;-90;1;2;0;1;2\n", ""},
      {"lines ending with CR alone",
       "lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef\r"
       "2,1,-70,-90,1,2,0\r\r1,2,-30,-10,0,1,2\r",
       kOutHeader + "2,2,1,-70,-90,1,2,0,1,2\n4,1,2,-30,-10,0,1,2,2,1\n", ""},
      {"spaces inside quotes", kHeader + "\" 2 \",\"1 \",-70,-90,1,2,\" 0\"\n",
       kOutHeader + "2,2,1,-70,-90,1,2,0,1,2\n", ""},
      {"hexadecimal inf and nan",
       kHeader + "0xinf,1,-70,-90,1,2,0\n2,-0xINFINITY,-70,-90,1,2,0\n2,1,0xnan,-90,1,2,0\n",
       kOutHeader,
       "line 2: lineA \"0xinf\" is not a number\nline 3: lineB \"-0xINFINITY\" is not a number\n"
       "line 4: levelA \"0xnan\" is not a number\n"},
  };
  expectEach(cases);
}

// A quoted field may span lines, as Excel writes a cell with line breaks in
// it: the record is numbered by its first line and the lines after it keep
// their numbers; its quote left open, the rest of the input is the field.
TEST(Checker, ReadsQuotedFieldsAcrossLineEnds) {
  // The header ends in CRLF, while the answers always end in LF alone, as headerOut shows.
  const std::string header = "lineA;lineB;levelA;levelB;lowerRef;pivot;upperRef;note\r\n";
  const std::string headerOut =
      "line;lineA;lineB;levelA;levelB;lowerRef;pivot;upperRef;note;Analysis;Analysis1\n";
  const std::string longNote(kMaxLineBytes / 2, 'n');
  const FileCase cases[] = {
      {"a note on two lines, as Excel writes it",
       header + "2;1;-70;-90;1;2;0;\"first\nline\"\r\n1;2;-30;-10;0;1;2;x\r\n",
       headerOut + "2;2;1;-70;-90;1;2;0;\"first\nline\";1;2\n4;1;2;-30;-10;0;1;2;x;2;1\n", ""},
      {"quotes written twice, separators and blank lines inside",
       header + "2;1;-70;-90;1;2;0; \"say \"\"hi\"\";\r\n\r\n\"\"bye\"\"\"\n1;2;-30;-10;x;1;2;\n",
       headerOut + "2;2;1;-70;-90;1;2;0;\"say \"\"hi\"\";\r\n\r\n\"\"bye\"\"\";1;2\n",
       "line 5: lowerRef \"x\" is not a number\n"},
      {"a quote inside a field, not at its start, opens nothing",
       header + "2;1;-70;-90;1;2;0;5\" screen\n1;2;-30;-10;0;1;2;\"\"\n",
       headerOut + "2;2;1;-70;-90;1;2;0;5\" screen;1;2\n3;1;2;-30;-10;0;1;2;\"\";2;1\n", ""},
      {"a quote not closed by the end of its line, the last", header + "2;1;-70;-90;1;2;0;\"open",
       headerOut, "line 2: note has a quote that is not closed\n"},
      {"a quote not closed by the end of the input: the lines after it read again",
       header + "2;1;-70;-90;1;2;0;\"open\n1;2;-30;-10;0;1;2;x\n",
       headerOut + "3;1;2;-30;-10;0;1;2;x;2;1\n",
       "line 2: note opens a quote that is not closed by the end of the input; line 2 is "
       "skipped, and the line after it is read again\n"},
      {"a field's quote not closed by the end of the input",
       kHeader + "2,1,-70,-90,1,2,0\n1,2,3,\"4,5,6,7\n1,2,-30,-10,0,1,2\n",
       kOutHeader + "2,2,1,-70,-90,1,2,0,1,2\n4,1,2,-30,-10,0,1,2,2,1\n",
       "line 3: levelB opens a quote that is not closed by the end of the input; line 3 is "
       "skipped, and the line after it is read again\n"},
      {"a record of many lines longer than the limit",
       header + "2;1;-70;-90;1;2;0;\"" + longNote + "\n" + longNote + "\n" + longNote +
           "\"\n1;2;-30;-10;0;1;2;x\n",
       headerOut + "5;1;2;-30;-10;0;1;2;x;2;1\n",
       "line 2: note opens a quote that is not closed within 65,536 bytes; line 2 is skipped, "
       "and the lines after it are read again\n"
       "line 3: expected 8 fields separated by ';', found 1: lineB is missing\n"
       "line 4: expected 8 fields separated by ';', found 1: lineB is missing\n"},
  };
  expectEach(cases);
}

// A trader's own columns (a time, a volume) stay in the output as they came,
// in their place, so the answers line up with the data; the seven inputs are
// found by name in any order, as analyze() finds them.
TEST(Checker, CarriesOtherColumnsThroughInTheirPlace) {
  // In the first case, "2.0" is rewritten as 2, " 1" loses its blank, and "1 200" and the quoted
  // time are carried through as written. The time keeps its quotes but loses the blanks outside
  // them, and an empty Volume stays empty.
  const FileCase cases[] = {
      {"a time before and a volume after",
       "time,lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,Volume\n"
       "2026.12.01 10:00,2.0,1,-70,-90,1,2,0,1 200\n"
       "\"2026.12.01, 11:00\" , 1,2,-30,-10,0,1,2,\n",
       "line,time,lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,Volume,Analysis,Analysis1\n"
       "2,2026.12.01 10:00,2,1,-70,-90,1,2,0,1 200,1,2\n"
       "3,\"2026.12.01, 11:00\",1,2,-30,-10,0,1,2,,2,1\n",
       ""},
      {"the inputs in another order, names in any case",
       "PIVOT;upperref;lowerRef;levelB;levelA;lineB;lineA;\"note\"\n2;0;1;-90;-70;1;2;x\n",
       "line;pivot;upperRef;lowerRef;levelB;levelA;lineB;lineA;\"note\";Analysis;Analysis1\n"
       "2;2;0;1;-90;-70;1;2;x;1;2\n",
       ""},
      {"a header ending in a separator: rows with or without it",
       kHeader.substr(0, kHeader.size() - 1) + ",\n2,1,-70,-90,1,2,0\n1,2,-30,-10,0,1,2,\n",
       "line,lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,,Analysis,Analysis1\n"
       "2,2,1,-70,-90,1,2,0,,1,2\n3,1,2,-30,-10,0,1,2,,2,1\n",
       ""},
      {"a row short of an unnamed column before a named one",
       "lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,,volume\n2,1,-70,-90,1,2,0\n",
       "line,lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,,volume,Analysis,Analysis1\n",
       "line 2: expected 9 fields separated by ',', found 7: column 8 is missing\n"},
      {"a row short of a trader's column",
       "lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,volume\n2,1,-70,-90,1,2,0\n",
       "line,lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,volume,Analysis,Analysis1\n",
       "line 2: expected 8 fields separated by ',', found 7: volume is missing\n"},
      {"a bad number among a trader's columns",
       "time\tlineA\tlineB\tlevelA\tlevelB\tlowerRef\tpivot\tupperRef\n"
       "10:00\t2\t1\tx\t-90\t1\t2\t0\t1\n",
       "line\ttime\tlineA\tlineB\tlevelA\tlevelB\tlowerRef\tpivot\tupperRef\tAnalysis\tAnalysis1\n",
       "line 2: expected 8 fields separated by tab, found 9: unexpected field after upperRef\n"},
  };
  expectEach(cases);
}

TEST(Checker, ReportsEachBadRowAndAnswersTheRest) {
  const struct {
    std::string line;
    std::string message;
  } cases[] = {
      {"1,2,3,4,5,6", "expected 7 fields separated by ',', found 6: upperRef is missing"},
      {"1,2,3,4,5,6,7,",
       "expected 7 fields separated by ',', found 8: unexpected field after upperRef"},
      {"1,2,x,4,5,6,7", "levelA \"x\" is not a number"},
      {"1,,3,4,5,6,y", "lineB is empty (and 1 more bad field)"},
      {"1,,3,4,5,z,y", "lineB is empty (and 2 more bad fields)"},
      {"1,2,3,4,5,1e999,7", "pivot \"1e999\" is too large for a double"},
      {"1,2,\"3\"x,4,5,6,7", "levelA has text after its closing quote"},
      {"1,2,3,4,5,6," + std::string(100, 'z'),
       "upperRef \"" + std::string(60, 'z') + "...\" is not a number"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const Result r = check(kHeader + "2,1,-70,-90,1,2,0\n" + c.line + "\n1,2,-30,-10,0,1,2\n");
    EXPECT_EQ(r.err, "line 3: " + c.message + "\n");
    EXPECT_EQ(r.out, kOutHeader + "2,2,1,-70,-90,1,2,0,1,2\n4,1,2,-30,-10,0,1,2,2,1\n");
    EXPECT_EQ(r.summary.badRows, 1u);
    EXPECT_FALSE(r.summary.succeeded());
  }
}

// Text quoted from the input prints as it is where it is printable UTF-8; a
// character that shows nothing, or shows as something else, as \uXXXX, and
// any other byte as \xNN, so nothing reaches a terminal raw.
TEST(Checker, QuotesNonPrintingBytesAsEscapes) {
  // The last two cases show where the limit falls. After 59 one-byte z's, a two-byte character
  // that would pass 60 bytes is left out whole. A one-byte control that fits is shown as its
  // escape before the "...".
  const struct {
    std::string field;
    std::string shown;
  } cases[] = {
      {"\x01z\x7F", "\\x01z\\x7F"},
      {"1\xE9", "1\\xE9"},                               // Latin-1, not UTF-8
      {"\xD1\x86\xE4\xBA\xA4", "\xD1\x86\xE4\xBA\xA4"},  // Cyrillic and Chinese
      {"\xC2\x85!", "\\u0085!"},                         // a C1 control
      {"\xEF\xBB\xBFx", "\\uFEFFx"},                     // a byte-order mark
      {"1\xC2\xA0"
       "2\xE2\x80\x8B"
       "3\xE2\x80\xAE"
       "4\xE2\x80\xA8",
       "1\\u00A02\\u200B3\\u202E4\\u2028"},
      {"\xF3\xA0\x80\x81x\xEF\xB7\x90", "\\U000E0001x\\uFDD0"},  // a tag, a noncharacter
      {"\xC0\xAFx", "\\xC0\\xAFx"},                              // overlong
      {"\xED\xA0\x80x", "\\xED\\xA0\\x80x"},                     // a surrogate
      {"\xF0\x9F\x98", "\\xF0\\x9F\\x98"},                       // cut short
      {std::string(59, 'z') + "\xD1\x86" + "z", std::string(59, 'z') + "..."},
      {std::string(59, 'z') + "\x01z", std::string(59, 'z') + "\\x01..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    const Result r = check(kHeader + "1,2,3,4,5,6," + c.field + "\n");
    EXPECT_EQ(r.err, "line 2: upperRef \"" + c.shown + "\" is not a number\n");
  }
}

TEST(Checker, HeaderFaultsSayWhatWasExpectedAndWhatWasFound) {
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"\xFF\xFE\0\0l\0\0\0"s,
       "the file is UTF-32 (byte-order mark FF FE 00 00); save it as UTF-8 or UTF-16 text"},
      {"\0\0\xFE\xFF\0\0\0l"s,
       "the file is UTF-32 (byte-order mark 00 00 FE FF); save it as UTF-8 or UTF-16 text"},
      {"PK\x03\x04\x14\x00\x06\x00\x08\x00\n"s,
       "this is a zip file or an Excel workbook (.xlsx), not text: save the sheet as CSV (in "
       "Excel: "
       "File > Save As, \"CSV UTF-8\" or \"Unicode Text\") and check that file"},
      {std::string(70000, 'x') + "\n",
       "a header line of more than 65,536 bytes cannot be read; expected the header "
       "lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef, found \"" +
           std::string(60, 'x') + "...\""},
      {"lineA lineB levelA levelB lowerRef pivot upperRef\n1 2 3 4 5 6 7\n",
       "expected the header lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef (with ',', ';' or a "
       "tab between the names), found \"lineA lineB levelA levelB lowerRef pivot upperRef\""},
      {"\x7F"
       "ELF\x02\x01\x01\n",
       "expected the header lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef (with ',', ';' or a "
       "tab between the names), found \"\\x7FELF\\x02\\x01\\x01\""},
      {"lineA,lineB,levelA,levelB,lowerRef,pivot\n",
       "the header lacks upperRef: found \"lineA,lineB,levelA,levelB,lowerRef,pivot\""},
      {"lineA;lineB;levlA;levelB;lowerRef;pivot;upperRef\n",
       "the header lacks levelA: found \"lineA;lineB;levlA;levelB;lowerRef;pivot;upperRef\""},
      {"\xEF\xBB\xEF\xBB\xBFlineA,lineB,levelA,levelB,lowerRef,pivot,upperRef\n",
       "the header lacks lineA: found "
       "\"\\xEF\\xBB\\uFEFFlineA,lineB,levelA,levelB,lowerRef,pivot,upperRef\""},
      {"lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,LINEA\n",
       "the header names lineA twice, in columns 1 and 8"},
      {"lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,\"note\n",
       "a name in the header has a quote that is not closed, or text after its closing quote: "
       "found \"lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,\"note\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Result r = check(c.text + "2,1,-70,-90,1,2,0\n");
    EXPECT_EQ(r.err, "line 1: " + c.message + "\n");
    EXPECT_TRUE(r.summary.headerFailed);
    EXPECT_EQ(r.out, "");
  }
}

TEST(Checker, AnInputWithNothingButBlanksIsEmpty) {
  for (const std::string input : {"", "\xEF\xBB\xBF", "\xEF\xBB\xBF\r\n", "\n \t\r\n"}) {
    SCOPED_TRACE(input);
    const Result r = check(input);
    EXPECT_EQ(r.err, "line 1: the input is empty; expected the header lineA,...,upperRef\n");
    EXPECT_TRUE(r.summary.headerFailed);
  }
}

// Every third line ends with CR alone and the others with CRLF, so a small chunk can split a CRLF,
// and a CR at a chunk's end must wait for its LF.
TEST(Checker, AnyWayOfSplittingTheInputGivesTheSameResult) {
  std::string input = "\xEF\xBB\xBF" + kHeader;
  for (int i = 0; i < 300; ++i) {
    const std::string end = i % 3 == 0 ? "\r" : "\r\n";  // CR alone, or CRLF: split anywhere
    // The quoted lineA holds a line end, which a number cannot. Each such record costs two bad
    // rows: the line that opened the quote, then its second line read again, where the quote left
    // open is a new fault.
    const std::string spanning = "\"2" + end + "\",1,-70,-90,1,2,0";  // a quoted field's line end
    input += (i % 7 == 3    ? "1,2,oops,4,5,6,7"
              : i % 11 == 5 ? spanning
                            : std::to_string(i % 5) + ",1,-70,-90,1,2,0") +
             end;
  }
  // A last line with no line end, answered by finish().
  input += "1,2,-30,-10,0,1,2";  // no line end
  const Result whole = check(input);
  for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u, 4096u}) {
    const Result pieces = check(input, chunk);
    EXPECT_EQ(pieces.out, whole.out) << chunk;
    EXPECT_EQ(pieces.err, whole.err) << chunk;
  }
  // 43 of the 300 lines hold "oops" (i%7==3). 27 have i%11==5, but 4 of those (38, 115, 192, 269)
  // are oops lines, leaving 23 spanning records. Answered: 300 - 43 - 23 + the last line = 235.
  // Bad: 43 + 2 × 23 = 89.
  EXPECT_EQ(whole.summary.answered, 235u);
  EXPECT_EQ(whole.summary.badRows, 89u);  // a spanning row: its first line, then its second
}

// Returns `text`, UTF-8, as UTF-16 of that byte order with its byte-order mark.
std::string utf16(std::string_view text, bool bigEndian) {
  // Encoding the UTF-8 mark gives the UTF-16 mark of the chosen byte order, so it comes first.
  std::string out;
  encodeUtf16("\xEF\xBB\xBF", bigEndian, out);
  encodeUtf16(text, bigEndian, out);
  return out;
}

// UTF-16 as MQL's FileWrite and Excel's Unicode Text write it, in either byte
// order, is read as its UTF-8 is in every dialect, cut anywhere (inside a
// code unit, between a surrogate pair's halves), and answered in UTF-16 of
// its byte order with its mark, as the input came.
TEST(Checker, ReadsUtf16AsItsUtf8) {
  // The first text uses tabs, CRLF and a note whose last character takes four UTF-8 bytes, so it
  // becomes a surrogate pair. The second uses quoted names, semicolons, decimal commas and CR line
  // ends, with a quoted note that holds a CRLF, a row with an "x" and a row of separators.
  const std::string texts[] = {
      "Time\tSymbol\tlineA\tlineB\tlevelA\tlevelB\tlowerRef\tpivot\tupperRef\tNote\r\n"
      "2026.12.01 10:00:00\tEURUSD\t1.0871\t1.0869\t-79.5\t-81.25\t1.0862\t1.0866\t1.0874\t"
      "Kauf \xC3\xBC"
      "ber \xE2\x82\xAC \xF0\x9F\x93\x88\r\n"
      "2026.12.01 10:05:00\tEURUSD\t1.0869\t1.0871\t-30\t-10\t1.0862\t1.0866\t1.0874\t\r\n",
      "\"Zeit\";\"lineA\";\"lineB\";\"levelA\";\"levelB\";\"lowerRef\";\"pivot\";\"upperRef\";"
      "\"Notiz\"\r2026.12.01;1,0871;1,0869;-79,5;-81,25;1,0862;1,0866;1,0874;\"erste\r\nzweite "
      "\"\"Zeile\"\"\"\r2026.12.02;x;1;2;3;4;5;6;\r;;;;\r",
  };
  for (const std::string& text : texts) {
    // The same text as marked UTF-8 is the reference. Its output carries the mark, so encoding
    // that output gives the marked UTF-16 the checker must write.
    const Result utf8 = check("\xEF\xBB\xBF" + text);
    EXPECT_GT(utf8.summary.answered, 0u);
    for (const bool bigEndian : {false, true}) {
      SCOPED_TRACE(bigEndian);
      std::string out;
      encodeUtf16(utf8.out, bigEndian, out);
      // Chunks of 1, 3 and 5 bytes cut code units in half, and 2-byte chunks can fall between a
      // surrogate pair's halves. Errors and counts must match the UTF-8 run.
      for (const std::size_t chunk : {0u, 1u, 2u, 3u, 5u, 4096u}) {
        SCOPED_TRACE(chunk);
        const Result r = check(utf16(text, bigEndian), chunk);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, utf8.err);
        EXPECT_EQ(r.summary.answered, utf8.summary.answered);
      }
    }
  }
}

// A surrogate without its pair, or a last code unit cut in half, makes its
// row bad with a message, never a character that reads as something else.
TEST(Checker, DamagedUtf16MakesABadRow) {
  const std::string header = "lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,note\r\n";
  const std::string good = "2,1,-70,-90,1,2,0,x\r\n";
  std::string head;
  encodeUtf16("\xEF\xBB\xBF" + header + good, false, head);
  const auto units = [](std::string_view text) {
    std::string out;
    encodeUtf16(text, false, out);
    return out;
  };
  const std::string lone =
      "holds a lone surrogate (U+D83D), which UTF-16 text has only in pairs: "
      "the file is damaged\n";
  const std::string cut =
      "the input ends in the middle of a UTF-16 character (an odd number of bytes): the file is "
      "cut short\n";
  const struct {
    const char* name;
    std::string tail;
    std::string err;
  } cases[] = {
      {"a high surrogate alone",
       units("2,1,-70,-90,1,2,0,a") + "\x3D\xD8" + units("b\r\n") + units(good),
       "line 3: note " + lone},
      {"a low surrogate alone", units("2,1,-70,-90,1,2,") + "\x00\xDC"s + units("\r\n"),
       "line 3: upperRef holds a lone surrogate (U+DC00), which UTF-16 text has only in pairs: "
       "the file is damaged\n"},
      {"a high surrogate at the end", units("2,1,-70,-90,1,2,0,") + "\x3D\xD8",
       "line 3: note " + lone},
      {"an odd byte at the end of a row", units("2,1,-70,-90,1,2,0,x") + "\r", "line 3: " + cut},
      {"an odd byte on a line of its own", units(good) + "\r", "line 4: " + cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::size_t chunk : {0u, 1u, 3u}) {
      const Result r = check(head + c.tail, chunk);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.summary.badRows, 1u);
    }
  }
  // The same damage inside the header refuses the whole input, and the message names the header
  // instead of a field.
  const Result r = check(units("\xEF\xBB\xBFlineA,") + "\x3D\xD8" + units(",x\r\n"));
  EXPECT_EQ(r.err, "line 1: the header " + lone);
  EXPECT_TRUE(r.summary.headerFailed);
}

// A quote opened by mistake takes in no good row: where the lines it takes
// in make no record (too long, a quote fault, a count of fields that does not
// fit), the line that opened it is reported and the lines after it are read
// again; a cell with line breaks in it still reads as one.
TEST(Checker, AStrayQuoteTakesInNoGoodRow) {
  // Blocks of 10,000 good rows, so a stray quote can take in far more than 65,536 bytes.
  const std::string row = "2,1,-70,-90,1,2,0\n";
  std::string rows;
  for (int i = 0; i < 10000; ++i) rows += row;
  const struct {
    const char* name;
    std::string input;
    std::uint64_t answered;
    std::string err;
  } cases[] = {
      {"never closed", kHeader + "\"" + rows + rows, 19999,
       "line 2: lineA opens a quote that is not closed within 65,536 bytes; line 2 is skipped, "
       "and the lines after it are read again\n"},
      {"closed 1,000 lines on, text after it",
       kHeader + "\"" + row + rows.substr(0, 999 * row.size()) + "2,1,-70,-90,1,2,\"0\"x\n" + row,
       1000,
       "line 2: lineA opens a quote that closes on line 1002 with text after it; line 2 is "
       "skipped, and the 1,000 lines after it are read again\n"
       "line 1002: upperRef has text after its closing quote\n"},
      {"closed 2 lines on, fields that do not fit",
       kHeader.substr(0, kHeader.size() - 1) +
           ",note\n1,2,-30,-10,0,1,2,\"a\nb\nc\",x\n2,1,-70,-90,1,2,0,n\n",
       1,
       "line 2: note opens a quote that closes on line 4, leaving 9 fields where the header has "
       "8; line 2 is skipped, and the 2 lines after it are read again\n"
       "line 3: expected 8 fields separated by ',', found 1: lineB is missing\n"
       "line 4: expected 8 fields separated by ',', found 2: levelA is missing\n"},
      {"closed 2 lines on, line ends in a number",
       kHeader + "1,2,-30,\"-10\n" + row + "x\",0,1,2\n" + row, 2,
       "line 2: levelB opens a quote that closes on line 4, putting line ends into levelB, which "
       "holds a number; line 2 is skipped, and the 2 lines after it are read again\n"
       "line 4: expected 7 fields separated by ',', found 4: lowerRef is missing\n"},
      {"not closed by the end", kHeader + row + "2,1,-70,-90,1,2,\"0\n" + row + row, 3,
       "line 3: upperRef opens a quote that is not closed by the end of the input; line 3 is "
       "skipped, and the 2 lines after it are read again\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The 7-byte chunks make the 65,536-byte limit fall inside a feed rather than at its end.
    for (const std::size_t chunk : {0u, 7u, 4096u}) {
      const Result r = check(c.input, chunk);
      EXPECT_EQ(r.err, c.err);
      EXPECT_EQ(r.summary.answered, c.answered);
    }
  }
}

TEST(Checker, ShowsTheFirstHundredErrorsAndCountsTheRest) {
  std::string input = kHeader;
  for (int i = 0; i < 10000; ++i) input += "x,1,-70,-90,1,2,0\n";
  input += "2,1,-70,-90,1,2,0\n";
  const Result capped = check(input);
  EXPECT_EQ(std::count(capped.err.begin(), capped.err.end(), '\n'), 100);
  EXPECT_EQ(capped.err.substr(0, capped.err.find('\n')), "line 2: lineA \"x\" is not a number");
  EXPECT_NE(capped.err.find("line 101: "), std::string::npos);
  EXPECT_EQ(capped.err.find("line 102: "), std::string::npos);
  EXPECT_EQ(
      summaryLine(capped.summary),
      "1 row answered, 10,000 bad rows (100 shown, 9,900 more; --all-errors shows every one)");
  EXPECT_EQ(capped.out, kOutHeader + "10002,2,1,-70,-90,1,2,0,1,2\n");

  Options all;
  all.allErrors = true;
  // allErrors lifts the cap: every message is written, and the summary line no longer mentions
  // messages left out.
  const Result every = check(input, 0, all);
  EXPECT_EQ(std::count(every.err.begin(), every.err.end(), '\n'), 10000);
  EXPECT_EQ(summaryLine(every.summary), "1 row answered, 10,000 bad rows");
}

// That it holds none of it, tests/checker_e2e.sh measures on the program.
TEST(Checker, ReportsAndSkipsAnOverlongLine) {
  // Two lines of 50 MiB fed in 1 MiB pieces. Each is reported once, quoting its first 60 bytes.
  // The second has no line end, so finish() reports it. The rows keep their numbers around them, 2
  // and 4.
  const std::string huge(50 * 1024 * 1024, '7');
  const std::string input = kHeader + "2,1,-70,-90,1,2,0\n" + huge + "\n1,2,-30,-10,0,1,2\n" + huge;
  const Result r = check(input, 1 << 20);
  const std::string message =
      "longer than 65,536 bytes, skipped: \"" + std::string(60, '7') + "...\"\n";
  EXPECT_EQ(r.err, "line 3: " + message + "line 5: " + message);
  EXPECT_EQ(r.out, kOutHeader + "2,2,1,-70,-90,1,2,0,1,2\n4,1,2,-30,-10,0,1,2,2,1\n");
  EXPECT_EQ(r.summary.badRows, 2u);
}

// One feed of 20,001 lines must write some answers before finish(), yet in fewer than 20 writes.
// The output is held in blocks and written while rows arrive.
TEST(Checker, WritesInLargeBlocksWhileRowsArrive) {
  std::string input = kHeader;
  for (int i = 0; i < 20000; ++i) input += "2,1,-70,-90,1,2,0\n";
  StringSink out, err;
  Checker checker(out, err, signalCodes);
  checker.feed(input);
  EXPECT_GT(out.writes, 0) << "answers must leave before the input ends";
  EXPECT_LT(out.writes, 20) << "but not a write per row";
  checker.finish();
  // The header and 20,000 answers, each ending in a line end.
  EXPECT_EQ(std::count(out.text.begin(), out.text.end(), '\n'), 20001);
}

TEST(Checker, AFailedWriteIsAFailure) {
  StringSink out, err;
  // The output sink is set to fail its writes. A failed write is recorded in the Summary and makes
  // the run unsuccessful.
  out.failing = true;
  Checker checker(out, err, signalCodes);
  checker.feed(kHeader + "2,1,-70,-90,1,2,0\n");
  const Summary summary = checker.finish();
  EXPECT_TRUE(summary.writeFailed);
  EXPECT_FALSE(summary.succeeded());
}

}  // namespace
}  // namespace sorvane::check
