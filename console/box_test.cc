/*
 * Checks the row strings byte by byte, then a whole box through the cells PutBox leaves on the
 * screen grid. Only the drawing test runs on the headless fixture; the strings need no screen.
 */
#include "console/box.h"

#include <gtest/gtest.h>

#include "console/screen.h"
#include "tests/harness/headless.h"

namespace {

class BoxTest : public HeadlessTest {};

TEST(BoxRows, CornersSidesAndTeesOfBothLines) {
  EXPECT_EQ(BoxTop(BOX_SINGLE, 3), "\xda\xc4\xc4\xc4\xbf");
  EXPECT_EQ(BoxBottom(BOX_SINGLE, 1), "\xc0\xc4\xd9");
  EXPECT_EQ(BoxTop(BOX_DOUBLE, 2), "\xc9\xcd\xcd\xbb");
  EXPECT_EQ(BoxAcross(BOX_DOUBLE, 2), "\xcc\xcd\xcd\xb9");
  EXPECT_EQ(BoxBottom(BOX_DOUBLE, 0), "\xc8\xbc");
  // The literal is split after \xb3 because a hex escape takes in every hex digit that follows,
  // and a and b are such digits.
  EXPECT_EQ(BoxInner(BOX_SINGLE, "ab", 4), "\xb3" "ab  \xb3") << "filled with blanks";
  EXPECT_EQ(BoxInner(BOX_DOUBLE, "abcdef", 4), "\xba" "abcd\xba") << "cut to the width";
  EXPECT_EQ(std::string(1, BoxSide(BOX_DOUBLE)) + BoxSide(BOX_SINGLE), "\xba\xb3");
}

TEST_F(BoxTest, PutBoxDrawsEveryRowInOneAttribute) {
  // The box is 4 columns wide, from 79 to 82; the loops compare columns 79 and 80 of rows 3 to 6.
  PutBox(3, 79, 2, {"x", "yz"}, BOX_DOUBLE, 0x1e);
  const char* rows[] = {"\xc9\xcd", "\xbax", "\xbay", "\xc8\xcd"};
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 2; c++) {
      EXPECT_EQ(CellAt(3 + r, 79 + c).ch, static_cast<unsigned char>(rows[r][c])) << r << "," << c;
      EXPECT_EQ(CellAt(3 + r, 79 + c).attr, 0x1e);
    }
  EXPECT_EQ(CellAt(7, 79).ch, ' ') << "nothing below the box";
  EXPECT_EQ(CellAt(3, 78).ch, ' ') << "nothing left of the box";
}

}  // namespace
