// The sorvane-check command, platform-free: its arguments, messages, summary
// and exit status. The input and output come through a Platform, the answers
// from a Dll (sorvane-check.exe) or from the rule built in (python -m sorvane).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "check/checker.h"

namespace sorvane::check {

// The exit statuses.
inline constexpr int kAllAnswered = 0;    // every row answered
inline constexpr int kFailed = 2;         // anything else that went wrong, said on standard error
inline constexpr int kInterrupted = 130;  // stopped by Ctrl-C, Ctrl-Break or a console closed
inline constexpr int kReaderGone = 141;   // the output's reader went away (head, a closed pipe)

// Where opening the input ended.
struct Opened {
  std::string failure;       // why the input cannot be read, in words; empty when it can
  bool interrupted = false;  // the user asked the program to stop while it waited
};

// Where a read ended.
struct Read {
  std::size_t size = 0;      // bytes read; 0 at the end of the input
  std::string failure;       // why the input cannot be read, in words; empty when it can
  bool interrupted = false;  // the user asked the program to stop
};

// What keeps a file from being read, in the same words on every platform.
enum class Fault { Missing, Folder, Denied, Closed };

// Returns `fault` in words with the system's own `code` after them, e.g.
// "the file does not exist (Windows error 2)" for "Windows error 2".
std::string inWords(Fault fault, const std::string& code);

// The input and output of the platform the command runs on. A failure is
// said in words a trader can act on, with the system's own code, e.g. "the
// file does not exist (Windows error 2)".
class Platform {
 public:
  virtual ~Platform() = default;

  // Standard output and standard error.
  virtual Sink& out() = 0;
  virtual Sink& errors() = 0;

  // Opens the file at `path` as the input; an open that waits (a FIFO
  // without a writer) may be stopped by the user.
  virtual Opened openFile(const std::string& path) = 0;
  // Takes standard input as the input.
  virtual Opened openStandardInput() = 0;
  // Reads the input's next bytes into `block`, or says that the user asked
  // the program to stop. Everything answered so far is written before it is
  // called; `ifStopped` is what the command writes to standard error when
  // stopped now, so that a platform whose read cannot be broken off may
  // write it and end the process with kInterrupted itself.
  virtual Read read(std::span<char> block, std::string_view ifStopped) = 0;

  // Whether standard error shows on a terminal, where a line of progress
  // helps a long run.
  virtual bool errorsOnTerminal() { return false; }
  // Whether standard output shows on a terminal, where the rows themselves
  // show that the run goes on, and a line of progress would mix with them.
  virtual bool outputOnTerminal() { return false; }
  // Whether standard input is a terminal, where the rows would be typed.
  virtual bool inputOnTerminal() { return false; }
  // The keys that end the input typed at a terminal.
  virtual std::string_view endOfInput() { return "Ctrl-D"; }
  // Milliseconds since any fixed moment, for pacing that line.
  virtual std::uint64_t milliseconds();
};

// The DLL the rows are answered with, once loaded.
struct LoadedDll {
  std::string file;      // its full path, as messages name it
  std::string failure;   // why it did not load, in words; empty when it did
  std::string replaced;  // the file the system loaded in its place; empty when none
};

// The exports the command binds.
enum class Export { Analysis, Analysis1, EAComment };

// Returns the export's name as the DLL exports it.
const char* exportName(Export which);

// The DLL the rows are answered with, as the terminal uses it.
class Dll {
 public:
  virtual ~Dll() = default;

  // Loads the DLL at `path`, that file and no other, or the Sorvane.dll
  // beside the program when `path` is empty.
  virtual LoadedDll load(const std::string& path) = 0;
  // Binds the loaded DLL's export `which`. Returns the system's code when
  // the DLL has no such export, e.g. "Windows error 127"; "" when bound.
  virtual std::string bind(Export which) = 0;
  // Returns what the bound Analysis and Analysis1 answer for `in`.
  virtual SignalCodes answer(const SignalInputs& in) = 0;
  // Returns the text the bound EAComment hands out.
  virtual std::string label() = 0;
};

// Who runs the command, and what answers its rows.
struct Program {
  std::string_view name = "sorvane-check";  // as the usage and the messages name it
  std::string_view build;  // which of the program's builds it is, for --version: "x64"
  bool windows = false;    // it runs on Windows, where /? asks for the usage
  // The DLL that answers; none for the rule built in, which takes no --dll
  // or --label.
  Dll* dll = nullptr;
  // How the caller asks for every bad row's message, as the summary names it.
  std::string_view allErrors = "--all-errors";
  // How the checker reads and writes the rows; --all-errors sets allErrors.
  Options checking;
};

// Runs the command with `args`, the arguments after the program's name.
// Returns the exit status.
int runCommand(std::span<const std::string> args, Platform& platform, const Program& program);

}  // namespace sorvane::check
