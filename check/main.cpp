// sorvane-check: what Sorvane.dll answers for rows of inputs. Loads the DLL
// from its file and binds its exports by name, as the terminal does. Paths go
// through the wide-character API, so any name the file system allows works;
// every output line ends with LF.
#include <windows.h>

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "check/checker.h"
#include "check/dll_image.h"
#include "exports/sorvane_exports.h"

namespace {

using sorvane::AnalysisFn;
using sorvane::LabelFn;

constexpr int kFailure = 2;
constexpr DWORD kReadBlock = 1 << 20;

#if defined(_WIN64)
constexpr sorvane::check::ImageKind kOwnKind = sorvane::check::ImageKind::Dll64;
#else
constexpr sorvane::check::ImageKind kOwnKind = sorvane::check::ImageKind::Dll32;
#endif

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

class HandleSink : public sorvane::check::Sink {
 public:
  explicit HandleSink(HANDLE handle) : handle_(handle) {}
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
      bytes.remove_prefix(written);
    }
    return true;
  }

 private:
  HANDLE handle_;
};

HandleSink standardError() {
  return HandleSink(GetStdHandle(STD_ERROR_HANDLE));
}

int fail(const std::string& message) {
  standardError().write("sorvane-check: " + message + "\n");
  return kFailure;
}

std::string windowsError(DWORD code) {
  return " (Windows error " + std::to_string(code) + ")";
}

// The folder of this program, ending in a backslash.
std::wstring ownFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  path.erase(path.find_last_of(L"\\/") + 1);
  return path;
}

// Why `path` cannot be opened or loaded, in words, with the Windows code.
std::string whyNot(const std::wstring& path, DWORD code) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD missing = GetLastError();
    if (missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND) {
      return "the file does not exist" + windowsError(code);
    }
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return "it is a folder, not a file" + windowsError(code);
  }
  if (code == ERROR_ACCESS_DENIED) return "access is denied" + windowsError(code);
  if (code == ERROR_SHARING_VIOLATION) return "another program holds it open" + windowsError(code);
  return "it cannot be used" + windowsError(code);
}

// Why the DLL at `path` did not load, in words, with the Windows code.
std::string whyNotLoaded(const std::wstring& path, DWORD code) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return whyNot(path, code);
  std::string head(4096, '\0');
  DWORD read = 0;
  LARGE_INTEGER size{};
  if (!ReadFile(file, head.data(), static_cast<DWORD>(head.size()), &read, nullptr)) read = 0;
  GetFileSizeEx(file, &size);
  CloseHandle(file);
  head.resize(read);
  const std::string fault = sorvane::check::imageFault(
      sorvane::check::classifyImage(head, static_cast<std::uint64_t>(size.QuadPart)), kOwnKind);
  return fault.empty() ? "it cannot be used" + windowsError(code) : fault + windowsError(code);
}

void usage(sorvane::check::Sink& to) {
  to.write(
      "usage: sorvane-check [--dll PATH] [--all-errors] [FILE]\n"
      "       sorvane-check [--dll PATH] --label\n"
      "Reads rows of lineA,lineB,levelA,levelB,lowerRef,pivot,upperRef from FILE (or\n"
      "standard input when FILE is - or absent), with ',', ';' or a tab between the\n"
      "fields as the header line has them, and writes each row's line number and\n"
      "inputs with the codes Analysis and Analysis1 of Sorvane.dll answer for it.\n"
      "The DLL is the one beside this program unless --dll names another. The first\n"
      "100 bad rows are reported on standard error (--all-errors reports all), then\n"
      "a summary. Exit status: 0 when every row was answered, 2 otherwise.\n"
      "--label prints the label text the DLL hands out through EAComment.\n");
}

int run(int argc, wchar_t** argv) {
  HandleSink errors = standardError();
  HandleSink out(GetStdHandle(STD_OUTPUT_HANDLE));
  std::wstring dll = ownFolder() + L"Sorvane.dll";
  std::wstring input = L"-";
  bool inputGiven = false, label = false;
  sorvane::check::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = argv[i];
    if (arg == L"--dll" && i + 1 < argc) {
      dll = argv[++i];
    } else if (arg == L"--label") {
      label = true;
    } else if (arg == L"--all-errors") {
      options.allErrors = true;
    } else if (arg == L"--help" || arg == L"-h") {
      usage(out);
      return 0;
    } else if ((arg.size() > 1 && arg[0] == L'-') || inputGiven) {
      usage(errors);
      return kFailure;
    } else {
      input = arg;
      inputGiven = true;
    }
  }
  if (label && inputGiven) {
    usage(errors);
    return kFailure;
  }

  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  bool ownInput = false;
  if (!label && input != L"-") {
    in = CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      return fail("cannot open input file " + utf8(input) + ": " + whyNot(input, code));
    }
    ownInput = true;
  }

  HMODULE library = LoadLibraryW(dll.c_str());
  if (library == nullptr) {
    const DWORD code = GetLastError();
    return fail("cannot load " + utf8(dll) + ": " + whyNotLoaded(dll, code));
  }
  const auto bind = [&](const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(library, name));
  };
  if (label) {
    const auto eaComment = reinterpret_cast<LabelFn>(bind("EAComment"));
    if (eaComment == nullptr) {
      return fail(utf8(dll) + " has no export named EAComment" + windowsError(GetLastError()));
    }
    return out.write(std::string(eaComment()) + "\n") ? 0 : fail("cannot write the output");
  }
  const auto analysis = reinterpret_cast<AnalysisFn>(bind("Analysis"));
  if (analysis == nullptr) {
    return fail(utf8(dll) + " has no export named Analysis" + windowsError(GetLastError()));
  }
  const auto analysis1 = reinterpret_cast<AnalysisFn>(bind("Analysis1"));
  if (analysis1 == nullptr) {
    return fail(utf8(dll) + " has no export named Analysis1" + windowsError(GetLastError()));
  }

  sorvane::check::Checker checker(
      out, errors,
      [analysis, analysis1](const sorvane::SignalInputs& s) {
        return sorvane::SignalCodes{
            analysis(s.lineA, s.lineB, s.levelA, s.levelB, s.lowerRef, s.pivot, s.upperRef, 0),
            analysis1(s.lineA, s.lineB, s.levelA, s.levelB, s.lowerRef, s.pivot, s.upperRef, 0)};
      },
      options);
  std::vector<char> block(kReadBlock);
  bool readFailed = false;
  DWORD readError = 0;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(in, block.data(), kReadBlock, &read, nullptr)) {
      readError = GetLastError();
      readFailed = readError != ERROR_BROKEN_PIPE && readError != ERROR_HANDLE_EOF;
      break;
    }
    if (read == 0) break;
    checker.feed(std::string_view(block.data(), read));
  }
  if (ownInput) CloseHandle(in);
  const sorvane::check::Summary summary = checker.finish();
  if (readFailed) fail("cannot read " + utf8(input) + windowsError(readError));
  if (summary.writeFailed)
    return fail("cannot write the output; the disk may be full or the reader gone");
  if (summary.headerFailed) return fail("no row was read: the header is not usable");
  errors.write("sorvane-check: " + sorvane::check::summaryLine(summary) + "\n");
  return summary.succeeded() && !readFailed ? 0 : kFailure;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Report failures here, never in a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unexpected failure");
  }
}
