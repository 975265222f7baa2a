// Paths as sorvane-check hands them to Windows, platform-free: the arguments
// in UTF-8 and back.
#pragma once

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

}  // namespace sorvane::check
