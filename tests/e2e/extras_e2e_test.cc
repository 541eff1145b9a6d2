// The extras through the pseudo-terminal: the exit password, the screen
// saver, the bulletin and the about box.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "common/settings_block.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/vterm_harness.h"

namespace {

// Tests MENUQX with its built-in settings changed: the fixture loads the built program into
// memory, overwrites bytes of its settings block and writes the result into the scratch directory
// as an executable. SetUp switches the bulletin and the screen saver off, and a test that needs
// one of them patches it on before starting the program. Run starts the patched copy and waits
// until the menu stands still. After that, tests send keys and compare rows, single cells or the
// whole screen.
const std::string kMenuQx = std::string(QX_BUILD_DIR) + "/MENUQX";

const char kScript[] = "%Main\nAlpha\n  a\nBeta\n  b\n";

// A menu directory with a copy of MENUQX whose settings block can be patched.
class ExtrasE2e : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    std::ifstream in(kMenuQx, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Kept in memory so that patches add up: each call to Patch changes this copy and writes the
    // whole file again.
    program = bytes.str();
    Write("MAIN.MNU", kScript);
    Patch(kBulletinOffset, "0");
    Patch(kScreenSaverOnOffset, "0");
  }
  void TearDown() override {
    EndSession(s);
    ScratchDirTest::TearDown();
  }
  void Patch(size_t offset, const std::string& value) {
    BlockSearch found = FindSettingsBlock(program);
    // The offsets are relative to the block, so exactly one block must be found; with several it
    // would be unclear which to patch.
    ASSERT_EQ(found.count, 1);
    // Replaces as many bytes as the value has, so the file keeps its length and everything behind
    // stays in place. A value must therefore fill its field, as "0000" does for the delay.
    program.replace(found.offset + offset, value.size(), value);
    std::ofstream(dir + "/MENUQX", std::ios::binary) << program;
    // A newly created file is not executable, so the permission is set here.
    chmod((dir + "/MENUQX").c_str(), 0755);
  }
  void Run(std::vector<std::string> switches = {}) {
    std::vector<std::string> args = {dir + "/MENUQX", "main", "callchild"};
    args.insert(args.end(), switches.begin(), switches.end());
    ASSERT_TRUE(StartSession(s, args, {"HT"}, dir));
    ASSERT_TRUE(WaitForText(s, "QX Menu v1.82"));
    Settle(s, 150);
  }
  // Every cell of the screen: character and colours.
  std::vector<int> Cells() {
    std::vector<int> cells;
    for (int row = 1; row <= 25; row++)
      for (int column = 1; column <= 80; column++) {
        cells.push_back(CellCp437(s, row, column));
        // Packs both colours into one number: foreground 14 on background 4 gives 14 * 16 + 4 =
        // 228.
        cells.push_back(CellFg(s, row, column) * 16 + CellBg(s, row, column));
      }
    return cells;
  }
  std::string program;
  PtySession s;
};

TEST_F(ExtrasE2e, RightExitPasswordEndsWrongOneReturns) {
  Run();
  SendKeys(s, "\x1b");
  ASSERT_TRUE(WaitForText(s, "Password : ________")) << ScreenDump(s);
  SendKeys(s, "wrong\r");
  Settle(s, 200);
  // The prompt stood in row 11; its absence shows that the box was taken away again.
  EXPECT_EQ(RowText(s, 11).find("Password"), std::string::npos) << "back to the menu";
  EXPECT_NE(RowText(s, 13).find("Main"), std::string::npos) << ScreenDump(s);
  SendKeys(s, "\x1b");
  ASSERT_TRUE(WaitForText(s, "Password : ________"));
  SendKeys(s, "qXeXiT\r");
  ASSERT_TRUE(WaitExit(s));
  EXPECT_EQ(WEXITSTATUS(s.status), 0);
  // The program must leave all 25 rows blank when it ends.
  for (int row = 1; row <= 25; row++) EXPECT_EQ(RowText(s, row), "") << row;
}

// Waits until the header is blanked (the saver runs) or shows again.
bool WaitForHeader(PtySession& s, bool shown, int timeoutMs) {
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
    // Comparing with shown lets one loop wait for either state.
    if ((RowText(s, 2).find("QX Menu v1.82") != std::string::npos) == shown) return true;
    Settle(s, 20, 40);
  }
  return false;
}

TEST_F(ExtrasE2e, SaverWithDelayZeroStartsWithinASecondAndSleepsBetweenSteps) {
  Patch(kScreenSaverOnOffset, "1");
  Patch(kScreenSaverDelayOffset, "0000");
  auto start = std::chrono::steady_clock::now();
  // Started directly and not through Run, which insists on seeing the title first.
  ASSERT_TRUE(StartSession(s, {dir + "/MENUQX", "main", "callchild"}, {"HT"}, dir));
  // The first frame may never show: with no delay the saver can start at once.
  bool running = false;
  while (!running && std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
    Settle(s, 20, 40);
    for (int row = 1; row <= 23 && !running; row++) running = RowText(s, row).find("ö") != std::string::npos;
  }
  ASSERT_TRUE(running) << "the saver started";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1600));
  double cpu = CpuSeconds(s);
  usleep(1000000);
  EXPECT_LT(CpuSeconds(s) - cpu, 0.05) << "a running saver sleeps between its steps";
  // 148 is ö in code page 437, the character the saver draws; it must stay out of the two bottom
  // rows.
  for (int row = 24; row <= 25; row++)
    for (int column = 1; column <= 80; column++) EXPECT_NE(CellCp437(s, row, column), 148);
}

