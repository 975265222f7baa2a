#include "python/native/command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "check/command.h"
#include "signal/signal_rule.h"

namespace sorvane::python {
namespace {

class DescriptorSink : public check::Sink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }

 private:
  int fd_;
};

class StringSink : public check::Sink {
 public:
  bool write(std::string_view bytes) override {
    text.append(bytes);
    return true;
  }
  std::string text;
};

class DiscardingSink : public check::Sink {
 public:
  bool write(std::string_view) override { return true; }
};

// Why a call failed with `error`, in the words the Windows checker uses.
std::string why(int error) {
  const std::string code = "errno " + std::to_string(error);
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return check::inWords(check::Fault::Missing, code);
    case EISDIR:
      return check::inWords(check::Fault::Folder, code);
    case EACCES:
    case EPERM:
      return check::inWords(check::Fault::Denied, code);
    case EBADF:
      return check::inWords(check::Fault::Closed, code);
    default:
      return std::string(std::strerror(error)) + " (" + code + ")";
  }
}

// The platform of the checker's command here: the input through POSIX calls,
// the rule compiled in where the Windows shell binds the DLL's exports.
class NativePlatform : public check::Platform {
 public:
  NativePlatform(check::Sink& out, check::Sink& errors, CheckedRows* rows = nullptr,
                 bool (*interrupted)() = nullptr)
      : out_(out), errors_(errors), rows_(rows), interrupted_(interrupted) {}
  ~NativePlatform() override {
    if (ownFd_) ::close(fd_);
  }
  NativePlatform(const NativePlatform&) = delete;
  NativePlatform& operator=(const NativePlatform&) = delete;

  check::Sink& out() override { return out_; }
  check::Sink& errors() override { return errors_; }

  std::string openFile(const std::string& path) override {
    int fd;
    do fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return why(errno);
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
      ::close(fd);
      return why(EISDIR);
    }
    fd_ = fd;
    ownFd_ = true;
    return "";
  }

  std::string openStandardInput() override {
    if (::fcntl(0, F_GETFL) < 0) return why(errno);
    fd_ = 0;
    return "";
  }

  check::Read read(std::span<char> block) override {
    for (;;) {
      if (interrupted_ != nullptr && interrupted_()) return {0, "interrupted"};
      const ssize_t got = ::read(fd_, block.data(), block.size());
      if (got >= 0) return {static_cast<std::size_t>(got), ""};
      if (errno != EINTR) return {0, why(errno)};
    }
  }

  check::LoadedDll loadDll(const std::string&) override { return {}; }
  std::string bind(check::Export) override { return ""; }
  SignalCodes answer(const SignalInputs& in) override { return signalCodes(in); }
  std::string label() override { return ""; }

  void answered(std::uint64_t line, const SignalInputs& in, SignalCodes codes) override {
    if (rows_ == nullptr) return;
    rows_->lines.push_back(static_cast<std::int64_t>(line));
    rows_->values.insert(rows_->values.end(), {in.lineA, in.lineB, in.levelA, in.levelB,
                                               in.lowerRef, in.pivot, in.upperRef});
    rows_->codes.push_back(static_cast<std::int8_t>(codes.direct));
    rows_->codes.push_back(static_cast<std::int8_t>(codes.swapped));
  }

 private:
  check::Sink& out_;
  check::Sink& errors_;
  CheckedRows* rows_;
  bool (*interrupted_)();
  int fd_ = -1;
  bool ownFd_ = false;
};

}  // namespace

int runCheckCommand(std::span<const std::string> args) {
  DescriptorSink out(1), errors(2);
  for (const std::string& arg : args) {
    if (arg == "--dll" || arg == "--label") {
      errors.write("sorvane-check: " + arg +
                   " is for sorvane-check.exe and Sorvane.dll; python -m sorvane answers with the "
                   "rule built into the package\n");
      return 2;
    }
  }
  NativePlatform platform(out, errors);
  return check::runCommand(args, platform);
}

CheckedRows checkFile(const std::string& path, bool allErrors, bool (*interrupted)()) {
  CheckedRows rows;
  DiscardingSink out;
  StringSink errors;
  NativePlatform platform(out, errors, &rows, interrupted);
  std::vector<std::string> args;
  if (allErrors) args.emplace_back("--all-errors");
  // A name that would read as an option is still a file here.
  args.push_back(!path.empty() && path[0] == '-' ? "./" + path : path);
  rows.status = check::runCommand(args, platform);
  rows.messages = std::move(errors.text);
  return rows;
}

}  // namespace sorvane::python
