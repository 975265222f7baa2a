#include "check/command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "check/string_sink.h"
#include "sorvane_version.h"

namespace sorvane::check {
namespace {

const std::string kDll = "C:\\Trader\\Sorvane.dll";
constexpr int kEndless = 64;  // reads of an endless input before it ends

// A platform whose input and failures a test sets, and which records what
// the command asked of it.
class FakePlatform : public Platform {
 public:
  Sink& out() override { return outSink; }
  Sink& errors() override { return errSink; }

  Opened openFile(const std::string& path) override {
    opened = path;
    return {openFailure, openInterrupted};
  }
  Opened openStandardInput() override {
    opened = std::string(1, '-');  // = "-" trips GCC 12's -Wrestrict
    return {openFailure, openInterrupted};
  }
  Read read(std::span<char> block, std::string_view ifStopped) override {
    lastIfStopped = ifStopped;
    clock += readMilliseconds;
    if (reads == interruptedRead) return {0, "", true};
    if (reads++ == failingRead) return {0, readFailure, false};
    if (reads > kEndless) return {};  // so that a command that never stops fails
    if (endless.empty() && input.empty()) return {};
    std::size_t size = 0;
    while (size < std::min(block.size(), readSize)) {
      if (input.empty()) {
        if (endless.empty()) break;
        input = endless;
      }
      const std::size_t n = std::min(std::min(block.size(), readSize) - size, input.size());
      std::memcpy(block.data() + size, input.data(), n);
      input.erase(0, n);
      size += n;
    }
    return {size, "", false};
  }
  bool errorsOnTerminal() override { return terminal; }
  bool outputOnTerminal() override { return outTerminal; }
  bool inputOnTerminal() override { return inTerminal; }
  std::uint64_t milliseconds() override { return clock; }

  StringSink outSink, errSink;
  std::string input;                // what the input holds
  std::string endless;              // repeated after the input, as good as without end
  std::size_t readSize = SIZE_MAX;  // the most bytes a read gives
  std::string openFailure;          // why the input cannot be opened
  bool openInterrupted = false;     // Ctrl-C comes while the input is being opened
  int failingRead = -1;             // the read that fails, counting from 0
  int interruptedRead = -1;         // the read that Ctrl-C interrupts, counting from 0
  std::string readFailure = "it is closed (Windows error 6)";
  bool terminal = false;               // standard error is a terminal
  bool outTerminal = false;            // standard output is a terminal
  bool inTerminal = false;             // standard input is a terminal
  std::uint64_t readMilliseconds = 0;  // how long each read takes

  std::string opened;         // the input opened: its path, or "-"
  std::string lastIfStopped;  // what the command would say, stopped in the last read
  int reads = 0;
  std::uint64_t clock = 0;
};

// A DLL whose failures a test sets.
class FakeDll : public Dll {
 public:
  LoadedDll load(const std::string& path) override {
    asked = path;
    return loaded;
  }
  std::string bind(Export which) override {
    return missing.count(which) ? "Windows error 127" : "";
  }
  SignalCodes answer(const SignalInputs& in) override { return signalCodes(in); }
  std::string label() override { return "sorvane.example"; }

