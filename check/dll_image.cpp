#include "check/dll_image.h"

#include <cstdint>

namespace sorvane::check {
namespace {

std::uint32_t little(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  }
  return value;
}

}  // namespace

ImageKind classifyImage(std::string_view head) {
  if (head.size() < 0x40 || head.substr(0, 2) != "MZ") return ImageKind::NotWindows;
  const std::uint32_t pe = little(head, 0x3C, 4);
  if (pe > head.size() || head.size() - pe < 24 ||
      head.substr(pe, 4) != std::string_view("PE\0\0", 4)) {
    return ImageKind::NotWindows;
  }
  const std::uint32_t machine = little(head, pe + 4, 2);
  const std::uint32_t characteristics = little(head, pe + 22, 2);
  if ((characteristics & 0x2000u) == 0) return ImageKind::Program;  // IMAGE_FILE_DLL
  if (machine == 0x14C) return ImageKind::Dll32;                    // IMAGE_FILE_MACHINE_I386
  if (machine == 0x8664) return ImageKind::Dll64;                   // IMAGE_FILE_MACHINE_AMD64
  return ImageKind::OtherDll;
}

}  // namespace sorvane::check
