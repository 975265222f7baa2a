#include "check/command.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <vector>

#include "sorvane_version.h"

namespace sorvane::check {
namespace {

// Input is read in blocks of this size.
constexpr std::size_t kReadBlock = 1 << 20;
// The progress line is drawn again after this many milliseconds.
constexpr std::uint64_t kProgressPause = 250;

constexpr char kCannotWrite[] =
    "cannot write the output; the disk may be full or the output closed";

// How to call `program` and what each option does; what its input and output
// hold is for docs/checker.md (and the checkers' zip's README.txt) to say.
std::string usage(const Program& program) {
  const std::string name(program.name);
  const bool dll = program.dll != nullptr;
  std::string text =
      "usage: " + name + (dll ? " [--dll PATH]" : "") + " [--all-errors] [--] [FILE]\n";
  if (dll) text += "       " + name + " [--dll PATH] --label\n";
  text += "       " + name + " --version\n";
  text += "Writes each row of the CSV file FILE (standard input when FILE is - or absent)\n";
  text += dll ? "with the codes Sorvane.dll's Analysis and Analysis1 answer for it.\n"
              : "with the codes Analysis and Analysis1 answer for it, from the rule built in,\n"
                "as sorvane-check.exe does with Sorvane.dll.\n";
  if (dll) {
    text +=
        "  --dll PATH    answers with that DLL, not the one beside this program\n"
        "  --label       prints the label text the DLL hands out through EAComment\n";
  }
  text +=
      "  --all-errors  reports every bad row, not only the first 100\n"
      "  --            ends the options: a FILE after it may start with '-'\n"
      "  --version     prints the version\n";
  text +=
      program.windows ? "  --help, -h, -? or /? prints this\n" : "  --help, -h or -? prints this\n";
  text +=
      "The file's format (separators, decimal marks, quotes, encodings), the output,\n"
      "the messages and the exit status: docs/checker.md in Sorvane's source, or\n"
      "README.txt in the checkers' zip.\n";
  return text;
}

// What the arguments ask for.
struct Invocation {
  std::string dll;  // empty: the one beside the program
  std::string input = "-";
  bool inputGiven = false;
  bool label = false;
  bool help = false;
  bool version = false;
  bool allErrors = false;
};

// Returns what is wrong with `args`, or "" with `how` filled in.
std::string parse(std::span<const std::string> args, const Program& program, Invocation& how) {
  bool options = true;  // until --
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options || arg.empty() || arg == "-" ||
        (arg[0] != '-' && !(program.windows && arg == "/?"))) {
      if (how.inputGiven) return "one input file at a time, found " + how.input + " and " + arg;
      how.input = arg;
      how.inputGiven = true;
      continue;
    }
    if ((arg == "--dll" || arg == "--label") && program.dll == nullptr) {
      return arg + " is for sorvane-check.exe and Sorvane.dll; " + std::string(program.name) +
             " answers with the rule built in";
    }
    if (arg == "--") {
      options = false;
    } else if (arg == "--dll") {
      if (i + 1 == args.size() || args[i + 1].empty()) return "--dll needs the path of a DLL";
      how.dll = args[++i];
    } else if (arg == "--label") {
      how.label = true;
    } else if (arg == "--all-errors") {
      how.allErrors = true;
    } else if (arg == "--help" || arg == "-h" || arg == "-?" || arg == "/?") {
      how.help = true;
      return "";
    } else if (arg == "--version") {
      how.version = true;
      return "";
    } else {
      return "unknown option " + arg;
    }
  }
  if (how.label && how.inputGiven) return "--label reads no input file, found " + how.input;
  return "";
}

// Standard error with a line of progress on it: rows answered and their
// rate, drawn over itself a few times a second while standard error is a
// terminal and standard output is not; anything else written there first
// wipes it.
class Progress : public Sink {
 public:
  Progress(Platform& platform)
      : platform_(platform), on_(platform.errorsOnTerminal() && !platform.outputOnTerminal()) {
    if (on_) start_ = last_ = platform.milliseconds();
  }

  bool write(std::string_view bytes) override {
    wipe();
    return platform_.errors().write(bytes);
  }
  bool readerGone() const override { return platform_.errors().readerGone(); }

  // Draws the line anew for `rows` answered, when it is due.
  void show(std::uint64_t rows) {
    if (!on_) return;
    const std::uint64_t now = platform_.milliseconds();
    if (now - last_ < kProgressPause) return;
    last_ = now;
    const std::uint64_t rate = rows * 1000 / std::max<std::uint64_t>(now - start_, 1);
    const std::string line = '\r' + plural(rows, "row") + ", " + plural(rate, "row") + "/s";
    const std::size_t shown = line.size() - 1;
    const std::string over(shown_ > shown ? shown_ - shown : 0, ' ');  // what is left of the last
    shown_ = shown;
    if (!platform_.errors().write(line + over)) on_ = false;
  }

  // Returns what takes the line off the screen; "" when none shows.
  std::string wiping() const {
    if (shown_ == 0) return "";
    std::string blank(shown_ + 2, ' ');
    blank.front() = blank.back() = '\r';
    return blank;
  }

  // Takes the line off the screen.
  void wipe() {
    if (shown_ == 0) return;
    platform_.errors().write(wiping());
    shown_ = 0;
  }

 private:
  Platform& platform_;
  bool on_;
  std::uint64_t start_ = 0, last_ = 0;
  std::size_t shown_ = 0;  // characters of the line on the screen
};

// One run of the command, from its arguments to its exit status.
class Command {
 public:
  Command(Platform& platform, const Program& program) : platform_(platform), program_(program) {}

