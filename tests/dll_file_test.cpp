// The built Sorvane.dll as a file: what a trader drops into the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "tests/pe_image.h"
#include "tests/sorvane_library.h"

namespace sorvane::testing {

const std::string& testArgument(std::size_t n);

namespace {

constexpr std::uint16_t kDynamicBase = 0x0040;
constexpr std::uint16_t kHighEntropyVa = 0x0020;
constexpr std::uint16_t kNxCompat = 0x0100;
constexpr std::uint16_t kNoSeh = 0x0400;
constexpr std::uint16_t kDllFile = 0x2000;
constexpr std::uint32_t kExecute = 0x20000000;
constexpr std::uint32_t kWrite = 0x80000000;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool contains(const std::vector<std::uint8_t>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

class DllFile : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { image = new PeImage(PeImage::read(dllPath())); }
  static void TearDownTestSuite() { delete image; }
  static PeImage* image;
};
PeImage* DllFile::image = nullptr;

TEST_F(DllFile, IsADllForTheTargetMachine) {
  EXPECT_TRUE(image->characteristics & kDllFile);
#if defined(__x86_64__)
  EXPECT_EQ(image->machine, 0x8664);
  EXPECT_TRUE(image->pe32plus);
#else
  EXPECT_EQ(image->machine, 0x014C);
  EXPECT_FALSE(image->pe32plus);
#endif
}

TEST_F(DllFile, ExportsExactlyTheSignalNamesUndecorated) {
  EXPECT_EQ(image->exportModuleName, "Sorvane.dll");
  const std::vector<std::string> expected = {"Analysis", "Analysis1"};
  EXPECT_EQ(image->exportNames, expected);
}

TEST_F(DllFile, ImportsNothingButKernel32) {
  for (const std::string& module : image->importModules) {
    EXPECT_EQ(upper(module), "KERNEL32.DLL");
  }
}

TEST_F(DllFile, IsHardened) {
  EXPECT_TRUE(image->dllCharacteristics & kDynamicBase) << "ASLR";
  EXPECT_GT(image->relocationBytes, 0u) << "ASLR needs the relocations";
  EXPECT_TRUE(image->dllCharacteristics & kNxCompat) << "DEP";
#if defined(__x86_64__)
  EXPECT_TRUE(image->dllCharacteristics & kHighEntropyVa);
#else
  EXPECT_TRUE(image->dllCharacteristics & kNoSeh);
#endif
  EXPECT_EQ(image->tlsBytes, 0u);
  for (const PeSection& s : image->sections) {
    EXPECT_FALSE((s.characteristics & kWrite) && (s.characteristics & kExecute)) << s.name;
  }
}

TEST_F(DllFile, CarriesNoTimeStampOrBuildPath) {
  EXPECT_EQ(image->timeDateStamp, 0u);
  EXPECT_EQ(image->exportTimeDateStamp, 0u);
  EXPECT_EQ(image->debugBytes, 0u);
  for (std::size_t n : {std::size_t{1}, std::size_t{2}}) {
    EXPECT_FALSE(contains(image->bytes, testArgument(n))) << testArgument(n);
  }
}

}  // namespace
}  // namespace sorvane::testing
