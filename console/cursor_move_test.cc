/*
 * Compares the exact bytes CursorMove returns, first with the full default motions, then with a
 * description that has hardly any. The cases count rows and columns from 0, the addresses in the
 * bytes from 1.
 */
#include "console/cursor_move.h"

#include <gtest/gtest.h>

namespace {

struct MoveCase {
  const char* name;
  int fromRow, fromColumn, row, column;
  const char* bytes;
};

TEST(CursorMove, TheShortestOfTheTerminalsMoves) {
  CursorCaps caps;
  DefaultCursorCaps(caps);
  // "left ten" is a tie: \x1b[10D and \x1b[36G both take five bytes, and the counted move stays
  // because Keep replaces it only by a shorter one.
  const MoveCase cases[] = {
      {"unknown position", -1, -1, 4, 9, "\x1b[5;10H"},
      {"already there", 4, 9, 4, 9, ""},
      {"right one", 4, 9, 4, 10, "\x1b[C"},
      {"left two", 4, 9, 4, 7, "\b\b"},
      {"left ten", 4, 45, 4, 35, "\x1b[10D"},
      {"first column", 4, 45, 4, 0, "\r"},
      {"down one", 4, 9, 5, 9, "\n"},
      {"up one, not from the top", 4, 9, 3, 9, "\x1bM"},
      {"down one and back to the bar's start", 10, 45, 11, 35, "\n\x1b[10D"},
      {"far away", 0, 0, 20, 70, "\x1b[21;71H"},
      {"down and to a small column", 20, 70, 21, 2, "\n\x1b[3G"},
  };
  for (const MoveCase& c : cases)
    EXPECT_EQ(CursorMove(caps, c.fromRow, c.fromColumn, c.row, c.column), c.bytes) << c.name;
}

TEST(CursorMove, ATerminalWithOnlyAbsoluteMovesGetsThem) {
  CursorCaps caps;
  caps.cup = "\x1b[%i%p1%d;%p2%dH";
  EXPECT_EQ(CursorMove(caps, 4, 9, 4, 10), "\x1b[5;11H");
  EXPECT_EQ(CursorMove(caps, 4, 9, 5, 9), "\x1b[6;10H");
  caps.cr = "\r";  // a return alone reaches only the first column
  EXPECT_EQ(CursorMove(caps, 4, 9, 4, 0), "\r");
  // The return reaches column 0, but nothing here leads from row 4 to row 5, so the whole move
  // falls back to the absolute one.
  EXPECT_EQ(CursorMove(caps, 4, 9, 5, 0), "\x1b[6;1H");
}

}  // namespace
