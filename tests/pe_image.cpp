#include "tests/pe_image.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tests/sorvane_library.h"

namespace sorvane::test_support {
namespace {

class Reader {
 public:
  explicit Reader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  std::uint32_t u(std::size_t offset, std::size_t width) const {
    if (offset > bytes_.size() || width > bytes_.size() - offset) {
      throw std::runtime_error("PE field beyond the end of the file");
    }
    std::uint32_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = v << 8 | bytes_[offset + i];
    return v;
  }
  std::uint16_t u16(std::size_t offset) const { return static_cast<std::uint16_t>(u(offset, 2)); }
  std::uint32_t u32(std::size_t offset) const { return u(offset, 4); }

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

struct RawSection {
  std::uint32_t va, virtualSize, rawOffset, rawSize;
};

}  // namespace

PeImage PeImage::read(const std::string& path) {
  std::ifstream file(std::filesystem::path(widePath(path)), std::ios::binary);
  if (!file) throw std::runtime_error("cannot open " + path);
  PeImage image;
  image.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  const Reader r(image.bytes);

  if (r.u16(0) != 0x5A4D) throw std::runtime_error(path + ": no MZ header");
  const std::size_t pe = r.u32(0x3C);
  if (r.u32(pe) != 0x00004550) throw std::runtime_error(path + ": no PE signature");
  const std::size_t coff = pe + 4;
  image.machine = r.u16(coff);
  const std::size_t sectionCount = r.u16(coff + 2);
  image.timeDateStamp = r.u32(coff + 4);
  const std::size_t optionalSize = r.u16(coff + 16);
  image.characteristics = r.u16(coff + 18);

  const std::size_t opt = coff + 20;
  const std::uint16_t magic = r.u16(opt);
  if (magic != 0x10B && magic != 0x20B)
    throw std::runtime_error(path + ": unknown optional header");
  image.pe32plus = magic == 0x20B;
  image.entryPoint = r.u32(opt + 16);
  image.dllCharacteristics = r.u16(opt + 70);
  const std::size_t directories = opt + (image.pe32plus ? 112 : 96);
  const std::size_t directoryCount = r.u32(directories - 4);
  auto directory = [&](std::size_t index, std::uint32_t& rva, std::uint32_t& size) {
    rva = size = 0;
    if (index < directoryCount) {
      rva = r.u32(directories + 8 * index);
      size = r.u32(directories + 8 * index + 4);
    }
  };

  std::vector<RawSection> raw;
  const std::size_t sectionTable = opt + optionalSize;
  for (std::size_t i = 0; i < sectionCount; ++i) {
    const std::size_t s = sectionTable + 40 * i;
    std::string name;
    for (std::size_t k = 0; k < 8 && r.u(s + k, 1) != 0; ++k) {
      name.push_back(static_cast<char>(r.u(s + k, 1)));
    }
    image.sections.push_back({name, r.u32(s + 36)});
    raw.push_back({r.u32(s + 12), r.u32(s + 8), r.u32(s + 20), r.u32(s + 16)});
  }
  auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
    for (const RawSection& s : raw) {
      if (rva >= s.va && rva - s.va < std::max(s.virtualSize, s.rawSize)) {
        return s.rawOffset + (rva - s.va);
      }
    }
    throw std::runtime_error(path + ": address outside every section");
  };

  std::uint32_t rva = 0, size = 0;
  directory(5, rva, image.relocationBytes);
  directory(6, rva, image.debugBytes);
  directory(9, rva, image.tlsBytes);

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
    for (std::size_t d = offsetOf(rva);; d += 20) {
      const std::uint32_t nameRva = r.u32(d + 12);
      if (nameRva == 0) break;
      image.importModules.push_back(r.cstring(offsetOf(nameRva)));
    }
  }

  directory(3, rva, size);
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