  LoadedDll loaded{kDll, "", ""};
  std::set<Export> missing;
  std::string asked;  // the path load was given
};

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the command as sorvane-check.exe with `dll`, or as python -m sorvane
// with the rule built in when `dll` is null.
Outcome run(FakePlatform& platform, std::vector<std::string> args, FakeDll* dll = nullptr) {
  FakeDll own;
  Program program;
  program.dll = dll != nullptr ? dll : &own;
  program.build = "x64";
  program.windows = true;
  const int status = runCommand(args, platform, program);
  return {status, platform.outSink.text, platform.errSink.text};
}

Outcome runBuiltIn(FakePlatform& platform, std::vector<std::string> args) {
  Program program;
  program.name = "python -m sorvane";
  const int status = runCommand(args, platform, program);
  return {status, platform.outSink.text, platform.errSink.text};
}

const std::string kHeader = "lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef\n";
const std::string kOutHeader =
    "line,lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef,Analysis,Analysis1\n";

std::string usage() {
  FakePlatform platform;
  return run(platform, {"--help"}).out;
}

TEST(Command, AnswersTheInputAndSumsUp) {
  const struct {
    std::vector<std::string> args;
    std::string opened;
    std::string dll;
  } cases[] = {
      {{"signals.csv"}, "signals.csv", ""},
      {{}, "-", ""},
      {{"--dll", "other\\Sorvane.dll", "-"}, "-", "other\\Sorvane.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened);
    FakePlatform platform;
    FakeDll dll;
    platform.input = kHeader + "2,1,-70,-90,1,2,0\n1,2,-30,-10,0,1,2\n";
    const Outcome r = run(platform, c.args, &dll);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kOutHeader + "2,2,1,-70,-90,1,2,0,1,2\n3,1,2,-30,-10,0,1,2,2,1\n");
    EXPECT_EQ(r.err, "sorvane-check: 2 rows answered, 0 bad rows\n");
    EXPECT_EQ(platform.opened, c.opened);
    EXPECT_EQ(dll.asked, c.dll);
  }
}

TEST(Command, ABadRowFailsTheRunAfterTheRest) {
  FakePlatform platform;
  platform.input = kHeader + "2,1,x,-90,1,2,0\n1,2,-30,-10,0,1,2\n";
  const Outcome r = run(platform, {"--all-errors", "signals.csv"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, kOutHeader + "3,1,2,-30,-10,0,1,2,2,1\n");
  EXPECT_EQ(r.err,
            "line 2: levelA \"x\" is not a number\n"
            "sorvane-check: 1 row answered, 1 bad row\n");
}

TEST(Command, NamesWhatIsWrongWithTheArguments) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--verbose"}, "unknown option --verbose"},
      {{"signals.csv", "-x"}, "unknown option -x"},
      {{"a.csv", "b.csv"}, "one input file at a time, found a.csv and b.csv"},
      {{"--dll"}, "--dll needs the path of a DLL"},
      {{"--dll", "", "a.csv"}, "--dll needs the path of a DLL"},
      {{"--label", "a.csv"}, "--label reads no input file, found a.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    FakePlatform platform;
    const Outcome r = run(platform, c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "sorvane-check: " + c.message + "\n" + usage());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(platform.opened, "");
  }
  FakePlatform platform;
  const Outcome help = run(platform, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: sorvane-check ")) << help.out;
  EXPECT_EQ(help.err, "");
}

// -- ends the options, so that a file may start with '-'; /? asks for the
// usage on Windows, where it is no file's name, and -? everywhere.
TEST(Command, TakesTheUsualSpellings) {
  for (const bool windows : {true, false}) {
    SCOPED_TRACE(windows);
    const auto runAs = [windows](FakePlatform& platform, std::vector<std::string> args) {
      return windows ? run(platform, std::move(args)) : runBuiltIn(platform, std::move(args));
    };
    for (const std::string help : {"-?", "/?"}) {
      FakePlatform platform;
      const Outcome r = runAs(platform, {help});
      if (windows || help == "-?") {
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.starts_with("usage: ")) << help;
      } else {
        EXPECT_EQ(platform.opened, "/?");
      }
    }
    FakePlatform dashed;
    dashed.input = kHeader + "2,1,-70,-90,1,2,0\n";
    const Outcome r = runAs(dashed, {"--all-errors", "--", "-x.csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(dashed.opened, "-x.csv");
    FakePlatform twice;
    EXPECT_EQ(runAs(twice, {"--", "a.csv", "--"}).status, 2);
    EXPECT_EQ(twice.opened, "");
  }
}

// Started at a terminal with no file, it says that it reads what is typed,
// and how to end it; given a file or a pipe, it says nothing of the kind.
TEST(Command, SaysItWaitsForRowsTypedAtATerminal) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-"}, {"a.csv"}}) {
    FakePlatform platform;
    platform.inTerminal = true;
    platform.input = kHeader;
    const Outcome r = runBuiltIn(platform, args);
    const std::string said =
        "python -m sorvane: no file named: reading the rows typed here, the header line first; "
        "Ctrl-D ends them\n";
    EXPECT_EQ(r.err,
              (args.empty() ? said : "") + "python -m sorvane: 0 rows answered, 0 bad rows\n");
  }
  FakePlatform piped;
  piped.input = kHeader;
  EXPECT_EQ(runBuiltIn(piped, {}).err, "python -m sorvane: 0 rows answered, 0 bad rows\n");
}

// --version, --help and the messages name the program that runs; the rule
// built in takes no option that concerns the DLL, and its usage shows none.
TEST(Command, SpeaksOfTheProgramThatRuns) {
  const struct {
    std::vector<std::string> args;
    bool dll;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--version"}, true, 0, "sorvane-check " SORVANE_VERSION " (x64)\n", ""},
      {{"--version"}, false, 0, "python -m sorvane " SORVANE_VERSION "\n", ""},
      {{"--dll", "x.dll"},
       false,
       2,
       "",
       "python -m sorvane: --dll is for sorvane-check.exe and Sorvane.dll; python -m sorvane "
       "answers with the rule built in\n"},
      {{"--label"},
       false,
       2,
       "",
       "python -m sorvane: --label is for sorvane-check.exe and Sorvane.dll; python -m sorvane "
       "answers with the rule built in\n"},
      {{"--bogus"}, false, 2, "", "python -m sorvane: unknown option --bogus\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    FakePlatform platform;
    const Outcome r = c.dll ? run(platform, c.args) : runBuiltIn(platform, c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_TRUE(r.err.starts_with(c.err)) << r.err;
  }
  FakePlatform platform;
  const std::string usage = runBuiltIn(platform, {"--help"}).out;
  EXPECT_TRUE(usage.starts_with("usage: python -m sorvane [--all-errors] [--] [FILE]\n")) << usage;
  EXPECT_EQ(usage.find("--dll"), std::string::npos);
  EXPECT_EQ(usage.find("--label"), std::string::npos);
  EXPECT_EQ(usage.find("/?"), std::string::npos);  // a file's name off Windows
  // Every option each takes is in its usage, and where the file's format is said.
  FakePlatform exe;
  const std::string exeUsage = run(exe, {"--help"}).out;
  for (const char* option : {"--dll PATH", "--label", "--all-errors", "  -- ", "--version", "-h",
                             "-?", "/?", "docs/checker.md"}) {
    EXPECT_NE(exeUsage.find(option), std::string::npos) << option << " in\n" << exeUsage;
  }
  for (const char* option : {"--all-errors", "  -- ", "--version", "-h", "-?", "docs/checker.md"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option << " in\n" << usage;
  }
  FakePlatform bad;
  EXPECT_EQ(runBuiltIn(bad, {"--bogus"}).err,
            "python -m sorvane: unknown option --bogus\n" + usage);
}

// An endless input ends the run as soon as nothing that follows can change
// its outcome, with one message.
TEST(Command, StopsReadingOnceTheOutcomeIsSettled) {
  const struct {
    const char* name;
    std::string header;
    bool diskFull = false;
    bool readerGone = false;
    int status;
    std::string err;
  } cases[] = {
      {.name = "an unusable header",
       .header = "lineA,lineB\n",
       .status = 2,
       .err = "line 1: the header lacks levelA, levelB, lowerRef, pivot and upperRef: found "
              "\"lineA,lineB\"\n"},
      {.name = "a full disk",
       .header = kHeader,
       .diskFull = true,
       .status = 2,
       .err = "sorvane-check: cannot write the output; the disk may be full or the output "
              "closed\n"},
      {.name = "the output's reader gone: quietly, with a status of its own",
       .header = kHeader,
       .readerGone = true,
       .status = kReaderGone,
       .err = ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    platform.outSink.failing = c.diskFull;
    platform.outSink.gone = c.readerGone;
    platform.input = c.header;
    platform.endless = "2,1,-70,-90,1,2,0\n";
    const Outcome r = run(platform, {});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(platform.reads, 1);
  }
}

// Ctrl-C ends the run with what was answered written whole, a message and a
// status of its own.
TEST(Command, AnInterruptStopsTheRunWithTheRowsSoFar) {
  FakePlatform platform;
  platform.input = kHeader + "2,1,-70,-90,1,2,0\nx,1,1,1,1,1,1\n1,2,-30,-10,0,1,2\n";
  platform.readSize = 41;
  platform.interruptedRead = 2;  // 82 bytes: the header and two rows
  const Outcome r = run(platform, {});
  EXPECT_EQ(r.status, kInterrupted);
  EXPECT_EQ(r.out, kOutHeader + "2,2,1,-70,-90,1,2,0,1,2\n");
  EXPECT_EQ(r.err,
            "line 3: lineA \"x\" is not a number\n"
            "sorvane-check: interrupted after 1 row answered, 1 bad row\n");
  // What a platform whose read cannot be broken off would say itself.
  EXPECT_EQ(platform.lastIfStopped, "sorvane-check: interrupted after 1 row answered, 1 bad row\n");

  // Stopped while the input was being opened (a FIFO without a writer).
  FakePlatform opening;
  opening.openInterrupted = true;
  const Outcome o = run(opening, {"rows.csv"});
  EXPECT_EQ(o.status, kInterrupted);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "sorvane-check: interrupted after 0 rows answered, 0 bad rows\n");
  EXPECT_EQ(opening.reads, 0);
}

// Each failure is one message, and what was answered before the input
// failed is written; the DLL is checked before any input is read.
TEST(Command, EachFailureIsOneMessage) {
  const struct {
    const char* name;
    std::vector<std::string> args{};
    std::string openFailure{};
    int failingRead = -1;
    LoadedDll dll{kDll, "", ""};
    std::set<Export> missing{};
    std::string out{};
    std::string err{};
    int reads = 0;
  } cases[] = {
      {.name = "a closed standard input",
       .failingRead = 0,
       .err = "cannot read standard input: it is closed (Windows error 6)",
       .reads = 1},
      {.name = "no standard input",
       .args = {"-"},
       .openFailure = "it is closed",
       .err = "cannot read standard input: it is closed"},
      {.name = "a file that is not there",
       .args = {"a.csv"},
       .openFailure = "the file does not exist (Windows error 2)",
       .err = "cannot open input file a.csv: the file does not exist (Windows error 2)"},
      {.name = "a file that fails midway",
       .args = {"a.csv"},
       .failingRead = 1,
       .out = kOutHeader + "2,2,1,-70,-90,1,2,0,1,2\n",
       .err = "cannot read a.csv: it is closed (Windows error 6)",
       .reads = 2},
      {.name = "a DLL not loaded",
       .dll = {kDll, "it is not a Windows DLL (Windows error 193)", ""},
       .err = "cannot load " + kDll + ": it is not a Windows DLL (Windows error 193)"},
      {.name = "another DLL loaded",
       .dll = {kDll, "", "C:\\Program\\Sorvane.dll"},
       .err = "cannot load " + kDll + ": Windows loaded C:\\Program\\Sorvane.dll in its place"},
      {.name = "an export missing",
       .missing = {Export::Analysis1},
       .err = kDll + " has no export named Analysis1 (Windows error 127)"},
      {.name = "the label's export missing",
       .args = {"--label"},
       .missing = {Export::EAComment},
       .err = kDll + " has no export named EAComment (Windows error 127)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform platform;
    FakeDll dll;
    platform.input = kHeader + "2,1,-70,-90,1,2,0\n1,2,-30";
    platform.openFailure = c.openFailure;
    platform.failingRead = c.failingRead;
    dll.loaded = c.dll;
    dll.missing = c.missing;
    const Outcome r = run(platform, c.args, &dll);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "sorvane-check: " + c.err + "\n");
    EXPECT_EQ(platform.reads, c.reads);
  }
}

TEST(Command, PrintsTheLabelWithoutOpeningAnInput) {
  FakePlatform platform;
  const Outcome r = run(platform, {"--label"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "sorvane.example\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(platform.opened, "");
}

// On a terminal a line of progress shows rows and their rate, drawn over
// itself at most every quarter of a second and wiped before any message and
// at the end; nothing of it where standard error is not a terminal, or where
// the rows themselves go to the terminal.
TEST(Command, ShowsProgressOnATerminalOnly) {
  std::string input = kHeader;
  for (int i = 0; i < 3000; ++i) input += i == 1500 ? "x,1,1,1,1,1,1\n" : "2,1,-70,-90,1,2,0\n";
  std::string erased;  // the first line of progress drawn
  const struct {
    bool errors, out;
  } terminals[] = {{false, false}, {true, true}, {false, true}, {true, false}};
  for (const auto [terminal, outTerminal] : terminals) {
    SCOPED_TRACE(testing::Message() << terminal << outTerminal);
    FakePlatform platform;
    platform.input = input;
    platform.readSize = 4096;
    platform.readMilliseconds = 100;
    platform.terminal = terminal;
    platform.outTerminal = outTerminal;
    const Outcome r = run(platform, {});
    EXPECT_EQ(r.status, 2);
    // A line of progress is drawn as \rTEXT and wiped as \r, spaces, \r before
    // any other text; what is left is the messages.
    std::string err;
    bool shown = false;
    for (std::size_t at = 0; at < r.err.size();) {
      if (r.err[at] != '\r') {
        EXPECT_FALSE(shown) << "text written over a line of progress: " << r.err.substr(at);
        err += r.err[at++];
        continue;
      }
      const std::size_t end = std::min(r.err.find_first_of("\r\n", at + 1), r.err.size());
      const std::string drawn = r.err.substr(at + 1, end - at - 1);
      const bool wipe = drawn.find_first_not_of(' ') == std::string::npos && end < r.err.size() &&
                        r.err[end] == '\r';
      if (!wipe && erased.empty()) erased = drawn;
      shown = !wipe;
      at = wipe ? end + 1 : end;
    }
    EXPECT_FALSE(shown) << "a line of progress is left on the screen";
    EXPECT_EQ(err,
              "line 1502: lineA \"x\" is not a number\n"
              "sorvane-check: 2,999 rows answered, 1 bad row\n");
    EXPECT_EQ(r.err != err, terminal && !outTerminal);
  }
  // Three reads of 4,096 bytes, 100 ms each, hold the header (50 bytes) and
  // 679 rows of 18: the first line is due after them, at 300 ms.
  EXPECT_EQ(erased, "679 rows, 2,263 rows/s");

  FakePlatform slow;  // one row in a second
  slow.input = kHeader + "2,1,-70,-90,1,2,0\n";
  slow.readMilliseconds = 1000;
  slow.terminal = true;
  EXPECT_EQ(run(slow, {}).err, "\r1 row, 1 row/s\r" + std::string(14, ' ') +
                                   "\rsorvane-check: 1 row answered, 0 bad rows\n");
}

TEST(Command, RunningOutOfMemoryIsAMessage) {
  class Starved : public FakePlatform {
    Read read(std::span<char>, std::string_view) override { throw std::bad_alloc(); }
  } platform;
  const Outcome r = run(platform, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "sorvane-check: out of memory\n");
}

}  // namespace
}  // namespace sorvane::check
