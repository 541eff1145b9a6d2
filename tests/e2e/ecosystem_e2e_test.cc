// Installing, login-shell use, the script checker, the accessible mode and
// terminal conventions, through the pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/harness/temp_dir.h"
#include "tests/harness/vterm_harness.h"

namespace {

// Runs the built or freshly installed menu program in a pseudo-terminal and judges it by its exit
// status and by the text, cells or raw bytes it puts out. Each test writes its scripts into a
// scratch directory and steers the program through arguments, environment entries and the working
// directory. The fixture's session is closed in TearDown; further sessions are local to a test and
// closed there. Where a run is meant to end, the test waits for the exit before it reads the
// status. The screen can still be searched after that.
const std::string kBuild = QX_BUILD_DIR;

class Ecosystem : public ScratchDirTest {
 protected:
  // Ends the session even when a failed ASSERT left the test early, and does so before the base
  // class has its turn with the scratch directory the program runs in.
  void TearDown() override {
    EndSession(s);
    ScratchDirTest::TearDown();
  }
  PtySession s;
};

TEST_F(Ecosystem, InstalledLauncherFindsMenuqxAndTheManualPages) {
  std::string prefix = dir + "/prefix";
  std::string install = "cmake --install '" + kBuild + "' --prefix '" + prefix + "' > /dev/null";
  ASSERT_EQ(system(install.c_str()), 0);
  mkdir((dir + "/menus").c_str(), 0755);
  std::string copy = "cp '" + prefix + "/share/doc/qxmenu/examples/demo.mnu' '" + dir + "/menus/'";
  ASSERT_EQ(system(copy.c_str()), 0);
  ASSERT_TRUE(StartSession(s, {prefix + "/bin/menu", "demo"}, {"HT", "PATH=/usr/bin:/bin"}, dir + "/menus"));
  ASSERT_TRUE(WaitForText(s, "QX Menu Demo")) << ScreenDump(s);
  for (const char* page : {"menu", "MENUQX", "menusup", "qxmenu-script"}) {
    std::string man = "man -M '" + prefix + "/share/man' -w " + page + " > /dev/null 2>&1";
    EXPECT_EQ(system(man.c_str()), 0) << page;
  }
  // Without a script of its own the user gets the script of this prefix.
  std::string etc = prefix + "/etc/qxmenu";
  ASSERT_EQ(system(("mkdir -p '" + etc + "'").c_str()), 0);
  std::ofstream(etc + "/menu.mnu") << "%Prefix Menu\nA\n  ls\n";
  PtySession login;
  ASSERT_TRUE(StartSession(login, {prefix + "/bin/menu"},
                           {"HT", "HOME=" + dir, "QXMENU_SCRIPT", "QXMENU_DIR=" + dir + "/menus", "PATH=/usr/bin:/bin"},
                           dir));
  EXPECT_TRUE(WaitForText(login, "Prefix Menu")) << ScreenDump(login);
  EndSession(login);
}

// The installed system script wins over the user's own, which any way of
// writing one file in the home directory could make; a setting file only
// root can write lets personal scripts come first again.
TEST_F(Ecosystem, LoginShellPrefersTheSystemScriptUnlessTheSiteAllowsPersonalOnes) {
  std::string prefix = dir + "/prefix";
  std::string install = "cmake --install '" + kBuild + "' --prefix '" + prefix + "' > /dev/null";
  ASSERT_EQ(system(install.c_str()), 0);
  std::string etc = prefix + "/etc/qxmenu";
  ASSERT_EQ(system(("mkdir -p '" + etc + "' '" + dir + "/.config/qxmenu'").c_str()), 0);
  std::ofstream(etc + "/menu.mnu") << "%System Menu\nA\n  ls\n";
  std::ofstream(dir + "/.config/qxmenu/menu.mnu") << "%Home Menu\nA\n  ls\n";
  std::vector<std::string> env = {"HT", "HOME=" + dir, "QXMENU_SCRIPT", "QXMENU_DIR", "PATH=/usr/bin:/bin"};
  ASSERT_TRUE(StartSessionAs(s, prefix + "/bin/menu", {"-menu"}, env, "/"));
  EXPECT_TRUE(WaitForText(s, "System Menu")) << ScreenDump(s);
  EndSession(s);
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a setting file that only root can write";
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  std::ofstream(etc + "/personal-scripts") << "";
  chmod((etc + "/personal-scripts").c_str(), 0666);
  PtySession writable;
  ASSERT_TRUE(StartSessionAs(writable, prefix + "/bin/menu", {"-menu"}, env, "/"));
  EXPECT_TRUE(WaitForText(writable, "System Menu")) << "a setting others may write does not count\n"
                                                    << ScreenDump(writable);
  EndSession(writable);
  chmod((etc + "/personal-scripts").c_str(), 0644);
  PtySession allowed;
  ASSERT_TRUE(StartSessionAs(allowed, prefix + "/bin/menu", {"-menu"}, env, "/"));
  EXPECT_TRUE(WaitForText(allowed, "Home Menu")) << ScreenDump(allowed);
  EndSession(allowed);
}

TEST_F(Ecosystem, DashCIsRefusedAtOnce) {
  ASSERT_TRUE(StartSession(s, {kBuild + "/menu", "-c", "true"}));
  ASSERT_TRUE(WaitExit(s, 2000));
  // The command true would have ended with 0, so 67 shows that the status is the menu's own.
  EXPECT_EQ(WEXITSTATUS(s.status), 67);
  EXPECT_TRUE(WaitForText(s, "does not run commands (-c)"));
}

TEST_F(Ecosystem, LoginShellFindsTheUsersDefaultScript) {
  std::string config = dir + "/.config/qxmenu";
  std::string command = "mkdir -p '" + config + "'";
  ASSERT_EQ(system(command.c_str()), 0);
  std::ofstream(config + "/menu.mnu") << "%Home Menu\nList\n  ls\n";
  ASSERT_TRUE(
      StartSessionAs(s, kBuild + "/menu", {"-menu"}, {"HOME=" + dir, "QXMENU_SCRIPT", "QXMENU_DIR", "HT"}, "/"));
  ASSERT_TRUE(WaitForText(s, "Home Menu")) << ScreenDump(s);
  struct stat st;
  ASSERT_EQ(stat((dir + "/.qxmenu").c_str(), &st), 0) << "the menu directory is made";
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  SendKeys(s, "\r");  // hand-off and back, from the user's own menu directory
  ASSERT_TRUE(WaitForText(s, "Home Menu"));
}

TEST_F(Ecosystem, NoScriptAndARefusedMenuDirectoryEndWithStatusesOfTheirOwn) {
  Write("m.mnu", "%Main\nA\n  ls\n");
  Write("file", "");
  ASSERT_TRUE(StartSession(s, {kBuild + "/menu"}, {"QXMENU_SCRIPT=" + dir + "/none.mnu", "QXMENU_DIR=" + dir}, dir));
  ASSERT_TRUE(WaitExit(s));
  EXPECT_EQ(WEXITSTATUS(s.status), 68);
  EXPECT_TRUE(WaitForText(s, "menu: no menu script")) << ScreenDump(s);
  // The message names the file that QXMENU_SCRIPT named, and why.
  EXPECT_TRUE(WaitForText(s, "none.mnu: No such")) << ScreenDump(s);
  PtySession refused;
  ASSERT_TRUE(StartSession(refused, {kBuild + "/menu"},
                           {"QXMENU_SCRIPT=" + dir + "/m.mnu", "QXMENU_DIR=" + dir + "/file"}, dir));
  ASSERT_TRUE(WaitExit(refused));
  EXPECT_EQ(WEXITSTATUS(refused.status), 69);
  EXPECT_TRUE(WaitForText(refused, "is not a directory of your own")) << ScreenDump(refused);
  EndSession(refused);
}

TEST_F(Ecosystem, CheckReportsLinesAndExitsOneOrZero) {
  Write("bad.mnu", "Stray\n%Main\nA\n  %Nowhere\n");
  Write("good.mnu", "%Main\nA\n  ls\n");
  ASSERT_TRUE(StartSession(s, {kBuild + "/menu", "--check", dir + "/bad.mnu"}));
  ASSERT_TRUE(WaitExit(s));
  EXPECT_EQ(WEXITSTATUS(s.status), 1);
  EXPECT_TRUE(WaitForText(s, "bad.mnu:1: this line stands before the first menu header")) << ScreenDump(s);
  EXPECT_TRUE(WaitForText(s, "bad.mnu:4: the submenu %Nowhere has no menu header"));
  EXPECT_TRUE(WaitForText(s, "bad.mnu: 2 findings"));
  PtySession good;
  ASSERT_TRUE(StartSession(good, {kBuild + "/menu", "--check", dir + "/good.mnu"}));
  ASSERT_TRUE(WaitExit(good));
  EXPECT_EQ(WEXITSTATUS(good.status), 0);
  EXPECT_TRUE(WaitForText(good, "good.mnu: no findings"));
  EndSession(good);
  // The name as the menu program takes it: ".mnu" added, PATH searched.
  PtySession named;
  ASSERT_TRUE(StartSession(named, {kBuild + "/menu", "--check", "good"}, {}, dir));
  ASSERT_TRUE(WaitExit(named));
  EXPECT_EQ(WEXITSTATUS(named.status), 0) << ScreenDump(named);
  EXPECT_TRUE(WaitForText(named, "good: no findings"));
  EndSession(named);
  PtySession missing;
  ASSERT_TRUE(StartSession(missing, {kBuild + "/menu", "--check", "nothing"}, {}, dir));
  ASSERT_TRUE(WaitExit(missing));
  EXPECT_EQ(WEXITSTATUS(missing.status), 2);
  EXPECT_TRUE(WaitForText(missing, "cannot read the script nothing"));
  EndSession(missing);
  // The character is named as the user wrote it.
  Write("bullet.mnu", "%Main\n\xe2\x80\xa2 Mail\nB\n  ls\n");
  PtySession bullet;
  ASSERT_TRUE(StartSession(bullet, {kBuild + "/menu", "--check", "bullet"}, {}, dir));
  ASSERT_TRUE(WaitExit(bullet));
  EXPECT_EQ(WEXITSTATUS(bullet.status), 1);
  EXPECT_TRUE(WaitForText(bullet, "bullet:2: the line starts with \"\xe2\x80\xa2\" (U+2022)")) << ScreenDump(bullet);
  EndSession(bullet);
  // A drive mapped to a directory that is not there fails as an unmapped one.
  Write("drives.mnu", "%Main\nA\n  F:\n  Q:\n");
  PtySession drives;
  ASSERT_TRUE(StartSession(drives, {kBuild + "/menu", "--check", "drives"},
                           {"QXDRIVES=F:" + dir + ";Q:" + dir + "/gone"}, dir));
  ASSERT_TRUE(WaitExit(drives));
  EXPECT_EQ(WEXITSTATUS(drives.status), 1);
  EXPECT_TRUE(WaitForText(drives, "drives:4: drive Q: is not mapped")) << ScreenDump(drives);
  EXPECT_TRUE(WaitForText(drives, "drives: 1 finding")) << ScreenDump(drives);
  EndSession(drives);
  // A batch file is looked for where the option's drive change and cd have
  // taken the commands; each option starts again where the menu runs.
  ASSERT_EQ(mkdir((dir + "/APPS").c_str(), 0755), 0);
  Write("APPS/SITE.BAT", "@echo off\r\n");
  Write("moved.mnu", "%Main\nA\n  F:\n  cd \\APPS\n  call SITE\nB\n  call SITE\nC\n  cd\\apps\n  site\n");
  PtySession moved;
  ASSERT_TRUE(StartSession(moved, {kBuild + "/menu", "--check", "moved"}, {"QXDRIVES=F:" + dir}, dir));
  ASSERT_TRUE(WaitExit(moved));
  EXPECT_TRUE(WaitForText(moved, "moved:7: \"SITE\" is neither")) << ScreenDump(moved);
  EXPECT_TRUE(WaitForText(moved, "moved: 1 finding")) << ScreenDump(moved);
  EndSession(moved);
}

TEST_F(Ecosystem, AccessibleModeKeepsTheCursorOnTheBar) {
  Write("a.mnu", "%Main\nAlpha\n  a\nBeta\n  b\nGamma\n  c\n");
  ASSERT_TRUE(StartSession(s, {kBuild + "/menu", "--accessible", "a"}, {"HT"}, dir));
  ASSERT_TRUE(WaitForText(s, "Alpha"));
  Settle(s, 100);
  // The empty string sends nothing and checks the position at the start. Then come Down twice, Up,
  // End and a letter that selects an entry by its first character.
  const char* keys[] = {"", "\x1b[B", "\x1b[B", "\x1b[A", "\x1b[F", "g"};
  for (const char* key : keys) {
    SendKeys(s, key);
    Settle(s, 100);
    int row, column;
    CursorPosition(s, &row, &column);
    EXPECT_TRUE(s.cursorVisible) << key;
    // Background 7 marks the bar, so the cursor's row is checked without naming it.
    EXPECT_EQ(CellBg(s, row, column), 7) << "the cursor stands on the bar after " << key << "\n" << ScreenDump(s);
    // The column stays the same although the entries differ in length; only the row follows the
    // bar.
    EXPECT_EQ(column, 38);
  }
}

TEST_F(Ecosystem, AScriptWithAByteOrderMarkShowsItsMenus) {
  // EF BB BF is the UTF-8 byte order mark. If it were kept, the first line would not begin with %
  // and would not count as a menu header.
  Write("bom.mnu", "\xef\xbb\xbf%K\xc3\xa4se\r\nListe\r\n  ls\r\n");
  ASSERT_TRUE(StartSession(s, {kBuild + "/menu", "bom"}, {"HT"}, dir));
  ASSERT_TRUE(WaitForText(s, "Liste")) << ScreenDump(s);
  EXPECT_TRUE(WaitForText(s, "K\xc3\xa4se")) << ScreenDump(s);
  EXPECT_FALSE(s.exited);
}

// A locale and a terminal, and whether the screen should go out in UTF-8.
struct LocaleCase {
  const char* name;
  std::vector<std::string> env;
  bool terminalUtf8;  // the emulated terminal takes UTF-8 (and answers the probe so)
  bool utf8;
};

TEST_F(Ecosystem, InTheCLocaleTheTerminalOrLcCtypeDecidesOnUtf8) {
  Write("a.mnu", "%Main\nAsk\n  echo @1\"Word\"\n");
  const LocaleCase cases[] = {
      {"c_locale_utf8_terminal", {"LANG=C", "LC_ALL=C"}, true, true},
      {"posix_locale_utf8_terminal", {"LANG", "LC_ALL=POSIX"}, true, true},
      {"c_locale_single_byte_terminal", {"LANG=C", "LC_ALL=C"}, false, false},
      {"lc_ctype_names_utf8", {"LANG=C", "LC_ALL", "LC_CTYPE=UTF-8"}, false, true},
  };
  for (const LocaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession t;
    // Both fields are set before the start because the frame is among the first bytes sent, and
    // the program may ask the terminal about UTF-8 before drawing it.
    t.keepOutput = true;
    t.utf8 = c.terminalUtf8;
    std::vector<std::string> env = c.env;
    env.push_back("HT");
    ASSERT_TRUE(StartSession(t, {kBuild + "/menu", "a"}, env, dir));
    ASSERT_TRUE(WaitForText(t, "Ask")) << ScreenDump(t);
    // E2 95 94 is the corner ╔ in UTF-8. The raw output is searched, since the question is how the
    // character was sent and not how it looks on the emulated screen.
    EXPECT_EQ(t.output.find("\xe2\x95\x94") != std::string::npos, c.utf8) << "the window frame in UTF-8";
    if (c.terminalUtf8) {
      // Enter runs the option, whose @1"Word" asks for a word and so gives a place to type in.
      SendKeys(t, "\r");
      ASSERT_TRUE(WaitForText(t, "Word")) << ScreenDump(t);
      SendKeys(t, "\xc3\xbc");  // ü as a UTF-8 terminal sends it
      EXPECT_TRUE(WaitForText(t, "Word") && WaitForText(t, "\xc3\xbc")) << ScreenDump(t);
      // ü arrives as C3 BC. Read as two single bytes, the second would become ¼, which the dump
      // would show as C2 BC.
      EXPECT_EQ(ScreenDump(t).find("\xc2\xbc"), std::string::npos) << "not read as two bytes" << ScreenDump(t);
    }
    EndSession(t);
  }
}

// Two case variants of the script, both the user's own: the one that sorts
// first is taken, and the menu's bottom row says which.
TEST_F(Ecosystem, TwoCaseVariantsOfTheScriptAreNamedOnTheMenu) {
  // "a" is asked for as A.mnu, which neither file is exactly.
  Write("A.MNU", "%Main\nFirst\n  echo 1\n");
  Write("a.mnu", "%Main\nSecond\n  echo 2\n");
  PtySession t;
  ASSERT_TRUE(StartSession(t, {kBuild + "/menu", "a"}, {"HT"}, dir));
  ASSERT_TRUE(WaitForText(t, "First")) << ScreenDump(t);
  ASSERT_TRUE(WaitForText(t, "several files compete for A.mnu: took A.MNU of ")) << ScreenDump(t);
  EXPECT_NE(RowText(t, 25).find("a.mnu"), std::string::npos) << ScreenDump(t);
  EndSession(t);
}

// In the C locale a terminal that does not answer the probe is read as
// single bytes: é as a UTF-8 terminal sends it is no character there, and
// the prompt beeps at it instead of storing nothing without a sound.
TEST_F(Ecosystem, AKeyThatCannotBeTakenBeeps) {
  Write("a.mnu", "%Main\nAsk\n  echo @1\"Word\"\n");
  PtySession t;
  t.utf8 = false;
  ASSERT_TRUE(StartSession(t, {kBuild + "/menu", "a"}, {"LANG=C", "LC_ALL=C", "HT"}, dir));
  ASSERT_TRUE(WaitForText(t, "Ask")) << ScreenDump(t);
  SendKeys(t, "\r");
  ASSERT_TRUE(WaitForText(t, "Word")) << ScreenDump(t);
  Settle(t, 100);
  int bells = t.bells;
  std::string before = ScreenDump(t);
  SendKeys(t, "\xe2\x82\xac");  // the euro sign: no code in code page 437
  Settle(t, 150);
  EXPECT_EQ(t.bells, bells + 1) << ScreenDump(t);
  EXPECT_EQ(ScreenDump(t), before) << "nothing was stored";
  SendKeys(t, "x");
  Settle(t, 150);
  EXPECT_EQ(t.bells, bells + 1);
  EXPECT_NE(ScreenDump(t), before) << "an x is stored";
  EndSession(t);
}

struct TerminalCase {
  const char* name;
  std::vector<std::string> env;
  int status;  // -1: runs and draws the menu
  const char* text;
};

// Deriving from Ecosystem gives each case the scratch directory, the session and its TearDown.
class Terminals : public Ecosystem, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(Terminals, RefusedWithAMessageOrDrawnWhole) {
  const TerminalCase& c = GetParam();
  Write("t.mnu", "%Main\nAlpha\n  a\n");
  std::vector<std::string> env = c.env;
  env.push_back("HT");
  ASSERT_TRUE(StartSession(s, {kBuild + "/menu", "t"}, env, dir));
  // Only a refused terminal makes the program exit by itself; in the other cases the menu stays
  // up, and waiting for an exit would time out.
  if (c.status >= 0) {
    ASSERT_TRUE(WaitExit(s));
    EXPECT_EQ(WEXITSTATUS(s.status), c.status);
  }
  EXPECT_TRUE(WaitForText(s, c.text)) << ScreenDump(s);
  Settle(s, 100);
  if (c.status < 0) {
    // 176 is the light shade ░ of code page 437. Finding it in the last cell shows that the
    // background reaches row 25 and column 80, even when LINES and COLUMNS claim 10 by 40.
    EXPECT_EQ(CellCp437(s, 25, 80), 176) << "the whole 80x25 screen";
  }
}

// The two refused types share status 24 and differ only in the message, so the text tells the
// reasons apart.
INSTANTIATE_TEST_SUITE_P(
    Conventions, Terminals,
    ::testing::Values(TerminalCase{"dumb", {"TERM=dumb"}, 24, "needs a terminal that can place the cursor"},
                      TerminalCase{"unknown", {"TERM=nonesuch-terminal"}, 24, "does not know the terminal type"},
                      TerminalCase{"lines_and_columns_set", {"LINES=10", "COLUMNS=40"}, -1, "Alpha"},
                      TerminalCase{"no_color", {"NO_COLOR=1"}, -1, "Alpha"}),
    [](const ::testing::TestParamInfo<TerminalCase>& info) { return std::string(info.param.name); });

}  // namespace
