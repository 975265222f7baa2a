#include "python/native/rows.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "signal/signal_rule.h"
#include "vector_paths.h"

namespace sorvane::python {
namespace {

struct Path {
  std::string_view name;
  const std::size_t* stepRows;         // rows a vector step answers
  void (*answer)(const Block& block);  // null: every row goes through classifyPattern
  // null: every value is widened by the scalar code
  std::size_t (*widen)(Source source, const void* in, std::uint64_t* out, std::size_t count);
  bool (*runs)();
};

constexpr std::size_t kOneRow = 1;

// The paths of paths.txt, each run where the processor has every instruction
// set it is compiled for.
#define SORVANE_NEEDS(feature) &&__builtin_cpu_supports(#feature) != 0
#define SORVANE_PATH_ENTRY(name, needs) \
  {#name, &name::kStepRows, name::answer, name::widen, [] { return true needs; }},
constexpr Path kPaths[] = {{"scalar", &kOneRow, nullptr, nullptr, [] { return true; }},
                           SORVANE_VECTOR_PATHS(SORVANE_PATH_ENTRY, SORVANE_NEEDS)};
#undef SORVANE_PATH_ENTRY
#undef SORVANE_NEEDS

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

// Rows laid out for a vector path at a time: the buffers of a block stay in
// the processor's first caches.
constexpr std::size_t kBlockRows = 2048;

// The widest vector step, for which a value shared by every row is repeated.
constexpr std::size_t kMostLanes = 8;

// Copies `count` values of kSize bytes, `stride` bytes apart from `from` on,
// to `to` one after another, reversing each value's bytes where kSwap.
template <std::size_t kSize, bool kSwap>
void gather(const char* from, std::ptrdiff_t stride, std::size_t count, char* to) {
  for (std::size_t r = 0; r < count; ++r, from += stride, to += kSize) {
    if constexpr (kSwap) {
      for (std::size_t b = 0; b < kSize; ++b) to[b] = from[kSize - 1 - b];
    } else {
      std::memcpy(to, from, kSize);
    }
  }
}

void gather(const Input& input, const char* from, std::size_t count, char* to) {
  const auto size = sizeOf(input.source);
  const auto with = [&](auto swap) {
    switch (size) {
      case 1:
        return gather<1, false>(from, input.stride, count, to);
      case 2:
        return gather<2, decltype(swap)::value>(from, input.stride, count, to);
      case 4:
        return gather<4, decltype(swap)::value>(from, input.stride, count, to);
      default:
        return gather<8, decltype(swap)::value>(from, input.stride, count, to);
    }
  };
  if (input.swapped) {
    with(std::true_type{});
  } else {
    with(std::false_type{});
  }
}

// Writes the float64 bits of `count` values of `source` lying one after
// another from `in` on to `out`: the path's vector steps, then scalar code.
void widenContiguous(const Path& path, Source source, const void* in, std::uint64_t* out,
                     std::size_t count) {
  const std::size_t done = path.widen != nullptr ? path.widen(source, in, out, count) : 0;
  withSource(source, [&](auto type) {
    constexpr Source kSource = decltype(type)::kValue;
    using Element = typename decltype(type)::Element;
    const auto* bytes = static_cast<const char*>(in);
    for (std::size_t i = done; i < count; ++i) {
      Element value;
      std::memcpy(&value, bytes + i * sizeof value, sizeof value);
      out[i] = float64Bits<kSource>(value);
    }
  });
}

// Whether one value serves every row: its stride is 0, and so is its
// mask's where it has one.
bool sharedValue(const Input& input) {
  return input.stride == 0 && (input.missing == nullptr || input.missingStride == 0);
}

// The bits of a NaN in `format`.
std::uint64_t missingBits(Format format) {
  return format == Format::Float64 ? kMissingBits : 0x7FC00000;
}

std::size_t formatSize(Format format) {
  return format == Format::Float64 ? sizeof(double) : sizeof(float);
}

// Whether the `count` values of `input` from `first` on lie as the paths
// read them: one after another, in this processor's byte order, each on its
// own alignment. Any other layout (a stride, another byte order, an array
// that starts between two values' boundaries) is gathered first.
bool liesInPlace(const Input& input, const char* first, std::size_t count) {
  const std::size_t size = sizeOf(input.source);
  return !input.swapped && reinterpret_cast<std::uintptr_t>(first) % size == 0 &&
         (count == 1 || input.stride == static_cast<std::ptrdiff_t>(size));
}

// Lays out `count` values of `input` from row `start` on for the rule in
// `format`, one after another: where they already lie so, returns them;
// otherwise gathers them (into `raw` where they still need widening) and
// widens them into `values`, which it returns.
const void* layOut(const Path& path, const Input& input, Format format, std::size_t start,
                   std::size_t count, std::uint64_t* values, std::uint64_t* raw) {
  const char* first = input.first + static_cast<std::ptrdiff_t>(start) * input.stride;
  const bool native =
      input.source == (format == Format::Float64 ? Source::Float64 : Source::Float32);
  const bool contiguous = liesInPlace(input, first, count);
  if (native && contiguous && input.missing == nullptr) return first;
  if (native) {
    gather(input, first, count, reinterpret_cast<char*>(values));
  } else {
    const void* from = first;
    if (!contiguous) {
      gather(input, first, count, reinterpret_cast<char*>(raw));
      from = raw;
    }
    widenContiguous(path, input.source, from, values, count);
  }
  if (input.missing != nullptr) {
    const std::uint64_t nan = missingBits(format);
    const std::size_t width = formatSize(format);
    const char* missing = input.missing + static_cast<std::ptrdiff_t>(start) * input.missingStride;
    for (std::size_t r = 0; r < count; ++r, missing += input.missingStride) {
      if (*missing != 0) std::memcpy(reinterpret_cast<char*>(values) + r * width, &nan, width);
    }
  }
  return values;
}

// The codes of row `row` of the block, by classifyPattern.
SignalCodes scalarCodes(const Block& block, std::size_t row) {
  double value[kInputs];
  for (std::size_t i = 0; i < kInputs; ++i) {
    const std::size_t at = block.shared[i] ? 0 : row;
    std::uint64_t bits;
    if (block.format == Format::Float64) {
      std::memcpy(&bits, static_cast<const std::uint64_t*>(block.input[i]) + at, sizeof bits);
    } else {
      std::uint32_t narrow;
      std::memcpy(&narrow, static_cast<const std::uint32_t*>(block.input[i]) + at, sizeof narrow);
      bits = float32Bits(narrow);
    }
    value[i] = std::bit_cast<double>(bits);
  }
  return signalCodes({value[0], value[1], value[2], value[3], value[4], value[5], value[6]});
}

}  // namespace

struct Answerer::Buffers {
  alignas(64) std::uint64_t values[kInputs][kBlockRows];
  alignas(64) std::uint64_t raw[kBlockRows];
  alignas(64) std::int8_t codes[2][kBlockRows];
};

Answerer::Answerer() = default;
Answerer::~Answerer() = default;

bool Answerer::reserve() {
  if (buffers_ == nullptr && !failed_) {
    buffers_.reset(new (std::nothrow) Buffers);
    failed_ = buffers_ == nullptr;
  }
  return buffers_ != nullptr;
}

void Answerer::answer(const Rows& rows) {
  if (rows.count == 0) return;  // no value may be read, a shared one neither
  const Path& path = *current.load(std::memory_order_relaxed);
  const bool narrow = std::all_of(rows.input, rows.input + kInputs, [](const Input& input) {
    return input.source == Source::Float32;
  });
  const Format format = narrow ? Format::Float32 : Format::Float64;
  const std::size_t width = formatSize(format);
  // Row by row, a block's values fit here when no buffers can be had.
  std::uint64_t oneValue[kInputs];
  std::uint64_t oneRaw;
  std::int8_t oneCode[2];
  const Source native = narrow ? Source::Float32 : Source::Float64;
  const bool laidOut = std::all_of(rows.input, rows.input + kInputs, [&](const Input& input) {
    return sharedValue(input) || (input.source == native && input.missing == nullptr &&
                                  liesInPlace(input, input.first, rows.count));
  });
  const bool codesInPlace = rows.where == nullptr &&
                            (rows.codes[0] == nullptr || rows.codeStride[0] == 1) &&
                            (rows.codes[1] == nullptr || rows.codeStride[1] == 1);
  const bool buffered = rows.count > 1 && !(laidOut && codesInPlace) && reserve();
  // Rows that need no buffer are answered in one block.
  const std::size_t blockRows = buffered ? kBlockRows : laidOut && codesInPlace ? rows.count : 1;
  const auto valuesOf = [&](std::size_t i) {
    return buffered ? buffers_->values[i] : &oneValue[i];
  };

  Block block{};
  block.format = format;
  // A value shared by every row is laid out once, repeated for a vector step.
  alignas(64) std::uint64_t shared[kInputs][kMostLanes];
  for (std::size_t i = 0; i < kInputs; ++i) {
    block.shared[i] = sharedValue(rows.input[i]);
    if (!block.shared[i]) continue;
    const void* value = layOut(path, rows.input[i], format, 0, 1, valuesOf(i), &oneRaw);
    for (std::size_t lane = 0; lane < kMostLanes; ++lane) {
      std::memcpy(reinterpret_cast<char*>(shared[i]) + lane * width, value, width);
    }
    block.input[i] = shared[i];
  }

  for (std::size_t start = 0; start < rows.count; start += blockRows) {
    const std::size_t count = std::min(blockRows, rows.count - start);
    for (std::size_t i = 0; i < kInputs; ++i) {
      if (block.shared[i]) continue;
      block.input[i] = layOut(path, rows.input[i], format, start, count, valuesOf(i),
                              buffered ? buffers_->raw : &oneRaw);
    }
    // Codes go straight to their place where they lie one after another and
    // every row is answered; otherwise through a buffer.
    bool direct[2];
    for (std::size_t o = 0; o < 2; ++o) {
      direct[o] = rows.where == nullptr && (count == 1 || rows.codeStride[o] == 1);
      if (rows.codes[o] == nullptr) {
        block.codes[o] = nullptr;
      } else if (direct[o]) {
        block.codes[o] = reinterpret_cast<std::int8_t*>(
            rows.codes[o] + static_cast<std::ptrdiff_t>(start) * rows.codeStride[o]);
      } else {
        block.codes[o] = buffered ? buffers_->codes[o] : &oneCode[o];
      }
    }
    const std::size_t vectorRows =
        path.answer != nullptr && count >= *path.stepRows ? count - count % *path.stepRows : 0;
    if (vectorRows > 0) {
      block.rows = vectorRows;
      path.answer(block);
    }
    for (std::size_t r = vectorRows; r < count; ++r) {
      const SignalCodes codes = scalarCodes(block, r);
      if (block.codes[0] != nullptr) block.codes[0][r] = static_cast<std::int8_t>(codes.direct);
      if (block.codes[1] != nullptr) block.codes[1][r] = static_cast<std::int8_t>(codes.swapped);
    }
    for (std::size_t o = 0; o < 2; ++o) {
      if (rows.codes[o] == nullptr || direct[o]) continue;
      for (std::size_t r = 0; r < count; ++r) {
        const auto row = static_cast<std::ptrdiff_t>(start + r);
        if (rows.where == nullptr || rows.where[row * rows.whereStride] != 0) {
          rows.codes[o][row * rows.codeStride[o]] = static_cast<char>(block.codes[o][r]);
        }
      }
    }
  }
}

void widenValues(Source source, const char* in, std::ptrdiff_t inStride, char* out,
                 std::ptrdiff_t outStride, std::size_t count) {
  const Path& path = *current.load(std::memory_order_relaxed);
  // The paths read and write values one after another, each on its own
  // alignment; anything else goes value by value.
  const std::size_t size = sizeOf(source);
  if (inStride == static_cast<std::ptrdiff_t>(size) && outStride == sizeof(std::uint64_t) &&
      reinterpret_cast<std::uintptr_t>(in) % size == 0 &&
      reinterpret_cast<std::uintptr_t>(out) % sizeof(std::uint64_t) == 0) {
    widenContiguous(path, source, in, reinterpret_cast<std::uint64_t*>(out), count);
    return;
  }
  withSource(source, [&](auto type) {
    constexpr Source kSource = decltype(type)::kValue;
    using Element = typename decltype(type)::Element;
    for (std::size_t i = 0; i < count; ++i, in += inStride, out += outStride) {
      Element value;
      std::memcpy(&value, in, sizeof value);
      const std::uint64_t bits = float64Bits<kSource>(value);
      std::memcpy(out, &bits, sizeof bits);
    }
  });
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
