// The console library end to end: the field editor and screen blocks in a
// real pseudo-terminal through the terminal backend.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/harness/vterm_harness.h"

namespace {

const std::string kProbe = std::string(QX_BUILD_DIR) + "/tests/edit_field_probe";

// Starts the probe with arguments and waits for its first frame.
void StartProbe(PtySession& s, std::vector<std::string> args, std::vector<std::string> env = {}) {
  // args is a copy, so putting the program's path in front leaves the caller's list as it was.
  args.insert(args.begin(), kProbe);
  // ASSERT_TRUE needs a function returning void and leaves just this helper; the calling test goes
  // on after a failure here.
  ASSERT_TRUE(StartSession(s, args, env));
  Settle(s);
}

// The RESULT lines the probe prints after EditField returns, joined by " | ".
std::string ResultLine(PtySession& s) {
  // The results are read off the screen once the probe has ended, so they are complete by then.
  EXPECT_TRUE(WaitExit(s)) << ScreenDump(s);
  std::string results;
  for (int row = 1; row <= 25; row++) {
    std::string text = RowText(s, row);
    // rfind with position 0 tests whether the row starts with "RESULT ", and the 7 below is the
    // length of that prefix. Two fields give two rows, joined from top to bottom.
    if (text.rfind("RESULT ", 0) != 0) continue;
    if (!results.empty()) results += " | ";
    results += text.substr(7);
  }
  // With no result the screen itself is returned, so the failed comparison shows what the probe
  // displayed.
  return results.empty() ? "(no result)\n" + ScreenDump(s) : results;
}

struct EditCase {
  // Becomes part of the test's name through the lambda below, so it has to be unique and made of
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> args;
  std::string keys;  // as a terminal sends them
  std::string result;
};

class EditFieldKeys : public ::testing::TestWithParam<EditCase> {};

TEST_P(EditFieldKeys, EndsWithTextChangedAndExitKey) {
  const EditCase& c = GetParam();
  PtySession s;
  StartProbe(s, c.args);
  SendKeys(s, c.keys);
  EXPECT_EQ(ResultLine(s), c.result);
  EndSession(s);
}

const std::vector<std::string> kEnterEscDown = {"--exit", "13,27,335"};

// The first character typed replaces the offered text, so HELLO and A give A. Moving first keeps
// it: Home and then A give AHELLO. In "arrows_and_delete" the cursor starts behind abcd, two Lefts
// put it on c, and Delete leaves abd. In "insert_lasts_across_fields" Insert is pressed in the
// first field, and in the second X overwrites a instead of being inserted, giving Xbc.
INSTANTIATE_TEST_SUITE_P(
    Terminal, EditFieldKeys,
    ::testing::Values(
        EditCase{"typed", {"--text", ""}, "abc\r", "text=[abc] changed=1 exitKey=13"},
        EditCase{"utf8_umlaut", {"--text", ""}, "\xc3\xa4\r", "text=[ä] changed=1 exitKey=13"},
        EditCase{"replaces_offered", {"--text", "HELLO"}, "A\r", "text=[A] changed=1 exitKey=13"},
        EditCase{"xterm_home_keeps", {"--text", "HELLO"}, "\x1bOHA\r", "text=[AHELLO] changed=1 exitKey=13"},
        EditCase{"csi_home_keeps", {"--text", "HELLO"}, "\x1b[HA\r", "text=[AHELLO] changed=1 exitKey=13"},
        EditCase{"linux_home_keeps", {"--text", "HELLO"}, "\x1b[1~A\r", "text=[AHELLO] changed=1 exitKey=13"},
        EditCase{"arrows_and_delete", {"--text", "abcd"}, "\x1b[D\x1b[D\x1b[3~\r", "text=[abd] changed=1 exitKey=13"},
        EditCase{"backspace_127", {"--text", "abcd"}, "\x7f\x7f\r", "text=[ab] changed=1 exitKey=13"},
        EditCase{"esc_alone", {"--exit", "13,27", "--text", "x"}, "\x1b", "text=[x] changed=0 exitKey=27"},
        EditCase{"p_is_not_down", {"--exit", "13,27,335", "--text", ""}, "P\x1b[B", "text=[P] changed=1 exitKey=335"},
        EditCase{"insert_lasts_across_fields",
                 {"--fields", "2", "--text", "abc"},
                 "\x1b[2~\r\x1bOHX\r",
                 "text=[abc] changed=0 exitKey=13 | text=[Xbc] changed=1 exitKey=13"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

struct TermKeys {
  const char* term;
  const char* home;  // what that terminal sends for Home
};

TEST(EditFieldTerminals, KeysOfEachTerminalType) {
  const TermKeys cases[] = {
      {"xterm", "\x1bOH"}, {"xterm-256color", "\x1b[H"}, {"screen", "\x1b[1~"}, {"linux", "\x1b[1~"}};
  for (const TermKeys& c : cases) {
    PtySession s;
    ASSERT_TRUE(StartSession(s, {kProbe, "--text", "HELLO", "--exit", "13,27,335"}, {std::string("TERM=") + c.term}));
    Settle(s);
    // The result tells whether both keys were understood. Had Home been missed, A would have
    // replaced the offered text and given [A]. Down has to end the field with 335, which is in the
    // --exit list.
    SendKeys(s, std::string(c.home) + "A" + "\x1b[B");
    EXPECT_EQ(ResultLine(s), "text=[AHELLO] changed=1 exitKey=335") << c.term;
    EndSession(s);
  }
}

// Home and Down with Ctrl, Shift or Alt act as without, in each terminal's
// own form of them.
struct ModifiedKeys {
  const char* term;
  const char* home;
  const char* down;
};

TEST(EditFieldTerminals, ModifiedKeysOfEachTerminalType) {
  // The form depends on the terminal: the xterm rows carry the modifier as a number after a
  // semicolon, while the rxvt-unicode rows change the last character or put a second Escape in
  // front.
  const ModifiedKeys cases[] = {
      {"xterm", "\x1b[1;5H", "\x1b[1;5B"},            // Ctrl
      {"xterm", "\x1b[1;2H", "\x1b[1;3B"},            // Shift, Alt
      {"rxvt-unicode", "\x1b[7^", "\x1bOb"},          // Ctrl
      {"rxvt-unicode", "\x1b[7$", "\x1b[b"},          // Shift
      {"rxvt-unicode", "\x1b\x1b[7~", "\x1b\x1b[B"},  // Alt
  };
  for (const ModifiedKeys& c : cases) {
    PtySession s;
    ASSERT_TRUE(StartSession(s, {kProbe, "--text", "HELLO", "--exit", "13,27,335"}, {std::string("TERM=") + c.term}));
    Settle(s);
    SendKeys(s, std::string(c.home) + "A" + c.down);
    // c.home + 1 skips the first Escape byte, so that the failure message shows the rest of the
    // sequence as text.
    EXPECT_EQ(ResultLine(s), "text=[AHELLO] changed=1 exitKey=335") << c.term << " " << c.home + 1;
    EndSession(s);
  }
}

TEST(EditFieldScreen, FieldCellsCursorAndUmlautOnScreen) {
  PtySession s;
  // The attribute 30 is 1 * 16 + 14, which is background 1 and foreground 14. The field covers
  // columns 10 to 19.
  StartProbe(s, {"--text", "HELLO", "--row", "5", "--column", "10", "--attr", "30", "--width", "10"});
  for (int column = 10; column <= 19; column++) {
    EXPECT_EQ(CellFg(s, 5, column), 14) << column;
    EXPECT_EQ(CellBg(s, 5, column), 1) << column;
  }
  EXPECT_EQ(RowText(s, 5), "         HELLO");
  int row, column;
  CursorPosition(s, &row, &column);
  EXPECT_EQ(row, 5);
  // The five letters of HELLO fill columns 10 to 14, so the cursor waits on 15.
  EXPECT_EQ(column, 15);
  EXPECT_TRUE(s.cursorVisible);
  // End comes first so that the typed letter is added to HELLO instead of replacing it. Its two
  // UTF-8 bytes must end up in one cell, as code 132 of code page 437.
  SendKeys(s, "\x1bOF\xc3\xa4");  // End, then a typed ä
  Settle(s);
  EXPECT_EQ(CellCp437(s, 5, 15), 132) << ScreenDump(s);
  EXPECT_EQ(CellChar(s, 5, 15), U'ä');
  SendKeys(s, "\r");
  EXPECT_EQ(ResultLine(s), "text=[HELLOä] changed=1 exitKey=13");
  EXPECT_TRUE(TerminalIsCooked(s));
  EXPECT_TRUE(s.cursorVisible);
  EndSession(s);
}

TEST(EditFieldScreen, UnchangedScreenSendsNoCellsAndOneCellSendsAFewBytes) {
  PtySession s;
  StartProbe(s, {"--text", "abc", "--max", "10", "--width", "10"});
  size_t before = s.bytesReceived;
  SendKeys(s, "\x1b[C");  // Right at the end of the text: a beep, nothing drawn
  Settle(s);
  // The single byte allowed is the bell itself. A redraw of even one cell would take more.
  EXPECT_LE(s.bytesReceived - before, 1u);
  EXPECT_EQ(s.bells, 1);
  before = s.bytesReceived;
  SendKeys(s, "x");
  Settle(s);
  size_t sent = s.bytesReceived - before;
  EXPECT_GT(sent, 0u);
  EXPECT_LT(sent, 40u) << "one cell, its colours and a cursor move; a row would be far more";
  EndSession(s);
}

TEST(EditFieldScreen, SittingInTheEditorUsesNoCpu) {
  PtySession s;
  StartProbe(s, {"--text", ""});
  double start = CpuSeconds(s);
  usleep(2000000);
  // Over 2 seconds of waiting this allows 2.5 percent of a processor, so an editor that polls for
  // keys without sleeping would fail.
  EXPECT_LT(CpuSeconds(s) - start, 0.05);
  EndSession(s);
}

TEST(EditFieldScreen, HangUpEndsTheProgramWithinASecond) {
  PtySession s;
  StartProbe(s, {"--text", ""}, {kNoExitLeakCheck});
  HangUp(s);
  EXPECT_TRUE(WaitExit(s, kEndWithinMs));
  EndSession(s);
}

TEST(EditFieldScreen, SmallTerminalShowsNoticeThenRedrawsWhenLargeEnough) {
  PtySession s;
  StartProbe(s, {"--text", "HELLO"});
  // Rows come first here, while the notice puts columns first: 20 rows and 60 columns appear as
  // 60x20.
  ResizeSession(s, 20, 60);
  ASSERT_TRUE(WaitForText(s, "QX Menu needs 80x24; this terminal is 60x20.")) << ScreenDump(s);
  ResizeSession(s, 25, 80);
  ASSERT_TRUE(WaitForText(s, "HELLO")) << ScreenDump(s);
  // The background shows that the field came back with its colours and not just its text.
  EXPECT_EQ(CellBg(s, 5, 10), 1);
  EndSession(s);
}

TEST(ScreenBlocks, SaveAndRestoreRoundTripIncludingColumn80AndRow25) {
  PtySession s;
  StartProbe(s, {"--blocks"});
  struct Shown {
    int cp437, fg, bg;
  };
  auto grab = [&](int row, int column) {
    return Shown{CellCp437(s, row, column), CellFg(s, row, column), CellBg(s, row, column)};
  };
  // Four corners of the area from row 20 to 25 and column 71 to 80, one cell inside it, and two
  // neighbours just outside, on row 19 and in column 70.
  const int cells[][2] = {{20, 71}, {20, 80}, {25, 71}, {25, 80}, {22, 75}, {19, 80}, {25, 70}};
  std::vector<Shown> before;
  for (auto& c : cells) before.push_back(grab(c[0], c[1]));
  // Entry 3 is row 25, column 80: 105 % 26 is 1, so the cell holds B. This confirms that the
  // probe's pattern is on the screen before anything is covered.
  EXPECT_EQ(before[3].cp437, 'A' + (25 + 80) % 26) << ScreenDump(s);
  // The first key covers the block with blanks in white on red, the second restores it, and the
  // third ends the probe.
  SendKeys(s, " ");
  Settle(s);
  EXPECT_EQ(CellCp437(s, 25, 80), ' ');
  EXPECT_EQ(CellBg(s, 25, 80), 4);
  EXPECT_EQ(CellFg(s, 25, 80), 15);
  SendKeys(s, " ");
  Settle(s);
  for (size_t i = 0; i < before.size(); i++) {
    Shown now = grab(cells[i][0], cells[i][1]);
    EXPECT_EQ(now.cp437, before[i].cp437) << i;
    EXPECT_EQ(now.fg, before[i].fg) << i;
    EXPECT_EQ(now.bg, before[i].bg) << i;
  }
  // Writing to the last column of the bottom row can make a terminal scroll, which would shift the
  // whole screen up by a line.
  EXPECT_EQ(s.scrolledLines, 0);
  SendKeys(s, " ");
  EXPECT_TRUE(WaitExit(s));
  EndSession(s);
}

}  // namespace
