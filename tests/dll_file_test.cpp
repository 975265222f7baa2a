// The built Sorvane.dll as a file: what a trader drops into the terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/pe_image.h"
#include "tests/sorvane_library.h"

namespace sorvane::test_support {

namespace {

// The first four are DllCharacteristics bits of the PE optional header. kDllFile and
// kRelocsStripped are file-header Characteristics bits, and kExecute and kWrite are section
// Characteristics bits.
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

// Searches the raw file bytes for the text as a plain byte run, so an embedded string is found
// wherever it lies.
bool contains(const std::vector<std::uint8_t>& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The image is read once for the whole suite and freed after the last test; every test reads the
// same shared PeImage.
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
  // 0x8664 is the AMD64 machine type with a PE32+ optional header; 0x014C is i386 with a plain
  // PE32 header.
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
  // The PE export name table is in ascending byte order, with uppercase before lowercase, which is
  // why EAComment precedes EAcomment and coding comes last.
  EXPECT_EQ(image->exportNames, expected);
}

TEST_F(DllFile, ImportsNothingButKernel32) {
  for (const std::string& module : image->importModules) {
    // Module names are compared in uppercase, since Windows matches them without regard to case;
    // an image with no imports also passes.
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
  // No TLS directory may be present.
  EXPECT_EQ(image->tlsBytes, 0u);
  for (const PeSection& s : image->sections) {
    // No section may be both writable and executable.
    EXPECT_FALSE((s.characteristics & kWrite) && (s.characteristics & kExecute)) << s.name;
  }
}

TEST_F(DllFile, CarriesNoTimeStampOrBuildPath) {
  // Zero time stamps in the file header and the export directory, and no debug directory, leave
  // nothing in the file that depends on when it was built.
  EXPECT_EQ(image->timeDateStamp, 0u);
  EXPECT_EQ(image->exportTimeDateStamp, 0u);
  EXPECT_EQ(image->debugBytes, 0u);
  // The first two test arguments are paths, the first being the source tree used below; neither
  // may occur anywhere in the file's bytes.
  for (std::size_t n : {std::size_t{1}, std::size_t{2}}) {
    EXPECT_FALSE(contains(image->bytes, testArgument(n))) << testArgument(n);
  }
}

std::string readText(const std::string& path) {
  std::ifstream file(std::filesystem::path(widePath(path)));
  std::ostringstream text;
  // A file that fails to open yields an empty string; the tests then report the declarations they
  // cannot find.
  text << file.rdbuf();
  return text.str();
}

// Argument-block bytes of each export, as Sorvane.def declares them (name@bytes).
std::map<std::string, int> defExports(const std::string& text) {
  std::map<std::string, int> exports;
  // Only indented name@bytes lines match, so "  Analysis@60" gives Analysis → 60, while the
  // EXPORTS line and other text are ignored.
  const std::regex entry(R"(^\s+(\w+)@(\d+)\s*$)");
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, entry)) exports[m[1]] = std::stoi(m[2]);
  }
  return exports;
}

// argumentBytes sums the bytes of the non-array parameters, for comparison with the .def file's
// @bytes.
struct MqlImport {
  std::string result;
  std::vector<std::string> parameterTypes;
  int argumentBytes;
};

// The include file as the MQL compiler of a terminal reads it: `#ifdef`,
// `#ifndef`, `#else` and `#endif` resolved with `symbol` defined, and the
// object-like `#define`s substituted, word by word, into the other lines.
std::vector<std::string> preprocess(const std::string& text, const std::string& symbol) {
  std::vector<std::string> out;
  // The bitness symbol starts defined, so the first #ifdef on it picks this terminal's branch.
  std::map<std::string, std::string> defines{{symbol, "1"}};
  // One entry per nesting level saying whether that level is live; the bottom true is the file
  // level.
  std::vector<bool> active{true};
  std::istringstream lines(text);
  const std::regex conditional(R"(^\s*#\s*(ifdef|ifndef)\s+(\w+)\s*$)");
  const std::regex define(R"(^\s*#\s*define\s+(\w+)\s+(.*?)\s*$)");
  const std::regex word(R"(\w+)");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_match(line, m, conditional)) {
      const bool defined = defines.count(m[2]) != 0;
      // A nested block is live only if its parent is live and its own test passes.
      active.push_back(active.back() && (m[1] == "ifdef" ? defined : !defined));
    } else if (std::regex_match(line, std::regex(R"(^\s*#\s*else\s*$)"))) {
      // #else flips the current level only within a live parent: inside a dead outer block, both
      // branches stay dead.
      const bool outer = active[active.size() - 2];
      active.back() = outer && !active.back();
    } else if (std::regex_match(line, std::regex(R"(^\s*#\s*endif\s*$)"))) {
      active.pop_back();
    } else if (!active.back()) {
      continue;
    } else if (std::regex_match(line, m, define)) {
      defines[m[1]] = m[2];
    } else {
      std::string substituted;
      auto from = line.cbegin();
      // Each \w+ run is looked up as a whole word and replaced, and the text between words is
      // copied as it is. X__MQL5__ is one word and stays unchanged, and a substituted value is not
      // rescanned.
      for (std::sregex_iterator w(line.begin(), line.end(), word), e; w != e; ++w) {
        substituted.append(from, line.cbegin() + w->position());
        const auto d = defines.find(w->str());
        substituted += d != defines.end() ? d->second : w->str();
        from = line.cbegin() + w->position() + w->length();
      }
      substituted.append(from, line.cend());
      out.push_back(substituted);
    }
  }
  // Only the file-level entry may remain; anything more means an #ifdef without its #endif.
  EXPECT_EQ(active.size(), 1u) << "unbalanced #ifdef";
  return out;
}

