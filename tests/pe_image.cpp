/*
 * Reads the whole file into `bytes`, takes the file and section headers from check::readPeHeaders,
 * then reads the remaining optional-header fields and the data directories itself. Every read goes
 * through Reader, so any field or string past the end of the file throws instead of reading out of
 * bounds. Addresses inside the image (RVAs) are turned into file offsets through the section table
 * before the export, import and exception directories are walked.
 */
#include "tests/pe_image.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "check/pe_image.h"
#include "tests/sorvane_library.h"

namespace sorvane::test_support {
namespace {

// Holds a reference to the byte vector, so it must not outlive the vector it was built on.
class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  // check::peField returns nothing when the `width`-byte field at `offset` runs past the end; that
  // becomes a throw, so callers never check bounds themselves.
  std::uint32_t u(std::size_t offset, std::size_t width) const {
    const std::optional<std::uint32_t> field = check::peField(
        std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()), offset,
        width);
    if (!field) throw std::runtime_error("PE field beyond the end of the file");
    return *field;
  }
  std::uint32_t u32(std::size_t offset) const { return u(offset, 4); }

  // Collects bytes up to the first zero. An `offset` at or beyond the end, or a string with no
  // zero before the end, throws.
  std::string cstring(std::size_t offset) const {
    std::string s;
    for (; offset < bytes_.size() && bytes_[offset] != 0; ++offset) {
      s.push_back(static_cast<char>(bytes_[offset]));
    }
    if (offset >= bytes_.size()) throw std::runtime_error("unterminated PE string");
    return s;
  }

 private:
  const std::vector<std::uint8_t>& bytes_;
};

}  // namespace

PeImage PeImage::read(const std::string& path) {
  std::ifstream file(std::filesystem::path(widePath(path)), std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  PeImage image;
  image.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  const Reader r(image.bytes);

  // The headers as sorvane-check reads them, then the rest of the optional
  // header: the fields from its start, and the data directories after them.
  const std::optional<check::PeHeaders> h = check::readPeHeaders(
      std::string_view(reinterpret_cast<const char*>(image.bytes.data()), image.bytes.size()));
  if (!h) throw std::runtime_error(path + ": no PE signature");
  if (!h->fault.empty()) throw std::runtime_error(path + ": " + h->fault);
  // The first two offsets count from the file header and the rest from the optional header's
  // start. The directory count sits 16 bytes later in PE32+ because its image base and stack and
  // heap sizes are 8 bytes wide.
  constexpr std::size_t kTimeDateStamp = 4, kOptionalSize = 16;  // in the file header
  constexpr std::size_t kEntryPoint = 16, kImageSize = 56, kDllCharacteristics = 70,
                        kDirectoryCount32 = 92, kDirectoryCount64 = 108;
  image.machine = h->machine;
  image.timeDateStamp = r.u32(h->fileHeader + kTimeDateStamp);
  image.characteristics = h->characteristics;
  image.pe32plus = h->pe32plus;
  const std::size_t optional = h->optionalHeader;
  image.dllCharacteristics = static_cast<std::uint16_t>(r.u(optional + kDllCharacteristics, 2));
  image.entryPoint = r.u32(optional + kEntryPoint);
  image.imageSize = r.u32(optional + kImageSize);
  for (const check::PeSection& s : h->sections)
    image.sections.push_back({s.name, s.characteristics});
  // SizeOfOptionalHeader bounds the directory area. For PE32+ with 240: the count is at
  // optional+108, and 16 entries of 8 bytes from optional+112 end exactly at optional+240.
  const std::size_t optionalEnd = optional + r.u(h->fileHeader + kOptionalSize, 2);
  const std::size_t countAt = optional + (h->pe32plus ? kDirectoryCount64 : kDirectoryCount32);
  // A count field that does not fit makes every directory read as absent.
  const std::size_t count = countAt + 4 <= optionalEnd ? r.u32(countAt) : 0;
  // Directory `index` (IMAGE_DIRECTORY_ENTRY_*): its address relative to the
  // image's base and its size, both 0 when absent.
  const auto directory = [&](std::size_t index, std::uint32_t& rva, std::uint32_t& size) {
    const std::size_t entry = countAt + 4 + 8 * index;
    const bool present = index < count && entry + 8 <= optionalEnd;
    rva = present ? r.u32(entry) : 0;
    size = present ? r.u32(entry + 4) : 0;
  };
  // Uses the larger of the virtual and raw sizes, so an address in either part of a section maps.
  // An address covered by no section throws.
  auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
    for (const check::PeSection& s : h->sections) {
      if (rva >= s.virtualAddress && rva - s.virtualAddress < std::max(s.virtualSize, s.rawSize)) {
        return s.rawOffset + (rva - s.virtualAddress);
      }
    }
    throw std::runtime_error(path + ": address outside every section");
  };

  std::uint32_t rva = 0, size = 0;
  // Only these three sizes are kept; `rva` is scratch and is overwritten by the next call.
  directory(5, rva, image.relocationBytes);
  directory(6, rva, image.debugBytes);
  directory(9, rva, image.tlsBytes);

  // Export directory: timestamp at 4, module-name RVA at 12, name count at 24, and at 32 the RVA
  // of an array of 4-byte name RVAs.
  directory(0, rva, size);
  if (size != 0) {
    const std::size_t e = offsetOf(rva);
    image.exportTimeDateStamp = r.u32(e + 4);
    image.exportModuleName = r.cstring(offsetOf(r.u32(e + 12)));
    const std::size_t nameCount = r.u32(e + 24);
    const std::size_t names = offsetOf(r.u32(e + 32));
    for (std::size_t i = 0; i < nameCount; ++i) {
      image.exportNames.push_back(r.cstring(offsetOf(r.u32(names + 4 * i))));
    }
  }

  directory(1, rva, size);
  if (size != 0) {
    // Import descriptors are 20 bytes with the name RVA at 12. The list ends at the first zero
    // name, not at the directory size, so a missing terminator ends in a Reader throw.
    for (std::size_t d = offsetOf(rva);; d += 20) {
      const std::uint32_t nameRva = r.u32(d + 12);
      if (nameRva == 0) break;
      image.importModules.push_back(r.cstring(offsetOf(nameRva)));
    }
  }

  directory(3, rva, size);
  // Read only for PE32+, as 12-byte entries; a trailing partial entry is ignored.
  if (size != 0 && image.pe32plus) {
    const std::size_t table = offsetOf(rva);
    for (std::size_t e = 0; e + 12 <= size; e += 12) {
      image.runtimeFunctions.push_back(
          {r.u32(table + e), r.u32(table + e + 4), r.u32(table + e + 8)});
    }
  }
  return image;
}

}  // namespace sorvane::test_support
