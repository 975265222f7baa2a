// What a PE file (a Windows DLL or program) says about itself: header flags,
// sections, exports, imports and x64 unwind entries. Reads the file; loads
// nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvane::test_support {

struct PeSection {
  std::string name;
  std::uint32_t characteristics;
};

// One entry of an x64 image's .pdata: the code from `begin` to `end` unwinds
// through the unwind information at `unwindInfo`. All three are RVAs.
struct PeRuntimeFunction {
  std::uint32_t begin;
  std::uint32_t end;
  std::uint32_t unwindInfo;
};

struct PeImage {
  std::uint16_t machine = 0;
  bool pe32plus = false;
  std::uint32_t timeDateStamp = 0;
  std::uint16_t characteristics = 0;
  std::uint16_t dllCharacteristics = 0;
  std::uint32_t entryPoint = 0;       // RVA of the entry point
  std::uint32_t imageSize = 0;        // the bytes the image takes in memory, loaded
  std::uint32_t relocationBytes = 0;  // size of the base-relocation directory
  std::uint32_t tlsBytes = 0;
  std::uint32_t debugBytes = 0;
  std::vector<PeSection> sections;
  std::string exportModuleName;
  std::uint32_t exportTimeDateStamp = 0;
  std::vector<std::string> exportNames;  // in the export table's order
  std::vector<std::string> importModules;
  std::vector<PeRuntimeFunction> runtimeFunctions;  // the exception directory, in its order
  std::vector<std::uint8_t> bytes;                  // the whole file

  // Returns the image in the file at `path`; throws std::runtime_error if it
  // is not a well-formed PE file.
  static PeImage read(const std::string& path);
};

}  // namespace sorvane::test_support
