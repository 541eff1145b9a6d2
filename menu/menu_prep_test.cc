/*
 * Checks menu preparation and the lookup of names and paths, mostly on small scripts loaded from
 * text. Menus count from 1 in the order of their "%" lines, and MakeCurrent must pick one before
 * its options are sorted, measured or listed, since these steps work on the shared gMenu. Header
 * fields and path candidates are checked as plain function calls.
 */
#include "menu/menu_prep.h"

#include <gtest/gtest.h>

#include "script/script.h"
#include "script/script_file.h"

namespace {

// The option texts of the current menu in order.
std::vector<std::string> Texts() {
  std::vector<std::string> texts;
  for (int i = 1; const MenuOption* o = OptionAt(gMenu.currentMenu, i); i++) texts.emplace_back(o->optionText);
  return texts;
}

TEST(SortOptions, FoldedOrderStableTiesAndCodePageLetters) {
  LoadScriptText(
      "%M\ncherry\n  1\nBanana\n  2\napple\n  3\nSame\n  first\nsame\n  second\n\x84rger\n  ae\nZulu\n  z\n");
  MakeCurrent(1);
  SortOptions();
  // 0x84 stands after Zulu because the folded keys compare as unsigned bytes; Same and same fold
  // alike and keep their script order.
  EXPECT_EQ(Texts(), (std::vector<std::string>{"apple", "Banana", "cherry", "Same", "same", "Zulu", "\x84rger"}));
  EXPECT_EQ(CommandAt(*OptionAt(1, 4), 1), "first") << "commands move with their option";
  EXPECT_EQ(CommandAt(*OptionAt(1, 5), 1), "second");
}

struct FindCase {
  const char* request;
  int menu;  // 0: not found
};

TEST(FindMenu, ComparesTheNameWithoutRegardToCaseButWithBlanks) {
  LoadScriptText("%Main\nx\n%Tools,5,5,2\nx\n%Tools ,5,5\nx\n%Tools\nx\n%Empty\n");
  // Menus 2 and 4 are both named "%Tools": the first one wins. What follows a request's comma does
  // not count, but the blank in "%Tools " does.
  const FindCase cases[] = {{"%TOOLS", 2},  {"%tools,9,9", 2}, {"%Tools ", 3}, {"%Tool", 0},
                            {"%Toolsx", 0}, {"%MAIN", 1},      {"Tools", 0},   {"%Empty", 5}};
  for (const FindCase& c : cases) {
    int menu = 0;
    bool found = FindMenuByName(c.request, &menu);
    EXPECT_EQ(found ? menu : 0, c.menu) << c.request;
  }
}

struct HeaderCase {
  const char* header;
  const char* title;
  int row;
  int column;
};

TEST(SplitHeader, TitleAndPositionFields) {
  // 2.5 rounds to 3, text that is no number gives 0, and large values stop at the 16-bit limits
  // 32767 and -32768.
  const HeaderCase cases[] = {{"%Tools,12,40,3", "Tools", 12, 40},
                              {"%Tools,12", "Tools", 0, 12},
                              {"%Tools,12,", "Tools", 12, 0},
                              {"%Tools, ,7", "Tools", 0, 7},
                              {"%Tools,,40", "Tools", 0, 40},
                              {"%Main Menu", "Main Menu", 0, 0},
                              {"%Tools,", "Tools", 0, 0},
                              {"%", "", 0, 0},
                              {"%T,2.5,x", "T", 3, 0},
                              {"%T,99999,-99999", "T", 32767, -32768}};
  for (const HeaderCase& c : cases) {
    std::string title;
    // Both may start unset: SplitHeaderLine writes them for every header, even one without fields.
    int row, column;
    SplitHeaderLine(c.header, &title, &row, &column);
    EXPECT_EQ(title, c.title) << c.header;
    EXPECT_EQ(row, c.row) << c.header;
    EXPECT_EQ(column, c.column) << c.header;
  }
}

TEST(MeasureMenu, WidthFromNameAndOptionsCappedToTheScreen) {
  LoadScriptText("%Tools\nab\n  x\nlonger text\n  y\n%" + std::string(90, 'T') + "\nx\n  y\n%Wide\n" +
                 std::string(200, 'w') + "\n  z\n%Empty\n");
  MakeCurrent(1);
  // The name counts with its "%": "%Tools" is 6 wide, and "longer text" then raises the width to
  // 11.
  EXPECT_EQ(gMenu.menuWidth, 6);
  ASSERT_TRUE(MeasureMenuOptions());
  EXPECT_EQ(gMenu.menuWidth, 11);
  EXPECT_EQ(gMenu.optionCount, 2);
  MakeCurrent(2);
  EXPECT_EQ(gMenu.menuWidth, 78) << "the name alone is capped at 78";
  MakeCurrent(3);
  ASSERT_TRUE(MeasureMenuOptions());
  EXPECT_EQ(gMenu.menuWidth, kWidestMenu) << "wider options are cut to the screen";
  MakeCurrent(4);
  EXPECT_FALSE(MeasureMenuOptions());
}

TEST(PathCandidates, DosFormAndPosixForm) {
  EXPECT_EQ(PathCandidates("C:\\DOS;D:\\MENUS\\", "MAIN.mnu"),
            (std::vector<std::string>{"C:\\DOS\\MAIN.mnu", "D:\\MENUS\\MAIN.mnu"}));
  EXPECT_EQ(PathCandidates("/usr/local/bin:/bin/", "MAIN.mnu"),
            (std::vector<std::string>{"/usr/local/bin/MAIN.mnu", "/bin/MAIN.mnu"}));
  // An empty first entry still gives a candidate, a bare backslash and the name, while an empty
  // list gives none.
  EXPECT_EQ(PathCandidates(";X:\\", "M.mnu"), (std::vector<std::string>{"\\M.mnu", "X:\\M.mnu"}));
  EXPECT_TRUE(PathCandidates("", "M.mnu").empty());
}

}  // namespace
