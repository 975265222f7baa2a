// A Sink that keeps what it is given: for the tests, and for sorvane.check,
// which hands the messages on as text.
#pragma once

#include <string>
#include <string_view>

#include "check/checker.h"

namespace sorvane::check {

class StringSink : public Sink {
 public:
  bool write(std::string_view bytes) override {
    if (failing || gone) return false;
    text.append(bytes);
    ++writes;
    return true;
  }
  bool readerGone() const override { return gone; }
  std::string text;
  int writes = 0;
  bool failing = false;  // every write fails, as on a full disk
  bool gone = false;     // every write finds the reader gone
};

}  // namespace sorvane::check
