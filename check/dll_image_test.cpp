#include "check/dll_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace sorvane::check {
namespace {

void put(std::string& bytes, std::size_t at, std::uint32_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The first bytes of an image as the linkers write them: MZ, a PE header at
// 0x80 with `machine` and `flags`, an optional header of its width, and one
// section of 0x200 bytes at 0x400.
std::string image(std::uint16_t machine, std::uint16_t flags) {
  std::string bytes(0x400, '\0');
  bytes[0] = 'M', bytes[1] = 'Z';
  put(bytes, 0x3C, 0x80, 4);
  bytes.replace(0x80, 4, std::string("PE\0\0", 4));
  put(bytes, 0x84, machine, 2);
  put(bytes, 0x86, 1, 2);     // one section
  put(bytes, 0x94, 0xE0, 2);  // the optional header's size
  put(bytes, 0x96, flags, 2);
  put(bytes, 0x98, machine == 0x14C ? 0x10B : 0x20B, 2);  // the optional header's magic
  const std::size_t section = 0x98 + 0xE0;
  put(bytes, section + 16, 0x200, 4);  // SizeOfRawData
  put(bytes, section + 20, 0x400, 4);  // PointerToRawData
  return bytes;
}

constexpr std::uint64_t kWhole = 0x600;
constexpr std::uint16_t kDll = 0x2102, kProgram = 0x0102;

TEST(ClassifyImage, TellsEachKindApart) {
  EXPECT_EQ(classifyImage(image(0x14C, kDll), kWhole), ImageKind::Dll32);
  EXPECT_EQ(classifyImage(image(0x8664, kDll), kWhole), ImageKind::Dll64);
  EXPECT_EQ(classifyImage(image(0xAA64, kDll), kWhole), ImageKind::OtherDll);
  EXPECT_EQ(classifyImage(image(0x14C, kProgram), kWhole), ImageKind::Program);
  EXPECT_EQ(classifyImage("lineA,lineB\n", 12), ImageKind::NotWindows);
  EXPECT_EQ(classifyImage("", 0), ImageKind::NotWindows);
  std::string cut = image(0x14C, kDll);
  cut[0x3C] = '\xF0';  // a PE offset past the bytes read
  EXPECT_EQ(classifyImage(cut.substr(0, 0x100), 0x100), ImageKind::NotWindows);
}

// A DLL cut short, or whose headers name more than the file holds, is
// damaged whatever its processor: no advice to use the other checker.
TEST(ClassifyImage, ADllTheFileDoesNotHoldWholeIsDamaged) {
  for (const std::uint16_t machine : {std::uint16_t{0x14C}, std::uint16_t{0x8664}}) {
    SCOPED_TRACE(machine);
    const std::string whole = image(machine, kDll);
    EXPECT_EQ(classifyImage(whole, kWhole - 1), ImageKind::Damaged);              // the section cut
    EXPECT_EQ(classifyImage(whole.substr(0, 0x100), 0x100), ImageKind::Damaged);  // its table
    std::string many = whole;
    put(many, 0x86, 40, 2);  // a section table past the headers read
    EXPECT_EQ(classifyImage(many, kWhole), ImageKind::Damaged);
    std::string other = whole;
    put(other, 0x98, machine == 0x14C ? 0x20B : 0x10B, 2);  // the other width's header
    EXPECT_EQ(classifyImage(other, kWhole), ImageKind::Damaged);
  }
}

TEST(ImageFault, GivesOtherBitnessAdviceOnlyForAWholeDllOfTheOtherBitness) {
  const struct {
    ImageKind kind;
    ImageKind own;
    const char* fault;
  } cases[] = {
      {ImageKind::Dll32, ImageKind::Dll32, ""},
      {ImageKind::Dll64, ImageKind::Dll64, ""},
      {ImageKind::Dll64, ImageKind::Dll32,
       "it is a 64-bit DLL; this sorvane-check is 32-bit, use x64\\sorvane-check.exe"},
      {ImageKind::Dll32, ImageKind::Dll64,
       "it is a 32-bit DLL; this sorvane-check is 64-bit, use the sorvane-check.exe one folder "
       "up"},
      {ImageKind::Damaged, ImageKind::Dll32,
       "it is not a Windows DLL: the file is damaged or cut short"},
      {ImageKind::NotWindows, ImageKind::Dll64, "it is not a Windows DLL"},
      {ImageKind::Program, ImageKind::Dll64, "it is a Windows program, not a DLL"},
      {ImageKind::OtherDll, ImageKind::Dll32, "it is a DLL for another kind of processor"},
  };
  for (const auto& c : cases) EXPECT_EQ(imageFault(c.kind, c.own), c.fault);
}

}  // namespace
}  // namespace sorvane::check
