/*
 * Checks the date text directly and the header through the screen cells once StartMenu has drawn
 * it. Rows and columns count from 1, so the expected columns are absolute screen positions. In the
 * user and printer cases the environment is set before StartMenu, because the header drawn then
 * shows those names.
 */
#include "menu/screen/header.h"

#include <gtest/gtest.h>

#include "tests/harness/menu_fixture.h"

namespace {

TEST(DateText, SuffixesAndYear) {
  const std::pair<int, const char*> days[] = {{1, "st"},  {2, "nd"},  {3, "rd"},  {4, "th"},  {11, "th"}, {12, "th"},
                                              {13, "th"}, {21, "st"}, {22, "nd"}, {23, "rd"}, {31, "st"}};
  for (const auto& d : days)
    EXPECT_EQ(DateText(d.first, 1, 2001), " " + std::to_string(d.first) + d.second + " January 2001");
  EXPECT_EQ(DateText(5, 3, 1994), " 5th March 1994");
  EXPECT_EQ(DateText(5, 3, 1994).size(), 15u);
}

class HeaderTest : public MenuTest {};

struct UserCase {
  const char* user;  // nullptr: not set
  const char* shown;
  int column;
};

TEST_F(HeaderTest, UserCentredPrinterEndingOnColumn77) {
  // The shown name starts at column 40 less half its length, rounded down: JANE, 4 long, at 38,
  // and the 12 characters of the default at 34.
  const UserCase cases[] = {
      {"  JANE  ", "JANE", 38}, {"ABCDEFGHIJ", "ABCDEFGHIJ", 35}, {"   ", " ", 40}, {nullptr, "QX Menu User", 34}};
  for (const UserCase& c : cases) {
    if (c.user) setenv("USER", c.user, 1);
    else unsetenv("USER");
    unsetenv("PRINTER");
    StartMenu("%M\nA\n  x\n");
    std::string shown = Text(2, c.column, static_cast<int>(strlen(c.shown)));
    EXPECT_EQ(shown, c.shown) << (c.user ? c.user : "(unset)");
    // The message has 20 characters, so it fills columns 58 to 77; the last cell read is the blank
    // at 78.
    EXPECT_EQ(Text(2, 58, 21), "No Printer Connected ") << "ends on column 77";
    EXPECT_EQ(CellAt(2, 77).ch, 'd');
  }
  setenv("PRINTER", "LASER", 1);
  StartMenu("%M\nA\n  x\n");
  EXPECT_EQ(Text(2, 73, 5), "LASER");
  unsetenv("PRINTER");
}

TEST_F(HeaderTest, FrameSupportLineAndColours) {
  StartMenu("%M\nA\n  x\n");
  EXPECT_EQ(CellAt(1, 1).ch, 0xda);
  EXPECT_EQ(CellAt(1, 80).ch, 0xbf);
  EXPECT_EQ(CellAt(4, 80).ch, 0xd9);
  EXPECT_EQ(Text(2, 1, 16), "\xb3 QX Menu v1.82 ");
  EXPECT_EQ(CellAt(2, 80).ch, 0xb3);
  EXPECT_EQ(Text(3, 1, 31), "\xb3 Tech Support : <Your Tel. No>");
  EXPECT_EQ(CellAt(3, 80).ch, 0xb3);
  EXPECT_EQ(CellAt(2, 5).attr, 0x31) << "blue on cyan";
  EXPECT_EQ(CellAt(5, 1).ch, 176);
  EXPECT_EQ(CellAt(25, 80).ch, 176);
  EXPECT_EQ(CellAt(25, 80).attr, 0x13) << "cyan on blue";
}

}  // namespace
