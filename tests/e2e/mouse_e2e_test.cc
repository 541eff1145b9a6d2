// The mouse end to end: the pseudo-terminal reports presses, releases and
// the wheel as a terminal does, in the mode the menu program asked for.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "common/settings_block.h"
#include "tests/harness/menuqx_copy.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/vterm_harness.h"

namespace {

const std::string kBuild = QX_BUILD_DIR;

const char kScript[] =
    "%Main\n"
    "Alpha\n  echo alpha > outalpha.txt\n"
    "Files\n  %Files\n"
    "Pause\n  pause\n  echo after > outafter.txt\n"
    "%Files,8,60\n"
    "One\n  echo one > outone.txt\n"
    "Two\n  echo two > outtwo.txt\n";

// Where a text stands on the screen, cell by cell; row 0 when nowhere.
struct Place {
  int row = 0;
  int column = 0;
};

Place Find(PtySession& s, const std::string& text) {
  for (int row = 1; row <= 25; row++)
    for (int column = 1; column + static_cast<int>(text.size()) - 1 <= 80; column++) {
      bool same = true;
      for (size_t i = 0; i < text.size() && same; i++)
        same = CellChar(s, row, column + static_cast<int>(i)) == static_cast<char32_t>(text[i]);
      if (same) return {row, column};
    }
  return {};
}

// True when the bar (a light grey background) stands on an option's text.
bool BarOn(PtySession& s, const std::string& option) {
  Place p = Find(s, option);
  return p.row > 0 && CellBg(s, p.row, p.column) == 7;
}

// Clicks on an option's text and waits for the screen to settle.
void ClickOn(PtySession& s, const std::string& option, int button = 1) {
  Place p = Find(s, option);
  ASSERT_GT(p.row, 0) << option << "\n" << ScreenDump(s);
  SendClick(s, p.row, p.column + 1, button);
  Settle(s);
}

class MouseE2e : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    Write("main.mnu", kScript);
  }
  void TearDown() override {
    EndSession(s);
    ScratchDirTest::TearDown();
  }
  // The menu program alone, a copy with its bulletin and screen saver off.
  // siteMouseOff: the copy runs from DIR/bin, whose site file DIR/etc/qxmenu/qxmenu.conf turns the mouse off.
  void Run(std::vector<std::string> env = {}, bool siteMouseOff = false) {
    std::vector<std::pair<size_t, std::string>> fields = {{kBulletinOffset, "0"}, {kScreenSaverOnOffset, "0"}};
    ASSERT_TRUE(CopyMenuQx(dir, fields));
    std::string program = dir + "/MENUQX";
    if (siteMouseOff) {
      ASSERT_EQ(
          system(("mkdir -p '" + dir + "/bin' '" + dir + "/etc/qxmenu' && mv '" + program + "' '" + dir + "/bin/'")
                     .c_str()),
          0);
      Write("etc/qxmenu/qxmenu.conf", "mouse = off\n");
      program = dir + "/bin/MENUQX";
    }
    env.push_back("HT");
    ASSERT_TRUE(StartSession(s, {program, "main", "callchild"}, env, dir));
    ASSERT_TRUE(WaitForText(s, "Alpha")) << ScreenDump(s);
    Settle(s, 100);
  }
  // The launcher with the built menu program.
  void Launch() {
    ASSERT_TRUE(StartSession(s, {kBuild + "/menu", "main"}, {"HT", "QXDRIVES=F:" + dir}, dir));
    ASSERT_TRUE(WaitForText(s, "Alpha")) << ScreenDump(s);
    Settle(s, 100);
  }
  PtySession s;
};

