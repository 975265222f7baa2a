#include "check/dll_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace sorvane::check {
namespace {

// The first bytes of an image: MZ, a PE header at 0x80, `machine` and `flags`.
std::string image(std::uint16_t machine, std::uint16_t flags) {
  std::string bytes(0x200, '\0');
  bytes[0] = 'M', bytes[1] = 'Z';
  bytes[0x3C] = '\x80';
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  bytes[0x84] = static_cast<char>(machine & 0xFF), bytes[0x85] = static_cast<char>(machine >> 8);
  bytes[0x96] = static_cast<char>(flags & 0xFF), bytes[0x97] = static_cast<char>(flags >> 8);
  return bytes;
}

TEST(ClassifyImage, TellsEachKindApart) {
  constexpr std::uint16_t kDll = 0x2102, kProgram = 0x0102;
  EXPECT_EQ(classifyImage(image(0x14C, kDll)), ImageKind::Dll32);
  EXPECT_EQ(classifyImage(image(0x8664, kDll)), ImageKind::Dll64);
  EXPECT_EQ(classifyImage(image(0xAA64, kDll)), ImageKind::OtherDll);
  EXPECT_EQ(classifyImage(image(0x14C, kProgram)), ImageKind::Program);
  EXPECT_EQ(classifyImage("lineA,lineB\n"), ImageKind::NotWindows);
  EXPECT_EQ(classifyImage(""), ImageKind::NotWindows);
  std::string cut = image(0x14C, kDll);
  cut[0x3C] = '\xF0';  // a PE offset past the bytes read
  EXPECT_EQ(classifyImage(cut.substr(0, 0x100)), ImageKind::NotWindows);
}

}  // namespace
}  // namespace sorvane::check
