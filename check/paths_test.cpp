/*
 * Tests the UTF-16/UTF-8 round trip and fullPath. fullPath is run against a stub of
 * GetFullPathNameW whose current folder is C:\Trader and which fails the test if a last name
 * reaches it. Each conversion case is checked in both directions. The fullPath cases cover
 * relative, drive-relative, UNC, prefixed and folder-only paths.
 */
#include "check/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace sorvane::check {
namespace {

TEST(Utf8, KeepsEveryWindowsNameThroughTheRoundTrip) {
  const struct {
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {u"signals.csv", "signals.csv"},
      {u"\u0422\u0440\u0435\u0439\u0434\u0435\u0440 \u4EA4\u6613",
       "\xD0\xA2\xD1\x80\xD0\xB5\xD0\xB9\xD0\xB4\xD0\xB5\xD1\x80 \xE4\xBA\xA4\xE6\x98\x93"},
      {u"\U0001F4C8.csv", "\xF0\x9F\x93\x88.csv"},
      {std::u16string(1, u'\xD83D') + u"x", "\xED\xA0\xBDx"},  // a lone high surrogate
      {std::u16string(1, u'\xDCC8') + std::u16string(1, u'\xD83D'),
       "\xED\xB3\x88\xED\xA0\xBD"},  // a low one before a high one: no pair
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(toUtf8(c.wide), c.utf8);
    EXPECT_EQ(toUtf16(c.utf8), c.wide);
  }
  // 0xFF never starts a character, and 0xC3 at the end has no continuation byte, so each becomes
  // one U+FFFD.
  EXPECT_EQ(toUtf16("a\xFF\xC3"), u"a\uFFFD\uFFFD");
  // Both bytes of this overlong form are rejected separately, giving two replacements.
  EXPECT_EQ(toUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
}

// GetFullPathNameW as it behaves when the current folder is C:\Trader, with
// the device names it would map: the last name must never reach it.
std::string fullFolder(const std::string& folder) {
  // Every fullPath case uses "aux" or "nul" only in its last name, so a match here means the name
  // leaked into the folder.
  EXPECT_EQ(folder.find("aux"), std::string::npos) << folder;
  EXPECT_EQ(folder.find("nul"), std::string::npos) << folder;
  std::string full = folder;
  // Forward slashes are turned into backslashes, so "data/" resolves like "data\".
  for (char& c : full) c = c == '/' ? '\\' : c;
  // "C:" stands for the current folder of drive C, which is the current folder here.
  if (full == "." || full == "C:") return "C:\\Trader";
  // A rooted or drive-qualified folder is taken as already full.
  if (full.starts_with("\\") || full.find(':') != std::string::npos) return full;
  return "C:\\Trader\\" + full;
}

// In "D:\data\aux.csv. " the trailing dot and space are dropped, and "data\" keeps its backslash
// because its name is empty.
TEST(FullPath, OpensTheFileNamedWhateverItsName) {
  const struct {
    const char* path;
    const char* shown;
    const char* opened;
  } cases[] = {
      {"aux.csv", "C:\\Trader\\aux.csv", "\\\\?\\C:\\Trader\\aux.csv"},
      {"data/nul.csv", "C:\\Trader\\data\\nul.csv", "\\\\?\\C:\\Trader\\data\\nul.csv"},
      {"C:aux.csv", "C:\\Trader\\aux.csv", "\\\\?\\C:\\Trader\\aux.csv"},
      {"D:\\data\\aux.csv. ", "D:\\data\\aux.csv", "\\\\?\\D:\\data\\aux.csv"},
      {"\\\\server\\share\\aux.csv", "\\\\server\\share\\aux.csv",
       "\\\\?\\UNC\\server\\share\\aux.csv"},
      {"\\\\?\\D:\\aux.csv", "D:\\aux.csv", "\\\\?\\D:\\aux.csv"},
      {"\\\\?\\UNC\\server\\share\\aux.csv", "\\\\server\\share\\aux.csv",
       "\\\\?\\UNC\\server\\share\\aux.csv"},
      {"\\\\.\\pipe\\rows", "\\\\.\\pipe\\rows", "\\\\.\\pipe\\rows"},
      {"data\\", "C:\\Trader\\data\\", "\\\\?\\C:\\Trader\\data\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const FullPath path = fullPath(c.path, fullFolder);
    EXPECT_EQ(path.shown, c.shown);
    EXPECT_EQ(path.opened, c.opened);
  }
}

}  // namespace
}  // namespace sorvane::check
