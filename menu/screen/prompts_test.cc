/*
 * Checks how prompt markers become batch text and how the prompt box takes and refuses answers.
 * Keys are queued before the call that reads them, since ExpandPrompts and AskValue take an answer
 * from the queue until Enter, key 13, ends it. The table cases compare whole command lines, while
 * the box tests read screen cells, attributes and the beep count. Each test starts a small menu
 * first, so that the box is drawn over a known screen.
 */
#include "menu/screen/prompts.h"

#include <gtest/gtest.h>

#include "tests/harness/menu_fixture.h"

namespace {

// One case runs its commands in order against one list of answers, so a later command can reuse
// what an earlier one asked for.
struct PromptCase {
  const char* name;
  std::vector<std::string> commands;
  std::vector<std::string> answers;  // typed, each followed by Enter
  std::vector<std::string> lines;
};

class ExpandPromptsCases : public MenuTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(ExpandPromptsCases, LinesForTheBatch) {
  const PromptCase& c = GetParam();
  StartMenu("%M\nA\n  x\n");
  // Answers are kept in gPrompts by number, so each case starts with none and its own queue is
  // asked for.
  gPrompts = PromptState{};
  for (const std::string& answer : c.answers) {
    HeadlessPushText(answer);
    HeadlessPushKey(13);
  }
  std::vector<std::string> lines;
  for (const std::string& command : c.commands) lines.push_back(ExpandPrompts(command));
  EXPECT_EQ(lines, c.lines);
  // A key left over means that a prompt was skipped or reused where the case expected a question.
  EXPECT_TRUE(gHeadless.scriptedKeys.empty()) << "every answer was asked for";
}

// A marker without quoted text swallows the blank after it: "copy @1 @2" with a and b gives "copy
// ab". A marker such as @0 returns the whole command unchanged, though earlier answers were
// already asked for. In the name of a condition or redirection, "a b" becomes a" "b, one word to
// the interpreter; inside the command's own quotes, or after the name, the blank stays as it is. A
// "%" is doubled at each use, as gPrompts keeps the answer as typed.
INSTANTIATE_TEST_SUITE_P(
    Commands, ExpandPromptsCases,
    ::testing::Values(
        PromptCase{"copy_to_a", {"copy @1\"File to copy\" A:"}, {"x.txt"}, {"copy x.txt A:"}},
        PromptCase{"reuse", {"copy @1\"File\" A:", "del @1"}, {"x.txt"}, {"copy x.txt A:", "del x.txt"}},
        PromptCase{"repeated_text", {"copy @1\"File\" A:", "type @1\"File\" /p"}, {"v"}, {"copy v A:", "type v /p"}},
        PromptCase{"quote_form", {"dir @\"Directory\""}, {"docs"}, {"dir docs"}},
        PromptCase{"two_numbers", {"copy @1\"From\" @2\"To\""}, {"a", "b"}, {"copy a b"}},
        PromptCase{"bare_markers_join", {"copy @1 @2"}, {"a", "b"}, {"copy ab"}},
        PromptCase{"bare_then_text", {"cd @1\\data"}, {"home"}, {"cd home\\data"}},
        PromptCase{"no_closing_quote", {"echo @1\"Text to the end"}, {"hi"}, {"echo hi"}},
        PromptCase{"at_zero_passes", {"echo @0 x", "echo @ x"}, {}, {"echo @0 x", "echo @ x"}},
        PromptCase{"later_bad_marker_drops_answers", {"copy @1\"A\" @0"}, {"v"}, {"copy @1\"A\" @0"}},
        PromptCase{"empty_answer_is_a_blank", {"copy @1 x", "del @1"}, {""}, {"copy  x", "del  "}},
        PromptCase{"answer_not_searched", {"echo @1 @2"}, {"@2", "b"}, {"echo @2b"}},
        PromptCase{"percent_is_doubled", {"echo @1 @2", "del @1"}, {"%V%", "100%"}, {"echo %%V%%100%%", "del %%V%%"}},
        PromptCase{"condition_name_stays_one_word",
                   {"if exist @1\"File\" type @1", "IF NOT EXIST x@1\"F\" if exist @1\"F\" del @1\"F\""},
                   {"a b"},
                   {"if exist a\" \"b type a b", "IF NOT EXIST xa\" \"b if exist a\" \"b del a b"}},
        PromptCase{"condition_name_in_quotes_keeps_its_blanks",
                   {"if exist \"x @1\"F\"y\" del \"x @1y\""},
                   {"a b"},
                   {"if exist \"x a by\" del \"x a by\""}},
        PromptCase{"answer_in_the_condition_stays_one_word",
                   {"if @1\"Cond\" echo x", "if not @1\"C\" echo x", "IF NOT @1\"C\" x", "if @1exist x y"},
                   {"exist nul wp"},
                   {"if exist\" \"nul\" \"wp echo x", "if not exist\" \"nul\" \"wp echo x",
                    "IF NOT exist\" \"nul\" \"wp x", "if exist\" \"nul\" \"wpexist x y"}},
        PromptCase{"a_tab_separates_the_condition_as_a_blank_does",
                   {"if\texist @1\"File\" prog", "\tif exist\t@1\"F\"\tprog", "if not\texist @1\"F\" prog"},
                   {"a b"},
                   {"if\texist a\" \"b prog", "\tif exist\ta\" \"b\tprog", "if not\texist a\" \"b prog"}},
        PromptCase{"answer_after_the_condition_is_the_command_text",
                   {"if exist x @1\"Cmd\"", "if exist x echo @1"},
                   {"a b"},
                   {"if exist x a b", "if exist x echo a b"}},
        PromptCase{"redirection_name_stays_one_word",
                   {"<@1\"In\" sort >> x@1\"In\" | more > \"@1\"In\"\"", "echo @1\"In\" > nul"},
                   {"a b"},
                   {"<a\" \"b sort >> xa\" \"b | more > \"a b\"", "echo a b > nul"}},
        PromptCase{"shell_syntax_is_text", {"printf %s @1"}, {"$(id); `id` x"}, {"printf %s $(id); `id` x"}}),
    [](const ::testing::TestParamInfo<PromptCase>& info) { return std::string(info.param.name); });

class PromptBox : public MenuTest {};

TEST_F(PromptBox, BoxAndFieldCells) {
  StartMenu("%M\nA\n  x\n");
  HeadlessPushText("ab");
  HeadlessPushKey(13);
  EXPECT_EQ(AskValue("File to copy"), "ab");
  EXPECT_EQ(ScreenText(21, 1, 5),
            "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n"
            "╔══════════════════════════════════════════════════════════════════════════════╗\n"
            "║ File to copy: ab                                                             ║\n"
            "╚══════════════════════════════════════════════════════════════════════════════╝\n"
            "░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░\n");
  EXPECT_EQ(CellAt(23, 1).attr, 0x1E);
  // The field starts at column 5 plus the prompt's length: 5 + 12 = 17. Its attribute 30 is 0x1E,
  // the same yellow on blue as the frame.
  EXPECT_EQ(CellAt(23, 17).attr, 30);
}

TEST_F(PromptBox, RedirectionPipeAndQuoteCharactersAreRefused) {
  StartMenu("%M\nA\n  x\n");
  HeadlessPushText("x | sh > f < g \"q\"");
  HeadlessPushKey(13);
  // The five refused characters beep and leave no trace, but the blanks around them stay, hence
  // the double blanks.
  EXPECT_EQ(AskValue("Name"), "x  sh  f  g q");
  EXPECT_EQ(gTerminal.beeps, 5);
}

// An answer naming one of the hand-off's own files would make a file that
// every batch of the menu directory waits on: refused with a beep and a line
// that says why, in any case and with any directory, until another comes.
TEST_F(PromptBox, AnAnswerNamingAHandOffFileIsRefused) {
  for (const char* answer :
       {"delbat.bat", "DELBAT.BAT", "F:\\MENUS\\delbat.bat", "x runmen.bat", "F:MENXXXX.BAT", "../menq0042.BAT"}) {
    SCOPED_TRACE(answer);
    StartMenu("%M\nA\n  x\n");
    HeadlessPushText(answer);
    HeadlessPushKey(13);
    HeadlessPushText("notes.txt");
    HeadlessPushKey(13);
    int beeps = gTerminal.beeps;
    EXPECT_EQ(AskValue("File"), "notes.txt");
    EXPECT_EQ(gTerminal.beeps - beeps, 1);
    // The refusal line stays on row 25 after the second answer is accepted.
    EXPECT_NE(Text(25, 1, 80).find("is one of the menu's own files: type another answer"), std::string::npos)
        << Text(25, 1, 80);
  }
  // The directory is dropped, but the letters keep the case they were typed in.
  EXPECT_EQ(HandOffFileNamed("F:\\MENUS\\DelBat.Bat"), "DelBat.Bat");
  for (const char* fine : {"delbat", "delbat.txt", "MEN.BAT", "MENA12345.BAT", "runmen.bat.txt", "my runmen"})
    EXPECT_EQ(HandOffFileNamed(fine), "") << fine;
}

TEST_F(PromptBox, LongPromptLeavesOneColumnThatScrolls) {
  StartMenu("%M\nA\n  x\n");
  HeadlessPushText("abc");
  HeadlessPushKey(13);
  EXPECT_EQ(AskValue(std::string(90, 'p')), "abc") << "a text past 73 characters is cut";
  // The 73 characters kept fill columns 3 to 75, the colon stands at 76 and a blank at 77, which
  // leaves column 78 for the field.
  EXPECT_EQ(CellAt(23, 76).ch, ':');
  EXPECT_EQ(CellAt(23, 78).attr, 30) << "the one-column field";
  EXPECT_EQ(CellAt(23, 79).ch, ' ');
  EXPECT_EQ(CellAt(23, 80).ch, 186);
}

}  // namespace
