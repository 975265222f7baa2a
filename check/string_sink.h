// A Sink that keeps what it is given, for the tests.
#pragma once

#include <string>
#include <string_view>

#include "check/checker.h"

namespace sorvane::check {

class StringSink : public Sink {
 public:
  bool write(std::string_view bytes) override {
    if (failing) return false;
    text.append(bytes);
    ++writes;
    return true;
  }
  std::string text;
  int writes = 0;
  bool failing = false;
};

}  // namespace sorvane::check