TEST_F(MouseE2e, ClickChooseWheelAndCloseAsATerminalReportsThem) {
  Run();
  ASSERT_NE(s.mouseMode, 0) << "reports are on in an xterm";
  ASSERT_TRUE(BarOn(s, "Alpha"));
  ClickOn(s, "Files");
  EXPECT_TRUE(BarOn(s, "Files")) << ScreenDump(s);
  EXPECT_FALSE(BarOn(s, "Alpha"));
  EXPECT_EQ(Find(s, "One").row, 0) << "the first click only moves the bar";
  ClickOn(s, "Files");
  ASSERT_TRUE(WaitForText(s, "One")) << "a click on the bar opens the submenu\n" << ScreenDump(s);
  Settle(s);
  Place one = Find(s, "One");
  SendMouse(s, one.row, one.column, 5, true);  // a notch of the wheel towards the user
  Settle(s);
  EXPECT_TRUE(BarOn(s, "Two")) << ScreenDump(s);
  SendClick(s, 24, 2);  // outside the submenu's window
  Settle(s);
  EXPECT_EQ(Find(s, "Two").row, 0) << "closed as Esc closes it\n" << ScreenDump(s);
  EXPECT_TRUE(BarOn(s, "Files"));

  // A report split across two reads moves the bar all the same.
  Place pause = Find(s, "Pause");
  std::string press = "\x1b[<0;" + std::to_string(pause.column) + ";" + std::to_string(pause.row) + "M";
  SendKeys(s, press.substr(0, 6));
  Settle(s, 5, 50);
  SendKeys(s, press.substr(6));
  Settle(s);
  EXPECT_TRUE(BarOn(s, "Pause")) << ScreenDump(s);
  // Reports that make no event type nothing: no first-letter jump to Alpha.
  SendKeys(s, "\x1b[<1;2;2M\x1b[<0;200;2M\x1b[<0;2;2;2;2;2;2;2;2;2;2;2;2;2;2;2;2;2;2M");
  Settle(s);
  EXPECT_TRUE(BarOn(s, "Pause")) << ScreenDump(s);

  SendClick(s, 12, 40, 3);  // a right click at the top menu: Esc
  ASSERT_TRUE(WaitForText(s, "Password")) << ScreenDump(s);
  SendClick(s, 12, 40);  // types nothing
  SendKeys(s, "QXEXIT\r");
  ASSERT_TRUE(WaitExit(s)) << ScreenDump(s);
  Settle(s, 50, 500);
  EXPECT_EQ(s.mouseMode, 0) << "reports are off after the menu ends";
}

// Where reports would not work, or would get in the way, they stay off.
struct OffCase {
  const char* name;
  std::vector<std::string> env;
  bool mouseOffSetting;
};

class MouseOff : public MouseE2e, public ::testing::WithParamInterface<OffCase> {};

TEST_P(MouseOff, NoReportsAreAskedFor) {
  const OffCase& c = GetParam();
  if (c.mouseOffSetting && geteuid() != 0) GTEST_SKIP() << "the site's settings count only when root's";
  Run(c.env, c.mouseOffSetting);
  EXPECT_EQ(s.mouseMode, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Where, MouseOff,
    ::testing::Values(OffCase{"vt220", {"TERM=vt220"}, false}, OffCase{"vt100", {"TERM=vt100"}, false},
                      OffCase{"linux", {"TERM=linux"}, false}, OffCase{"variable", {"QXMENU_MOUSE=off"}, false},
                      OffCase{"accessible", {"QXMENU_ACCESSIBLE=1"}, false}, OffCase{"site_setting", {}, true}),
    [](const ::testing::TestParamInfo<OffCase>& info) { return std::string(info.param.name); });

// While a chosen command runs the terminal reports nothing, so the command
// gets no mouse bytes; the next menu turns them on again.
TEST_F(MouseE2e, ReportsAreOffWhileACommandRuns) {
  Launch();
  ASSERT_NE(s.mouseMode, 0);
  ClickOn(s, "Pause");
  ClickOn(s, "Pause");
  ASSERT_TRUE(WaitForText(s, "Press any key")) << ScreenDump(s);
  EXPECT_EQ(s.mouseMode, 0);
  SendClick(s, 10, 10);  // the terminal sends nothing for it
  SendKeys(s, " ");
  ASSERT_TRUE(WaitForText(s, "Alpha")) << ScreenDump(s);
  Settle(s, 100);
  EXPECT_EQ(Read("outafter.txt"), "after\r\n");
  EXPECT_NE(s.mouseMode, 0);
  EXPECT_TRUE(BarOn(s, "Pause")) << "back on the option run";
}

// A menu program killed where it cannot clean up: the launcher turns the
// reports off with the rest of the terminal.
TEST_F(MouseE2e, TheLauncherTurnsReportsOffAfterAKilledMenu) {
  Launch();
  ASSERT_NE(s.mouseMode, 0);
  std::ifstream in("/proc/" + std::to_string(s.pid) + "/task/" + std::to_string(s.pid) + "/children");
  long menu = -1;
  in >> menu;
  ASSERT_GT(menu, 0);
  ASSERT_EQ(kill(static_cast<pid_t>(menu), SIGKILL), 0);
  ASSERT_TRUE(WaitExit(s)) << ScreenDump(s);
  Settle(s, 50, 500);
  EXPECT_EQ(s.mouseMode, 0);
}

}  // namespace
