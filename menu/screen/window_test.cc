#include "menu/screen/window.h"

#include <gtest/gtest.h>

#include "menu/menu_prep.h"
#include "script/script.h"

namespace {

struct GeometryCase {
  int width, options, centreRow, centreColumn;
  int left, top, bottom, textRight;
};

TEST(ComputeGeometry, PlacementByTheHeaderFields) {
  const GeometryCase cases[] = {
      {10, 1, 0, 0, 33, 12, 16, 45},    // one option, no position: rows 12 to 16
      {10, 10, 0, 0, 33, 8, 21, 45},    // ten options: rows 8 to 21
      {20, 3, 0, 70, 55, 11, 17, 77},   // right border on 79
      {20, 3, 0, 5, 1, 11, 17, 23},     // left border on 1
      {10, 10, 20, 0, 33, 11, 24, 45},  // moved up so that all options show
      {10, 16, 0, 0, 33, 5, 24, 45},    // sixteen options fill rows 5 to 24
      {10, 17, 0, 0, 33, 5, 24, 45},    // seventeen: 16 visible
      {75, 1, 0, 0, 1, 12, 16, 78},     // the widest menu
      {10, 40000, 0, 0, 33, 5, 24, 45}, {10, 2, -50, -50, 1, 5, 10, 13}, {10, 2, 32767, 32767, 65, 19, 24, 77},
  };
  for (const GeometryCase& c : cases) {
    gMenu = CurrentMenu{1, "%T", "T", c.centreRow, c.centreColumn, c.options, c.width};
    ComputeGeometry();
    EXPECT_EQ(gWindow.windowLeft, c.left) << c.width << " " << c.options;
    EXPECT_EQ(gWindow.windowTop, c.top) << c.width << " " << c.options;
    EXPECT_EQ(gWindow.windowBottom, c.bottom) << c.width << " " << c.options;
    EXPECT_EQ(gWindow.textRight, c.textRight) << c.width << " " << c.options;
    EXPECT_LE(gWindow.windowLeft + c.width + 4, 80);
    EXPECT_LE(gWindow.visibleRows, 16);
  }
}

TEST(TitleField, CentredInWidthLessOne) {
  EXPECT_EQ(TitleField("Tools", 10), "  Tools  ");
  EXPECT_EQ(TitleField("Tools", 6), "Tools") << "W is the name's length + 1";
  EXPECT_EQ(TitleField("Tools", 7), " Tools") << "the blank on the right falls off";
  EXPECT_EQ(TitleField("A very long title", 6), "A ver");
  EXPECT_EQ(TitleField("", 1), "");
}

}  // namespace
