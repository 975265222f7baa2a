// The headers of a PE file (a Windows DLL or program), read from its bytes:
// what the checker tells a DLL apart by, and what the tests look at in the
// DLLs built. Reads bytes; loads nothing.
#pragma once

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

struct PeDirectory {
  std::uint32_t address = 0;  // relative to the image's base; 0 when absent
  std::uint32_t size = 0;
};

struct PeHeaders {
  std::uint16_t machine = 0;
  std::uint16_t characteristics = 0;
  std::uint32_t timeDateStamp = 0;
  // The optional header, the data directories and the section table, when
  // `fault` is empty.
  bool pe32plus = false;
  std::uint32_t entryPoint = 0;  // relative to the image's base
  std::uint32_t imageSize = 0;   // the bytes the image takes in memory, loaded
  std::uint16_t dllCharacteristics = 0;
  std::vector<PeDirectory> directories;  // by IMAGE_DIRECTORY_ENTRY_* index
  std::vector<PeSection> sections;
  std::string fault;  // why they cannot be read from the bytes given; empty when read

  // Returns directory `index`, or an absent one.
  PeDirectory directory(std::size_t index) const {
    return index < directories.size() ? directories[index] : PeDirectory{};
  }
};

// Returns the headers in `bytes`, a file's first bytes or all of it; none when
// they hold no PE signature (MZ, then PE\0\0 where the MZ header points).
std::optional<PeHeaders> readPeHeaders(std::string_view bytes);

// Returns the little-endian unsigned field of `width` bytes at `offset` in
// `bytes`; none when it lies beyond them.
std::optional<std::uint32_t> peField(std::string_view bytes, std::size_t offset, std::size_t width);

}  // namespace sorvane::check
