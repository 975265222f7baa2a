// libFuzzer target: the Python package's kernels (rows.h) on every path this
// processor runs, fed any bytes as the values of any source type, in any
// layout: strides of any size and sign (0: one value for every row), bytes in
// either order, missing values, rows left out, codes to strided places. Each
// widened value must be widen.h's float64Bits of its bits, and each row's
// codes signalCodes' for the exact float64 values of its inputs; besides
// that, the sanitizers stop on any read or write outside the buffers, which
// are allocated to the byte.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include "python/native/rows.h"
#include "signal/signal_rule.h"

namespace sorvane::python {
namespace {

// The input's bytes from the front: a layout's settings, then the values'
// bytes. Past the end it gives zeros.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  // Returns the rest, for values, or one zero where nothing is left.
  std::basic_string_view<std::uint8_t> rest() const {
    static constexpr std::uint8_t kZero = 0;
    return at_ < size_ ? std::basic_string_view<std::uint8_t>(data_ + at_, size_ - at_)
                       : std::basic_string_view<std::uint8_t>(&kZero, 1);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

constexpr std::size_t kSources = static_cast<std::size_t>(Source::Float64) + 1;

// Values the rule turns on, for float inputs made of them: the levels and
// their float64 and float32 neighbours, zeros, infinities, NaN, the smallest
// and largest.
const double kEdges[] = {LOWER_LEVEL,
                         UPPER_LEVEL,
                         std::nextafter(LOWER_LEVEL, 0.0),
                         std::nextafter(UPPER_LEVEL, -100.0),
                         std::nextafter(static_cast<float>(LOWER_LEVEL), 0.0f),
                         std::nextafter(static_cast<float>(UPPER_LEVEL), -100.0f),
                         -100.0,
                         -50.0,
                         0.0,
                         -0.0,
                         1.0,
                         2.0,
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::denorm_min(),
                         std::numeric_limits<double>::max()};

// `count` values of `source`, `stride` bytes apart (any stride; 0 for one
// value), in a buffer of exactly the bytes they take, from `pool`'s bytes in
// turn from `offset` on, or, where `edges`, float values picked by them from
// kEdges. With `swapped`, each value's bytes stand in the other order.
struct Column {
  std::vector<char> bytes;
  const char* first;

  Column(Source source, std::ptrdiff_t stride, std::size_t count, bool swapped, bool edges,
         std::basic_string_view<std::uint8_t> pool, std::size_t offset) {
    const std::size_t size = sizeOf(source);
    const std::size_t span = stride == 0 ? 1 : count;
    const auto step = static_cast<std::size_t>(stride < 0 ? -stride : stride);
    bytes.resize(span == 0 ? 0 : (span - 1) * step + size);
    first = bytes.data();
    if (bytes.empty()) return;
    // The pool from `offset` on, then what is filled, again and again.
    const std::size_t from = offset % pool.size();
    const std::size_t head = std::min(pool.size() - from, bytes.size());
    std::memcpy(bytes.data(), pool.data() + from, head);
    std::memcpy(bytes.data() + head, pool.data(), std::min(from, bytes.size() - head));
    for (std::size_t filled = pool.size(); filled < bytes.size(); filled *= 2) {
      std::memcpy(bytes.data() + filled, bytes.data(), std::min(filled, bytes.size() - filled));
    }
    const bool floats = source == Source::Float32 || source == Source::Float64;
    for (std::size_t r = 0; edges && floats && r < span; ++r) {
      char* at = bytes.data() + r * step;
      const double edge = kEdges[static_cast<std::uint8_t>(*at) % std::size(kEdges)];
      if (source == Source::Float64) {
        std::memcpy(at, &edge, sizeof edge);
      } else {
        const auto narrow = static_cast<float>(edge);
        std::memcpy(at, &narrow, sizeof narrow);
      }
    }
    for (std::size_t r = 0; swapped && r < span; ++r) {
      std::reverse(bytes.data() + r * step, bytes.data() + r * step + size);
    }
    if (stride < 0) first += (span - 1) * step;
  }
};

// The float64 bits of the value of `source` at `at`, its bytes reversed where `swapped`.
std::uint64_t exactBits(Source source, const char* at, bool swapped) {
  char bytes[8];
  const std::size_t size = sizeOf(source);
  std::memcpy(bytes, at, size);
  if (swapped) std::reverse(bytes, bytes + size);
  return withSource(source, [&](auto type) {
    typename decltype(type)::Element bits;
    std::memcpy(&bits, bytes, sizeof bits);
    return float64Bits<decltype(type)::kValue>(bits);
  });
}

// A stride for values of `size` bytes, from `byte`: 0 (one value), a
// multiple of the size or not, forward or backward.
std::ptrdiff_t strideOf(std::uint8_t byte, std::size_t size) {
  const auto units = static_cast<std::ptrdiff_t>(byte % 8) - 3;  // -3 to 4
  const std::ptrdiff_t stride = units * static_cast<std::ptrdiff_t>(size);
  return (byte & 8) != 0 && stride != 0 ? stride + (stride < 0 ? -1 : 1) : stride;
}

// Widens `count` values of one source on every path against float64Bits.
void widensExactly(Bytes& in, std::size_t count) {
  const auto source = static_cast<Source>(in.next() % kSources);
  const std::ptrdiff_t stride = strideOf(in.next(), sizeOf(source));
  const std::uint8_t outChoice = in.next();
  const std::ptrdiff_t outStride = (outChoice & 1 ? -1 : 1) * (8 + outChoice / 2 % 3 * 4);
  const Column column(source, stride, count, false, false, in.rest(), 0);
  const auto outStep = static_cast<std::size_t>(outStride < 0 ? -outStride : outStride);
  std::vector<char> out(count == 0 ? 0 : (count - 1) * outStep + 8);
  char* outFirst = outStride < 0 && count > 0 ? out.data() + out.size() - 8 : out.data();
  for (std::string_view path : runnablePaths()) {
    if (!usePath(path)) std::abort();
    widenValues(source, column.first, stride, outFirst, outStride, count);
    for (std::size_t i = 0; i < count; ++i) {
      const auto r = static_cast<std::ptrdiff_t>(i);
      std::uint64_t got;
      std::memcpy(&got, outFirst + r * outStride, sizeof got);
      if (got != exactBits(source, column.first + r * stride, false)) std::abort();
    }
  }
}

// Answers `count` rows on every path against signalCodes.
void answersAsTheRule(Bytes& in, std::size_t count) {
  const std::uint8_t mix = in.next();  // each input's own source, or all float32 or float64
  // Each input's source, its settings (stride, byte order, values picked
  // from kEdges, missing values) and where in the pool its bytes start.
  Source sources[kInputs];
  std::uint8_t settings[kInputs];
  std::size_t offsets[kInputs];
  for (std::size_t i = 0; i < kInputs; ++i) {
    sources[i] = mix % 3 == 1   ? Source::Float32
                 : mix % 3 == 2 ? Source::Float64
                                : static_cast<Source>(in.next() % kSources);
    settings[i] = in.next();
    offsets[i] = std::size_t{in.next()} * 8;
  }
  const std::uint8_t rowSettings = in.next();
  const std::uint8_t codeSettings = in.next();
  std::vector<Column> columns;
  Rows rows{};
  for (std::size_t i = 0; i < kInputs; ++i) {
    const std::uint8_t s = settings[i];
    const std::ptrdiff_t stride = strideOf(s, sizeOf(sources[i]));
    columns.emplace_back(sources[i], stride, count, (s & 16) != 0, (s & 32) != 0, in.rest(),
                         offsets[i]);
    rows.input[i] = {columns.back().first, stride, sources[i], (s & 16) != 0, nullptr, 0};
  }
  // Values missing where a byte of the pool is odd, for inputs that ask.
  const auto pool = in.rest();
  std::vector<char> missing(count), where(count);
  for (std::size_t r = 0; r < count; ++r) {
    missing[r] = static_cast<char>(pool[r % pool.size()] & 1);
    where[r] = static_cast<char>(pool[(r + 1) % pool.size()] >> 1 & 1);
  }
  for (std::size_t i = 0; i < kInputs; ++i) {
    if ((settings[i] & 64) != 0)
      rows.input[i].missing = missing.data(), rows.input[i].missingStride = 1;
  }
  if ((rowSettings & 1) != 0) rows.where = where.data(), rows.whereStride = 1;
  // Codes asked for: Analysis's, Analysis1's or both, each one a row or
  // strided, forward or backward.
  const bool asked[2] = {(rowSettings & 2) != 0 || (rowSettings & 4) == 0, (rowSettings & 4) != 0};
  std::vector<char> codes[2];
  for (std::size_t o = 0; o < 2; ++o) {
    if (!asked[o]) continue;
    const std::ptrdiff_t stride = (codeSettings >> (3 * o) & 3) + 1;
    const bool backward = (codeSettings >> (3 * o + 2) & 1) != 0;
    codes[o].resize(count == 0 ? 0 : (count - 1) * static_cast<std::size_t>(stride) + 1);
    rows.codeStride[o] = backward ? -stride : stride;
    rows.codes[o] = backward && count > 0 ? codes[o].data() + codes[o].size() - 1 : codes[o].data();
  }
  rows.count = count;

  // The rule's codes of each row, from each input's exact float64.
  std::vector<SignalCodes> expected(count);
  for (std::size_t r = 0; r < count; ++r) {
    double v[kInputs];
    for (std::size_t i = 0; i < kInputs; ++i) {
      const Input& input = rows.input[i];
      const std::size_t at = input.stride == 0 ? 0 : r;
      const bool gone = input.missing != nullptr && input.missing[at] != 0;
      v[i] = gone ? std::numeric_limits<double>::quiet_NaN()
                  : std::bit_cast<double>(exactBits(
                        input.source, input.first + static_cast<std::ptrdiff_t>(at) * input.stride,
                        input.swapped));
    }
    expected[r] = signalCodes({v[0], v[1], v[2], v[3], v[4], v[5], v[6]});
  }

  constexpr char kUntouched = 9;
  for (std::string_view path : runnablePaths()) {
    if (!usePath(path)) std::abort();
    for (auto& c : codes) std::fill(c.begin(), c.end(), kUntouched);
    Answerer().answer(rows);
    for (std::size_t r = 0; r < count; ++r) {
      const bool answered = rows.where == nullptr || where[r] != 0;
      const SignalCode want[2] = {expected[r].direct, expected[r].swapped};
      for (std::size_t o = 0; o < 2; ++o) {
        if (!asked[o]) continue;
        const char got = rows.codes[o][static_cast<std::ptrdiff_t>(r) * rows.codeStride[o]];
        if (got != (answered ? static_cast<char>(want[o]) : kUntouched)) std::abort();
      }
    }
  }
}

}  // namespace
}  // namespace sorvane::python

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace sorvane::python;
  Bytes in(data, size);
  // Mostly a few vector steps and a tail; one time in 16, up to two blocks
  // of the Answerer's (2048 rows) and a tail.
  const std::uint8_t size0 = in.next(), size1 = in.next();
  const std::size_t count =
      (size0 & 0xF0) == 0xF0 ? (std::size_t{size0 & 0x0Fu} << 8 | size1) : size1 % 128;
  const std::string_view first = currentPath();
  if ((in.next() & 1) != 0) {
    widensExactly(in, count);
  } else {
    answersAsTheRule(in, count);
  }
  if (!usePath(first)) std::abort();
  return 0;
}
