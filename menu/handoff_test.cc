#include "menu/handoff.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include "handoff/held_channel.h"
#include "menu/screen/prompts.h"
#include "menu/startup.h"
#include "names/dos_files.h"
#include "tests/harness/menu_fixture.h"
#include "tests/harness/temp_dir.h"

namespace {

const char kTwoLevels[] =
    "%Main\nA\n  x\nB\n  x\nC\n  %Sub\n"
    "%Sub\nS1\n  x\nS2\n  CAPTURE Q=LASER\n  WP\nS3\n  CAPTURE Q=LASER\n  !LOGOUT\n  never\n"
    "S4\n  @ECHO Done @2\n  ECHO @1\"Value\"\n";

// A menu directory F:\MENUS (or F:\ itself) with the menu program in it.
class HandOffTest : public TempDirTest {
 protected:
  void Enter(bool root) {
    std::string menus = dir + "/MENUS";
    mkdir(menus.c_str(), 0755);
    setenv("QXDRIVES", ("F:" + (root ? menus : dir)).c_str(), 1);
    ASSERT_EQ(chdir(menus.c_str()), 0);
    gStartup.menuDrive = CurrentDrive();
    gStartup.menuDirectory = CurrentDirectory();
    gPrompts = PromptState{};
  }
  void TearDown() override {
    unsetenv("QXDRIVES");
    TempDirTest::TearDown();
  }
  // The temporary batch files left in the menu directory.
  std::vector<std::string> Batches() {
    std::vector<std::string> names;
    DIR* d = opendir((dir + "/MENUS").c_str());
    while (struct dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(0, 3, "MEN") == 0 && name != "MENXXXX.BAT") names.push_back(name);
    }
    closedir(d);
    return names;
  }
};

// Runs the menu on keys until the hand-off ends the process; the exit status.
class MenuDriver : public MenuTest {
 public:
  void TestBody() override {}
  void Start(const std::string& script) {
    SetUp();
    StartMenu(script);
  }
  void Press(const std::string& keys) { Keys(keys); }
};

// Shows a script and presses keys (the hand-off ends the process).
void Drive(const std::string& script, const std::string& keys, void (*before)() = nullptr) {
  MenuDriver m;
  m.Start(script);
  if (before) before();
  m.Press(keys);
}

// Limits files to 10 bytes, so that writing the batch fails.
void LimitFileSize() {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit limit = {10, 10};
  setrlimit(RLIMIT_FSIZE, &limit);
  HeadlessPushKey(' ');  // closes the message box
}

// Answers the one prompt.
void Answer() {
  HeadlessPushText("answer");
  HeadlessPushKey(13);
}

// A second-level option's hand-off: a private temporary batch with the
// option's commands and the fixed lines after them (its own clean-up, the
// history of both selections, the way back to the menu directory), and a
// private runmen.bat that names it.
TEST_F(HandOffTest, AnOptionsBatchHoldsItsCommandsThenTheFixedLines) {
  Enter(false);
  EXPECT_EXIT(Drive(kTwoLevels, "DDRDR", nullptr), ::testing::ExitedWithCode(10), "");
  std::vector<std::string> batches = Batches();
  ASSERT_EQ(batches.size(), 1u);
  const std::string& name = batches[0];
  EXPECT_EQ(name.size(), 11u);
  EXPECT_EQ(Read("MENUS/" + name),
            "@del F:\\MENUS\\runmen.bat > nul\r\n"
            "CAPTURE Q=LASER\r\n"
            "WP\r\n"
            "@echo off\r\n"
            ":repeat\r\n"
            "if exist F:\\MENUS\\delbat.bat goto repeat\r\n"
            "echo @echo off > F:\\MENUS\\delbat.bat\r\n"
            "echo del F:\\MENUS\\" +
                name +
                " >> F:\\MENUS\\delbat.bat\r\n"
                "cls\r\n"
                "set HT=3;2;\r\n"
                "F:\r\n"
                "cd \\MENUS\r\n"
                "delbat\r\n");
  EXPECT_EQ(Read("MENUS/runmen.bat"), "@echo off\r\nF:\\MENUS\\" + name);
  EXPECT_EQ(Mode("MENUS/runmen.bat"), 0644);
  EXPECT_EQ(Mode("MENUS/" + name), 0600);
}

TEST_F(HandOffTest, RootOfADrive) {
  Enter(true);
  EXPECT_EXIT(Drive("%Main\nOne\n  cmd\n", "R", nullptr), ::testing::ExitedWithCode(10), "");
  std::string name = Batches().at(0);
  std::string batch = Read("MENUS/" + name);
  EXPECT_EQ(batch.substr(0, 27), "@del F:\\runmen.bat > nul\r\nc");
  EXPECT_NE(batch.find("\r\nset HT=1;\r\nF:\r\ncd \\\r\ndelbat\r\n"), std::string::npos) << batch;
  EXPECT_EQ(Read("MENUS/runmen.bat"), "@echo off\r\nF:\\" + name);
}

