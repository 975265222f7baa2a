// sorvane-check natively: the checker's own command over POSIX files and
// descriptors, its rows answered by the rule compiled in instead of a DLL.
#pragma once

#include <span>
#include <string>

namespace sorvane::python {

// Runs sorvane-check as python -m sorvane with `args` (the arguments after
// the program's name, as the system gave them), writing to descriptors 1 and
// 2. Returns its exit status. --dll and --label, which concern the DLL, are
// refused. Ctrl-C stops it with its own message and status while it runs.
int runCheckCommand(std::span<const std::string> args);

}  // namespace sorvane::python
