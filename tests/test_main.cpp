// Entry point of the Windows test programs: GoogleTest's flags, then the
// paths the test needs (the DLL under test first). Paths arrive through the
// wide-character API; every output line ends with LF.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/sorvane_library.h"

namespace {
std::vector<std::string> arguments;
}

namespace sorvane::test_support {

const std::string& dllPath() {
  return arguments.at(0);
}

const std::string& testArgument(std::size_t n) {
  return arguments.at(n);
}

std::string emulator() {
  char name[256];
  const DWORD length = GetEnvironmentVariableA("SORVANE_EMULATOR", name, sizeof name);
  return length > 0 && length < sizeof name ? std::string(name, length) : std::string();
}

std::wstring widePath(const std::string& utf8) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

}  // namespace sorvane::test_support

int wmain(int argc, wchar_t** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  ::testing::InitGoogleTest(&argc, argv);
  // The suites ending in OnTheProcessor need what only the processor itself
  // does: traps, and threads with a thread-local descriptor each. Under an
  // emulator (scripts/wine names it) they cannot hold, so they are left out,
  // and a run of nothing but them ends with kSkipped for ctest to show as
  // skipped. They run wherever the code runs natively, as the x64 build does
  // on every machine. GTEST_SKIP would not do: GoogleTest reports a skip
  // through OutputDebugString, which some emulators do not survive.
  constexpr int kSkipped = 77;
  constexpr const char* kOnTheProcessor = "*OnTheProcessor.*";
  if (const std::string name = sorvane::test_support::emulator(); !name.empty()) {
    std::string filter = GTEST_FLAG_GET(filter);
    if (filter == kOnTheProcessor) {
      std::printf(
          "Skipped: this program runs under %s, which cannot show traps or run two "
          "threads at once; these checks run where the processor runs the code itself.\n",
          name.c_str());
      return kSkipped;
    }
    filter += filter.find('-') == std::string::npos ? "-" : ":";
    GTEST_FLAG_SET(filter, filter + kOnTheProcessor);
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: TEST Sorvane.dll [more paths] [GoogleTest flags]\n");
    return 2;
  }
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    const int size = WideCharToMultiByte(CP_UTF8, 0, arg.data(), static_cast<int>(arg.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, arg.data(), static_cast<int>(arg.size()), utf8.data(), size,
                        nullptr, nullptr);
    arguments.push_back(utf8);
  }
  return RUN_ALL_TESTS();
}
