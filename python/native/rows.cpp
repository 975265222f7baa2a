#include "python/native/rows.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>

#include "python/native/block.h"
#include "python/native/widen.h"

namespace sorvane::python {
namespace {

struct Path {
  std::string_view name;
  std::size_t width;                   // rows a vector step answers
  void (*answer)(const Block& block);  // null: every row goes through classifyPattern
  // null: every value is widened by the scalar code
  std::size_t (*widen)(Source source, const void* in, std::uint64_t* out, std::size_t count);
  bool (*runs)();
};

// The AVX-512 path's widening counts leading zeros with AVX512CD, which
// every processor with AVX512F has had.
constexpr Path kPaths[] = {
    {"scalar", 1, nullptr, nullptr, [] { return true; }},
#if defined(__x86_64__)
    {"sse2", 2, sse2::answer, sse2::widen, [] { return true; }},
    {"avx2", 4, avx2::answer, avx2::widen, [] { return __builtin_cpu_supports("avx2") != 0; }},
    {"avx512", 8, avx512::answer, avx512::widen,
     [] {
       return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512cd") != 0;
     }},
#endif
};

const Path* best() {
#if defined(__x86_64__)
  __builtin_cpu_init();
#endif
  const Path* chosen = &kPaths[0];
  for (const Path& path : kPaths) {
    if (path.runs()) chosen = &path;
  }
  return chosen;
}

std::atomic<const Path*> current{best()};

// Rows are laid out for a vector path in blocks of this many: small enough
// that answerRows' buffers take under 5 KB of the caller's stack, which may
// be a thread's of 32 KB.
constexpr std::size_t kBlockRows = 64;

std::size_t valueSize(Format format) {
  return format == Format::Float64 ? sizeof(double) : sizeof(float);
}

// The value at p as a float64: its own bits, or a float32's widened exactly.
double valueAt(const char* p, Format format) {
  if (format == Format::Float64) {
    std::uint64_t bits;
    std::memcpy(&bits, p, sizeof bits);
    return std::bit_cast<double>(bits);
  }
  std::uint32_t bits;
  std::memcpy(&bits, p, sizeof bits);
  return std::bit_cast<double>(float32Bits(bits));
}

SignalCode scalarCode(const Rows& rows, std::size_t row) {
  double value[kInputs];
  for (std::size_t i = 0; i < kInputs; ++i) {
    value[i] = valueAt(rows.input[i] + static_cast<std::ptrdiff_t>(row) * rows.inputStride[i],
                       rows.format);
  }
  const SignalInputs in{value[0], value[1], value[2], value[3], value[4], value[5], value[6]};
  return signalCodeFor(classifyPattern(in), rows.variant);
}

// Copies `count` values of `size` bytes, `stride` bytes apart from `first` on,
// to `out` one after another.
void gather(const char* first, std::ptrdiff_t stride, std::size_t count, std::size_t size,
            unsigned char* out) {
  for (std::size_t r = 0; r < count; ++r, first += stride) {
    std::memcpy(out + r * size, first, size);
  }
}

}  // namespace

void answerRows(const Rows& rows) {
  const Path& path = *current.load(std::memory_order_relaxed);
  const std::size_t size = valueSize(rows.format);
  // Values copied here for a vector path: one repeated, or gathered from strides.
  alignas(64) unsigned char shared[kInputs][8 * sizeof(double)];
  alignas(64) unsigned char gathered[kInputs][kBlockRows * sizeof(double)];
  std::int8_t codes[kBlockRows];
  Block block{};
  block.format = rows.format;
  block.lowerCode = static_cast<std::uint64_t>(signalCodeFor(Pattern::LowerLevel, rows.variant));
  block.upperCode = static_cast<std::uint64_t>(signalCodeFor(Pattern::UpperLevel, rows.variant));
  for (std::size_t i = 0; i < kInputs; ++i) {
    block.shared[i] = rows.inputStride[i] == 0;
    if (block.shared[i]) {
      gather(rows.input[i], 0, 8, size, shared[i]);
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
        if (stride == static_cast<std::ptrdiff_t>(size)) {
          block.input[i] = first;
        } else if (stride != 0) {
          gather(first, stride, vectorRows, size, gathered[i]);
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

std::vector<std::string_view> allPaths() {
  std::vector<std::string_view> names;
  for (const Path& path : kPaths) names.push_back(path.name);
  return names;
}

std::size_t widenOnPath(Source source, const void* in, std::uint64_t* out, std::size_t count) {
  const Path& path = *current.load(std::memory_order_relaxed);
  return path.widen != nullptr ? path.widen(source, in, out, count) : 0;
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