TEST_F(HandOffTest, BangCommandBecomesMenxxxx) {
  Enter(false);
  Write("MENUS/menxxxx.bat", "old");
  EXPECT_EXIT(Drive(kTwoLevels, "DDRDDR", nullptr), ::testing::ExitedWithCode(11), "");
  EXPECT_EQ(Read("MENUS/menxxxx.bat"), "@del F:\\MENUS\\runmen.bat > nul\r\nCAPTURE Q=LASER\r\nLOGOUT");
  EXPECT_EQ(Mode("MENUS/menxxxx.bat"), 0600);
  EXPECT_FALSE(Exists("MENUS/runmen.bat"));
  EXPECT_TRUE(Batches().empty()) << "the temporary batch is gone";
}

// Closes the message box that tells of a failed hand-off.
void PressAKey() { HeadlessPushKey(' '); }

// A "!" hand-off whose copy to MENXXXX.BAT fails and leaves no file of that
// name (another account's MENXXXX.BAT in a sticky directory, gone the
// moment after; here a link to a directory nobody may write): under a
// launcher the hand-off goes on, and the launcher gets the batch it runs;
// without one the copy was the only way, and its failure is told.
TEST_F(HandOffTest, ABangWhoseCopyFailsStillReachesItsLauncher) {
  Enter(false);
  ASSERT_EQ(symlink("/proc/sys", (dir + "/MENUS/MENXXXX.BAT").c_str()), 0);
  EXPECT_EXIT(Drive(kTwoLevels, "DDRDDR", PressAKey), ::testing::ExitedWithCode(27), "");
  unlink((dir + "/MENUS/MENXXXX.BAT").c_str());  // the failed run's end deletes MENXXXX.BAT: made again
  ASSERT_EQ(symlink("/proc/sys", (dir + "/MENUS/MENXXXX.BAT").c_str()), 0);
  int own = -1, child = -1;
  ASSERT_TRUE(OpenHeldChannel(&own, &child));
  setenv(kHeldChannelVariable, std::to_string(child).c_str(), 1);
  EXPECT_EXIT(Drive(kTwoLevels, "DDRDDR", nullptr), ::testing::ExitedWithCode(11), "");
  unsetenv(kHeldChannelVariable);
  std::string batch;
  for (ReceivedFile& r : ReceiveAllHeld(own)) {
    if (r.role == kRoleBatch) batch = ReadHeld(r.held);
    if (r.held.fd >= 0) close(r.held.fd);
  }
  close(own);
  close(child);
  EXPECT_EQ(batch, "@del F:\\MENUS\\runmen.bat > nul\r\nCAPTURE Q=LASER\r\nLOGOUT");
  EXPECT_TRUE(Batches().empty()) << "the temporary batch has no name left";
}

TEST_F(HandOffTest, AtRulesAndPromptsInTheBatch) {
  Enter(false);
  EXPECT_EXIT(Drive(kTwoLevels, "DDRDDDR", Answer), ::testing::ExitedWithCode(10), "");
  std::string batch = Read("MENUS/" + Batches().at(0));
  EXPECT_NE(batch.find("\r\n@ECHO Done @2\r\nECHO answer\r\n@echo off\r\n"), std::string::npos) << batch;
}

TEST_F(HandOffTest, TakenNameGivesTheNextAndHistoryOfTwelve) {
  Enter(false);
  Write("MENUS/MENK001.bat", "x");
  EXPECT_EQ(UniqueBatchName("", 'K'), "MENK002.bat");
  Write("MENUS/menk002.BAT", "x");
  EXPECT_EQ(UniqueBatchName("", 'K'), "MENK003.bat") << "names are compared without regard to case";
  std::string script = "%Main\n";
  for (int i = 1; i <= 12; i++) script += "Option " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n  cmd\n";
  EXPECT_EXIT(Drive(script, "ER", nullptr), ::testing::ExitedWithCode(10), "");
  bool found = false;
  for (const std::string& name : Batches())
    if (Read("MENUS/" + name).find("set HT=12;\r\n") != std::string::npos) found = true;
  EXPECT_TRUE(found);
}

TEST_F(HandOffTest, AFailedWriteLeavesNoBatch) {
  Enter(false);
  EXPECT_EXIT(Drive(kTwoLevels, "DDRDR", LimitFileSize), ::testing::ExitedWithCode(27), "");
  EXPECT_TRUE(Batches().empty());
  EXPECT_FALSE(Exists("MENUS/runmen.bat"));
}

}  // namespace
