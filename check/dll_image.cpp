/*
 * Tells what kind of Windows image a file is from its first bytes and size, and turns that kind
 * into words on why a checker that loads one DLL width cannot use it. classifyImage builds on
 * readPeHeaders, and imageFault compares its result with the checker's own kind.
 */
#include "check/dll_image.h"

#include "check/pe_image.h"

namespace sorvane::check {

ImageKind classifyImage(std::string_view head, std::uint64_t size) {
  const std::optional<PeHeaders> h = readPeHeaders(head);
  if (!h) return ImageKind::NotWindows;
  // The DLL flag is tested before wholeness, so a damaged program still reports Program.
  if ((h->characteristics & kFileDll) == 0) return ImageKind::Program;
  // Whole: an optional header of the width its processor takes, and every
  // section's bytes in the file.
  bool whole = h->fault.empty() && (h->machine != kMachineI386 || !h->pe32plus) &&
               (h->machine != kMachineAmd64 || h->pe32plus);
  for (const PeSection& s : h->sections) {
    // With a section of 0x200 bytes at offset 0x400, a size of 0x600 keeps the image whole and
    // 0x5FF makes it Damaged.
    whole = whole && std::uint64_t{s.rawOffset} + s.rawSize <= size;
  }
  if (!whole) return ImageKind::Damaged;
  if (h->machine == kMachineI386) return ImageKind::Dll32;
  if (h->machine == kMachineAmd64) return ImageKind::Dll64;
  return ImageKind::OtherDll;
}

std::string imageFault(ImageKind kind, ImageKind own) {
  // Any own kind other than Dll64 is described as 32-bit.
  const std::string bits = own == ImageKind::Dll64 ? "64-bit" : "32-bit";
  if (kind == own) return "";
  switch (kind) {
    case ImageKind::Damaged:
      return "it is not a Windows DLL: the file is damaged or cut short";
    case ImageKind::Program:
      return "it is a Windows program, not a DLL";
    case ImageKind::Dll64:
      return "it is a 64-bit DLL; this sorvane-check is " + bits + ", use x64\\sorvane-check.exe";
    case ImageKind::Dll32:
      return "it is a 32-bit DLL; this sorvane-check is " + bits +
             ", use the sorvane-check.exe one folder up";
    case ImageKind::OtherDll:
      return "it is a DLL for another kind of processor";
    case ImageKind::NotWindows:
      break;
  }
  return "it is not a Windows DLL";
}

}  // namespace sorvane::check
