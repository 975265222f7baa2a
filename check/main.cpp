// sorvane-check on Windows: the command of check/command.h with the input,
// the standard streams and Sorvane.dll reached through the Windows API. The
// DLL is loaded from its file and its exports bound by name, as the terminal
// does. Paths go through the wide-character API in the \\?\ form, so any name
// the file system allows is an ordinary file. Ctrl-C, Ctrl-Break and closing
// the console stop the run between two reads, or in the middle of one.
#include <windows.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "check/command.h"
#include "check/dll_image.h"
#include "check/paths.h"
#include "check/stop_request.h"
#include "exports/sorvane_exports.h"

namespace sorvane::check {
namespace {

#if defined(_WIN64)
constexpr ImageKind kOwnKind = ImageKind::Dll64;
constexpr char kBuild[] = "x64";
#else
constexpr ImageKind kOwnKind = ImageKind::Dll32;
constexpr char kBuild[] = "32-bit";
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
      if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr) || written == 0) {
        const DWORD code = GetLastError();
        // A pipe closed at the other end, as Windows and Wine each say it.
        gone_ =
            code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
        return false;
      }
      bytes.remove_prefix(written);
    }
    return true;
  }
  bool readerGone() const override { return gone_; }

 private:
  HANDLE handle_;
  bool gone_ = false;
};

StopRequest stop;
HANDLE stopDone = nullptr;  // set once the main thread has handed over its status

// Runs on a thread of its own for Ctrl-C, Ctrl-Break and a console closed,
// and never returns (a console closed would end the process as soon as it
// did): ends the process as `stop` says. Ending it on this thread also lets
// Wine's 32-bit threads under qemu, which share one thread-local descriptor,
// end cleanly: the last thread to start holds it.
BOOL WINAPI onControl(DWORD) {
  if (!stop.ask()) Sleep(INFINITE);
  for (;;) {
    switch (stop.next(GetTickCount64())) {
      case StopRequest::Step::Wait:
        Sleep(20);
        break;
      case StopRequest::Step::TakeOverRead: {
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), stop.ifStopped().data(),
                  static_cast<DWORD>(stop.ifStopped().size()), &written, nullptr);
        TerminateProcess(GetCurrentProcess(), kInterrupted);
        break;
      }
      case StopRequest::Step::EndWithStatus:
        WaitForSingleObject(stopDone, INFINITE);
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(stop.status()));
        break;
    }
  }
}

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// The input, standard output and standard error.
class WindowsPlatform final : public Platform {
 public:
  ~WindowsPlatform() override {
    if (ownInput_) CloseHandle(input_);
  }

  Sink& out() override { return out_; }
  Sink& errors() override { return errors_; }

  Opened openFile(const std::string& path) override {
    const std::wstring opened = wide(full(path).opened);
    input_ = CreateFileW(opened.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (input_ == INVALID_HANDLE_VALUE) return {whyNot(opened, GetLastError())};
    ownInput_ = true;
    return {};
  }

  Opened openStandardInput() override {
    input_ = GetStdHandle(STD_INPUT_HANDLE);
    if (input_ == nullptr || input_ == INVALID_HANDLE_VALUE) return {"it is closed"};
    console_ = isConsole(input_);
    return {};
  }

  Read read(std::span<char> block, std::string_view stopped) override {
    if (stop.asked()) return stoppedHere();
    if (ended_) return {};
    stop.enterRead(GetTickCount64(), stopped);
    DWORD read = 0;
    const auto size = static_cast<DWORD>(std::min<std::size_t>(block.size(), MAXDWORD));
    const bool ok =
        console_ ? readConsole(block, read) : ReadFile(input_, block.data(), size, &read, nullptr);
    const DWORD code = GetLastError();
    if (!stop.leaveRead()) Sleep(INFINITE);  // the run is ended in this thread's place
    if (stop.asked() || (!ok && code == ERROR_OPERATION_ABORTED)) return stoppedHere();
    if (ok) return {read, "", false};
    // A pipe whose writer is done.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return {};
    if (code == ERROR_INVALID_HANDLE || code == ERROR_INVALID_FUNCTION) {
      return {0, inWords(Fault::Closed, windowsError(code)), false};
    }
    if (code == ERROR_ACCESS_DENIED) return {0, inWords(Fault::Denied, windowsError(code)), false};
    return {0, withCode("the read failed", code), false};
  }

  bool errorsOnTerminal() override { return isConsole(GetStdHandle(STD_ERROR_HANDLE)); }
  bool outputOnTerminal() override { return isConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }
  bool inputOnTerminal() override { return isConsole(GetStdHandle(STD_INPUT_HANDLE)); }
  std::string_view endOfInput() override { return "Ctrl-Z"; }

 private:
  Read stoppedHere() {
    stop.see();
    return {0, "", true};
  }

  // Reads what is typed at the console into `block` as UTF-8, up to the end
  // of the input typed: Ctrl-Z as at a Windows console or Ctrl-D as at a Unix
  // terminal, each taken at once, without Enter.
  bool readConsole(std::span<char> block, DWORD& read) {
    if (ended_) return true;
    std::wstring typed(std::min<std::size_t>(block.size() / 3, 4096), L'\0');
    CONSOLE_READCONSOLE_CONTROL control{sizeof control, 0, 1u << 0x04 | 1u << 0x1A, 0};
    DWORD units = 0;
    if (!ReadConsoleW(input_, typed.data(), static_cast<DWORD>(typed.size()), &units, &control)) {
      return false;
    }
    typed.resize(units);
    if (const std::size_t end = typed.find_first_of(L"\x04\x1A"); end != std::wstring::npos) {
      typed.resize(end);
      ended_ = true;
    }
    const std::string text = toUtf8(std::u16string(typed.begin(), typed.end()));
    std::memcpy(block.data(), text.data(), text.size());
    read = static_cast<DWORD>(text.size());
    return true;
  }

  HandleSink out_{GetStdHandle(STD_OUTPUT_HANDLE)};
  HandleSink errors_{GetStdHandle(STD_ERROR_HANDLE)};
  HANDLE input_ = INVALID_HANDLE_VALUE;
  bool ownInput_ = false;
  bool console_ = false;  // the input is a console, where the user types the end of input
  bool ended_ = false;    // the end of input was typed
};

// Sorvane.dll, loaded from its file with its exports bound by name.
class WindowsDll final : public Dll {
 public:
  LoadedDll load(const std::string& path) override {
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
  HMODULE library_ = nullptr;
  std::array<void*, 3> bound_{};
};

}  // namespace
}  // namespace sorvane::check

int wmain(int argc, wchar_t** argv) {
  using namespace sorvane::check;
  // Report failures here, never in a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX);
  stopDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(onControl, TRUE);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
  WindowsPlatform platform;
  WindowsDll dll;
  Program program;
  program.dll = &dll;
  program.build = kBuild;
  program.windows = true;
  const int status = runCommand(args, platform, program);
  if (stop.seen()) {
    // The control handler ends the process with this status; should none
    // come (a read broken off by another cause), this thread does.
    stop.handOver(status);
    SetEvent(stopDone);
    Sleep(5000);
    if (!stop.asked()) TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    Sleep(INFINITE);
  }
  return status;
}