// Declarations in the include file's `#import "module"` block.
std::map<std::string, MqlImport> mqlImports(const std::vector<std::string>& lines,
                                            const std::string& module) {
  std::map<std::string, MqlImport> imports;
  // A declaration must be "type name(params);" on one line; anything else inside the block is
  // reported.
  const std::regex declaration(R"(^\s*(\w+)\s+(\w+)\s*\(([^)]*)\)\s*;\s*$)");
  // A parameter is a type, an optional &, a name and an optional []; for example, "uchar &text[]"
  // gives uchar[].
  const std::regex parameter(R"(^\s*(\w+)\s+(&?)\s*\w+(\[\])?\s*$)");
  // The block starts at the exact line #import "module" and ends at the next line that begins with
  // #import.
  const auto begin = std::find(lines.begin(), lines.end(), "#import \"" + module + "\"");
  if (begin == lines.end()) {
    ADD_FAILURE() << "no #import \"" << module << "\" block";
    return imports;
  }
  for (auto it = begin + 1; it != lines.end() && it->rfind("#import", 0) != 0; ++it) {
    const std::string& line = *it;
    // Blank lines and lines starting with // are skipped.
    if (line.find_first_not_of(" \t\r") == std::string::npos || line.rfind("//", 0) == 0) continue;
    std::smatch m;
    if (!std::regex_match(line, m, declaration)) {
      ADD_FAILURE() << "not a declaration: " << line;
      continue;
    }
    MqlImport import{m[1], {}, 0};
    std::istringstream parameters(m[3]);
    for (std::string p; std::getline(parameters, p, ',');) {
      std::smatch pm;
      if (!std::regex_match(p, pm, parameter)) {
        ADD_FAILURE() << "unreadable parameter \"" << p << "\" in " << line;
        continue;
      }
      const bool array = pm[3].matched;
      import.parameterTypes.push_back(array ? pm[1].str() + "[]" : pm[1].str());
      // Arrays add nothing to the byte count; double and long add 8 and int adds 4, so seven
      // doubles and an int give 60.
      if (array) continue;
      if (pm[1] == "double" || pm[1] == "long") {
        import.argumentBytes += 8;
      } else if (pm[1] == "int") {
        import.argumentBytes += 4;
      } else {
        ADD_FAILURE() << "parameter type " << pm[1] << " matches no export argument in " << line;
      }
    }
    imports[m[2]] = import;
  }
  return imports;
}

// The include file read as this test's bitness reads it: MQL4 in the 32-bit
// terminal, MQL5 in the 64-bit one.
TEST_F(DllFile, IncludeFileDeclaresWhatTheLibraryExports) {
  const std::string& source = testArgument(1);
  // MQL's long is 64 bits and int is 32, so the type that carries an address follows the pointer
  // size.
  const bool wide = sizeof(void*) == 8;
  const std::string address = wide ? "long" : "int";
  const std::vector<std::string> include =
      preprocess(readText(source + "/mql/Sorvane.mqh"), wide ? "__MQL5__" : "__MQL4__");
  const std::map<std::string, int> def = defExports(readText(source + "/exports/Sorvane.def"));
  const std::map<std::string, MqlImport> mql = mqlImports(include, "Sorvane.dll");

  std::vector<std::string> defNames, mqlNames;
  for (const auto& [name, bytes] : def) defNames.push_back(name);
  for (const auto& [name, import] : mql) mqlNames.push_back(name);
  std::vector<std::string> exported = image->exportNames;
  std::sort(exported.begin(), exported.end());
  // The names in the .def, the names the include imports and the names the DLL exports must be the
  // same sorted list; the maps already iterate in key order.
  EXPECT_EQ(mqlNames, defNames);
  EXPECT_EQ(mqlNames, exported);

  for (const auto& [name, import] : mql) {
    SCOPED_TRACE(name);
    // Only names present in the .def are compared for byte counts; a name missing there has
    // already failed the list check.
    if (def.count(name) != 0) {
      EXPECT_EQ(import.argumentBytes, def.at(name));
    }
    const bool label = name == "EAComment" || name == "EAcomment";
    // GetStop returns a double, the two label exports return an address-sized integer, and the
    // rest return int.
    EXPECT_EQ(import.result, name == "GetStop" ? "double" : label ? address : "int");
  }

  // SorvaneLabel() passes the label's address, and a length, to kernel32.
  const std::map<std::string, MqlImport> kernel = mqlImports(include, "kernel32.dll");
  ASSERT_EQ(kernel.count("lstrlenA"), 1u);
  ASSERT_EQ(kernel.count("RtlMoveMemory"), 1u);
  // The label's address goes to kernel32 as an address-sized integer, and RtlMoveMemory copies it
  // into a uchar array.
  EXPECT_EQ(kernel.at("lstrlenA").parameterTypes, std::vector<std::string>{address});
  EXPECT_EQ(kernel.at("RtlMoveMemory").parameterTypes,
            (std::vector<std::string>{"uchar[]", address, address}));
}

