#include "python/native/widen.h"

#include <cstring>

#include "python/native/rows.h"

namespace sorvane::python {
namespace {

// The float64 bits of each value of a byte: bool, int8 and uint8 by lookup.
template <class T>
struct ByteTable {
  std::uint64_t of[256];
};
template <class T>
constexpr ByteTable<T> kByteTable = [] {
  ByteTable<T> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    if constexpr (std::is_same_v<T, bool>) {
      table.of[byte] = integerBits(byte != 0);
    } else {
      table.of[byte] = integerBits(static_cast<T>(byte));
    }
  }
  return table;
}();

// The float64 bits of one value of T (a byte's type, another integer type,
// or the bits of a float16 or a float32) at p.
template <class T, Source kSource>
std::uint64_t bitsAt(const unsigned char* p) {
  T value;
  std::memcpy(&value, p, sizeof value);
  if constexpr (sizeof(T) == 1) {
    return kByteTable<std::conditional_t<kSource == Source::Bool, bool, T>>.of[p[0]];
  } else if constexpr (kSource == Source::Float16) {
    return float16Bits(value);
  } else if constexpr (kSource == Source::Float32) {
    return float32Bits(value);
  } else {
    return integerBits(value);
  }
}

template <class T, Source kSource>
void widenScalar(const void* in, std::uint64_t* out, std::size_t from, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(in);
  for (std::size_t i = from; i < count; ++i) out[i] = bitsAt<T, kSource>(bytes + i * sizeof(T));
}

}  // namespace

void widenContiguous(Source source, const void* in, std::uint64_t* out, std::size_t count) {
  const std::size_t done = widenOnPath(source, in, out, count);
  switch (source) {
    case Source::Bool:
      return widenScalar<std::uint8_t, Source::Bool>(in, out, done, count);
    case Source::Int8:
      return widenScalar<std::int8_t, Source::Int8>(in, out, done, count);
    case Source::UInt8:
      return widenScalar<std::uint8_t, Source::UInt8>(in, out, done, count);
    case Source::Int16:
      return widenScalar<std::int16_t, Source::Int16>(in, out, done, count);
    case Source::UInt16:
      return widenScalar<std::uint16_t, Source::UInt16>(in, out, done, count);
    case Source::Int32:
      return widenScalar<std::int32_t, Source::Int32>(in, out, done, count);
    case Source::UInt32:
      return widenScalar<std::uint32_t, Source::UInt32>(in, out, done, count);
    case Source::Int64:
      return widenScalar<std::int64_t, Source::Int64>(in, out, done, count);
    case Source::UInt64:
      return widenScalar<std::uint64_t, Source::UInt64>(in, out, done, count);
    case Source::Float16:
      return widenScalar<std::uint16_t, Source::Float16>(in, out, done, count);
    case Source::Float32:
      return widenScalar<std::uint32_t, Source::Float32>(in, out, done, count);
  }
}

}  // namespace sorvane::python
