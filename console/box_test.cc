/*
 * Checks the row builders byte for byte without a screen, then draws a box on the headless screen
 * and reads back its characters and attributes.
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
  // The literal is split after the escape because a and b are hexadecimal digits and would be read
  // as part of it.
  EXPECT_EQ(BoxInner(BOX_SINGLE, "ab", 4),
            "\xb3"
            "ab  \xb3")
      << "filled with blanks";
  EXPECT_EQ(BoxInner(BOX_DOUBLE, "abcdef", 4),
            "\xba"
            "abcd\xba")
      << "cut to the width";
  EXPECT_EQ(std::string(1, BoxSide(BOX_DOUBLE)) + BoxSide(BOX_SINGLE), "\xba\xb3");
}

TEST_F(BoxTest, PutBoxDrawsEveryRowInOneAttribute) {
  // With an inner width of 2 the box spans columns 79 to 82, of which only 79 and 80 are on the
  // screen; two lines make rows 3 to 6.
  PutBox(3, 79, 2, {"x", "yz"}, BOX_DOUBLE, 0x1e);
  // Cut at the right edge of the screen, and nothing around it.
  EXPECT_EQ(ScreenText(2, 78, 6, 3),
            "   \n"
            " ╔═\n"
            " ║x\n"
            " ║y\n"
            " ╚═\n"
            "   \n");
  for (int r = 3; r <= 6; r++)
    for (int c = 79; c <= 80; c++) EXPECT_EQ(CellAt(r, c).attr, 0x1e) << r << "," << c;
  EXPECT_EQ(CellAt(7, 79).attr, 7) << "nothing below the box";
}

}  // namespace