// The arguments of a call as written, split at the commas.
std::vector<std::string> arguments(const std::string& list) {
  std::vector<std::string> out;
  std::istringstream parts(list);
  for (std::string part; std::getline(parts, part, ',');) out.push_back(part);
  // An empty list splits into one blank part, which is cleared so that a call without arguments
  // counts zero.
  if (out.size() == 1 && out[0].find_first_not_of(" \t") == std::string::npos) out.clear();
  return out;
}

// The self-test script as this bitness's terminal reads it: it reaches the
// DLL only through the include file, calls all six exports with as many
// arguments as the include declares, and every answer it expects of the
// signal exports, GetStop and coding is the one the DLL gives.
TEST_F(DllFile, SelfTestScriptAsksThroughTheIncludeAndKnowsTheAnswers) {
  const std::string& source = testArgument(1);
  const std::map<std::string, MqlImport> declared =
      mqlImports(preprocess(readText(source + "/mql/Sorvane.mqh"),
                            sizeof(void*) == 8 ? "__MQL5__" : "__MQL4__"),
                 "Sorvane.dll");
  std::string script = readText(source + "/mql/SorvaneSelfTest.mq4");
  EXPECT_NE(script.find("#include <Sorvane.mqh>"), std::string::npos);
  // The script must reach the DLL only through the include file.
  EXPECT_EQ(script.find("#import"), std::string::npos) << "the script declares imports of its own";
  // Every string literal and line comment becomes "", so export names and == inside text or
  // comments are not read as calls.
  script = std::regex_replace(script, std::regex(R"("[^"\n]*"|//[^\n]*)"), "\"\"");

  const std::string exportName =
      R"(\b(Analysis1?|GetStop|EAComment|EAcomment|coding)\s*\(([^()]*)\))";
  std::set<std::string> called;
  const std::regex call(exportName);
  for (std::sregex_iterator m(script.begin(), script.end(), call), end; m != end; ++m) {
    const std::string name = (*m)[1];
    called.insert(name);
    // at throws if the include does not declare a called name, which fails the test.
    EXPECT_EQ(arguments((*m)[2]).size(), declared.at(name).parameterTypes.size()) << m->str();
  }
  EXPECT_EQ(called, (std::set<std::string>{"Analysis", "Analysis1", "EAComment", "EAcomment",
                                           "GetStop", "coding"}));

  Library library;
  ASSERT_NE(library.module(), nullptr);
  std::set<std::string> answered;
  // An expectation is a call followed directly by == and a numeric literal; stod must be able to
  // read each of its arguments.
  const std::regex expectation(exportName + R"(\s*==\s*([-+0-9.]+))");
  for (std::sregex_iterator m(script.begin(), script.end(), expectation), end; m != end; ++m) {
    const std::string name = (*m)[1];
    std::vector<double> n;
    for (const std::string& a : arguments((*m)[2])) n.push_back(std::stod(a));
    const double expected = std::stod((*m)[3]);
    // Arguments arrive as doubles from stod, and int parameters take them truncated toward zero.
    const auto integer = [](double v) { return static_cast<std::int32_t>(v); };
    double answer = 0;
    if (name == "GetStop") {
      answer = library.get<GetStopFn>("GetStop")(n.at(0), integer(n.at(1)));
    } else if (name == "coding") {
      answer = library.get<CodingFn>("coding")(integer(n.at(0)));
    } else if (name == "Analysis" || name == "Analysis1") {
      answer = library.get<AnalysisFn>(name.c_str())(n.at(0), n.at(1), n.at(2), n.at(3), n.at(4),
                                                     n.at(5), n.at(6), integer(n.at(7)));
    } else {
      // Expectations on the label exports are skipped, since those exports return an address.
      continue;
    }
    answered.insert(name);
    // Doubles are compared exactly, so the literal must read to the very double the export
    // returns.
    EXPECT_EQ(answer, expected) << m->str();
  }
  // Every export except the two label exports must have at least one expectation in the script.
  EXPECT_EQ(answered, (std::set<std::string>{"Analysis", "Analysis1", "GetStop", "coding"}));
}

}  // namespace
}  // namespace sorvane::test_support
