// What a file is, from its first bytes, for telling why a DLL did not load.
#pragma once

#include <string_view>

namespace sorvane::check {

enum class ImageKind {
  NotWindows,  // no Windows executable header
  Program,     // a Windows program, not a DLL
  Dll32,       // a 32-bit x86 DLL
  Dll64,       // an x64 DLL
  OtherDll,    // a DLL for another processor
};

// Returns the kind of Windows image whose first bytes are `head` (the first
// 4 KiB are enough for any file the linkers here write).
ImageKind classifyImage(std::string_view head);

}  // namespace sorvane::check
