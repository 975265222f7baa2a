// sorvane-check on Windows: the command of check/command.h with the input,
// the standard streams and Sorvane.dll reached through the Windows API. The
// DLL is loaded from its file and its exports bound by name, as the terminal
// does. Paths go through the wide-character API in the \\?\ form, so any name
// the file system allows is an ordinary file.
#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "check/command.h"
#include "check/dll_image.h"
#include "check/paths.h"
#include "exports/sorvane_exports.h"

namespace sorvane::check {
namespace {

#if defined(_WIN64)
constexpr ImageKind kOwnKind = ImageKind::Dll64;
#else
constexpr ImageKind kOwnKind = ImageKind::Dll32;
#endif

std::wstring wide(const std::string& text) {
  const std::u16string units = toUtf16(text);
  return std::wstring(units.begin(), units.end());
}

std::string utf8(const std::wstring& text) {
  return toUtf8(std::u16string(text.begin(), text.end()));
}

std::string windowsError(DWORD code) {
  return "Windows error " + std::to_string(code);
}

std::string withCode(const std::string& words, DWORD code) {
  return words + " (" + windowsError(code) + ")";
}

// The text `fill` writes as GetFullPathNameW and GetModuleFileNameW do,
// retried with more room until it fits; "" when it fails.
template <typename Fill>
std::wstring filled(Fill fill) {
  std::wstring text(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = fill(text.data(), static_cast<DWORD>(text.size()));
    if (length == 0) return {};
    if (length < text.size()) {
      text.resize(length);
      return text;
    }
    text.resize(std::max<std::size_t>(length, text.size() * 2));
  }
}

FullPath full(const std::string& path) {
  return fullPath(path, [](const std::string& folder) {
    const std::wstring name = wide(folder);
    const std::wstring made = filled([&name](wchar_t* buffer, DWORD size) {
      return GetFullPathNameW(name.c_str(), size, buffer, nullptr);
    });
    return made.empty() ? folder : utf8(made);
  });
}

// The path of this program's own folder, ending in a backslash.
std::string ownFolder() {
  std::string path = utf8(filled(
      [](wchar_t* buffer, DWORD size) { return GetModuleFileNameW(nullptr, buffer, size); }));
  path.erase(path.find_last_of("\\/") + 1);
  return path;
}

// Why the file at `path` cannot be used after a call failed with `code`.
std::string whyNot(const std::wstring& path, DWORD code) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD missing = GetLastError();
    if (missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND) {
      return inWords(Fault::Missing, windowsError(code));
    }
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return inWords(Fault::Folder, windowsError(code));
  }
  if (code == ERROR_ACCESS_DENIED) return inWords(Fault::Denied, windowsError(code));
  if (code == ERROR_SHARING_VIOLATION) return withCode("another program holds it open", code);
  return withCode("it cannot be used", code);
}

// Why the DLL at `path` did not load after LoadLibraryW failed with `code`.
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
  const std::string fault =
      imageFault(classifyImage(head, static_cast<std::uint64_t>(size.QuadPart)), kOwnKind);
  return withCode(fault.empty() ? "it cannot be used" : fault, code);
}

class HandleSink : public Sink {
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

class WindowsPlatform final : public Platform {
 public:
  ~WindowsPlatform() override {
    if (ownInput_) CloseHandle(input_);
  }

  Sink& out() override { return out_; }
  Sink& errors() override { return errors_; }

  std::string openFile(const std::string& path) override {
    const std::wstring opened = wide(full(path).opened);
    input_ = CreateFileW(opened.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (input_ == INVALID_HANDLE_VALUE) return whyNot(opened, GetLastError());
    ownInput_ = true;
    return "";
  }

  std::string openStandardInput() override {
    input_ = GetStdHandle(STD_INPUT_HANDLE);
    return input_ == nullptr || input_ == INVALID_HANDLE_VALUE ? "it is closed" : "";
  }

  Read read(std::span<char> block) override {
    DWORD read = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(block.size(), MAXDWORD));
    if (ReadFile(input_, block.data(), size, &read, nullptr)) return {read, ""};
    const DWORD code = GetLastError();
    // A pipe whose writer is done.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return {0, ""};
    if (code == ERROR_INVALID_HANDLE || code == ERROR_INVALID_FUNCTION) {
      return {0, inWords(Fault::Closed, windowsError(code))};
    }
    if (code == ERROR_ACCESS_DENIED) return {0, inWords(Fault::Denied, windowsError(code))};
    return {0, withCode("the read failed", code)};
  }

  LoadedDll loadDll(const std::string& path) override {
    const FullPath dll = full(path.empty() ? ownFolder() + "Sorvane.dll" : path);
    const std::wstring opened = wide(dll.opened);
    library_ = LoadLibraryW(opened.c_str());
    if (library_ == nullptr) return {dll.shown, whyNotLoaded(opened, GetLastError()), ""};
    const std::wstring loaded = wide(shownPath(utf8(filled([this](wchar_t* buffer, DWORD size) {
      return GetModuleFileNameW(library_, buffer, size);
    }))));
    const std::wstring asked = wide(dll.shown);
    const bool same =
        CompareStringOrdinal(loaded.data(), static_cast<int>(loaded.size()), asked.data(),
                             static_cast<int>(asked.size()), TRUE) == CSTR_EQUAL;
    return {dll.shown, "", same ? "" : utf8(loaded)};
  }

  std::string bind(Export which) override {
    void*& slot = bound_[static_cast<std::size_t>(which)];
    slot = reinterpret_cast<void*>(GetProcAddress(library_, exportName(which)));
    return slot != nullptr ? "" : windowsError(GetLastError());
  }

  SignalCodes answer(const SignalInputs& s) override {
    const auto call = [this, &s](Export which) {
      const auto analysis = reinterpret_cast<AnalysisFn>(bound_[static_cast<std::size_t>(which)]);
      return analysis(s.lineA, s.lineB, s.levelA, s.levelB, s.lowerRef, s.pivot, s.upperRef, 0);
    };
    return {call(Export::Analysis), call(Export::Analysis1)};
  }

  std::string label() override {
    return reinterpret_cast<LabelFn>(bound_[static_cast<std::size_t>(Export::EAComment)])();
  }

 private:
  HandleSink out_{GetStdHandle(STD_OUTPUT_HANDLE)};
  HandleSink errors_{GetStdHandle(STD_ERROR_HANDLE)};
  HANDLE input_ = INVALID_HANDLE_VALUE;
  bool ownInput_ = false;
  HMODULE library_ = nullptr;
  std::array<void*, 3> bound_{};
};

}  // namespace
}  // namespace sorvane::check

int wmain(int argc, wchar_t** argv) {
  // Report failures here, never in a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(sorvane::check::utf8(argv[i]));
  sorvane::check::WindowsPlatform platform;
  return sorvane::check::runCommand(args, platform);
}
