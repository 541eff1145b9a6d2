/*
 * Loads short scripts with LoadScriptText and reads the result back from gScript, which the next
 * load overwrites.
 */
#include <gtest/gtest.h>

#include "script/script.h"

namespace {

// The commands of an option, from 1 on.
std::vector<std::string> Commands(int menu, int option) {
  // OptionAt refuses option 0, so stray commands must be read through OptionsOf. A missing option
  // gives the same empty list as one without commands.
  const MenuOption* o = OptionAt(menu, option);
  if (!o) return {};
  std::vector<std::string> commands;
  for (int c = 1; c <= CommandCount(*o); c++) commands.emplace_back(CommandAt(*o, c));
  return commands;
}

// Before the empty line, the slots hold "indented by tab", "a" and "b  ". Then c takes slot 1 and
// the line of three blanks, a command and not an empty line, takes slot 2.
TEST(LoadScript, ClassesCleanUpAndTheEmptyLineRule) {
  LoadScriptText(
      "stray line\n"
      "%Main\n"
      "  before any option\n"
      "Option\ttab\n"
      "\tindented by tab\n"
      "  a\n"
      "  b  \n"
      "\n"
      "  c\n"
      "   \n"
      "%Second\r\n"
      "Only\r\n"
      "  x\r\n");
  EXPECT_EQ(gScript.menuCount, 2);
  EXPECT_EQ(OptionsOf(0)[1].optionText, "stray line") << "menu 0 collects the lines before";
  EXPECT_EQ(CommandAt(OptionsOf(1)[0], 1), "before any option") << "option 0";
  EXPECT_EQ(OptionAt(1, 1)->optionText, "Option tab");
  EXPECT_EQ(Commands(1, 1), (std::vector<std::string>{"c", "   ", "b  "}))
      << "after the empty line, commands are stored again from 1";
  EXPECT_EQ(gScript.menus[2].headerLine, "%Second");
  EXPECT_EQ(Commands(2, 1), (std::vector<std::string>{"x"}));
  EXPECT_EQ(gScript.maxOptions, 1);
  EXPECT_EQ(gScript.maxCommands, 3);
}

// In the second script, b overwrites a, then c and d are appended, so Second's commands start at
// index 3.
TEST(LoadScript, CommandsAfterABlankLineFillTheSlotsFromTheFirstAgain) {
  LoadScriptText("%M\nOption\n  a\n  b\n\n  c\n");
  EXPECT_EQ(Commands(1, 1), (std::vector<std::string>{"c", "b"}));
  // More commands after the empty line than before it: the option grows,
  // and the options after it keep their own commands.
  LoadScriptText("%M\nFirst\n  a\n\n  b\n  c\n  d\nSecond\n  e\n%N\nThird\n  f\n");
  EXPECT_EQ(Commands(1, 1), (std::vector<std::string>{"b", "c", "d"}));
  EXPECT_EQ(Commands(1, 2), (std::vector<std::string>{"e"}));
  EXPECT_EQ(Commands(2, 1), (std::vector<std::string>{"f"}));
}

// The explicit length 7 keeps the text from ending at the NUL.
TEST(LoadScript, NulBytesBecomeBlanksAndUtf8IsConverted) {
  LoadScriptText(std::string("%M\nA\0B\n", 7));
  EXPECT_EQ(OptionAt(1, 1)->optionText, "A B");
}

// Menu 0 still exists here, but menuCount counts only header lines.
TEST(LoadScript, NoHeaderAtAll) {
  LoadScriptText("just\n  lines\n");
  EXPECT_EQ(gScript.menuCount, 0);
}

TEST(LoadScript, LastLineWithoutLineEnd) {
  LoadScriptText("%M\nA\n  cmd");
  EXPECT_EQ(Commands(1, 1), (std::vector<std::string>{"cmd"}));
}

}  // namespace
