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
  EXPECT_EQ(toUtf16("a\xFF\xC3"), u"a\uFFFD\uFFFD");
  EXPECT_EQ(toUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong
}

}  // namespace
}  // namespace sorvane::check
