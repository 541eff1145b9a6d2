/*
 * Compares the text helpers with fixed inputs and results, covering case folding, number reading,
 * trimming and line splitting. The calls share no state, so the tests and their cases can stand in
 * any order. Where cases sit in a table, a failure prints the text that caused it.
 */
#include "common/text.h"

#include <gtest/gtest.h>

namespace {

TEST(UpperCase, FoldsAsciiAndTheSevenCodePageLetters) {
  EXPECT_EQ(UpperCase("abz AZ 09 {}"), "ABZ AZ 09 {}");
  // The two strings pair up by position: \x84 (132) must give \x8e (142), and folding the second
  // string again must change nothing.
  const std::string lower = "\x84\x94\x81\x82\xa4\x86\x87";
  const std::string upper = "\x8e\x99\x9a\x90\xa5\x8f\x80";
  EXPECT_EQ(UpperCase(lower), upper);
  EXPECT_EQ(UpperCase(upper), upper);
  EXPECT_EQ(UpperCase("\xa0\xe1"), "\xa0\xe1") << "other letters stay";
}

struct NumberCase {
  const char* text;
  int value;
};

// Rounding comes before the sign: "-2.5" gives floor(2.5 + 0.5) = 3, then -3. "- 5" is 0 because
// no digit follows the sign directly. The long digit run stops growing at 1234567 and clamps.
TEST(NumberValue, ReadsTheNumberATextBeginsWith) {
  const NumberCase cases[] = {{"12", 12},         {"  12", 12},
                              {"-5", -5},         {"+7", 7},
                              {"2.5", 3},         {"-2.5", -3},
                              {"2.4", 2},         {"0.5", 1},
                              {"abc", 0},         {"", 0},
                              {" ", 0},           {"12abc", 12},
                              {"5,5", 5},         {"00012", 12},
                              {"32767", 32767},   {"32768", 32767},
                              {"99999", 32767},   {"-32768", -32768},
                              {"-99999", -32768}, {"123456789012345678901234567890", 32767},
                              {"- 5", 0},         {"1e5", 1},
                              {"0005", 5}};
  for (const NumberCase& c : cases) EXPECT_EQ(NumberValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(TrimBlanks, RemovesOuterBlanksAndKeepsOneForAllBlanks) {
  EXPECT_EQ(TrimBlanks(""), "");
  EXPECT_EQ(TrimBlanks("   "), " ");
  EXPECT_EQ(TrimBlanks(" a b  "), "a b");
  EXPECT_EQ(TrimBlanks("ab"), "ab");
}

struct LinesCase {
  const char* text;
  std::vector<std::string> lines;
};

// Only one CR goes per line, so "a\rb\r\r\n" keeps its inner CR and one of the last two; a CR that
// ends the text without LF goes too.
TEST(SplitLines, EndsLinesAtLfAndDropsTheCrBeforeIt) {
  const LinesCase cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"\n", {""}},
      {"\r\n\r\n", {"", ""}},
      {"a\rb\r\r\n", {"a\rb\r"}},
      {"a\r", {"a"}},
  };
  for (const LinesCase& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << '"' << c.text << '"';
}

}  // namespace
