/*
 * Checks the start-up steps that turn arguments into words, words into settings, and a word into a
 * script name. The steps share the globals gStartup, gSettings and gWindow, so the tests set what
 * they depend on first. For switches the order is that of the program: read the settings, split
 * the line, apply the switches.
 */
#include "menu/startup.h"

#include <gtest/gtest.h>

#include "menu/screen/window.h"
#include "menu/settings.h"

namespace {

TEST(SplitCommandLine, EveryBlankEndsAWord) {
  SplitCommandLine("main  callchild /m");
  EXPECT_EQ(gStartup.commandWords[1], "MAIN");
  // The second blank ends an empty word and moves CALLCHILD to word 3, where the launcher check,
  // which looks at word 2, does not find it.
  EXPECT_EQ(gStartup.commandWords[2], "");
  EXPECT_EQ(gStartup.commandWords[3], "CALLCHILD");
  SplitCommandLine("CALLCHILD");
  EXPECT_EQ(gStartup.commandWords[1], "CALLCHILD");
  // Words left from the longer line before must be cleared.
  EXPECT_EQ(gStartup.commandWords[2], "");
  SplitCommandLine("a b c d e f g h i j k l");
  // Splitting stops at the blank that would begin word 11, so k and l are dropped.
  EXPECT_EQ(gStartup.commandWords[10], "J");
  SplitCommandLine("m\tx callchild");
  EXPECT_EQ(gStartup.commandWords[1], "M\tX") << "TAB is no separator";
}

struct SwitchCase {
  const char* tail;
  int mono, wrapOff, bulletin, saverOn, delay;
};

TEST(ApplySwitches, SwitchTable) {
  // As built: bulletin 1, wrap on, colour, saver on, 300 seconds.
  const SwitchCase cases[] = {
      {"main callchild /m /s:2", 1, 0, 1, 1, 120},
      {"main callchild /S:0", 0, 0, 1, 1, 300},
      {"main callchild /S:X", 0, 0, 1, 1, 300},
      {"main callchild /S:0.5", 0, 0, 1, 1, 30},
      {"main callchild /S:1.5", 0, 0, 1, 1, 90},
      {"main callchild /S:0.0125", 0, 0, 1, 1, 1},  // 0.75 s: to the nearest second
      {"main callchild /S:0.025", 0, 0, 1, 1, 2},   // 1.5 s: ties to even
      {"main callchild /S:0.075", 0, 0, 1, 1, 4},   // 4.5 s: down to the even one
      {"main callchild /S:0.00833", 0, 0, 1, 1, 0},
      {"main callchild /S:9999", 0, 0, 1, 1, 32767},
      {"main callchild /MONO /M: /w", 0, 1, 1, 1, 300},
      {"main callchild a b c d e /m", 0, 0, 1, 1, 300},  // /M as word 8
      {"main callchild /b /W /M", 1, 1, 1, 1, 300},
  };
  for (const SwitchCase& c : cases) {
    // ApplySwitches turns settings on but never off, so without a new read a /M from one case
    // would carry into the next.
    ReadSettings();
    SplitCommandLine(c.tail);
    ApplySwitches();
    EXPECT_EQ(gSettings.MONOON, c.mono) << c.tail;
    EXPECT_EQ(gSettings.MENUWRAPOFF, c.wrapOff) << c.tail;
    EXPECT_EQ(gSettings.BULLETIN, c.bulletin) << c.tail;
    EXPECT_EQ(gSettings.SCREENSAVERON, c.saverOn) << c.tail;
    // A delay that is not above zero leaves the built-in 300, but 0.00833 minutes is positive and
    // its 0.4998 seconds round to 0.
    EXPECT_EQ(gSettings.SCREENSAVERDELAY, c.delay) << c.tail;
  }
}

// The variable can only refuse the mouse: "on" does not overrule the site, and an empty value
// counts as unset.
TEST(MouseWanted, TheSiteSettingTheVariableAndAccessibleModeTurnItOff) {
  const struct {
    bool siteAllows;
    bool accessible;
    const char* variable;
    bool wanted;
  } cases[] = {
      {true, false, nullptr, true}, {true, false, "", true},        {true, false, "on", true},
      {true, false, "off", false},  {true, false, "OFF", false},    {true, false, "0", false},
      {true, false, "no", false},   {false, false, nullptr, false}, {false, false, "on", false},
      {true, true, nullptr, false},
  };
  for (const auto& c : cases) {
    gWindow.followBar = c.accessible;
    EXPECT_EQ(MouseWanted(c.siteAllows, c.variable), c.wanted)
        << c.siteAllows << c.accessible << (c.variable ? c.variable : "unset");
  }
  // The flag is global, so it is put back for tests that run later.
  gWindow.followBar = false;
}

TEST(ScriptNameFromWord, MnuOnlyWithoutADot) {
  EXPECT_EQ(ScriptNameFromWord("MAIN"), "MAIN.mnu");
  EXPECT_EQ(ScriptNameFromWord("MENUS.TXT"), "MENUS.TXT");
  // A dot anywhere in the word counts, even in a leading "..", so no extension is added here.
  EXPECT_EQ(ScriptNameFromWord("..\\MENU"), "..\\MENU");
  EXPECT_EQ(ScriptNameFromWord("F:\\MENUS\\MAIN"), "F:\\MENUS\\MAIN.mnu");
}

TEST(CommandTail, JoinsArgumentsAndDropsLeadingBlanks) {
  char a0[] = "MENUQX", a1[] = "  main", a2[] = "", a3[] = "callchild";
  char* argv[] = {a0, a1, a2, a3};
  // The empty argument still brings its joining blank, which leaves two blanks in a row.
  EXPECT_EQ(CommandTail(4, argv), "main  callchild");
}

}  // namespace
