#include "console/render.h"

#include <gtest/gtest.h>

#include "tests/harness/headless.h"

namespace {

class RenderTest : public HeadlessTest {};

// Counts the printable bytes of output that are not part of an escape sequence.
int CellBytes(const std::string& out) {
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

TEST_F(RenderTest, RunsOfTheSameCellGoOutAsOneRepeat) {
  RestoreBlock(5, 1, 1, 80, std::string(80, '\xb0'), std::string(80, '\x13'));
  std::string out = Sent();
  EXPECT_NE(out.find("\xe2\x96\x91\x1b[79b"), std::string::npos) << out;
  EXPECT_LT(out.size(), 30u);
  RestoreBlock(5, 10, 1, 2, "ab", "\x13\x13");  // two cells: no repeat
  out = Sent();
  EXPECT_NE(out.find("ab"), std::string::npos) << out;
}

TEST_F(RenderTest, CodePageGlyphsGoOutAsUtf8) {
  RestoreBlock(1, 1, 1, 4, "\xc9\x18\x19\x84", "\x07\x07\x07\x07");
  EXPECT_NE(Sent().find("╔↑↓ä"), std::string::npos);
}

TEST_F(RenderTest, NonUtf8TerminalDrawsLinesWithTheAlternateSet) {
  gTerminal.render.utf8 = false;
  RestoreBlock(1, 1, 1, 4, "\xc9\xcd\x84x", "\x07\x07\x07\x07");
  std::string out = Sent();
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

}  // namespace
