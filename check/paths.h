// Paths as sorvane-check hands them to Windows, platform-free: the arguments
// in UTF-8 and back, and the form that opens exactly the file named.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sorvane::check {

// Returns `text`, UTF-16 that may hold lone surrogates as Windows file names
// may, as UTF-8; a lone surrogate keeps its three-byte form (WTF-8), so no
// name is lost.
std::string toUtf8(std::u16string_view text);
// Returns the UTF-16 that toUtf8 turned into `text`; a byte that is no part
// of a character reads as U+FFFD.
std::u16string toUtf16(std::string_view text);

// A file's path made full.
struct FullPath {
  std::string shown;   // as messages name it: C:\Trader\aux.csv
  std::string opened;  // the \\?\ form: no device name, length limit or search order applies
};

// Makes a folder's path full, as GetFullPathNameW does.
using FullFolder = std::function<std::string(const std::string& folder)>;

// Returns `path` made full. `fullFolder` never sees the last name, which
// GetFullPathNameW would take for a device when it is aux.csv or nul.csv; as
// in any Windows path, trailing dots and spaces are dropped from it.
FullPath fullPath(std::string_view path, const FullFolder& fullFolder);

// Returns `path` without a \\?\ prefix, as messages name it.
std::string shownPath(std::string_view path);

}  // namespace sorvane::check
