// The sorvane-check command, platform-free: its arguments, messages, summary
// and exit status. What the platform does (files, standard streams, the DLL)
// comes through Platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "check/checker.h"

namespace sorvane::check {

// Where a read ended.
struct Read {
  std::size_t size = 0;  // bytes read; 0 at the end of the input
  std::string failure;   // why the input cannot be read, in words; empty when it can
};

// The DLL the rows are answered with, once loaded.
struct LoadedDll {
  std::string file;      // its full path, as messages name it
  std::string failure;   // why it did not load, in words; empty when it did
  std::string replaced;  // the file the system loaded in its place; empty when none
};

// What keeps a file from being read, in the same words on every platform.
enum class Fault { Missing, Folder, Denied, Closed };

// Returns `fault` in words with the system's own `code` after them, e.g.
// "the file does not exist (Windows error 2)" for "Windows error 2".
std::string inWords(Fault fault, const std::string& code);

// The exports the command binds.
enum class Export { Analysis, Analysis1, EAComment };

// What the command asks of the platform it runs on. A failure is said in
// words a trader can act on, with the system's own code, e.g. "the file does
// not exist (Windows error 2)".
class Platform {
 public:
  virtual ~Platform() = default;

  // Standard output and standard error.
  virtual Sink& out() = 0;
  virtual Sink& errors() = 0;

  // Opens the file at `path` as the input. Returns why it cannot, or "".
  virtual std::string openFile(const std::string& path) = 0;
  // Takes standard input as the input. Returns why it cannot, or "".
  virtual std::string openStandardInput() = 0;
  // Reads the input's next bytes into `block`.
  virtual Read read(std::span<char> block) = 0;

  // Loads the DLL at `path`, that file and no other, or the Sorvane.dll
  // beside the program when `path` is empty.
  virtual LoadedDll loadDll(const std::string& path) = 0;
  // Binds the loaded DLL's export `which`. Returns the system's code when
  // the DLL has no such export, e.g. "Windows error 127"; "" when bound.
  virtual std::string bind(Export which) = 0;
  // Returns what the bound Analysis and Analysis1 answer for `in`.
  virtual SignalCodes answer(const SignalInputs& in) = 0;
  // Returns the text the bound EAComment hands out.
  virtual std::string label() = 0;
  // Sees each row answered, besides the output: its line number, values and
  // codes. Does nothing unless a platform wants the rows themselves.
  virtual void answered(std::uint64_t /*line*/, const SignalInputs& /*in*/, SignalCodes /*codes*/) {
  }
};

// Returns the export's name as the DLL exports it.
const char* exportName(Export which);

// Runs sorvane-check with `args`, the arguments after the program's name.
// Returns the exit status: 0 when every row was answered, 2 otherwise.
int runCommand(std::span<const std::string> args, Platform& platform);

}  // namespace sorvane::check
