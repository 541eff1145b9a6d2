#include "common/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage437, EveryCodeHasAGlyphThatMapsBack) {
  // Starts at 1 because code 0 maps to U+0000, which the check for a glyph would refuse.
  for (int code = 1; code < 256; code++) {
    char32_t u = Cp437ToUnicode(static_cast<unsigned char>(code));
    EXPECT_NE(u, 0u) << code;
    EXPECT_EQ(UnicodeToCp437(u), code) << code;
  }
}

TEST(CodePage437, KnownGlyphs) {
  EXPECT_EQ(Cp437ToUnicode(24), U'↑');
  EXPECT_EQ(Cp437ToUnicode(25), U'↓');
  EXPECT_EQ(Cp437ToUnicode(127), U'⌂');
  EXPECT_EQ(Cp437ToUnicode(132), U'ä');
  EXPECT_EQ(Cp437ToUnicode(201), U'╔');
  EXPECT_EQ(Cp437ToUnicode(176), U'░');
  EXPECT_EQ(Cp437ToUnicode(255), U'\u00a0');
  EXPECT_EQ(UnicodeToCp437(U'€'), -1);
}

TEST(CodePage437, ConvertsFileTextOnlyWhenItIsMultibyteUtf8) {
  EXPECT_EQ(FileTextToCp437("K\xc3\xa4se \xe2\x82\xac"), "K\x84se ?") << "UTF-8 converted, € has no code";
  EXPECT_EQ(FileTextToCp437("K\x84se"), "K\x84se") << "not UTF-8: taken as code page 437";
  EXPECT_EQ(FileTextToCp437("plain"), "plain");
  // The first two bytes alone would be a valid character, but the 0xFF after them keeps the whole
  // text unconverted.
  EXPECT_EQ(FileTextToCp437("\xc3\xa4\xff"), "\xc3\xa4\xff") << "invalid UTF-8 anywhere: bytes";
  EXPECT_EQ(FileTextToCp437("\xef\xbb\xbf%Main\r\n"), "%Main\r\n") << "a leading byte-order mark is dropped";
  EXPECT_EQ(FileTextToCp437("\xef\xbb\xbfK\xc3\xa4se"), "K\x84se");
  EXPECT_EQ(FileTextToCp437("a\xef\xbb\xbf"), "a?") << "only a leading one";
  // The explicit length keeps the trailing zero byte in the string.
  EXPECT_EQ(Cp437ToUtf8(std::string("\x84\xc9\x00", 3)), "ä╔ ");
}

TEST(CodePage437, AsciiStandIns) {
  EXPECT_EQ(Cp437ToAscii(132), 'a');
  EXPECT_EQ(Cp437ToAscii(205), '-');
  EXPECT_EQ(Cp437ToAscii(186), '|');
  EXPECT_EQ(Cp437ToAscii(201), '+');
  EXPECT_EQ(Cp437ToAscii(24), '^');
  EXPECT_EQ(Cp437ToAscii('Q'), 'Q');
}

}  // namespace
