/*
 * Checks the bytes the screen writer sends for given changes of the screen memory. A test changes
 * cells or the cursor through RestoreBlock and PlaceCursor, takes the resulting bytes with Sent(),
 * and searches them for exact escape sequences. Bytes taken once do not come back, so a bare
 * Sent() sets the starting point for the next step. Some tests alter gTerminal first to pose as
 * another kind of terminal, and the random one feeds an emulator and compares every cell.
 */
#include "console/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/codepage.h"
#include "tests/harness/headless.h"
#include "tests/harness/vterm_harness.h"

namespace {

class RenderTest : public HeadlessTest {};

// Counts the printable bytes of output that are not part of an escape sequence.
int CellBytes(const std::string& out) {
  // For "\x1b[10;40HZ" the loop skips from the escape through the final H and counts 1, for Z. It
  // counts bytes, not characters, so a UTF-8 glyph of three bytes adds 3.
  int count = 0;
  for (size_t i = 0; i < out.size(); i++) {
    if (out[i] == '\x1b') {
      i++;
      if (i < out.size() && out[i] == '[') {
        while (i + 1 < out.size() && !(out[i + 1] >= 0x40 && out[i + 1] <= 0x7e)) i++;
        i++;
      }
      continue;
    }
    count++;
  }
  return count;
}

TEST_F(RenderTest, UnchangedScreenSendsNothing) {
  EXPECT_EQ(Sent(), "");
  RestoreBlock(3, 3, 1, 2, "ab", "\x1e\x1e");
  Sent();
  // PutRow bumps the change count even for equal cells, so the writer has to find out by comparing
  // cells that there is nothing to draw.
  RestoreBlock(3, 3, 1, 2, "ab", "\x1e\x1e");  // written again, same cells
  EXPECT_EQ(CellBytes(Sent()), 0);
}

TEST_F(RenderTest, OneChangedCellSendsAFewBytes) {
  RestoreBlock(10, 40, 1, 1, "Z", "\x07");
  std::string out = Sent();
  EXPECT_EQ(CellBytes(out), 1) << out;
  EXPECT_LT(out.size(), 16u) << out;
  EXPECT_NE(out.find("\x1b[10;40HZ"), std::string::npos) << out;
}

TEST_F(RenderTest, ColourCellsUseTheSixteenColours) {
  // The low nibble 0xE is bright PC colour 6, which is ANSI 3, hence 90 + 3 = 93; the high nibble
  // 1 is PC blue, ANSI 4, hence 44.
  RestoreBlock(1, 1, 1, 1, "A", "\x1e");  // yellow on blue
  std::string out = Sent();
  EXPECT_NE(out.find("\x1b[93;44m"), std::string::npos) << "one SGR for both colours: " << out;
}

TEST_F(RenderTest, EightColourTerminalShowsBrightForegroundInBold) {
  gTerminal.caps.colors = 8;
  gTerminal.render.pen = -1;
  RestoreBlock(1, 1, 1, 1, "A", "\x1e");
  std::string out = Sent();
  EXPECT_NE(out.find("\x1b[1m"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[33;44m"), std::string::npos) << out;
}

TEST_F(RenderTest, MonochromeUsesReverseAndBoldOnly) {
  StartConsole(false);
  RestoreBlock(1, 1, 1, 3, "ABC", std::string("\x70\x0f\x07", 3));
  std::string out = Sent();
  EXPECT_NE(out.find("\x1b[7mA"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[1mB"), std::string::npos) << out;
  EXPECT_EQ(out.find("\x1b[3"), std::string::npos) << "no colours: " << out;
  EXPECT_EQ(out.find("\x1b[4"), std::string::npos) << "no colours: " << out;
}

// A change of pen sends only what differs from the pen in force; bold and
// reverse go off only all together (sgr0), and the colours are set again.
TEST(RenderPen, AChangeSendsOnlyWhatDiffers) {
  struct Case {
    const char* name;
    int colors;
    bool mono;
    int from;
    int to;
    const char* sent;
  };
  // Attributes hold the background in the high nibble: 0x1E to 0x4E turns blue into red, PC colour
  // 4 but ANSI 1, hence 41. Where sgr0 is sent to drop bold, it drops the colours too, so 37;40
  // must follow.
  const Case cases[] = {
      {"new foreground", 256, false, 0x1E, 0x1F, "\x1b[97m"},
      {"new background", 256, false, 0x1E, 0x4E, "\x1b[41m"},
      {"pen not known", 256, false, -1, 0x07, "\x1b[0m\x1b[37;40m"},
      {"bright foreground in bold", 8, false, 0x07, 0x0F, "\x1b[1m"},
      {"bold off", 8, false, 0x0F, 0x07, "\x1b[0m\x1b[37;40m"},
      {"bold kept, new background", 8, false, 0x0F, 0x1F, "\x1b[44m"},
      {"reverse on", 256, true, 0x07, 0x70, "\x1b[7m"},
      {"reverse off", 256, true, 0x70, 0x07, "\x1b[0m"},
      {"reverse off, bold kept", 256, true, 0x7F, 0x0F, "\x1b[0m\x1b[1m"},
      {"another attribute that looks the same", 256, true, 0x70, 0x10, ""},
  };
  for (const Case& c : cases) {
    TermCaps caps;
    DefaultTermCaps(caps);
    caps.colors = c.colors;
    RenderState state{};
    state.mono = c.mono;
    state.pen = c.from;
    std::string out;
    RenderPen(c.to, caps, state, out);
    EXPECT_EQ(out, c.sent) << c.name;
    EXPECT_EQ(state.pen, c.to) << c.name;
  }
}

TEST_F(RenderTest, RunsOfTheSameCellGoOutAsOneRepeat) {
  // REP repeats the character before it, so one dash and a count of 79 fill the 80 columns.
  RestoreBlock(5, 1, 1, 80, std::string(80, '-'), std::string(80, '\x13'));
  std::string out = Sent();
  EXPECT_NE(out.find("-\x1b[79b"), std::string::npos) << out;
  EXPECT_LT(out.size(), 30u);
  RestoreBlock(5, 10, 1, 2, "ab", "\x13\x13");  // two cells: no repeat
  out = Sent();
  EXPECT_NE(out.find("ab"), std::string::npos) << out;
}

TEST_F(RenderTest, RunsOfOtherThanAsciiGoOutInFull) {
  RestoreBlock(5, 1, 1, 80, std::string(80, '\xb0'), std::string(80, '\x13'));
  std::string out = Sent();
  EXPECT_EQ(out.find("\x1b[79b"), std::string::npos) << "tmux repeats only ASCII: " << out;
  std::string tiles;
  for (int i = 0; i < 80; i++) tiles += "\xe2\x96\x91";
  EXPECT_NE(out.find(tiles), std::string::npos) << out;
  gTerminal.render.utf8 = false;
  RestoreBlock(6, 1, 1, 80, std::string(80, '\xc4'), std::string(80, '\x13'));
  out = Sent();
  EXPECT_NE(out.find("\x1b(0" + std::string(80, 'q')), std::string::npos) << "line set: " << out;
}

TEST_F(RenderTest, ALargerTerminalIsClearedToBlackBlanksOutsideTheScreen) {
  RenderState& state = gTerminal.render;
  state.terminalColumns = 90;
  state.terminalRows = 27;
  struct Case {
    bool bce;
    size_t blanks;  // written after the clear
  };
  // Both cases share one state, so the second also shows that RenderClear does not take the pen as
  // known after a clear. Without bce the blanks are 10 columns beside 25 rows and 90 columns in 2
  // rows below, 430 in all.
  for (Case c : {Case{true, 0}, Case{false, 10 * 25 + 90 * 2}}) {
    gTerminal.caps.bce = c.bce;
    std::string out;
    RenderClear(gTerminal.caps, state, out);
    size_t cleared = out.find(gTerminal.caps.clear);
    ASSERT_NE(cleared, std::string::npos) << out;
    EXPECT_NE(out.substr(0, cleared).find("37;40m"), std::string::npos) << "black first: " << out;
    std::string after = out.substr(cleared + gTerminal.caps.clear.size());
    EXPECT_EQ(static_cast<size_t>(std::count(after.begin(), after.end(), ' ')), c.blanks) << c.bce;
    // With bce the blanks must be absent, without it present, so the result of the search has to
    // equal the flag. Column 81 is the first one right of the screen.
    EXPECT_EQ(after.find("\x1b[1;81H" + std::string(10, ' ')) == std::string::npos, c.bce) << after;
    EXPECT_EQ(after.find("\x1b[27;1H" + std::string(90, ' ')) == std::string::npos, c.bce) << after;
  }
}

TEST_F(RenderTest, CodePageGlyphsGoOutAsUtf8) {
  RestoreBlock(1, 1, 1, 4, "\xc9\x18\x19\x84", "\x07\x07\x07\x07");
  EXPECT_NE(Sent().find("╔↑↓ä"), std::string::npos);
}

TEST_F(RenderTest, NonUtf8TerminalDrawsLinesWithTheAlternateSet) {
  gTerminal.render.utf8 = false;
  RestoreBlock(1, 1, 1, 4, "\xc9\xcd\x84x", "\x07\x07\x07\x07");
  std::string out = Sent();
  // The alternate set must be off before the last two cells, since a and x stand for other glyphs
  // in it. The letter ä has no line-drawing byte and falls back to a.
  EXPECT_NE(out.find("\x1b(0lq\x1b(Bax"), std::string::npos) << out;
}

TEST_F(RenderTest, HiddenCursorIsHiddenAndShownCursorPlaced) {
  PlaceCursor(7, 9, 1, 6, 7);
  std::string out = Sent();
  EXPECT_NE(out.find("\x1b[7;9H"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[?25h"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[4 q"), std::string::npos) << "underline: " << out;
  PlaceCursor(-1, -1, 0, -1, -1);
  EXPECT_EQ(Sent(), "\x1b[?25l");
}

// Expects the emulated terminal to show exactly the screen memory.
void ExpectTerminalShowsTheScreen(PtySession& terminal, int step) {
  // A failed ASSERT leaves only this function, so the caller has to check HasFatalFailure itself.
  for (int row = 1; row <= kScreenRows; row++) {
    for (int column = 1; column <= kScreenColumns; column++) {
      const Cell& cell = gScreen.cells[(row - 1) * kScreenColumns + column - 1];
      char32_t expected = cell.ch == 0 ? U' ' : Cp437ToUnicode(cell.ch);
      ASSERT_EQ(CellChar(terminal, row, column), expected) << "step " << step << " row " << row << " column " << column;
      ASSERT_EQ(CellFg(terminal, row, column), cell.attr & 0x0F)
          << "step " << step << " row " << row << " column " << column;
      ASSERT_EQ(CellBg(terminal, row, column), cell.attr >> 4 & 0x0F)
          << "step " << step << " row " << row << " column " << column;
    }
  }
}

TEST_F(RenderTest, TheTerminalEndsUpShowingTheScreenWhateverChanges) {
  // Random blocks, single cells and moving bars, fed to a terminal emulator:
  // relative cursor moves and the order of runs must never misplace a cell.
  PtySession terminal;
  StartEmulator(terminal);
  // The fresh emulator shows none of what the writer has on record, so the first output must carry
  // every cell.
  InvalidateRender(gTerminal.render);
  FeedEmulator(terminal, Sent());
  // The fixed seed gives the same steps on each run, so a step number in a failure message can be
  // reproduced.
  std::mt19937 random(8);
  for (int step = 0; step < 400; step++) {
    int kind = static_cast<int>(random() % 3);
    int height = kind == 0 ? 1 + static_cast<int>(random() % 6) : 1;
    int width = kind == 1 ? 1 : 1 + static_cast<int>(random() % 30);
    // Keeps the block on the screen: a height of 6 allows rows 1 to 20, a width of 30 columns 1 to
    // 51.
    int row = 1 + static_cast<int>(random() % (kScreenRows - height + 1));
    int column = 1 + static_cast<int>(random() % (kScreenColumns - width + 1));
    std::string chars, attrs;
    for (int i = 0; i < height * width; i++) {
      chars += static_cast<char>(kind == 2 ? 'A' + i % 7 : 32 + random() % 224);
      attrs += static_cast<char>(random() % 128);
    }
    RestoreBlock(row, column, height, width, chars, attrs);
    if (kind == 2 && row < kScreenRows) RestoreBlock(row + 1, column, 1, width, chars, std::string(width, '\x1f'));
    FeedEmulator(terminal, Sent());
    ExpectTerminalShowsTheScreen(terminal, step);
    // Leaves the loop rather than the test, so that EndSession still runs.
    if (HasFatalFailure()) break;
  }
  EndSession(terminal);
}

TEST_F(RenderTest, AMovingBarCostsOnePenChange) {
  std::string rows(20, 'x');
  RestoreBlock(11, 36, 2, 10, rows, std::string(10, '\x70') + std::string(10, '\x1f'));
  Sent();
  // From bar 13 on, two rows change. One pen is enough only if the row whose attribute is already
  // in force goes out first, so the order of the two rows alternates between steps; drawing top to
  // bottom each time would cost two.
  for (int bar = 12; bar < 20; bar++) {
    RestoreBlock(bar, 36, 1, 10, rows.substr(10), std::string(10, '\x1f'));
    RestoreBlock(bar + 1, 36, 1, 10, rows.substr(10), std::string(10, '\x70'));
    std::string out = Sent();
    size_t pens = 0;
    // The cells hold only x, so an m can come only from the end of a colour sequence.
    for (size_t at = out.find('m'); at != std::string::npos; at = out.find('m', at + 1)) pens++;
    EXPECT_EQ(pens, 1u) << out;
    EXPECT_LT(out.size(), 44u) << "twenty cells, one pen, two short moves: " << out;
  }
}

}  // namespace