  // Reads `args` and does what they ask. Returns the exit status.
  int run(std::span<const std::string> args) {
    Invocation how;
    if (const std::string wrong = parse(args, program_, how); !wrong.empty()) {
      platform_.errors().write(prefix() + wrong + "\n" + usage(program_));
      return kFailed;
    }
    return carryOut(how);
  }

 private:
  std::string prefix() const { return std::string(program_.name) + ": "; }

  // Writes the message to standard error. Returns the failure status.
  int fail(const std::string& message) {
    platform_.errors().write(prefix() + message + "\n");
    return kFailed;
  }

  // What the command says when stopped after doing what `summary` says.
  std::string stoppedAfter(const Summary& summary) const {
    return prefix() + "interrupted after " + summaryLine(summary, program_.allErrors) + "\n";
  }

  // Says that the run was stopped after doing what `summary` says. Returns
  // the exit status.
  int interrupted(const Summary& summary) {
    platform_.errors().write(stoppedAfter(summary));
    return kInterrupted;
  }

  // Writes `text` to standard output. Returns the exit status.
  int print(const std::string& text) {
    if (platform_.out().write(text)) return kAllAnswered;
    return platform_.out().readerGone() ? kReaderGone : fail(kCannotWrite);
  }

  // Does what `how` asks: the usage, the version or the label; or opens the
  // input and loads the DLL, then answers the rows. Returns the exit status.
  int carryOut(const Invocation& how) {
    if (how.help) return print(usage(program_));
    if (how.version) {
      const std::string build =
          program_.build.empty() ? "" : " (" + std::string(program_.build) + ")";
      return print(std::string(program_.name) + " " + SORVANE_VERSION + build + "\n");
    }

    const bool standardInput = how.input == "-";
    const std::string inputName = standardInput ? "standard input" : how.input;
    if (!how.label && !how.inputGiven && platform_.inputOnTerminal()) {
      platform_.errors().write(prefix() +
                               "no file named: reading the rows typed here, the header line "
                               "first; " +
                               std::string(platform_.endOfInput()) + " ends them\n");
    }
    if (!how.label) {
      const Opened opened =
          standardInput ? platform_.openStandardInput() : platform_.openFile(how.input);
      if (opened.interrupted) return interrupted(Summary{});
      if (!opened.failure.empty()) {
        return fail((standardInput ? "cannot read " : "cannot open input file ") + inputName +
                    ": " + opened.failure);
      }
    }
    Answerer answer = signalCodes;
    if (Dll* dll = program_.dll; dll != nullptr) {
      const LoadedDll loaded = dll->load(how.dll);
      if (!loaded.failure.empty())
        return fail("cannot load " + loaded.file + ": " + loaded.failure);
      if (!loaded.replaced.empty()) {
        return fail("cannot load " + loaded.file + ": Windows loaded " + loaded.replaced +
                    " in its place");
      }
      const auto unbound = [&](Export which) {
        const std::string code = dll->bind(which);
        return code.empty()
                   ? ""
                   : loaded.file + " has no export named " + exportName(which) + " (" + code + ")";
      };
      if (how.label) {
        const std::string missing = unbound(Export::EAComment);
        return missing.empty() ? print(dll->label() + "\n") : fail(missing);
      }
      for (const Export which : {Export::Analysis, Export::Analysis1}) {
        if (const std::string missing = unbound(which); !missing.empty()) return fail(missing);
      }
      answer = [dll](const SignalInputs& in) { return dll->answer(in); };
    }
    return answerRows(how, inputName, std::move(answer));
  }

  // Reads the input opened, `inputName` as messages name it, and writes each
  // row with what `answer` answers for it, then the summary. Returns the exit
  // status.
  int answerRows(const Invocation& how, const std::string& inputName, Answerer answer) {
    Progress progress(platform_);
    Options options = program_.checking;
    options.allErrors = how.allErrors;
    Checker checker(platform_.out(), progress, std::move(answer), std::move(options));
    std::vector<char> block(kReadBlock);
    while (!checker.settled()) {
      checker.flush();
      if (checker.summary().readerGone) break;
      const Read read = platform_.read(block, progress.wiping() + stoppedAfter(checker.summary()));
      if (read.interrupted || !read.failure.empty()) {
        progress.wipe();
        if (read.interrupted) return interrupted(checker.summary());
        return fail("cannot read " + inputName + ": " + read.failure);
      }
      if (read.size == 0) break;
      checker.feed(std::string_view(block.data(), read.size));
      progress.show(checker.summary().answered);
    }
    const Summary summary = checker.finish();
    progress.wipe();
    if (summary.readerGone) return kReaderGone;  // quietly: whoever reads has what they wanted
    if (summary.writeFailed) return fail(kCannotWrite);
    if (summary.headerFailed) return kFailed;  // its message is out already
    if (!platform_.errors().write(prefix() + summaryLine(summary, program_.allErrors) + "\n")) {
      return kFailed;
    }
    return summary.succeeded() ? kAllAnswered : kFailed;
  }

  Platform& platform_;
  const Program& program_;
};

}  // namespace

std::uint64_t Platform::milliseconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

std::string inWords(Fault fault, const std::string& code) {
  constexpr const char* kWords[] = {"the file does not exist", "it is a folder, not a file",
                                    "access is denied", "it is closed or not open for reading"};
  return std::string(kWords[static_cast<std::size_t>(fault)]) + " (" + code + ")";
}

const char* exportName(Export which) {
  constexpr const char* kNames[] = {"Analysis", "Analysis1", "EAComment"};
  return kNames[static_cast<std::size_t>(which)];
}

int runCommand(std::span<const std::string> args, Platform& platform, const Program& program) {
  const auto fail = [&](const char* message) {
    platform.errors().write(std::string(program.name) + ": " + message + "\n");
    return kFailed;
  };
  try {
    return Command(platform, program).run(args);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unexpected failure");
  }
}

}  // namespace sorvane::check
