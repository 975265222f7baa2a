#include "python/native/rows.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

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

std::size_t valueSize(Format format) {
  return format == Format::Float64 ? sizeof(double) : sizeof(float);
}

// Calls visit with std::type_identity<T> for the C++ type T of `type`'s values.
template <class Visit>
decltype(auto) visitType(InputType type, Visit&& visit) {
  switch (type) {
    case InputType::Float64:
      return visit(std::type_identity<double>{});
    case InputType::Float32:
      return visit(std::type_identity<float>{});
    case InputType::Bool:
      return visit(std::type_identity<bool>{});
    case InputType::Int8:
      return visit(std::type_identity<std::int8_t>{});
    case InputType::Int16:
      return visit(std::type_identity<std::int16_t>{});
    case InputType::Int32:
      return visit(std::type_identity<std::int32_t>{});
    case InputType::Int64:
      return visit(std::type_identity<std::int64_t>{});
    case InputType::UInt8:
      return visit(std::type_identity<std::uint8_t>{});
    case InputType::UInt16:
      return visit(std::type_identity<std::uint16_t>{});
    case InputType::UInt32:
      return visit(std::type_identity<std::uint32_t>{});
    case InputType::UInt64:
      return visit(std::type_identity<std::uint64_t>{});
  }
  __builtin_unreachable();
}

template <class T>
T load(const char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

// Returns the bits of the float64 whose value the float32 with these bits
// has, by integer operations alone.
std::uint64_t float32Bits(std::uint32_t bits) {
  const std::uint64_t sign = static_cast<std::uint64_t>(bits >> 31) << 63;
  const std::uint32_t exponent = (bits >> 23) & 0xFF;
  std::uint64_t fraction = bits & 0x7FFFFF;
  std::uint64_t biased;  // the float64 exponent field
  if (exponent == 0xFF) {
    biased = 0x7FF;  // infinity, or NaN (the fraction stays nonzero)
  } else if (exponent != 0) {
    biased = exponent - 127 + 1023;
  } else if (fraction == 0) {
    biased = 0;  // a zero of its sign
  } else {
    // A subnormal, fraction * 2^-149: normal as a float64.
    const auto top = static_cast<int>(std::bit_width(fraction)) - 1;  // 0..22
    biased = static_cast<std::uint64_t>(top - 149 + 1023);
    fraction = (fraction << (23 - top)) & 0x7FFFFF;
  }
  return sign | biased << 52 | fraction << 29;
}

// Returns the bits of the float64 nearest the integer of this sign and
// magnitude (ties to even): exact up to 2^53, by integer operations alone.
std::uint64_t integerBits(bool negative, std::uint64_t magnitude) {
  // 1..64 (1 for zero, which then gets neither a significand nor an exponent).
  const auto width = static_cast<std::uint64_t>(std::bit_width(magnitude | 1));
  std::uint64_t significand;  // the leading one at bit 52; 2^53 once rounded up past it
  if (width <= 53) {
    significand = magnitude << (53 - width);
  } else {
    const std::uint64_t shift = width - 53;
    const std::uint64_t rest = magnitude & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    significand = magnitude >> shift;
    if (rest > half || (rest == half && (significand & 1) != 0)) ++significand;
  }
  // The leading one adds 1 to the exponent field, and a carry past bit 52 1 more.
  const std::uint64_t exponent = ((width + 1021) << 52) & (0 - std::uint64_t{magnitude != 0});
  return static_cast<std::uint64_t>(negative) << 63 | (exponent + significand);
}

// Returns the bits of the float64 the T at p is compared as: its own bits
// for float64, otherwise as float32Bits and integerBits give them (a bool
// byte other than 0 is 1).
template <class T>
std::uint64_t float64Bits(const char* p) {
  if constexpr (std::is_same_v<T, double>) {
    return load<std::uint64_t>(p);
  } else if constexpr (std::is_same_v<T, float>) {
    return float32Bits(load<std::uint32_t>(p));
  } else if constexpr (std::is_same_v<T, bool>) {
    return integerBits(false, load<std::uint8_t>(p) != 0);
  } else if constexpr (std::is_signed_v<T>) {
    const auto bits = static_cast<std::uint64_t>(std::int64_t{load<T>(p)});
    const std::uint64_t sign = bits >> 63;
    return integerBits(sign != 0, (bits ^ (0 - sign)) + sign);
  } else {
    return integerBits(false, load<T>(p));
  }
}

double valueAt(const char* p, InputType type) {
  return std::bit_cast<double>(
      visitType(type, [p]<class T>(std::type_identity<T>) { return float64Bits<T>(p); }));
}

// Whether all seven inputs are of `type`.
bool every(const Rows& rows, InputType type) {
  return std::all_of(std::begin(rows.type), std::end(rows.type),
                     [type](InputType input) { return input == type; });
}

// The code for one row; kFloat64 when every input is float64.
template <bool kFloat64>
SignalCode scalarCode(const Rows& rows, std::size_t row) {
  double value[7];
  for (std::size_t i = 0; i < 7; ++i) {
    const char* p = rows.input[i] + static_cast<std::ptrdiff_t>(row) * rows.inputStride[i];
    value[i] = kFloat64 ? std::bit_cast<double>(float64Bits<double>(p)) : valueAt(p, rows.type[i]);
  }
  const SignalInputs in{value[0], value[1], value[2], value[3], value[4], value[5], value[6]};
  return signalCodeFor(classifyPattern(in), rows.variant);
}

// Writes float64Bits of `count` values of type T, `stride` bytes apart from
// `first` on, to `out` one after another.
template <class T>
void widen(const char* first, std::ptrdiff_t stride, std::size_t count, unsigned char* out) {
  for (std::size_t r = 0; r < count; ++r, first += stride) {
    const std::uint64_t bits = float64Bits<T>(first);
    std::memcpy(out + r * sizeof bits, &bits, sizeof bits);
  }
}

// Copies `count` values of `type`, `stride` bytes apart from `first` on, to
// `out` one after another as a block of `format` holds them: float32 as they
// are, otherwise as float64Bits gives them.
void gather(const char* first, std::ptrdiff_t stride, std::size_t count, InputType type,
            Format format, unsigned char* out) {
  if (format == Format::Float32) {
    for (std::size_t r = 0; r < count; ++r, first += stride) {
      std::memcpy(out + r * sizeof(float), first, sizeof(float));
    }
    return;
  }
  visitType(type, [&]<class T>(std::type_identity<T>) { widen<T>(first, stride, count, out); });
}

}  // namespace

