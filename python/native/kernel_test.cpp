// The Python package's kernels (rows.h) on every path this processor runs,
// without Python: the widening of every source type bit for bit against
// plain conversions, and the codes of rows in several layouts and mixes of
// types against classifyPattern; in a hostile floating-point environment
// (x86-64: DAZ, FTZ, rounding toward zero, every exception unmasked;
// AArch64: FZ, rounding toward zero, every trap the processor keeps), which
// they must leave as they found it.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "python/native/rows.h"
#include "signal/signal_rule.h"

namespace sorvane::python {
namespace {

// The control and status words of this thread's floating-point environment.
struct Words {
  std::uint64_t control;
  std::uint64_t status;
  friend bool operator==(const Words&, const Words&) = default;
};

Words words(const std::fenv_t& env) {
#if defined(__x86_64__)
  return {std::uint64_t{env.__control_word} << 32 | (env.__mxcsr & ~0x3Fu),
          std::uint64_t{env.__status_word & 0x3Fu} << 32 | (env.__mxcsr & 0x3Fu)};
#elif defined(__aarch64__)
  return {env.__fpcr, env.__fpsr};
#else
  return {0, 0};
#endif
}

// Sets the hostile environment for its life; the one before comes back after.
class Hostile {
 public:
  Hostile() {
    std::fegetenv(&saved_);
    std::fenv_t env = saved_;
#if defined(__x86_64__)
    env.__control_word = static_cast<unsigned short>((env.__control_word & ~0x3Fu) | 0x0C00u);
    env.__status_word = 0;
    env.__mxcsr = (env.__mxcsr & ~0x1FBFu) | 0x8040u | 0x6000u;
#elif defined(__aarch64__)
    env.__fpcr |= (1u << 24) | (3u << 22) | 0x9F00u;
    env.__fpsr = 0;
#endif
    std::fesetenv(&env);
    std::fegetenv(&set_);
  }
  ~Hostile() {
    std::fesetenv(&saved_);
  }
  Hostile(const Hostile&) = delete;
  Hostile& operator=(const Hostile&) = delete;

  // Whether the environment is still the one set.
  bool unchanged() const {
    std::fenv_t now;
    std::fegetenv(&now);
    return words(now) == words(set_);
  }

 private:
  std::fenv_t saved_;
  std::fenv_t set_;
};

// Takes each path this processor runs in turn; the first one comes back after.
class OnEveryPath : public testing::Test {
 protected:
  void TearDown() override { usePath(first_); }
  std::string_view first_ = currentPath();
};

// The float64 of a value of `source` by plain conversions in the default
// environment (a NaN's payload kept, as no conversion keeps a signalling one).
template <Source kSource>
std::uint64_t expectedBits(typename SourceType<kSource>::Element bits) {
  if constexpr (kSource == Source::Bool) {
    return std::bit_cast<std::uint64_t>(bits != 0 ? 1.0 : 0.0);
  } else if constexpr (kSource == Source::Float16 || kSource == Source::Float32) {
    constexpr int kFraction = kSource == Source::Float16 ? 10 : 23;
    constexpr int kWidth = 8 * sizeof bits;
    constexpr std::uint64_t kMaxExponent = (std::uint64_t{1} << (kWidth - 1 - kFraction)) - 1;
    const std::uint64_t sign = std::uint64_t{bits} >> (kWidth - 1);
    const std::uint64_t exponent = (std::uint64_t{bits} >> kFraction) & kMaxExponent;
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << kFraction) - 1);
    if (exponent == kMaxExponent) return sign << 63 | 0x7FFull << 52 | fraction << (52 - kFraction);
    const int bias = static_cast<int>(kMaxExponent / 2);
    const double magnitude =
        exponent == 0 ? std::ldexp(static_cast<double>(fraction), 1 - bias - kFraction)
                      : std::ldexp(static_cast<double>(fraction | std::uint64_t{1} << kFraction),
                                   static_cast<int>(exponent) - bias - kFraction);
    return std::bit_cast<std::uint64_t>(sign != 0 ? -magnitude : magnitude);
  } else if constexpr (kSource == Source::Float64) {
    return bits;
  } else {
    return std::bit_cast<std::uint64_t>(static_cast<double>(bits));
  }
}

