/*
 * Converts UTF-16 bytes to UTF-8 and back again. Utf16Decoder takes its input in pieces split
 * anywhere. decode carries a leftover byte in odd_ and an unpaired high surrogate in high_ into
 * the next call, and finish must come last to flush them. Lone surrogates pass through in their
 * three-byte form and set damaged_; encodeUtf16 writes such forms back as the same code unit. On
 * little-endian processors, both directions copy runs of ASCII eight UTF-16 bytes at a time.
 */
#include "check/utf16.h"

#include <bit>
#include <cstring>

#include "check/utf8.h"

namespace sorvane::check {
namespace {

// The word-wide loops rely on memcpy into a uint64_t putting the first byte in the lowest bits,
// which holds only on little-endian processors.
constexpr bool kWords = std::endian::native == std::endian::little;

bool isHigh(std::uint32_t unit) {
  return unit >= 0xD800 && unit < 0xDC00;
}
bool isLow(std::uint32_t unit) {
  return unit >= 0xDC00 && unit < 0xE000;
}

// Four code units of the little-endian word `w` with their bytes in the
// order a little-endian processor holds them.
std::uint64_t swapUnits(std::uint64_t w) {
  // Swaps the two bytes inside each 16-bit unit, so big-endian input loaded by memcpy reads as
  // little-endian.
  return (w & 0x00FF00FF00FF00FF) << 8 | ((w >> 8) & 0x00FF00FF00FF00FF);
}

}  // namespace

void Utf16Decoder::take(std::uint32_t unit, std::string& out) {
  if (high_ != 0) {
    if (isLow(unit)) {
      // For example, a waiting 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
      // U+1F600.
      appendUtf8(out, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
      high_ = 0;
      return;
    }
    appendUtf8(out, high_);  // alone
    damaged_ = true;
    high_ = 0;
  }
  // After a lone high surrogate is flushed, the current unit falls through and is handled on its
  // own.
  if (isHigh(unit)) {
    high_ = unit;
    return;
  }
  if (isLow(unit)) damaged_ = true;
  appendUtf8(out, unit);
}

void Utf16Decoder::decode(std::string_view bytes, std::string& out) {
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  const auto unitAt = [this](const unsigned char* p) {
    return bigEndian_ ? std::uint32_t{p[0]} << 8 | p[1] : std::uint32_t{p[1]} << 8 | p[0];
  };
  if (odd_ && n > 0) {
    const unsigned char pair[2] = {oddByte_, in[0]};
    take(unitAt(pair), out);
    odd_ = false;
    ++in, --n;
  }
  // At most three bytes of UTF-8 for each code unit.
  const std::size_t start = out.size();
  out.resize(start + n / 2 * 3 + 4);  // and one more for a pair begun before
  char* at = out.data() + start;
  std::string slow;
  std::size_t i = 0;
  while (n - i >= 2) {
    if constexpr (kWords) {
      // ASCII four units at a time.
      while (high_ == 0 && n - i >= 8) {
        std::uint64_t w;
        std::memcpy(&w, in + i, 8);
        if (bigEndian_) w = swapUnits(w);
        // Any unit of 0x80 or more leaves for the slow path. The loop also needs high_ at 0, so
        // that a waiting surrogate is paired by take.
        if ((w & 0xFF80FF80FF80FF80) != 0) break;
        const auto ascii = static_cast<std::uint32_t>(
            (w & 0x7F) | (w >> 8 & 0x7F00) | (w >> 16 & 0x7F0000) | (w >> 24 & 0x7F000000));
        std::memcpy(at, &ascii, 4);
        at += 4;
        i += 8;
      }
      if (n - i < 2) break;
    }
    // take appends, so it writes into a scratch string, which is then copied into the presized
    // buffer.
    slow.clear();
    take(unitAt(in + i), slow);
    at = std::copy(slow.begin(), slow.end(), at);
    i += 2;
  }
  out.resize(static_cast<std::size_t>(at - out.data()));
  // An odd final byte waits to be paired with the first byte of the next call.
  if (i < n) {
    odd_ = true;
    oddByte_ = in[i];
  }
}

void Utf16Decoder::finish(std::string& out) {
  if (high_ != 0) {
    appendUtf8(out, high_);
    damaged_ = true;
    high_ = 0;
  }
  if (odd_) {
    out += kCutShort;
    damaged_ = true;
    odd_ = false;
  }
}

void encodeUtf16(std::string_view text, bool bigEndian, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + 2 * text.size());  // a unit for each byte at most
  char* at = out.data() + start;
  const auto unit = [&at, bigEndian](std::uint32_t u) {
    at[bigEndian ? 1 : 0] = static_cast<char>(u & 0xFF);
    at[bigEndian ? 0 : 1] = static_cast<char>(u >> 8);
    at += 2;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    if constexpr (kWords) {
      // ASCII four bytes at a time: each byte spread to a unit.
      while (text.size() - i >= 4) {
        std::uint32_t four;
        std::memcpy(&four, text.data() + i, 4);
        if ((four & 0x80808080) != 0) break;
        std::uint64_t w = four;
        w = (w | w << 16) & 0x0000FFFF0000FFFF;
        // For example, 0x64636261 spreads to 0x0064006300620061. Shifting by 8 moves each byte
        // into the high half of its unit, giving big-endian order.
        w = (w | w << 8) & 0x00FF00FF00FF00FF;
        if (bigEndian) w <<= 8;
        std::memcpy(at, &w, 8);
        at += 8;
        i += 4;
      }
      if (i == text.size()) break;
    }
    const Utf8Char c = decodeUtf8(text.substr(i));
    if (c.length == 0) {  // no UTF-8: the reader gives none
      // Each invalid byte becomes one U+FFFD and is skipped on its own.
      unit(0xFFFD);
      ++i;
    } else if (c.code >= 0x10000) {
      // For example, U+1F600 gives 0xD83D and then 0xDE00.
      unit(0xD800 + ((c.code - 0x10000) >> 10));
      unit(0xDC00 + ((c.code - 0x10000) & 0x3FF));
      i += c.length;
    } else {
      // Three-byte surrogate forms also land here and are written back as that lone unit.
      unit(c.code);
      i += c.length;
    }
  }
  out.resize(static_cast<std::size_t>(at - out.data()));
}

std::uint32_t surrogateAt(std::string_view text) {
  const Utf8Char c = decodeUtf8(text);
  // Only three-byte forms in D800 to DFFF count; any other character, or none, gives 0.
  return c.length == 3 && (isHigh(c.code) || isLow(c.code)) ? c.code : 0;
}

}  // namespace sorvane::check
