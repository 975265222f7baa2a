#include "check/command.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "check/string_sink.h"

namespace sorvane::check {
namespace {

const std::string kDll = "C:\\Trader\\Sorvane.dll";
constexpr int kEndless = 64;  // reads of an endless input before it ends

// A platform whose input, failures and DLL a test sets, and which records
// what the command asked of it.
class FakePlatform : public Platform {
 public:
  Sink& out() override { return outSink; }
  Sink& errors() override { return errSink; }

  std::string openFile(const std::string& path) override {
    opened = path;
    return openFailure;
  }
  std::string openStandardInput() override {
    opened = std::string(1, '-');  // = "-" trips GCC 12's -Wrestrict
    return openFailure;
  }
  Read read(std::span<char> block) override {
    if (reads++ == failingRead) return {0, readFailure};
    if (reads > kEndless) return {};  // so that a command that never stops fails
    if (endless.empty() && input.empty()) return {};
    std::size_t size = 0;
    while (size < block.size()) {
      if (input.empty()) {
        if (endless.empty()) break;
        input = endless;
      }
      const std::size_t n = std::min(block.size() - size, input.size());
      std::memcpy(block.data() + size, input.data(), n);
      input.erase(0, n);
      size += n;
    }
    return {size, ""};
  }

  LoadedDll loadDll(const std::string& path) override {
    dllAsked = path;
    return dll;
  }
  std::string bind(Export which) override {
    return missing.count(which) ? "Windows error 127" : "";
  }
  SignalCodes answer(const SignalInputs& in) override { return signalCodes(in); }
  std::string label() override { return "sorvane.example"; }

  StringSink outSink, errSink;
  std::string input;        // what the input holds
  std::string endless;      // repeated after the input, as good as without end
  std::string openFailure;  // why the input cannot be opened
  int failingRead = -1;     // the read that fails, counting from 0
  std::string readFailure = "it is closed (Windows error 6)";
  LoadedDll dll{kDll, "", ""};
  std::set<Export> missing;

  std::string opened;    // the input opened: its path, or "-"
  std::string dllAsked;  // the path loadDll was given
  int reads = 0;
};

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

Outcome run(FakePlatform& platform, std::vector<std::string> args) {
  const int status = runCommand(args, platform);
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
    platform.input = kHeader + "2,1,-70,-90,1,2,0\n1,2,-30,-10,0,1,2\n";
    const Outcome r = run(platform, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kOutHeader + "2,2,1,-70,-90,1,2,0,1,2\n3,1,2,-30,-10,0,1,2,2,1\n");
    EXPECT_EQ(r.err, "sorvane-check: 2 rows answered, 0 bad rows\n");
    EXPECT_EQ(platform.opened, c.opened);
    EXPECT_EQ(platform.dllAsked, c.dll);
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

// An endless input ends the run as soon as nothing that follows can change
// its outcome, with one message.
TEST(Command, StopsReadingOnceTheOutcomeIsSettled) {
  {
    SCOPED_TRACE("an unusable header");
    FakePlatform platform;
    platform.input = "lineA,lineB\n";
    platform.endless = "2,1,-70,-90,1,2,0\n";
    const Outcome r = run(platform, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "line 1: the header lacks levelA, levelB, lowerRef, pivot and upperRef: found "
              "\"lineA,lineB\"\n");
    EXPECT_EQ(platform.reads, 1);
  }
  {
    SCOPED_TRACE("a closed output");
    FakePlatform platform;
    platform.outSink.failing = true;
    platform.input = kHeader;
    platform.endless = "2,1,-70,-90,1,2,0\n";
    const Outcome r = run(platform, {});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "sorvane-check: cannot write the output; the disk may be full or the reader gone\n");
    EXPECT_EQ(platform.reads, 1);
  }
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
    platform.input = kHeader + "2,1,-70,-90,1,2,0\n1,2,-30";
    platform.openFailure = c.openFailure;
    platform.failingRead = c.failingRead;
    platform.dll = c.dll;
    platform.missing = c.missing;
    const Outcome r = run(platform, c.args);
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

TEST(Command, RunningOutOfMemoryIsAMessage) {
  class Starved : public FakePlatform {
    Read read(std::span<char>) override { throw std::bad_alloc(); }
  } platform;
  const Outcome r = run(platform, {});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "sorvane-check: out of memory\n");
}

}  // namespace
}  // namespace sorvane::check
