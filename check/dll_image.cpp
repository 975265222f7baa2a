#include "check/dll_image.h"

namespace sorvane::check {
namespace {

std::uint32_t little(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

// The offsets of the COFF file header's fields, from the PE signature.
constexpr std::size_t kMachine = 4, kSections = 6, kOptionalSize = 20, kFlags = 22, kOptional = 24;
constexpr std::size_t kSectionEntry = 40, kRawSize = 16, kRawPointer = 20;
constexpr std::uint32_t kI386 = 0x14C, kAmd64 = 0x8664;  // IMAGE_FILE_MACHINE_*

// Whether the file holds an optional header of the width `machine` takes,
// the section table and every section's bytes.
bool whole(std::string_view head, std::uint64_t size, std::size_t pe, std::uint32_t machine) {
  const std::size_t optionalSize = little(head, pe + kOptionalSize, 2);
  const std::size_t table = pe + kOptional + optionalSize;
  const std::size_t sections = little(head, pe + kSections, 2);
  if (optionalSize < 2 || table + sections * kSectionEntry > head.size()) return false;
  const std::uint32_t magic = little(head, pe + kOptional, 2);  // PE32 or PE32+
  if ((machine == kI386 && magic != 0x10B) || (machine == kAmd64 && magic != 0x20B)) return false;
  for (std::size_t i = 0; i < sections; ++i) {
    const std::size_t entry = table + i * kSectionEntry;
    const std::uint64_t end =
        std::uint64_t{little(head, entry + kRawPointer, 4)} + little(head, entry + kRawSize, 4);
    if (end > size) return false;
  }
  return true;
}

}  // namespace

ImageKind classifyImage(std::string_view head, std::uint64_t size) {
  if (head.size() < 0x40 || head.substr(0, 2) != "MZ") return ImageKind::NotWindows;
  const std::uint32_t pe = little(head, 0x3C, 4);
  if (pe > head.size() || head.size() - pe < kOptional ||
      head.substr(pe, 4) != std::string_view("PE\0\0", 4)) {
    return ImageKind::NotWindows;
  }
  const std::uint32_t machine = little(head, pe + kMachine, 2);
  const std::uint32_t flags = little(head, pe + kFlags, 2);
  if ((flags & 0x2000u) == 0) return ImageKind::Program;  // IMAGE_FILE_DLL
  if (!whole(head, size, pe, machine)) return ImageKind::Damaged;
  if (machine == kI386) return ImageKind::Dll32;
  if (machine == kAmd64) return ImageKind::Dll64;
  return ImageKind::OtherDll;
}

std::string imageFault(ImageKind kind, ImageKind own) {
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
