// libFuzzer target: the Python package's kernels (rows.h) on every path this
// processor runs, fed any bytes as the values of any source type, in any
// layout: strides of any size and sign (0: one value for every row), bytes in
// either order, missing values (a mask of its own layout), rows left out,
// codes to strided places. Each widened value must be the float64 a plain
// C++ conversion gives it (not widen.h's integer code, which every path
// shares), and each row's codes signalCodes' for those float64 values;
// besides that, the sanitizers stop on any read or write outside the
// buffers, which are allocated to the byte.
//
// The layouts the vector paths take whole (values one after another,
// widened values 8 bytes apart) are the common choice, and values at the
// rule's edges come from tables, since no branch of the branch-free kernels
// can steer the fuzzer towards them. The seeds (fuzz_seeds/) are long runs
// of such rows.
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

// Values the rule turns on, for float32 and float64 inputs made of them: the
// levels and their float64 and float32 neighbours, zeros, infinities, NaNs
// of both signs, subnormals of both signs and types, the largest.
const double kEdges[] = {LOWER_LEVEL,
                         UPPER_LEVEL,
                         std::nextafter(LOWER_LEVEL, 0.0),
                         std::nextafter(LOWER_LEVEL, -100.0),
                         std::nextafter(UPPER_LEVEL, -100.0),
                         std::nextafter(UPPER_LEVEL, 0.0),
                         std::nextafter(static_cast<float>(LOWER_LEVEL), 0.0f),
                         std::nextafter(static_cast<float>(LOWER_LEVEL), -100.0f),
                         std::nextafter(static_cast<float>(UPPER_LEVEL), -100.0f),
                         std::nextafter(static_cast<float>(UPPER_LEVEL), 0.0f),
                         -100.0,
                         -50.0,
                         0.0,
                         -0.0,
                         1.0,
                         std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity(),
                         std::numeric_limits<double>::quiet_NaN(),
                         -std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::denorm_min(),
                         -std::numeric_limits<double>::denorm_min(),
                         std::numeric_limits<float>::denorm_min(),
                         -std::numeric_limits<float>::denorm_min(),
                         -std::numeric_limits<float>::min() / 3,
                         std::numeric_limits<double>::max()};

// The float16 counterparts, as bits: the levels (-80, -20) and their
// neighbours, zeros, infinities, NaNs, subnormals, the largest.
const std::uint16_t kHalfEdges[] = {0xD500, 0xCD00, 0xD4FF, 0xD501, 0xCCFF, 0xCD01,
                                    0x0000, 0x8000, 0x7C00, 0xFC00, 0x7E00, 0xFE01,
                                    0x0001, 0x8001, 0x03FF, 0x8200, 0x7BFF, 0xFBFF};

// `count` values of `source`, `stride` bytes apart (any stride; 0 for one
// value), in a buffer of exactly the bytes they take, from `pool`'s bytes in
// turn from `offset` on, or, where `edges`, float values picked by them from
// kEdges or kHalfEdges. With `swapped`, each value's bytes stand in the
// other order.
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
    for (std::size_t r = 0; edges && r < span; ++r) {
      char* at = bytes.data() + r * step;
      const auto pick = static_cast<std::uint8_t>(*at);
      const double edge = kEdges[pick % std::size(kEdges)];
      if (source == Source::Float64) {
        std::memcpy(at, &edge, sizeof edge);
      } else if (source == Source::Float32) {
        const auto narrow = static_cast<float>(edge);
        std::memcpy(at, &narrow, sizeof narrow);
      } else if (source == Source::Float16) {
        std::memcpy(at, &kHalfEdges[pick % std::size(kHalfEdges)], 2);
      }
    }
    for (std::size_t r = 0; swapped && r < span; ++r) {
      std::reverse(bytes.data() + r * step, bytes.data() + r * step + size);
    }
    if (stride < 0) first += (span - 1) * step;
  }
};