void answerRows(const Rows& rows) {
  const Path& path = *current.load(std::memory_order_relaxed);
  // Seven float32 inputs are read as float32; any other mix as float64,
  // inputs of other types widened to it.
  const bool float32 = every(rows, InputType::Float32);
  const bool float64 = every(rows, InputType::Float64);
  const Format format = float32 ? Format::Float32 : Format::Float64;
  const InputType blockType = float32 ? InputType::Float32 : InputType::Float64;
  const std::size_t size = valueSize(format);
  // Values copied here for a vector path: one repeated, or gathered from strides.
  alignas(64) unsigned char shared[kInputs][8 * sizeof(double)];
  alignas(64) unsigned char gathered[kInputs][kBlockRows * sizeof(double)];
  std::int8_t codes[kBlockRows];
  Block block{};
  block.format = format;
  block.lowerCode = static_cast<std::uint64_t>(signalCodeFor(Pattern::LowerLevel, rows.variant));
  block.upperCode = static_cast<std::uint64_t>(signalCodeFor(Pattern::UpperLevel, rows.variant));
  for (std::size_t i = 0; i < kInputs; ++i) {
    block.shared[i] = rows.inputStride[i] == 0;
    if (block.shared[i]) {
      gather(rows.input[i], 0, 8, rows.type[i], format, shared[i]);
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
        if (stride == static_cast<std::ptrdiff_t>(size) && rows.type[i] == blockType) {
          block.input[i] = first;
        } else if (stride != 0) {
          gather(first, stride, vectorRows, rows.type[i], format, gathered[i]);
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
          static_cast<char>(float64 ? scalarCode<true>(rows, r) : scalarCode<false>(rows, r));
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
