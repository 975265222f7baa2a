#include "python/native/rows.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "python/native/block.h"

namespace sorvane::python {
namespace {

struct Path {
  std::string_view name;
  std::size_t width;                   // rows a vector step answers
  void (*answer)(const Block& block);  // null: every row goes through classifyPattern
  bool (*runs)();
};

constexpr Path kPaths[] = {
    {"scalar", 1, nullptr, [] { return true; }},
#if defined(__x86_64__)
    {"sse2", 2, answerSse2, [] { return true; }},
    {"avx2", 4, answerAvx2, [] { return __builtin_cpu_supports("avx2") != 0; }},
    {"avx512", 8, answerAvx512, [] { return __builtin_cpu_supports("avx512f") != 0; }},
#endif
};

const Path* best() {
  __builtin_cpu_init();
  const Path* chosen = &kPaths[0];
  for (const Path& path : kPaths) {
    if (path.runs()) chosen = &path;
  }
  return chosen;
}

std::atomic<const Path*> current{best()};

// Rows are laid out for a vector path in blocks of this many.
constexpr std::size_t kBlockRows = 512;

std::uint64_t bitsAt(const char* p) {
  std::uint64_t bits;
  std::memcpy(&bits, p, sizeof bits);
  return bits;
}

SignalCode scalarCode(const Rows& rows, std::size_t row) {
  double value[7];
  for (std::size_t i = 0; i < 7; ++i) {
    std::memcpy(&value[i], rows.input[i] + static_cast<std::ptrdiff_t>(row) * rows.inputStride[i],
                sizeof(double));
  }
  const SignalInputs in{value[0], value[1], value[2], value[3], value[4], value[5], value[6]};
  return signalCodeFor(classifyPattern(in), rows.variant);
}

}  // namespace

void answerRows(const Rows& rows) {
  const Path& path = *current.load(std::memory_order_relaxed);
  std::uint64_t shared[kInputs][8];
  std::uint64_t gathered[kInputs][kBlockRows];
  std::int8_t codes[kBlockRows];
  Block block{};
  block.lowerCode = static_cast<std::uint64_t>(signalCodeFor(Pattern::LowerLevel, rows.variant));
  block.upperCode = static_cast<std::uint64_t>(signalCodeFor(Pattern::UpperLevel, rows.variant));
  for (std::size_t i = 0; i < kInputs; ++i) {
    block.shared[i] = rows.inputStride[i] == 0;
    if (block.shared[i]) {
      std::fill(std::begin(shared[i]), std::end(shared[i]), bitsAt(rows.input[i]));
      block.input[i] = shared[i];
    }
  }
  for (std::size_t start = 0; start < rows.count; start += kBlockRows) {
    const std::size_t count = std::min(kBlockRows, rows.count - start);
    const std::size_t vectorRows = path.answer != nullptr ? count - count % path.width : 0;
    const auto offset = [&](std::ptrdiff_t stride) {
      return static_cast<std::ptrdiff_t>(start) * stride;
    };
    if (vectorRows > 0) {
      for (std::size_t i = 0; i < kInputs; ++i) {
        const std::ptrdiff_t stride = rows.inputStride[i];
        const char* first = rows.input[i] + offset(stride);
        if (stride == sizeof(double)) {
          block.input[i] = reinterpret_cast<const std::uint64_t*>(first);
        } else if (stride != 0) {
          for (std::size_t r = 0; r < vectorRows; ++r) {
            gathered[i][r] = bitsAt(first + static_cast<std::ptrdiff_t>(r) * stride);
          }
          block.input[i] = gathered[i];
        }
      }
      const bool direct = rows.codeStride == 1;
      block.codes = direct ? reinterpret_cast<std::int8_t*>(rows.codes + offset(1)) : codes;
      block.rows = vectorRows;
      path.answer(block);
      if (!direct) {
        for (std::size_t r = 0; r < vectorRows; ++r) {
          rows.codes[offset(rows.codeStride) + static_cast<std::ptrdiff_t>(r) * rows.codeStride] =
              static_cast<char>(codes[r]);
        }
      }
    }
    for (std::size_t r = start + vectorRows; r < start + count; ++r) {
      rows.codes[static_cast<std::ptrdiff_t>(r) * rows.codeStride] =
          static_cast<char>(scalarCode(rows, r));
    }
  }
}

std::vector<std::string_view> runnablePaths() {
  std::vector<std::string_view> names;
  for (const Path& path : kPaths) {
    if (path.runs()) names.push_back(path.name);
  }
  return names;
}

std::string_view currentPath() {
  return current.load()->name;
}

bool usePath(std::string_view name) {
  for (const Path& path : kPaths) {
    if (path.name == name && path.runs()) {
      current.store(&path);
      return true;
    }
  }
  return false;
}

}  // namespace sorvane::python
