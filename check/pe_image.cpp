/*
 * Reads the processor, the file flags, the optional-header magic and the section table of a PE
 * image from its bytes without loading it. readPeHeaders checks "MZ", follows the 4-byte offset at
 * 0x3C to "PE\0\0", and reads the COFF header and the section entries through peField. It returns
 * none without a signature. If the signature is found but the rest cannot be read, it returns
 * headers with `fault` set.
 */
#include "check/pe_image.h"

namespace sorvane::check {
namespace {

// The COFF file header's fields, from its start; then a section table entry's.
constexpr std::size_t kMachine = 0, kSections = 2, kOptionalSize = 16, kCharacteristics = 18,
                      kFileHeaderSize = 20;
// Each section table entry is 40 bytes, and these are offsets within an entry.
constexpr std::size_t kSectionEntry = 40, kVirtualSize = 8, kVirtualAddress = 12, kRawSize = 16,
                      kRawOffset = 20, kSectionCharacteristics = 36;

}  // namespace

std::optional<std::uint32_t> peField(std::string_view bytes, std::size_t offset,
                                     std::size_t width) {
  // Testing width > size - offset, after offset <= size, avoids the overflow that offset + width
  // could cause.
  if (offset > bytes.size() || width > bytes.size() - offset) return std::nullopt;
  std::uint32_t value = 0;
  // Reading from the highest byte down yields a little-endian value; for example, bytes 4C 01 give
  // 0x014C.
  for (std::size_t i = width; i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  }
  return value;
}

std::optional<PeHeaders> readPeHeaders(std::string_view bytes) {
  // At least 0x40 bytes guarantees that the field at 0x3C exists, so the dereference below has a
  // value.
  if (bytes.size() < 0x40 || bytes.substr(0, 2) != "MZ") return std::nullopt;
  const std::size_t pe = *peField(bytes, 0x3C, 4);
  // Requiring 24 bytes from pe covers the signature and the 20-byte file header, so every `at`
  // dereference reads within the bytes.
  if (pe > bytes.size() || bytes.size() - pe < 4 + kFileHeaderSize ||
      bytes.substr(pe, 4) != std::string_view("PE\0\0", 4)) {
    return std::nullopt;
  }
  PeHeaders h;
  h.fileHeader = pe + 4;
  h.optionalHeader = h.fileHeader + kFileHeaderSize;
  const auto at = [&](std::size_t offset) {
    return static_cast<std::uint16_t>(*peField(bytes, h.fileHeader + offset, 2));
  };
  h.machine = at(kMachine);
  h.characteristics = at(kCharacteristics);

  const std::size_t optionalSize = at(kOptionalSize);
  const std::size_t table = h.optionalHeader + optionalSize;
  const std::size_t sections = at(kSections);
  const auto magic = peField(bytes, h.optionalHeader, 2);
  // This bound keeps every section entry within the bytes, so the later dereferences and
  // bytes[entry + k] are valid.
  if (optionalSize < 2 || !magic || table + sections * kSectionEntry > bytes.size()) {
    h.fault = "the headers or the section table lie beyond the bytes";
    return h;
  }
  if (*magic != 0x10B && *magic != 0x20B) {
    h.fault = "an optional header of neither PE32 nor PE32+";
    return h;
  }
  h.pe32plus = *magic == 0x20B;
  for (std::size_t i = 0; i < sections; ++i) {
    const std::size_t entry = table + i * kSectionEntry;
    PeSection s;
    // A name takes up to 8 bytes and stops at the first NUL.
    for (std::size_t k = 0; k < 8 && bytes[entry + k] != '\0'; ++k) s.name += bytes[entry + k];
    s.characteristics = *peField(bytes, entry + kSectionCharacteristics, 4);
    s.virtualAddress = *peField(bytes, entry + kVirtualAddress, 4);
    s.virtualSize = *peField(bytes, entry + kVirtualSize, 4);
    s.rawOffset = *peField(bytes, entry + kRawOffset, 4);
    s.rawSize = *peField(bytes, entry + kRawSize, 4);
    h.sections.push_back(s);
  }
  return h;
}

}  // namespace sorvane::check
