// What a file is, from its first bytes, for telling why a DLL did not load.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane::check {

enum class ImageKind {
  NotWindows,  // no Windows executable header
  Damaged,     // a Windows image whose headers or sections the file does not hold
  Program,     // a Windows program, not a DLL
  Dll32,       // a 32-bit x86 DLL
  Dll64,       // an x64 DLL
  OtherDll,    // a DLL for another processor
};

// Returns the kind of Windows image whose first bytes are `head` in a file of
// `size` bytes (the first 4 KiB are enough for any file the linkers here write).
ImageKind classifyImage(std::string_view head, std::uint64_t size);

// Returns why a sorvane-check that loads `own` DLLs cannot use a file of
// `kind`, in words; "" when the file is such a DLL, so that the cause lies
// elsewhere.
std::string imageFault(ImageKind kind, ImageKind own);

}  // namespace sorvane::check
