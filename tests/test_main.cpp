// Entry point of the Windows test programs: GoogleTest's flags, then the
// paths the test needs (the DLL under test first).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/sorvane_library.h"

namespace {
std::vector<std::string> arguments;
}

namespace sorvane::testing {

const std::string& dllPath() {
  return arguments.at(0);
}

// The n-th path after the DLL's.
const std::string& testArgument(std::size_t n) {
  return arguments.at(n);
}

}  // namespace sorvane::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s Sorvane.dll [more paths] [GoogleTest flags]\n", argv[0]);
    return 2;
  }
  arguments.assign(argv + 1, argv + argc);
  return RUN_ALL_TESTS();
}
