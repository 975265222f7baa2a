/*
 * Runs the checker's command on POSIX descriptors: output goes to descriptors 1 and 2 through
 * DescriptorSink, and input comes from a file or descriptor 0 through NativePlatform.
 * runCheckCommand installs a SIGINT handler that only sets stopAsked, so blocked opens and reads
 * return EINTR. NativePlatform then polls stopWasAsked and reports the interruption instead of
 * retrying. The previous handler is restored once check::runCommand returns.
 */
#include "python/native/command.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "check/command.h"
#include "signal/signal_rule.h"

namespace sorvane::python {
namespace {

class DescriptorSink : public check::Sink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  // Loops until every byte is written, because write may take only part of the buffer; EINTR
  // retries the same bytes.
  bool write(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        // Only EPIPE marks the reader as gone; a zero-byte write or any other error just returns
        // false.
        gone_ = written < 0 && errno == EPIPE;
        return false;
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
  }
  bool readerGone() const override { return gone_; }

 private:
  int fd_;
  bool gone_ = false;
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

// The input and output of the checker's command here, through POSIX calls.
class NativePlatform : public check::Platform {
 public:
  // `terminal`: errors go to descriptor 2, which may be a terminal.
  NativePlatform(check::Sink& out, check::Sink& errors, bool (*interrupted)(), bool terminal)
      : out_(out), errors_(errors), interrupted_(interrupted), terminal_(terminal) {}
  ~NativePlatform() override {
    if (ownFd_) ::close(fd_);
  }
  NativePlatform(const NativePlatform&) = delete;
  NativePlatform& operator=(const NativePlatform&) = delete;

  check::Sink& out() override { return out_; }
  check::Sink& errors() override { return errors_; }

  check::Opened openFile(const std::string& path) override {
    int fd;
    // Opening a FIFO waits for its writer; Ctrl-C breaks it off with EINTR.
    while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
      // An open broken off by Ctrl-C yields an empty message with the interrupted flag set,
      // distinct from a failure.
      if (interrupted_()) return {"", true};
    }
    if (fd < 0) return {why(errno)};
    struct stat status {};
    // open with O_RDONLY succeeds on a directory, so fstat catches it and the descriptor is closed
    // before reporting.
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
      ::close(fd);
      return {why(EISDIR)};
    }
    fd_ = fd;
    // Only descriptors opened here are closed by the destructor; descriptor 0 is left open.
    ownFd_ = true;
    return {};
  }

  check::Opened openStandardInput() override {
    // F_GETFL fails with EBADF when descriptor 0 is closed, which why() reports as Fault::Closed.
    if (::fcntl(0, F_GETFL) < 0) return {why(errno)};
    fd_ = 0;
    return {};
  }

  check::Read read(std::span<char> block, std::string_view) override {
    for (;;) {
      // Checked before each read, so a stop asked between reads ends the loop before the next read
      // can block.
      if (interrupted_()) return {0, "", true};
      const ssize_t got = ::read(fd_, block.data(), block.size());
      // A count of 0 is end of input.
      if (got >= 0) return {static_cast<std::size_t>(got), "", false};
      if (errno != EINTR) return {0, why(errno), false};
    }
  }

  bool errorsOnTerminal() override { return terminal_ && ::isatty(2) == 1; }
  bool outputOnTerminal() override { return terminal_ && ::isatty(1) == 1; }
  bool inputOnTerminal() override { return terminal_ && ::isatty(0) == 1; }

 private:
  check::Sink& out_;
  check::Sink& errors_;
  bool (*interrupted_)();
  bool terminal_;
  int fd_ = -1;
  bool ownFd_ = false;
};

// Ctrl-C while the command runs: a request to stop, seen between reads; a
// read that waits returns EINTR, as the handler is set without SA_RESTART.
std::atomic<bool> stopAsked{false};

void askStop(int) {
  stopAsked = true;
}

bool stopWasAsked() {
  return stopAsked;
}

}  // namespace

int runCheckCommand(std::span<const std::string> args) {
  DescriptorSink out(1), errors(2);
  NativePlatform platform(out, errors, stopWasAsked, true);
  check::Program program;
  program.name = "python -m sorvane";
  // Value-initialised, so sa_flags is 0 and SA_RESTART is absent, which lets a waiting read return
  // EINTR.
  struct sigaction stop {
  }, previous{};
  stop.sa_handler = askStop;
  sigemptyset(&stop.sa_mask);
  // Cleared before the handler goes in, so a Ctrl-C from an earlier run cannot stop this one.
  stopAsked = false;
  ::sigaction(SIGINT, &stop, &previous);
  const int status = check::runCommand(args, platform, program);
  ::sigaction(SIGINT, &previous, nullptr);
  return status;
}

}  // namespace sorvane::python
