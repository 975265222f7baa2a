// sorvane-check: what Sorvane.dll answers for rows of inputs. Loads the DLL
// from its file and binds its exports by name, as the terminal does.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "check/csv_input.h"
#include "exports/sorvane_exports.h"

namespace {

using sorvane::AnalysisFn;
using sorvane::LabelFn;

constexpr int kFailure = 2;

int fail(const std::string& message) {
  std::cerr << "sorvane-check: " << message << "\n";
  return kFailure;
}

std::string besideThisProgram(const char* file) {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path, length);
  dir.erase(dir.find_last_of("\\/") + 1);
  return dir + file;
}

void usage() {
  std::cerr << "usage: sorvane-check [--dll PATH] [FILE]\n"
               "       sorvane-check [--dll PATH] --label\n"
               "Reads rows of lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef from FILE (or\n"
               "standard input when FILE is - or absent) and writes each row with the codes\n"
               "Analysis and Analysis1 of Sorvane.dll answer for it. The DLL is the one beside\n"
               "this program unless --dll names another. Exit status: 0 when every row was\n"
               "answered, 2 on any bad row or when the input or the DLL cannot be used.\n"
               "--label prints the label text the DLL hands out through EAComment.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Every line ends with LF alone, on every stream.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::string dll = besideThisProgram("Sorvane.dll");
  std::string input = "-";
  bool inputGiven = false;
  bool label = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dll" && i + 1 < argc) {
      dll = argv[++i];
    } else if (arg == "--label") {
      label = true;
    } else if (arg == "--help" || arg == "-h") {
      usage();
      return 0;
    } else if ((arg.size() > 1 && arg[0] == '-') || inputGiven) {
      usage();
      return kFailure;
    } else {
      input = arg;
      inputGiven = true;
    }
  }

  if (label && inputGiven) {
    usage();
    return kFailure;
  }

  std::string text;
  if (label) {
    // No input to read.
  } else if (input == "-") {
    _setmode(_fileno(stdin), _O_BINARY);
    text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    std::ifstream file(input, std::ios::binary);
    if (!file) return fail("cannot open input file " + input);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }

  HMODULE library = LoadLibraryA(dll.c_str());
  if (library == nullptr) {
    return fail("cannot load " + dll + " (Windows error " + std::to_string(GetLastError()) + ")");
  }
  if (label) {
    const auto eaComment =
        reinterpret_cast<LabelFn>(reinterpret_cast<void*>(GetProcAddress(library, "EAComment")));
    if (eaComment == nullptr) return fail(dll + " has no export named EAComment");
    std::cout << eaComment() << "\n";
    return 0;
  }
  AnalysisFn exports[2];
  const char* names[2] = {"Analysis", "Analysis1"};
  for (int i = 0; i < 2; ++i) {
    exports[i] =
        reinterpret_cast<AnalysisFn>(reinterpret_cast<void*>(GetProcAddress(library, names[i])));
    if (exports[i] == nullptr) return fail(dll + " has no export named " + names[i]);
  }

  const sorvane::check::ParsedCsv csv = sorvane::check::parseCsv(text);
  std::ostringstream out;
  out << sorvane::check::kInputHeader << ",Analysis,Analysis1\n";
  for (const sorvane::check::Row& row : csv.rows) {
    const sorvane::SignalInputs& in = row.inputs;
    const double values[] = {in.lineA,    in.lineB, in.levelA,  in.levelB,
                             in.lowerRef, in.pivot, in.upperRef};
    for (double v : values) out << sorvane::check::formatNumber(v) << ',';
    for (AnalysisFn fn : exports) {
      out << fn(in.lineA, in.lineB, in.levelA, in.levelB, in.lowerRef, in.pivot, in.upperRef, 0)
          << (fn == exports[1] ? '\n' : ',');
    }
  }
  std::cout << out.str() << std::flush;
  for (const std::string& error : csv.errors) std::cerr << error << "\n";
  FreeLibrary(library);
  return csv.errors.empty() ? 0 : kFailure;
}
