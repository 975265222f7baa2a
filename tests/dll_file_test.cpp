// The built Sorvane.dll as a file: what a trader drops into the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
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
constexpr std::uint16_t kRelocsStripped = 0x0001;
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

TEST_F(DllFile, ExportsExactlyTheSixNamesUndecorated) {
  EXPECT_EQ(image->exportModuleName, "Sorvane.dll");
  const std::vector<std::string> expected = {"Analysis",  "Analysis1", "EAComment",
                                             "EAcomment", "GetStop",   "coding"};
  EXPECT_EQ(image->exportNames, expected);
}

TEST_F(DllFile, ImportsNothingButKernel32) {
  for (const std::string& module : image->importModules) {
    EXPECT_EQ(upper(module), "KERNEL32.DLL");
  }
}

TEST_F(DllFile, IsHardened) {
  EXPECT_TRUE(image->dllCharacteristics & kDynamicBase) << "ASLR";
  EXPECT_FALSE(image->characteristics & kRelocsStripped) << "ASLR needs the DLL relocatable";
  EXPECT_TRUE(image->dllCharacteristics & kNxCompat) << "DEP";
#if defined(__x86_64__)
  EXPECT_TRUE(image->dllCharacteristics & kHighEntropyVa);
#else
  EXPECT_TRUE(image->dllCharacteristics & kNoSeh);
  // x64 code addresses its data relative to itself and may need no
  // relocations at all; 32-bit code holds absolute addresses.
  EXPECT_GT(image->relocationBytes, 0u) << "relocations kept";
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

std::string readText(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Argument-block bytes of each export, as Sorvane.def declares them (name@bytes).
std::map<std::string, int> defExports(const std::string& text) {
  std::map<std::string, int> exports;
  const std::regex entry(R"(^\s+(\w+)@(\d+)\s*$)");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, entry)) exports[m[1]] = std::stoi(m[2]);
  }
  return exports;
}

struct MqlImport {
  std::string result;
  int argumentBytes;
};

// Declarations in the include file's #import "Sorvane.dll" block.
std::map<std::string, MqlImport> mqlImports(const std::string& text) {
  std::map<std::string, MqlImport> imports;
  const std::size_t begin = text.find("#import \"Sorvane.dll\"");
  if (begin == std::string::npos) {
    ADD_FAILURE() << "no #import \"Sorvane.dll\" block";
    return imports;
  }
  const std::size_t end = text.find("#import", begin + 1);
  std::istringstream lines(text.substr(begin, end - begin));
  const std::regex declaration(R"(^\s*(\w+)\s+(\w+)\s*\(([^)]*)\)\s*;\s*$)");
  const std::regex parameter(R"(^\s*(\w+)\s+\w+\s*$)");
  std::string line;
  std::getline(lines, line);  // the #import line itself
  while (std::getline(lines, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos || line.rfind("//", 0) == 0) continue;
    std::smatch m;
    if (!std::regex_match(line, m, declaration)) {
      ADD_FAILURE() << "not a declaration: " << line;
      continue;
    }
    int bytes = 0;
    std::istringstream parameters(m[3]);
    for (std::string p; std::getline(parameters, p, ',');) {
      std::smatch pm;
      if (!std::regex_match(p, pm, parameter)) {
        ADD_FAILURE() << "unreadable parameter \"" << p << "\" in " << line;
      } else if (pm[1] == "double") {
        bytes += 8;
      } else if (pm[1] == "int") {
        bytes += 4;
      } else {
        ADD_FAILURE() << "parameter type " << pm[1] << " matches no export argument in " << line;
      }
    }
    imports[m[2]] = {m[1], bytes};
  }
  return imports;
}

TEST_F(DllFile, IncludeFileDeclaresWhatTheLibraryExports) {
  const std::string& source = testArgument(1);
  const std::map<std::string, int> def = defExports(readText(source + "/exports/Sorvane.def"));
  const std::map<std::string, MqlImport> mql = mqlImports(readText(source + "/mql4/Sorvane.mqh"));

  std::vector<std::string> defNames, mqlNames;
  for (const auto& [name, bytes] : def) defNames.push_back(name);
  for (const auto& [name, import] : mql) mqlNames.push_back(name);
  std::vector<std::string> exported = image->exportNames;
  std::sort(exported.begin(), exported.end());
  EXPECT_EQ(mqlNames, defNames);
  EXPECT_EQ(mqlNames, exported);

  for (const auto& [name, import] : mql) {
    SCOPED_TRACE(name);
    if (def.count(name) != 0) {
      EXPECT_EQ(import.argumentBytes, def.at(name));
    }
    // Integers and addresses come back as int; only GetStop returns a double.
    EXPECT_EQ(import.result, name == "GetStop" ? "double" : "int");
  }
}

}  // namespace
}  // namespace sorvane::testing
