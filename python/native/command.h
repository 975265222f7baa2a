// sorvane-check natively: the checker's own command over POSIX files and
// descriptors, its rows answered by the rule compiled in instead of a DLL.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace sorvane::python {

// Runs sorvane-check as python -m sorvane with `args` (the arguments after
// the program's name, as the system gave them), writing to descriptors 1 and
// 2. Returns its exit status. --dll and --label, which concern the DLL, are
// refused. Ctrl-C stops it with its own message and status while it runs.
int runCheckCommand(std::span<const std::string> args);

// The rows of one file as the checker answers them.
struct CheckedRows {
  int status = 0;        // the exit status sorvane-check would give
  std::string messages;  // what it would write to standard error
  std::vector<std::int64_t> lines;
  std::vector<double> values;      // seven a row, in the inputs' order
  std::vector<std::int8_t> codes;  // Analysis, Analysis1 a row
};

// Reads the file at `path` (standard input for "-"; a name that starts with
// '-' is an option) through the checker, keeping the rows answered. Its
// messages name it sorvane.check, and all_errors=True where the command
// says --all-errors. `interrupted`, asked before each read, stops the
// reading when it says so.
CheckedRows checkFile(const std::string& path, bool allErrors, bool (*interrupted)());

}  // namespace sorvane::python
