/*
 * Checks the cells of the 25 by 80 screen and the bytes drawn from them. The tests change the
 * screen through calls such as RestoreBlock, ScrollWindow and WriteText, then read cells back with
 * CellAt or ScreenText, or search the escape sequences that Sent returns. Rows and columns given
 * to these calls count from 1, while gScreen.hardware counts from 0.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include "tests/harness/headless.h"

namespace {

class ScreenTest : public HeadlessTest {};

// The SGR sequences of terminal output that set a colour.
std::string ColourSequences(const std::string& out) {
  std::string found;
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || out[end] != 'm') continue;
    std::string sgr = out.substr(at, end + 1 - at);
    // Whole sequences are compared, so a reset joined to something else, such as 0;1, would count
    // as a colour.
    if (sgr != "\x1b[0m" && sgr != "\x1b[1m" && sgr != "\x1b[7m") found += sgr;
  }
  return found;
}

// The video mode follows the terminal: one that loses its colours (a
// program started again on another terminal) gets the monochrome mode,
// and the screen already shown goes out again in bold and reverse alone.
TEST_F(ScreenTest, AMonochromeVideoModeRepaintsTheScreenWithoutColours) {
  RestoreBlock(1, 1, 1, 3, "ABC", std::string("\x0e\x70\x07", 3));
  std::string colour = Sent();
  EXPECT_NE(colour.find("\x1b[93mA\x1b[30;47mB"), std::string::npos) << colour;
  gTerminal.colour = false;
  InitVideo();
  std::string mono = Sent();
  // Each change of look starts from a reset, or A's bold would carry over to B and B's reverse to
  // C, whose 0x07 needs neither.
  EXPECT_NE(mono.find("\x1b[0m\x1b[1mA\x1b[0m\x1b[7mB\x1b[0mC"), std::string::npos)
      << "bright yellow in bold, a light background in reverse: " << mono;
  EXPECT_EQ(ColourSequences(mono), "");
  EXPECT_EQ(CellAt(1, 1).attr, 0x0e) << "the screen memory keeps its colours";
  gTerminal.colour = true;
  InitVideo();
  EXPECT_NE(Sent().find("\x1b[93;40mA"), std::string::npos) << "and shows them again";
}

TEST_F(ScreenTest, PlaceCursorHidesAndShowsAtTheRememberedPlace) {
  PlaceCursor(5, 12, 1, 6, 7);
  EXPECT_EQ(gScreen.hardware.row, 4);
  EXPECT_EQ(gScreen.hardware.column, 11);
  EXPECT_TRUE(CursorShown());
  PlaceCursor(-1, -1, 0, -1, -1);
  EXPECT_FALSE(CursorShown());
  EXPECT_EQ(gScreen.hardware.row, 43) << "parked below the screen";
  EXPECT_EQ(gScreen.hardware.column, 11);
  EXPECT_EQ(gScreen.hardware.startLine, 6);
  EXPECT_EQ(gScreen.hardware.endLine, 7);
  PlaceCursor(-1, -1, 1, -1, -1);
  EXPECT_EQ(gScreen.hardware.row, 4);
  EXPECT_EQ(gScreen.hardware.column, 11);
}

TEST_F(ScreenTest, PlaceCursorTurnsRowAndColumnZeroIntoOne) {
  PlaceCursor(0, 0, 1, 0, 7);
  EXPECT_EQ(gScreen.cursor.row, 1);
  EXPECT_EQ(gScreen.cursor.column, 1);
  EXPECT_EQ(gScreen.hardware.row, 0);
}

TEST_F(ScreenTest, SaveAndRestoreBlockRoundTripsTheCornerCells) {
  // The two patterns have periods of 251 and 256, so a pair of character and attribute repeats
  // only after 64256 cells and a misplaced cell shows.
  for (int i = 0; i < kScreenCells; i++)
    gScreen.cells[i] = Cell{static_cast<uint8_t>(i % 251 + 1), static_cast<uint8_t>(i % 256)};
  std::string chars, attrs;
  // Five rows of six columns from 21, 75 end exactly at 25, 80, so index 29 is the last cell of
  // the screen and index 6 starts row 22.
  SaveBlock(21, 75, 5, 6, chars, attrs);
  ASSERT_EQ(chars.size(), 30u);
  EXPECT_EQ(static_cast<uint8_t>(chars[29]), CellAt(25, 80).ch);
  EXPECT_EQ(static_cast<uint8_t>(attrs[29]), CellAt(25, 80).attr);
  EXPECT_EQ(static_cast<uint8_t>(chars[6]), CellAt(22, 75).ch) << "row after row";
  Cell before[kScreenCells];
  std::copy(std::begin(gScreen.cells), std::end(gScreen.cells), before);
  RestoreBlock(21, 75, 5, 6, std::string(30, 'x'), std::string(30, '\x4f'));
  EXPECT_EQ(CellAt(25, 80).ch, 'x');
  EXPECT_EQ(CellAt(21, 74).ch, before[20 * 80 + 73].ch) << "left of the block untouched";
  RestoreBlock(21, 75, 5, 6, chars, attrs);
  for (int i = 0; i < kScreenCells; i++) {
    EXPECT_EQ(gScreen.cells[i].ch, before[i].ch) << i;
    EXPECT_EQ(gScreen.cells[i].attr, before[i].attr) << i;
  }
}

TEST_F(ScreenTest, ScrollWindowMovesLinesAndBlanksTheNewOne) {
  for (int row = 1; row <= 5; row++)
    RestoreBlock(row, 1, 1, 3, std::string(3, static_cast<char>('0' + row)), std::string(3, '\x07'));
  // The window is rows 2 to 4 of columns 1 and 2; column 3 stays.
  ScrollWindow(1, 2, 4, 1, 2, 0x1E);
  // Direction 1 moves the window down: 22 goes to row 3, 33 to row 4, and 44 drops out for good.
  EXPECT_EQ(ScreenText(1, 1, 5, 3),
            "111\n"
            "  2\n"
            "223\n"
            "334\n"
            "555\n");
  EXPECT_EQ(CellAt(2, 1).attr, 0x1E);
  EXPECT_EQ(CellAt(2, 3).attr, 0x07);
  ScrollWindow(0, 2, 4, 1, 2, 0x07);
  EXPECT_EQ(ScreenText(1, 1, 5, 3),
            "111\n"
            "222\n"
            "333\n"
            "  4\n"
            "555\n");
}

TEST_F(ScreenTest, ScreenOutputWrapsAndScrollsInTheOutputColours) {
  SetColours(14, 1);
  ClearScreen();
  EXPECT_EQ(CellAt(25, 80).attr, 0x1E);
  MoveOutput(25, 79);
  // a and b fill columns 79 and 80 of row 25; c has no room left, so the screen scrolls and c
  // starts the new bottom row.
  WriteText("abc");
  EXPECT_EQ(CellAt(24, 79).ch, 'a') << "the screen scrolled up once";
  EXPECT_EQ(CellAt(24, 80).ch, 'b');
  EXPECT_EQ(CellAt(25, 1).ch, 'c');
  EXPECT_EQ(gScreen.outputRow, 25);
  EXPECT_EQ(gScreen.outputColumn, 2);
  WriteLineBreak();
  EXPECT_EQ(CellAt(24, 1).ch, 'c');
  EXPECT_EQ(gScreen.outputColumn, 1);
}

}  // namespace
