// The headers of a PE file (a Windows DLL or program), read from its bytes as
// far as the checker tells a DLL apart by them: the processor, whether it is a
// DLL, and where its sections lie. Reads bytes; loads nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::check {

inline constexpr std::uint16_t kMachineI386 = 0x14C, kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kFileDll = 0x2000;  // IMAGE_FILE_DLL

struct PeSection {
  std::string name;
  std::uint32_t characteristics = 0;
  std::uint32_t virtualAddress = 0, virtualSize = 0;
  std::uint32_t rawOffset = 0, rawSize = 0;  // where its bytes lie in the file
};

struct PeHeaders {
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  // Where the COFF file header and the optional header start in the bytes,
  // for a reader of more of them.
  std::size_t fileHeader = 0, optionalHeader = 0;
  // The optional header's width and the section table, when `fault` is empty.
  bool pe32plus = false;
  std::vector<PeSection> sections;
  std::string fault;  // why they cannot be read from the bytes given; empty when read
};

// Returns the headers in `bytes`, a file's first bytes or all of it; none when
// they hold no PE signature (MZ, then PE\0\0 where the MZ header points).
std::optional<PeHeaders> readPeHeaders(std::string_view bytes);

// Returns the little-endian unsigned field of `width` bytes at `offset` in
// `bytes`; none when it lies beyond them.
std::optional<std::uint32_t> peField(std::string_view bytes, std::size_t offset, std::size_t width);

}  // namespace sorvane::check
