#include "check/paths.h"

#include <cstdint>

#include "check/utf8.h"

namespace sorvane::check {
namespace {

constexpr std::string_view kLong = R"(\\?\)";
constexpr std::string_view kLongUnc = R"(\\?\UNC\)";
constexpr std::string_view kDevice = R"(\\.\)";
constexpr std::string_view kUnc = R"(\\)";

bool isHigh(std::uint32_t unit) {
  // High surrogates run from 0xD800 to 0xDBFF.
  return unit >= 0xD800 && unit < 0xDC00;
}
bool isLow(std::uint32_t unit) {
  // Low surrogates run from 0xDC00 to 0xDFFF.
  return unit >= 0xDC00 && unit < 0xE000;
}

}  // namespace

std::string toUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t unit = text[i];
    if (isHigh(unit) && i + 1 < text.size() && isLow(text[i + 1])) {
      // A pair is joined only when a low unit follows a high one, and ++i consumes that low unit.
      // For example, D83D DCC8 gives 0x10000 + (0x3D << 10) + 0xC8 = 0x1F4C8.
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text[++i] - 0xDC00u));
    } else {
      // A lone surrogate, or a low one before a high one, is encoded alone.
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::u16string toUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Char c = decodeUtf8(text.substr(i));
    if (c.length == 0) {
      // Only one byte is skipped, so decoding is retried at the next byte, and "\xC0\xAF" gives
      // two U+FFFD.
      out += u'\uFFFD';
      ++i;
    } else if (c.code >= 0x10000) {
      // This splits the code point into a pair. For example, 0x1F4C8 - 0x10000 = 0xF4C8 gives a
      // high unit of 0xD800 + 0x3D and a low unit of 0xDC00 + 0xC8.
      out += static_cast<char16_t>(0xD800 + ((c.code - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c.code - 0x10000) & 0x3FF));
      i += c.length;
    } else {
      out += static_cast<char16_t>(c.code);  // a lone surrogate's WTF-8 form gives it back
      i += c.length;
    }
  }
  return out;
}

FullPath fullPath(std::string_view path, const FullFolder& fullFolder) {
  // A path that already has a prefix is opened as given and shown without the prefix.
  if (path.starts_with(kLong) || path.starts_with(kDevice)) {
    return {shownPath(path), std::string(path)};
  }
  // The last name starts after the last separator, or after the drive of a
  // path relative to a drive's folder (C:aux.csv).
  std::size_t last = path.find_last_of("\\/");
  if (last != std::string_view::npos) {
    ++last;
  } else {
    // With no separator, "C:aux.csv" gives last = 2, so the folder is "C:" and the name is
    // "aux.csv".
    last = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  }
  std::string folder = last == 0 ? "." : std::string(path.substr(0, last));
  std::string_view name = path.substr(last);
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
  // When nothing is left after trimming, the whole path, trailing separator included, goes to
  // fullFolder.
  if (name.empty()) folder = path;  // a folder: ".", "..", "Trader\"

  std::string full = fullFolder(folder);
  if (!name.empty()) {
    // A folder that already ends in a backslash, such as a root, gets no second one.
    if (!full.empty() && full.back() != '\\') full += '\\';
    full += name;
  }
  if (full.starts_with(kLong) || full.starts_with(kDevice)) return {shownPath(full), full};
  // "\\server\share\x" is opened as "\\?\UNC\server\share\x".
  if (full.starts_with(kUnc)) return {full, std::string(kLongUnc) + full.substr(kUnc.size())};
  return {full, std::string(kLong) + full};
}

std::string shownPath(std::string_view path) {
  // kLongUnc must be tested before kLong, which is its prefix; otherwise "\\?\UNC\..." would be
  // shown as "UNC\...".
  if (path.starts_with(kLongUnc))
    return std::string(kUnc) + std::string(path.substr(kLongUnc.size()));
  if (path.starts_with(kLong)) return std::string(path.substr(kLong.size()));
  return std::string(path);
}

}  // namespace sorvane::check