// Values of `source`, as their bits: every one of a type of 16 bits or
// fewer; for wider ones the edges of their range and of float64's steps,
// float32's subnormals, infinities and NaNs, and random bits.
template <Source kSource>
std::vector<typename SourceType<kSource>::Element> valuesOf() {
  using Element = typename SourceType<kSource>::Element;
  using Unsigned = std::make_unsigned_t<Element>;
  std::vector<Element> values;
  if constexpr (sizeof(Element) <= 2) {
    for (std::uint64_t bits = 0; bits <= std::numeric_limits<Unsigned>::max(); ++bits) {
      values.push_back(static_cast<Element>(bits));
    }
  } else {
    for (int k = 0; k < 64; ++k) {
      for (std::int64_t d = -3; d <= 3; ++d) {
        const std::uint64_t step = (std::uint64_t{1} << k) + static_cast<std::uint64_t>(d);
        values.push_back(static_cast<Element>(step));
        values.push_back(static_cast<Element>(0 - step));
        // Halfway between float64s from 2^53 on, and beside it.
        if (k >= 53) values.push_back(static_cast<Element>(step + (std::uint64_t{1} << (k - 53))));
      }
    }
    for (std::uint64_t bits : {0x7FFFFFull, 0x800000ull, 0x7F7FFFFFull, 0x7F800000ull,
                               0x7F800001ull, 0x7FA00000ull, 0x7FC00000ull, 0x7FFFFFFFull}) {
      values.push_back(static_cast<Element>(bits));
      values.push_back(static_cast<Element>(bits | 0x80000000ull));
    }
    std::mt19937_64 random(static_cast<std::uint64_t>(kSource));
    for (int i = 0; i < 20000; ++i)
      values.push_back(static_cast<Element>(random() >> (random() % 64)));
  }
  return values;
}

template <Source kSource>
void widensExactly() {
  const auto values = valuesOf<kSource>();
  std::vector<std::uint64_t> expected(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) expected[i] = expectedBits<kSource>(values[i]);
  for (std::string_view path : runnablePaths()) {
    ASSERT_TRUE(usePath(path));
    // From each of the first four values on (every vector step meets a
    // tail), and every third value from the end back (value by value).
    for (std::size_t from = 0; from < 4; ++from) {
      std::vector<std::uint64_t> got(values.size() - from);
      {
        Hostile hostile;
        widenValues(kSource, reinterpret_cast<const char*>(values.data() + from), sizeof values[0],
                    reinterpret_cast<char*>(got.data()), sizeof got[0], got.size());
        EXPECT_TRUE(hostile.unchanged()) << path;
      }
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i], expected[from + i]) << path << " from " << from << ", value bits "
                                              << static_cast<std::uint64_t>(values[from + i]);
      }
    }
    std::vector<std::uint64_t> backward(values.size() / 3);
    widenValues(kSource, reinterpret_cast<const char*>(&values.back()),
                -3 * static_cast<std::ptrdiff_t>(sizeof values[0]),
                reinterpret_cast<char*>(backward.data()), sizeof backward[0], backward.size());
    for (std::size_t i = 0; i < backward.size(); ++i) {
      ASSERT_EQ(backward[i], expected[values.size() - 1 - 3 * i]) << path;
    }
  }
}

using WidenTest = OnEveryPath;

TEST_F(WidenTest, EverySourceGivesItsExactFloat64) {
  widensExactly<Source::Bool>();
  widensExactly<Source::Int8>();
  widensExactly<Source::UInt8>();
  widensExactly<Source::Int16>();
  widensExactly<Source::UInt16>();
  widensExactly<Source::Int32>();
  widensExactly<Source::UInt32>();
  widensExactly<Source::Int64>();
  widensExactly<Source::UInt64>();
  widensExactly<Source::Float16>();
  widensExactly<Source::Float32>();
}

// A column of one input: its bytes, the source they hold, and their float64s.
struct Column {
  std::vector<char> bytes;
  Source source;
  std::vector<double> values;
};

