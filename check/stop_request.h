// How a request to stop (Ctrl-C, Ctrl-Break, a console closed), which comes
// on a thread of its own, ends a run whose main thread reads and answers,
// platform-free: check/main.cpp gives it the clock, the waiting and the end
// of the process.
//
// Where the main thread is when the request comes, and how the run ends:
// - between reads: it sees the request at its next read, writes what it
//   answered and what it stopped after, and hands over its exit status, with
//   which the request's thread ends the process;
// - in a read that returns (a file, a console that Wine breaks off): the same
//   once the read is back;
// - in a read that waits for ever (a pipe whose writer stays, which Wine
//   cannot break off), `kPatience` and more after the read began: the
//   request's thread takes the read over, says what the main thread would
//   have said, with all it answered written already, and ends the process
//   with kInterrupted; should the read return after all, the main thread
//   waits to be ended.
// A second request changes nothing: the first one ends the run.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace sorvane::check {

class StopRequest {
 public:
  // Milliseconds a read of a file takes at most: a read that lasts longer
  // may wait for ever.
  static constexpr std::uint64_t kPatience = 200;

  // What the request's thread does next.
  enum class Step {
    Wait,          // wait a moment, then ask next() again
    TakeOverRead,  // write ifStopped() and end the process with kInterrupted
    EndWithStatus  // wait for the main thread's status, then end the process with it
  };

  // On the request's thread: asks the run to stop. Returns false for a
  // request after the first.
  bool ask() { return !asked_.exchange(true); }

  // On the request's thread, after ask(): what to do at `now`, in
  // milliseconds by the clock that enterRead() was given.
  Step next(std::uint64_t now) {
    if (seen_) return Step::EndWithStatus;
    int expected = kInRead;
    if (now - readStart_ >= kPatience && reading_.compare_exchange_strong(expected, kHeld)) {
      return Step::TakeOverRead;
    }
    return Step::Wait;
  }

  // What the main thread would write, stopped in the read taken over.
  const std::string& ifStopped() const { return ifStopped_; }

  // On the main thread: whether a stop was asked.
  bool asked() const { return asked_; }

  // On the main thread: it stops, and will hand over its status.
  void see() { seen_ = true; }
  bool seen() const { return seen_; }

  // On the main thread: enters a read that may wait for ever, at `now`, with
  // everything answered written and `stopped` what it would write if stopped.
  void enterRead(std::uint64_t now, std::string_view stopped) {
    ifStopped_ = stopped;
    readStart_ = now;
    reading_ = kInRead;
  }

  // On the main thread: leaves the read. Returns false when the request's
  // thread has taken it over, ending the run in the main thread's place.
  bool leaveRead() {
    int expected = kInRead;
    return reading_.compare_exchange_strong(expected, kElsewhere);
  }

  // On the main thread, once it has written all it will: its exit status.
  void handOver(int status) { status_ = status; }
  int status() const { return status_; }

 private:
  // Where the main thread is: in a read that may wait for ever, or
  // elsewhere, or held in that read for good, its run ended in its place.
  static constexpr int kElsewhere = 0, kInRead = 1, kHeld = 2;

  std::atomic<bool> asked_{false};
  std::atomic<bool> seen_{false};
  std::atomic<int> reading_{kElsewhere};
  std::atomic<std::uint64_t> readStart_{0};
  std::string ifStopped_;  // written before reading_ turns kInRead, read after it turns kHeld
  std::atomic<int> status_{0};
};

}  // namespace sorvane::check
