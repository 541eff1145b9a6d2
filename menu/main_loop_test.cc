#include "menu/main_loop.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/harness/menu_fixture.h"

namespace {

// A top menu of n options named Option 01 to Option nn.
std::string Numbered(int n) {
  std::string script = "%Numbers\n";
  for (int i = 1; i <= n; i++) {
    char line[32];
    snprintf(line, sizeof line, "Option %02d\n  cmd\n", i);
    script += line;
  }
  return script;
}

class NavigationTest : public MenuTest {
 protected:
  // The option shown on a row of the current window.
  std::string RowOption(int row) { return Text(row, gWindow.windowLeft + 3, 9); }
  bool UpArrow() { return CellAt(gWindow.firstOptionRow, gWindow.windowLeft + 1).ch == 24; }
  bool DownArrow() { return CellAt(gWindow.windowBottom - 1, gWindow.windowLeft + 1).ch == 25; }
  bool BarOn(int row) { return CellAt(row, gWindow.windowLeft + 3).attr == 0x71; }
};

TEST_F(NavigationTest, WrapAtBothEndsAndNoWrapWithW) {
  StartMenu(Numbered(3));
  Keys("DD");
  EXPECT_EQ(gWindow.selectedOption, 3);
  Keys("D");
  EXPECT_EQ(gWindow.selectedOption, 1);
  EXPECT_EQ(gWindow.highlightRow, gWindow.firstOptionRow);
  Keys("U");
  EXPECT_EQ(gWindow.selectedOption, 3);
  EXPECT_EQ(gWindow.highlightRow, gWindow.windowBottom - 1);
  EXPECT_TRUE(BarOn(gWindow.windowBottom - 1));
  EXPECT_FALSE(BarOn(gWindow.firstOptionRow));

  gSettings.MENUWRAPOFF = 1;
  Keys("D");
  EXPECT_EQ(gWindow.selectedOption, 3);
  Keys("H");
  Keys("U");
  EXPECT_EQ(gWindow.selectedOption, 1);
}

TEST_F(NavigationTest, TwentyOptionsScrollEndHomeAndArrows) {
  StartMenu(Numbered(20));
  EXPECT_EQ(gWindow.windowTop, 5);
  EXPECT_EQ(gWindow.windowBottom, 24);
  EXPECT_EQ(gWindow.visibleRows, 16);
  EXPECT_TRUE(DownArrow());
  EXPECT_FALSE(UpArrow());
  Keys(std::string(15, 'D'));
  EXPECT_EQ(gWindow.highlightRow, 23);
  Keys("D");
  EXPECT_EQ(gWindow.selectedOption, 17);
  EXPECT_EQ(gWindow.highlightRow, 23);
  EXPECT_EQ(RowOption(23), "Option 17");
  EXPECT_EQ(RowOption(8), "Option 02");
  EXPECT_TRUE(UpArrow());
  Keys("E");
  EXPECT_EQ(RowOption(8), "Option 05");
  EXPECT_EQ(RowOption(23), "Option 20");
  EXPECT_TRUE(BarOn(23));
  EXPECT_TRUE(UpArrow());
  EXPECT_FALSE(DownArrow());
  Keys("H");
  EXPECT_EQ(RowOption(8), "Option 01");
  EXPECT_EQ(RowOption(23), "Option 16");
  EXPECT_FALSE(UpArrow());
  EXPECT_TRUE(DownArrow());
}

TEST_F(NavigationTest, AnOverLongOptionShowsTheSameCutTextInEveryDrawing) {
  std::string longText = "Option 01 ";
  for (int i = 0; i < 80; i++) longText += static_cast<char>('a' + i % 26);
  std::string script = Numbered(20);
  script.replace(script.find("Option 01"), 9, longText);
  StartMenu(script);
  int w = gMenu.menuWidth;
  ASSERT_LT(w, static_cast<int>(longText.size()));
  // Every option row: the option cut to W, then the blank before the frame.
  auto expectRows = [&](const char* after) {
    int first = gWindow.selectedOption - (gWindow.highlightRow - gWindow.firstOptionRow);
    for (int row = gWindow.firstOptionRow; row < gWindow.windowBottom; row++) {
      int option = first + row - gWindow.firstOptionRow;
      std::string text = option == 1 ? longText : Text(row, gWindow.windowLeft + 3, 9);
      text = text.substr(0, static_cast<size_t>(w));
      text.resize(static_cast<size_t>(w), ' ');
      EXPECT_EQ(Text(row, gWindow.windowLeft + 3, w + 1), text + " ") << after << ", row " << row;
    }
  };
  expectRows("start");
  for (const char* keys : {"D", "U", "E", "H", "E", "H", "N", "P", "UD", "'O'O", "H'O"}) {
    Keys(keys);
    expectRows(keys);
  }
}

TEST_F(NavigationTest, PageDownAndUp) {
  StartMenu(Numbered(20));
  Keys("N");
  EXPECT_EQ(gWindow.selectedOption, 16);
  EXPECT_EQ(gWindow.highlightRow, 23);
  EXPECT_EQ(RowOption(8), "Option 01");
  Keys("E");
  Keys("P");
  EXPECT_EQ(gWindow.selectedOption, 5);
  EXPECT_EQ(gWindow.highlightRow, 8);
  EXPECT_EQ(RowOption(23), "Option 20");
  EXPECT_TRUE(UpArrow());
  EXPECT_FALSE(DownArrow());
  Keys("P");
  EXPECT_EQ(gWindow.selectedOption, 1);
  EXPECT_EQ(RowOption(23), "Option 16");
  EXPECT_FALSE(UpArrow());
  EXPECT_TRUE(DownArrow());
}

TEST_F(NavigationTest, FirstCharacterJumpsThroughAGroupAndTheWrap) {
  StartMenu("%Fruit\nBanana\n  b\nAvocado\n  a\nApple\n  a\n");
  struct Step {
    const char* keys;
    int selected;
  };
  const Step steps[] = {{"'A", 2}, {"'A", 1}, {"'b", 3}, {"'B", 3}, {"'z", 3}, {"'a", 1}};
  for (const Step& s : steps) {
    Keys(s.keys);
    EXPECT_EQ(gWindow.selectedOption, s.selected) << s.keys;
  }
}

TEST_F(NavigationTest, HistoryReplayEntersASubmenuOrMovesTheBar) {
  const std::string script =
      "%Main\nA one\n  x\nB two\n  x\nC three\n  %Sub\nD four\n  x\n%Sub\nSub one\n  x\nSub two\n  x\n";
  setenv("HT", "3;2;", 1);
  StartMenu(script);
  Keys("");
  std::string key;
  while (NextReplayedKey(&key)) ActOnKey(key);
  EXPECT_EQ(gStack.depth, 2);
  EXPECT_EQ(gWindow.selectedOption, 2);
  setenv("HT", "4;", 1);
  StartMenu(script);
  while (NextReplayedKey(&key)) ActOnKey(key);
  EXPECT_EQ(gStack.depth, 1);
  EXPECT_EQ(gWindow.selectedOption, 4);
  setenv("HT", "12;", 1);
  StartMenu(script);
  while (NextReplayedKey(&key)) ActOnKey(key);
  EXPECT_EQ(gWindow.selectedOption, 4) << "eleven Downs on four options, wrapping";
  // The script was edited while a command ran: option 3 no longer opens a
  // submenu. The way back places the bar on it and runs nothing (a hand-off
  // would end this process).
  setenv("HT", "3;2;", 1);
  StartMenu("%Main\nA one\n  x\nB two\n  x\nC three\n  echo ran\n%Sub\nSub one\n  x\nSub two\n  x\n");
  while (NextReplayedKey(&key)) ActOnKey(key);
  EXPECT_EQ(gStack.depth, 1);
  EXPECT_EQ(gWindow.selectedOption, 3);
  EXPECT_FALSE(NextReplayedKey(&key));
  unsetenv("HT");
}

TEST(ReplayFromHistory, PartsAndMalformedValues) {
  EXPECT_EQ(ReplayFromHistory("3;2;"), (std::vector<long>{2, 1}));
  EXPECT_EQ(ReplayFromHistory("4;"), (std::vector<long>{3}));
  EXPECT_EQ(ReplayFromHistory("1;"), (std::vector<long>{0}));
  EXPECT_EQ(ReplayFromHistory("4"), (std::vector<long>{3})) << "a last part without its ;";
  EXPECT_EQ(ReplayFromHistory("x;;-5;"), (std::vector<long>{0, 0, 0}));
  EXPECT_EQ(ReplayFromHistory("99999;40000;"), (std::vector<long>{99998, 39999})) << "not 16-bit";
  EXPECT_EQ(ReplayFromHistory("99999999999999999999999;"), (std::vector<long>{LONG_MAX - 1})) << "saturates";
}

// What a screen and the bar show, to compare two ways of getting there.
struct Shown {
  std::vector<uint8_t> cells;
  int selected, highlightRow, depth;
  bool moreAbove, moreBelow;
  bool operator==(const Shown&) const = default;
};

Shown Now() {
  Shown shown{{}, gWindow.selectedOption, gWindow.highlightRow, gStack.depth, gWindow.moreAbove, gWindow.moreBelow};
  for (const Cell& c : gScreen.cells) {
    shown.cells.push_back(c.ch);
    shown.cells.push_back(c.attr);
  }
  return shown;
}

// Forty options whose first letters repeat in groups: A to E, eight each,
// with a submenu on the fourth.
std::string Lettered(int n) {
  std::string script = "%Letters\n";
  for (int i = 0; i < n; i++) {
    char line[48];
    snprintf(line, sizeof line, "%c option %02d\n  %s\n", 'A' + (i / 8) % 5, i + 1, i == 3 ? "%Sub" : "cmd");
    script += line;
  }
  return script + "%Sub\nOne\n  x\nTwo\n  x\nThree\n  x\n";
}

TEST_F(NavigationTest, AJumpShowsTheScreenThatStepsWouldShow) {
  struct Case {
    const char* before;  // keys first
    char letter;
    bool wrapOff;
  };
  const Case cases[] = {
      {"", 'b', false},         // down within the first page
      {"", 'e', false},         // past the page: scrolls
      {"E", 'a', false},        // from the last option over the wrap
      {"EUUU", 'c', false},     // over the wrap from the middle of a scrolled page
      {"NND", 'd', false},      // from a scrolled page further down
      {"DDDDDDD", 'A', false},  // within a group, to its next member
      {"E", 'a', true},         // no wrap: the steps stop on the last option
      {"NN", 'a', true},        // no wrap, from a page with more below
      {"", 'z', false},         // no option starts with it
  };
  for (const Case& c : cases) {
    StartMenu(Lettered(40));
    gSettings.MENUWRAPOFF = c.wrapOff ? 1 : 0;
    Keys(c.before);
    int from = gWindow.selectedOption;
    Keys(std::string("'") + c.letter);
    Shown jumped = Now();
    int steps = (jumped.selected - from + 40) % 40;
    if (c.wrapOff && jumped.selected == 40) steps = 40 - from;
    StartMenu(Lettered(40));
    gSettings.MENUWRAPOFF = c.wrapOff ? 1 : 0;
    Keys(c.before);
    Keys(std::string(static_cast<size_t>(steps), 'D'));
    EXPECT_TRUE(Now() == jumped) << c.before << " then " << c.letter << ": on " << jumped.selected << " after " << steps
                                 << " steps";
  }
}

TEST_F(NavigationTest, AReplayedHistoryShowsTheScreenThatStepsWouldShow) {
  struct Case {
    const char* ht;
    std::string keys;  // the same by hand: Down steps and Enter
  };
  const Case cases[] = {
      {"1;", ""},         {"12;", std::string(11, 'D')}, {"40;", std::string(39, 'D')},
      {"4;3;", "DDDRDD"}, {"95;", std::string(14, 'D')},  // whole rounds of the forty options are left out
  };
  for (const Case& c : cases) {
    setenv("HT", c.ht, 1);
    StartMenu(Lettered(40));
    std::string key;
    while (NextReplayedKey(&key)) ActOnKey(key);
    Shown replayed = Now();
    unsetenv("HT");
    StartMenu(Lettered(40));
    Keys(c.keys);
    EXPECT_TRUE(Now() == replayed) << c.ht;
  }
}

TEST_F(NavigationTest, AMenuOverSixteenBitsComesBackOnItsOption) {
  setenv("HT", "40000;", 1);
  StartMenu(Numbered(40001));
  std::string key;
  while (NextReplayedKey(&key)) ActOnKey(key);
  unsetenv("HT");
  EXPECT_EQ(gWindow.selectedOption, 40000);
  EXPECT_EQ(RowOption(gWindow.highlightRow), std::string(OptionAt(gMenu.currentMenu, 40000)->optionText.substr(0, 9)));
  EXPECT_TRUE(BarOn(gWindow.highlightRow));
}

TEST_F(NavigationTest, SubmenuOpenedClosedAndReopenedPutsTheScreenBack) {
  StartMenu("%Main\nAlpha\n  x\nTools\n  %Tools\n%Tools,6,60\nHammer\n  h\nSaw\n  s\n");
  Keys("D");
  Cell before[kScreenCells];
  std::copy(std::begin(gScreen.cells), std::end(gScreen.cells), before);
  Keys("R");
  EXPECT_EQ(gStack.depth, 2);
  EXPECT_EQ(gMenu.title, "Tools");
  Keys("D");
  EXPECT_EQ(gWindow.selectedOption, 2);
  Keys("X");
  EXPECT_EQ(gStack.depth, 1);
  EXPECT_EQ(gWindow.selectedOption, 2) << "the parent's bar where it was";
  // The parent is drawn again in full, so a blank inside it may come back in
  // another foreground colour; what shows is the same.
  for (int i = 0; i < kScreenCells; i++) {
    ASSERT_EQ(gScreen.cells[i].ch, before[i].ch) << i;
    int mask = before[i].ch == ' ' ? 0xF0 : 0xFF;
    ASSERT_EQ(gScreen.cells[i].attr & mask, before[i].attr & mask) << "row " << i / 80 + 1 << " column " << i % 80 + 1;
  }
  Keys("R");
  EXPECT_EQ(gWindow.selectedOption, 1) << "a reopened submenu starts on option 1";
}

TEST_F(NavigationTest, MissingSubmenuShowsTheBoxAndKeepsTheParent) {
  StartMenu("%Main\nAlpha\n  x\nGone\n  %Missing,3,4\n");
  Keys("D");
  Cell before[kScreenCells];
  std::copy(std::begin(gScreen.cells), std::end(gScreen.cells), before);
  HeadlessPushKey('q');  // the key that closes the box
  Keys("R");
  EXPECT_EQ(gStack.depth, 1);
  EXPECT_EQ(gWindow.selectedOption, 2);
  for (int i = 0; i < kScreenCells; i++) ASSERT_EQ(gScreen.cells[i].ch, before[i].ch) << i;
}

// The mouse at a menu, with reports as a terminal sends them.
class MouseTest : public NavigationTest {
 protected:
  void SetUp() override {
    NavigationTest::SetUp();
    StartMouse();
  }
  // Sends bytes as the terminal does and acts on every key they make.
  void Send(const std::string& bytes) {
    HeadlessPushBytes(bytes);
    for (std::string key = ReadKey(); !key.empty(); key = ReadKey()) ActOnKey(key);
  }
  static std::string Report(int button, int row, int column, char final) {
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(column) + ";" + std::to_string(row) + final;
  }
  // A click: press and release at one cell.
  void Click(int row, int column, int button = 0) {
    Send(Report(button, row, column, 'M') + Report(button, row, column, 'm'));
  }
  void Wheel(bool down, int times) {
    for (int i = 0; i < times; i++) Send(Report(down ? 65 : 64, 12, 40, 'M'));
  }
  // A cell on an option row of the current window.
  int Column() { return gWindow.windowLeft + 5; }
};

const char kTools[] = "%Main\nAlpha\n  x\nTools\n  %Tools\nZeta\n  z\n%Tools,6,60\nHammer\n  h\nSaw\n  s\n";

TEST_F(MouseTest, AClickMovesTheBarAndASecondClickChooses) {
  StartMenu(kTools);
  int toolsRow = gWindow.firstOptionRow + 1;
  Click(toolsRow, Column());
  EXPECT_EQ(gWindow.selectedOption, 2);
  EXPECT_TRUE(BarOn(toolsRow));
  EXPECT_FALSE(BarOn(gWindow.firstOptionRow));
  EXPECT_EQ(gStack.depth, 1) << "the first click only moves the bar";
  Click(toolsRow, Column());  // a double click, or a later click on the bar
  EXPECT_EQ(gStack.depth, 2);
  EXPECT_EQ(gMenu.title, "Tools");
}

TEST_F(MouseTest, ADoubleClickOnTheBarChoosesOnce) {
  // The submenu opens over the cell, its bar there.
  StartMenu("%Main\nAlpha\n  x\nTools\n  %Tools\nZeta\n  z\n%Tools\nHammer\n  h\nSaw\n  s\n");
  Keys("D");
  int row = gWindow.highlightRow, column = gWindow.windowLeft + 4;
  Click(row, column);
  ASSERT_EQ(gStack.depth, 2);
  ASSERT_EQ(OptionAtCell(row, column), 1);
  // Its second click there is the same choice, not Hammer's.
  Click(row, column);
  EXPECT_EQ(gStack.depth, 2);
  EXPECT_TRUE(gHeadless.scriptedKeys.empty());
  Click(row + 1, column);
  EXPECT_EQ(gWindow.selectedOption, 2) << "a click elsewhere counts";
}

TEST_F(MouseTest, PressAndReleaseOnDifferentOptionsOrTheFrameChooseNothing) {
  StartMenu(kTools);
  Keys("D");
  int row = gWindow.highlightRow;
  Send(Report(0, row, Column(), 'M') + Report(0, row + 1, Column(), 'm'));
  EXPECT_EQ(gStack.depth, 1);
  EXPECT_EQ(gWindow.selectedOption, 2);
  Send(Report(0, row, Column(), 'M'));
  Keys("U");  // a key between press and release
  Send(Report(0, row, Column(), 'm'));
  EXPECT_EQ(gWindow.selectedOption, 1);
  EXPECT_EQ(gStack.depth, 1);
  for (int r : {gWindow.windowTop, gWindow.windowTop + 1, gWindow.windowBottom}) Click(r, Column());
  Click(gWindow.firstOptionRow + 1, gWindow.windowLeft);
  Click(gWindow.firstOptionRow + 1, 80);
  EXPECT_EQ(gWindow.selectedOption, 1) << "frame, title and the screen outside the top menu do nothing";
  EXPECT_EQ(gStack.depth, 1);
}

TEST_F(MouseTest, OutsideTheSubmenuOrARightClickCloseIt) {
  StartMenu(kTools);
  Keys("DR");
  ASSERT_EQ(gStack.depth, 2);
  Click(gWindow.windowTop - 1, gWindow.windowLeft);
  EXPECT_EQ(gStack.depth, 1);
  EXPECT_EQ(gWindow.selectedOption, 2) << "the parent as Esc leaves it";
  Keys("R");
  ASSERT_EQ(gStack.depth, 2);
  Click(gWindow.firstOptionRow, Column(), 2);
  EXPECT_EQ(gStack.depth, 1);
  Keys("R");
  Click(gWindow.firstOptionRow + 1, Column());
  EXPECT_EQ(gStack.depth, 2) << "inside the submenu a click moves its bar";
  EXPECT_EQ(gWindow.selectedOption, 2);
}

TEST_F(MouseTest, ARightClickAtTheTopMenuAsksTheExitPassword) {
  StartMenu(kTools);
  Send(Report(2, 12, 40, 'M') + Report(2, 12, 40, 'm') + "x\r");  // a wrong password
  EXPECT_TRUE(gHeadless.scriptedKeys.empty()) << "the password box read the keys";
  EXPECT_EQ(gStack.depth, 1);
}

TEST_F(MouseTest, TheWheelMovesOneOptionANotchScrollingWithoutWrap) {
  StartMenu(Numbered(20));
  Wheel(false, 1);
  EXPECT_EQ(gWindow.selectedOption, 1) << "no wrap to the last option";
  Wheel(true, 16);
  EXPECT_EQ(gWindow.selectedOption, 17);
  EXPECT_EQ(gWindow.highlightRow, 23);
  EXPECT_EQ(RowOption(23), "Option 17");
  EXPECT_TRUE(UpArrow());
  Wheel(true, 10);
  EXPECT_EQ(gWindow.selectedOption, 20) << "no wrap to the first option";
  EXPECT_FALSE(DownArrow());
  Wheel(false, 19);
  EXPECT_EQ(gWindow.selectedOption, 1);
  EXPECT_EQ(RowOption(8), "Option 01");
}

TEST_F(MouseTest, ReportsThatMakeNoEventAndReportsWhileOffDoNothing) {
  StartMenu(Numbered(5));
  int row = gWindow.firstOptionRow + 2;
  Send(Report(1, row, Column(), 'M') + Report(32, row, Column(), 'M') + Report(0, row, 81, 'M'));
  EXPECT_EQ(gWindow.selectedOption, 1);
  StopMouse();
  Click(row, Column());
  EXPECT_EQ(gWindow.selectedOption, 1);
}

}  // namespace