// `rows` values: small whole numbers, the levels and their neighbours, and
// specials (NaN, infinities, zeros, subnormals, extremes), as `source` holds
// them (float64's values of another type are random bits of it).
Column column(Source source, std::size_t rows, std::mt19937_64& random) {
  constexpr double kPool[] = {-80.0,
                              -20.0,
                              -79.99999999999999,
                              -80.00000000000001,
                              0.0,
                              -0.0,
                              std::numeric_limits<double>::quiet_NaN(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::denorm_min(),
                              -std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::max()};
  Column c{{}, source, {}};
  withSource(source, [&](auto type) {
    using Element = typename decltype(type)::Element;
    for (std::size_t r = 0; r < rows; ++r) {
      Element bits;
      if constexpr (decltype(type)::kValue == Source::Float64) {
        const auto pick = random() % 8;
        bits = std::bit_cast<std::uint64_t>(
            pick == 0 ? kPool[random() % std::size(kPool)]
                      : static_cast<double>(static_cast<std::int64_t>(random() % 221) - 110));
      } else {
        bits = static_cast<Element>(random() % 4 == 0 ? random() : random() % 256 - 128);
      }
      const char* raw = reinterpret_cast<const char*>(&bits);
      c.bytes.insert(c.bytes.end(), raw, raw + sizeof bits);
      c.values.push_back(std::bit_cast<double>(expectedBits<decltype(type)::kValue>(bits)));
    }
  });
  return c;
}

using AnswerTest = OnEveryPath;

TEST_F(AnswerTest, RowsOfAnyLayoutAndTypeGetClassifyPatternsCodes) {
  constexpr std::size_t kRows = 3001;  // many blocks and a tail on every path
  std::mt19937_64 random(7);
  const Source mixes[][kInputs] = {
      {Source::Float64, Source::Float64, Source::Float64, Source::Float64, Source::Float64,
       Source::Float64, Source::Float64},
      {Source::Float32, Source::Float32, Source::Float32, Source::Float32, Source::Float32,
       Source::Float32, Source::Float32},
      {Source::Int64, Source::Float32, Source::Float64, Source::Int32, Source::UInt16,
       Source::Float64, Source::Float16},
      {Source::UInt64, Source::Bool, Source::Int8, Source::Int16, Source::UInt32, Source::UInt8,
       Source::Float64},
  };
  for (const auto& mix : mixes) {
    std::vector<Column> columns;
    for (Source source : mix) columns.push_back(column(source, kRows, random));
    // Every fifth value missing in lowerRef; rows answered where `where` holds.
    std::vector<char> missing(kRows), where(kRows);
    for (std::size_t r = 0; r < kRows; ++r) {
      missing[r] = r % 5 == 0;
      where[r] = r % 3 != 0;
    }
    // The same bytes a byte off their alignment.
    std::vector<std::vector<char>> shifted;
    for (const Column& c : columns) {
      shifted.emplace_back(1, '\0');
      shifted.back().insert(shifted.back().end(), c.bytes.begin(), c.bytes.end());
    }
    // Layouts: as they lie, with a missing mask, the shared first value of
    // levelA (with a mask a row) and only the rows `where` names, and
    // misaligned; into strided codes.
    for (int layout = 0; layout < 4; ++layout) {
      Rows rows{};
      for (std::size_t i = 0; i < kInputs; ++i) {
        const char* first = layout == 3 ? shifted[i].data() + 1 : columns[i].bytes.data();
        rows.input[i] = {first, static_cast<std::ptrdiff_t>(sizeOf(mix[i])), mix[i], false, nullptr,
                         0};
      }
      if (layout == 1) rows.input[4].missing = missing.data(), rows.input[4].missingStride = 1;
      if (layout == 2) {
        rows.input[2].stride = 0, rows.where = where.data(), rows.whereStride = 1;
        rows.input[2].missing = missing.data(), rows.input[2].missingStride = 1;
      }
      std::vector<char> codes(2 * kRows, 9);
      rows.codes[0] = codes.data();
      rows.codes[1] = codes.data() + 1;
      rows.codeStride[0] = rows.codeStride[1] = 2;
      rows.count = kRows;
      for (std::string_view path : runnablePaths()) {
        ASSERT_TRUE(usePath(path));
        std::fill(codes.begin(), codes.end(), 9);
        {
          Hostile hostile;
          Answerer().answer(rows);
          EXPECT_TRUE(hostile.unchanged()) << path;
        }
        for (std::size_t r = 0; r < kRows; ++r) {
          double v[kInputs];
          for (std::size_t i = 0; i < kInputs; ++i) {
            v[i] = columns[i].values[rows.input[i].stride == 0 ? 0 : r];
          }
          if (layout == 1 && missing[r]) v[4] = std::numeric_limits<double>::quiet_NaN();
          if (layout == 2 && missing[r]) v[2] = std::numeric_limits<double>::quiet_NaN();
          const SignalCodes want = signalCodes({v[0], v[1], v[2], v[3], v[4], v[5], v[6]});
          const bool answered = layout != 2 || where[r];
          ASSERT_EQ(codes[2 * r], answered ? want.direct : 9)
              << path << " layout " << layout << " row " << r;
          ASSERT_EQ(codes[2 * r + 1], answered ? want.swapped : 9) << path << " layout " << layout;
        }
      }
    }
  }
}

}  // namespace
}  // namespace sorvane::python
