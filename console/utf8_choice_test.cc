/*
 * Checks the UTF-8 decision from tables of cases, without a terminal: names and environment
 * variables go in as text, and the terminal's replies as byte strings. The reply cases mix typed
 * keys with cursor reports, because both arrive on the same input and neither may be lost. The
 * environment test changes variables of the whole process and sets them to a known state at its
 * end. The last test sends the answers through their text form and back, then tries texts that
 * must be refused.
 */
#include "console/utf8_choice.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(Utf8Choice, NamesOfUtf8) {
  for (const char* yes : {"UTF-8", "utf8", "en_US.UTF-8", "C.utf8", "de_DE.Utf-8@euro"})
    EXPECT_TRUE(NamesUtf8(yes)) << yes;
  // "UTF" is the near miss: without the 8 it names no character set that counts.
  for (const char* no : {"C", "POSIX", "ANSI_X3.4-1968", "de_DE.ISO-8859-1", "", "UTF"})
    EXPECT_FALSE(NamesUtf8(no)) << no;
  EXPECT_FALSE(NamesUtf8(nullptr));
}

struct EnvironmentCase {
  const char* all;  // nullptr: unset
  const char* ctype;
  const char* lang;
  bool utf8;
};

TEST(Utf8Choice, TheFirstSetOfLcAllLcCtypeAndLangDecides) {
  const EnvironmentCase cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, "UTF-8", "C", true},
      {"C", "UTF-8", "en_US.UTF-8", false},
      {"C.UTF-8", nullptr, "C", true},
      {nullptr, "de_DE.ISO-8859-1", "C.UTF-8", false},
      {"", "", "C.UTF-8", true} /* empty counts as unset */,
  };
  for (const EnvironmentCase& c : cases) {
    // A null value unsets the variable and "" sets it empty, so both states are tried; doing this
    // for all three names leaves nothing of the case before.
    for (auto [name, value] : {std::pair{"LC_ALL", c.all}, {"LC_CTYPE", c.ctype}, {"LANG", c.lang}}) {
      if (value) setenv(name, value, 1);
      else unsetenv(name);
    }
    EXPECT_EQ(EnvironmentNamesUtf8(), c.utf8)
        << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " " << (c.lang ? c.lang : "-");
  }
  // Later tests in the same process would otherwise see the values of the last case.
  unsetenv("LC_ALL");
  unsetenv("LC_CTYPE");
  setenv("LANG", "C.UTF-8", 1);
}

struct ReportCase {
  const char* bytes;
  int column;
  const char* other;
};

TEST(Utf8Choice, TheCursorReportAmongTypedKeys) {
  const ReportCase cases[] = {
      {"\x1b[12;2R", 2, ""},
      {"\x1b[1;3R", 3, ""},
      {"ab\x1b[5;2Rc", 2, "abc"},        // keys typed before and after the answer are kept
      {"\x1b[A\x1b[7;2R", 2, "\x1b[A"},  // an arrow key typed first
      {"\x1b[1;2", 0, "\x1b[1;2"},       // not complete yet
      {"\x1b[;2R", 0, "\x1b[;2R"},
      {"x", 0, "x"},
  };
  for (const ReportCase& c : cases) {
    std::string other;
    // The message leaves out the first byte, often an ESC, so that a failure does not send a live
    // control sequence to the terminal it is printed on.
    EXPECT_EQ(ReportedColumn(c.bytes, &other), c.column) << c.bytes + 1;
    EXPECT_EQ(other, c.other) << c.bytes + 1;
  }
}

struct AnswersCase {
  const char* name;
  bool askUtf8, askRepeat;
  const char* bytes;
  bool complete, utf8, repeatsAny;
  const char* other;
};

TEST(TerminalAnswers, BothQuestionsInOrderAmongTypedKeys) {
  // Columns 2 and 4 mean yes to the two questions. In the single-byte case 3 and 6 mean two cells
  // for the first character, then three cells and two repeats for the tile. With one answer so far
  // the result is incomplete, but utf8 is already true.
  const AnswersCase cases[] = {
      {"utf8 and repeats", true, true, "\x1b[3;2R\x1b[3;4R", true, true, true, ""},
      {"utf8, repeats ASCII only (tmux)", true, true, "\x1b[3;2R\x1b[3;2R", true, true, false, ""},
      {"single bytes", true, true, "\x1b[3;3R\x1b[3;6R", true, false, false, ""},
      {"one answer so far", true, true, "a\x1b[3;2R", false, true, false, "a"},
      {"none yet", true, true, "ab", false, false, false, "ab"},
      {"keys around them", true, true, "x\x1b[1;2Ry\x1b[1;4Rz", true, true, true, "xyz"},
      {"repeat alone", false, true, "\x1b[9;4R", true, false, true, ""},
  };
  for (const AnswersCase& c : cases) {
    // Left unset on purpose of the check: ReadAnswers clears the answers itself before it fills
    // them.
    TerminalAnswers answers;
    std::string other;
    EXPECT_EQ(ReadAnswers(c.bytes, c.askUtf8, c.askRepeat, &answers, &other), c.complete) << c.name;
    EXPECT_EQ(answers.utf8, c.utf8) << c.name;
    EXPECT_EQ(answers.repeatsAny, c.repeatsAny) << c.name;
    EXPECT_EQ(other, c.other) << c.name;
  }
}

TEST(TerminalAnswers, TheLaunchersTextGoesBothWays) {
  for (bool utf8 : {false, true})
    for (bool repeat : {false, true}) {
      TerminalAnswers back{};
      ASSERT_TRUE(ParseAnswersText(AnswersText({utf8, repeat}).c_str(), &back));
      EXPECT_EQ(back.utf8, utf8);
      EXPECT_EQ(back.repeatsAny, repeat);
    }
  TerminalAnswers answers{};
  // These miss the fixed form by length, by a digit other than 0 or 1, or by a trailing blank.
  for (const char* bad : {"", "utf8=1", "utf8=2,repeat=0", "utf8=1,repeat=1 ", "x"})
    EXPECT_FALSE(ParseAnswersText(bad, &answers)) << bad;
  EXPECT_FALSE(ParseAnswersText(nullptr, &answers));
}

}  // namespace
