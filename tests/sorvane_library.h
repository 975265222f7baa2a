// Sorvane.dll loaded by file, its exports bound by name, as the terminal does it.
#pragma once

#include <windows.h>

#include <string>

#include "exports/sorvane_exports.h"

namespace sorvane::test_support {

// Path of the DLL under test (UTF-8), from the test program's command line.
const std::string& dllPath();
// The n-th path after the DLL's.
const std::string& testArgument(std::size_t n);
// `utf8` for the wide-character API.
std::wstring widePath(const std::string& utf8);
// The emulator this program runs under (scripts/wine names it), or empty when
// it runs on the processor itself.
std::string emulator();

class Library {
 public:
  explicit Library(const std::string& path = dllPath())
      : module_(LoadLibraryW(widePath(path).c_str())) {}
  ~Library() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  HMODULE module() const { return module_; }

  // The export `name` as a function pointer of type Fn, or null if there is none.
  template <typename Fn>
  Fn get(const char* name) const {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

 private:
  HMODULE module_;
};

}  // namespace sorvane::test_support