TEST_F(ExtrasE2e, WakingKeyIsDroppedAndTheScreenComesBackCellForCell) {
  Patch(kScreenSaverOnOffset, "1");
  Run({"/S:0.02"});  // one second
  // Moves the bar first, so the screen that has to come back is not simply the one shown at the
  // start.
  SendKeys(s, "\x1b[B");
  Settle(s, 150);
  std::vector<int> menu = Cells();
  ASSERT_TRUE(WaitForHeader(s, false, 3000)) << "the saver started";
  SendKeys(s, "\x1b[B");  // wakes it and is dropped
  ASSERT_TRUE(WaitForHeader(s, true, 10000));
  Settle(s, 30, 60);
  EXPECT_EQ(Cells(), menu) << ScreenDump(s);
}

TEST_F(ExtrasE2e, SaverOffNeverBlanksAndAnIdleMenuSleeps) {
  Run();
  double cpu = CpuSeconds(s);
  usleep(2000000);
  Settle(s, 50);
  EXPECT_NE(RowText(s, 2).find("QX Menu"), std::string::npos);
  EXPECT_LT(CpuSeconds(s) - cpu, 0.05);
}

TEST_F(ExtrasE2e, BulletinBoxOnceAndTheMenuPutBack) {
  // The name in mixed case must be found too. The lines cover a tab, a text wider than the box and
  // a UTF-8 character.
  Write("Bulletin.Txt", "Welcome\r\n\tTabbed\r\n" + std::string(100, 'x') + "\r\nK\xc3\xa4se\r\n");
  Patch(kBulletinOffset, "1");
  Run();
  ASSERT_TRUE(WaitForText(s, "USER BULLETIN")) << ScreenDump(s);
  // 201 and 187 are the double-line corners ╔ and ╗, so the box spans all 80 columns.
  EXPECT_EQ(CellCp437(s, 6, 1), 201);
  EXPECT_EQ(CellCp437(s, 6, 80), 187);
  EXPECT_EQ(CellFg(s, 7, 1), 14);
  EXPECT_EQ(CellBg(s, 7, 1), 4);
  EXPECT_EQ(RowText(s, 7).substr(0, 11), "║ Welcome");
  EXPECT_EQ(CellCp437(s, 8, 3), ' ') << "a tab shows as a blank";
  // Text starts at column 3, so 76 characters end at column 78.
  EXPECT_EQ(CellCp437(s, 9, 78), 'x');
  EXPECT_EQ(CellCp437(s, 9, 79), ' ') << "76 characters at most";
  EXPECT_EQ(CellCp437(s, 10, 4), 132) << "UTF-8 read as code page 437";
  EXPECT_EQ(CellCp437(s, 20, 3), ' ');
  EXPECT_NE(RowText(s, 21).find(" Any key to continue . . . "), std::string::npos);
  SendKeys(s, "x");
  Settle(s, 150);
  EXPECT_EQ(RowText(s, 6).find("BULLETIN"), std::string::npos);
  EXPECT_NE(RowText(s, 13).find("Main"), std::string::npos) << ScreenDump(s);
  SendKeys(s, "\x1b[B");
  Settle(s, 100);
  // A further key in the menu must not bring the bulletin up again.
  EXPECT_EQ(RowText(s, 6).find("BULLETIN"), std::string::npos) << "once per run";
}

TEST_F(ExtrasE2e, BulletinWithAByteOrderMarkShowsItsTextOnly) {
  Write("BULLETIN.TXT", "\xef\xbb\xbfK\xc3\xa4se\r\n");
  Patch(kBulletinOffset, "1");
  Run();
  ASSERT_TRUE(WaitForText(s, "USER BULLETIN")) << ScreenDump(s);
  // Nine bytes: three for ║, two for ä and one for each of the other four characters.
  EXPECT_EQ(RowText(s, 7).substr(0, 9), "║ Käse") << ScreenDump(s);
}

TEST_F(ExtrasE2e, AboutBoxOnF1ClosedByEscWithRow20Untouched) {
  Run();
  std::vector<int> menu = Cells();
  // ESC O P is what xterm sends for F1.
  SendKeys(s, "\x1bOP");
  ASSERT_TRUE(WaitForText(s, "The menu system was developed")) << ScreenDump(s);
  EXPECT_EQ(CellFg(s, 10, 5), 14);
  EXPECT_EQ(CellBg(s, 10, 5), 2);
  EXPECT_NE(RowText(s, 11).find("extra 80K of memory"), std::string::npos);
  // 188 is the corner ╝, so the box ends at row 19, column 75.
  EXPECT_EQ(CellCp437(s, 19, 75), 188);
  EXPECT_EQ(CellCp437(s, 20, 5), 176) << "row 20 below the box is untouched";
  SendKeys(s, "\x1b");
  Settle(s, 150);
  EXPECT_EQ(Cells(), menu);
  // In the menu itself Esc asks for the exit password, so a prompt here would mean that the key
  // had been used twice.
  EXPECT_EQ(RowText(s, 11).find("Password"), std::string::npos) << "Esc closed the box, nothing else";
}

}  // namespace