template <class T>
T read(const unsigned char* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

// The bits of a NaN of this sign and fraction of kFraction bits, as the
// widening keeps them.
template <int kFraction>
std::uint64_t nanBits(std::uint64_t sign, std::uint64_t fraction) {
  return sign << 63 | std::uint64_t{0x7FF} << 52 | fraction << (52 - kFraction);
}

// The bits of the float64 of the value of `source` at `at`, its bytes
// reversed where `swapped`, by the compiler's own conversions (exact for
// every value but integers beyond 2^53, which the default rounding takes to
// the nearest, ties to even) or, for float16, a scaling by a power of two.
std::uint64_t plainBits(Source source, const char* at, bool swapped) {
  unsigned char b[8];
  const std::size_t size = sizeOf(source);
  std::memcpy(b, at, size);
  if (swapped) std::reverse(b, b + size);
  double value = 0;
  switch (source) {
    case Source::Bool:
      value = b[0] != 0 ? 1.0 : 0.0;
      break;
    case Source::Int8:
      value = read<std::int8_t>(b);
      break;
    case Source::UInt8:
      value = read<std::uint8_t>(b);
      break;
    case Source::Int16:
      value = read<std::int16_t>(b);
      break;
    case Source::UInt16:
      value = read<std::uint16_t>(b);
      break;
    case Source::Int32:
      value = read<std::int32_t>(b);
      break;
    case Source::UInt32:
      value = read<std::uint32_t>(b);
      break;
    case Source::Int64:
      value = static_cast<double>(read<std::int64_t>(b));
      break;
    case Source::UInt64:
      value = static_cast<double>(read<std::uint64_t>(b));
      break;
    case Source::Float16: {
      const auto half = read<std::uint16_t>(b);
      const unsigned exponent = half >> 10 & 0x1F;
      const unsigned fraction = half & 0x3FF;
      if (exponent == 0x1F && fraction != 0) return nanBits<10>(half >> 15, fraction);
      value = exponent == 0x1F ? std::numeric_limits<double>::infinity()
              : exponent == 0  ? std::ldexp(fraction, -24)
                               : std::ldexp(fraction + 1024, static_cast<int>(exponent) - 25);
      if (half >> 15 != 0) value = -value;
      break;
    }
    case Source::Float32: {
      const auto single = read<float>(b);
      if (std::isnan(single)) {
        const auto bits = std::bit_cast<std::uint32_t>(single);
        return nanBits<23>(bits >> 31, bits & 0x7FFFFF);
      }
      value = single;
      break;
    }
    case Source::Float64:
      return read<std::uint64_t>(b);
  }
  return std::bit_cast<std::uint64_t>(value);
}

// A stride for values of `size` bytes, from the low four bits of `byte`:
// three times in four the values one after another; otherwise 0 (one
// value), a multiple of the size or not, forward or backward.
std::ptrdiff_t strideOf(std::uint8_t byte, std::size_t size) {
  const auto s = static_cast<std::ptrdiff_t>(size);
  const std::ptrdiff_t kOthers[] = {0, -s, 2 * s, -3 * s, s + 1, -s - 1, 3 * s + 1, 0};
  return (byte & 12) != 12 ? s : kOthers[byte & 7];
}

// Widens `count` values of one source on every path against plainBits.
void widensExactly(Bytes& in, std::size_t count) {
  const auto source = static_cast<Source>(in.next() % kSources);
  const std::uint8_t settings = in.next();
  const std::ptrdiff_t stride = strideOf(settings, sizeOf(source));
  // Three times in four 8 bytes apart, as the vector paths write them.
  const std::uint8_t outChoice = in.next();
  const std::ptrdiff_t outStride =
      (outChoice & 3) != 3 ? 8 : (outChoice & 4 ? -1 : 1) * (8 + outChoice / 8 % 3 * 4);
  const Column column(source, stride, count, false, (settings & 32) != 0, in.rest(), 0);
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
      if (got != plainBits(source, column.first + r * stride, false)) std::abort();
    }
  }
}

// Answers `count` rows on every path against signalCodes.
void answersAsTheRule(Bytes& in, std::size_t count) {
  const std::uint8_t mix = in.next();  // each input's own source, or all float32 or float64
  // Each input's source, its settings (stride, byte order, values picked
  // from the edges, missing values and their mask's stride) and where in
  // the pool its bytes start.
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
  // Values missing where a byte of the pool is odd, for inputs that ask,
  // each row its own or the first for every row.
  const auto pool = in.rest();
  std::vector<char> missing(count), where(count);
  for (std::size_t r = 0; r < count; ++r) {
    missing[r] = static_cast<char>(pool[r % pool.size()] & 1);
    where[r] = static_cast<char>(pool[(r + 1) % pool.size()] >> 1 & 1);
  }
  for (std::size_t i = 0; i < kInputs; ++i) {
    if ((settings[i] & 64) == 0) continue;
    rows.input[i].missing = missing.data();
    rows.input[i].missingStride = (settings[i] & 128) != 0 ? 0 : 1;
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

  // The rule's codes of each row, from each input's float64.
  std::vector<SignalCodes> expected(count);
  for (std::size_t r = 0; r < count; ++r) {
    double v[kInputs];
    for (std::size_t i = 0; i < kInputs; ++i) {
      const Input& input = rows.input[i];
      const auto row = static_cast<std::ptrdiff_t>(r);
      const bool gone = input.missing != nullptr && input.missing[row * input.missingStride] != 0;
      v[i] = gone ? std::numeric_limits<double>::quiet_NaN()
                  : std::bit_cast<double>(
                        plainBits(input.source, input.first + row * input.stride, input.swapped));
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
