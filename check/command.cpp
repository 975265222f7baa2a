#include "check/command.h"

#include <exception>
#include <new>
#include <vector>

namespace sorvane::check {
namespace {

constexpr int kFailure = 2;
// Input is read in blocks of this size.
constexpr std::size_t kReadBlock = 1 << 20;

constexpr char kUsage[] =
    "usage: sorvane-check [--dll PATH] [--all-errors] [FILE]\n"
    "       sorvane-check [--dll PATH] --label\n"
    "Reads rows of lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef from FILE (or\n"
    "standard input when FILE is - or absent), with ',', ';' or a tab between the\n"
    "fields as the header line has them, and writes each row's line number and\n"
    "inputs with the codes Analysis and Analysis1 of Sorvane.dll answer for it.\n"
    "The DLL is the one beside this program unless --dll names another. The first\n"
    "100 bad rows are reported on standard error (--all-errors reports all), then\n"
    "a summary. Exit status: 0 when every row was answered, 2 otherwise.\n"
    "--label prints the label text the DLL hands out through EAComment.\n";

constexpr char kCannotWrite[] = "cannot write the output; the disk may be full or the reader gone";

// What the arguments ask for.
struct Invocation {
  std::string dll;  // empty: the one beside the program
  std::string input = "-";
  bool inputGiven = false;
  bool label = false;
  bool help = false;
  Options options;
};

// Returns what is wrong with `args`, or "" with `how` filled in.
std::string parse(std::span<const std::string> args, Invocation& how) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--dll") {
      if (i + 1 == args.size() || args[i + 1].empty()) return "--dll needs the path of a DLL";
      how.dll = args[++i];
    } else if (arg == "--label") {
      how.label = true;
    } else if (arg == "--all-errors") {
      how.options.allErrors = true;
    } else if (arg == "--help" || arg == "-h") {
      how.help = true;
      return "";
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else if (how.inputGiven) {
      return "one input file at a time, found " + how.input + " and " + arg;
    } else {
      how.input = arg;
      how.inputGiven = true;
    }
  }
  if (how.label && how.inputGiven) return "--label reads no input file, found " + how.input;
  return "";
}

// Writes "sorvane-check: `message`" to standard error. Returns the failure status.
int fail(Platform& platform, const std::string& message) {
  platform.errors().write("sorvane-check: " + message + "\n");
  return kFailure;
}

int run(std::span<const std::string> args, Platform& platform) {
  Invocation how;
  if (const std::string wrong = parse(args, how); !wrong.empty()) {
    platform.errors().write("sorvane-check: " + wrong + "\n" + kUsage);
    return kFailure;
  }
  if (how.help) return platform.out().write(kUsage) ? 0 : fail(platform, kCannotWrite);

  const bool standardInput = how.input == "-";
  const std::string inputName = standardInput ? "standard input" : how.input;
  if (!how.label) {
    const std::string why =
        standardInput ? platform.openStandardInput() : platform.openFile(how.input);
    if (!why.empty()) {
      return fail(platform, (standardInput ? "cannot read " : "cannot open input file ") +
                                inputName + ": " + why);
    }
  }

  const LoadedDll dll = platform.loadDll(how.dll);
  if (!dll.failure.empty()) return fail(platform, "cannot load " + dll.file + ": " + dll.failure);
  if (!dll.replaced.empty()) {
    return fail(platform,
                "cannot load " + dll.file + ": Windows loaded " + dll.replaced + " in its place");
  }
  const auto bound = [&](Export which) {
    const std::string code = platform.bind(which);
    if (code.empty()) return true;
    fail(platform, dll.file + " has no export named " + exportName(which) + " (" + code + ")");
    return false;
  };
  if (how.label) {
    if (!bound(Export::EAComment)) return kFailure;
    return platform.out().write(platform.label() + "\n") ? 0 : fail(platform, kCannotWrite);
  }
  if (!bound(Export::Analysis) || !bound(Export::Analysis1)) return kFailure;
  how.options.onRow = [&platform](std::uint64_t line, const SignalInputs& in, SignalCodes codes) {
    platform.answered(line, in, codes);
  };

  Checker checker(
      platform.out(), platform.errors(),
      [&platform](const SignalInputs& in) { return platform.answer(in); }, how.options);
  std::vector<char> block(kReadBlock);
  while (!checker.settled()) {
    const Read read = platform.read(block);
    if (!read.failure.empty()) {
      checker.flush();
      return fail(platform, "cannot read " + inputName + ": " + read.failure);
    }
    if (read.size == 0) break;
    checker.feed(std::string_view(block.data(), read.size));
  }
  const Summary summary = checker.finish();
  if (summary.writeFailed) return fail(platform, kCannotWrite);
  if (summary.headerFailed) return kFailure;  // its message is out already
  if (!platform.errors().write("sorvane-check: " + summaryLine(summary) + "\n")) return kFailure;
  return summary.succeeded() ? 0 : kFailure;
}

}  // namespace

std::string inWords(Fault fault, const std::string& code) {
  constexpr const char* kWords[] = {"the file does not exist", "it is a folder, not a file",
                                    "access is denied", "it is closed or not open for reading"};
  return std::string(kWords[static_cast<std::size_t>(fault)]) + " (" + code + ")";
}

const char* exportName(Export which) {
  constexpr const char* kNames[] = {"Analysis", "Analysis1", "EAComment"};
  return kNames[static_cast<std::size_t>(which)];
}

int runCommand(std::span<const std::string> args, Platform& platform) {
  try {
    return run(args, platform);
  } catch (const std::bad_alloc&) {
    return fail(platform, "out of memory");
  } catch (const std::exception& e) {
    return fail(platform, e.what());
  } catch (...) {
    return fail(platform, "unexpected failure");
  }
}

}  // namespace sorvane::check
