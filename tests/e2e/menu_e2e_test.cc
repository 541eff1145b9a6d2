// The menu program end to end in the 80x25 pseudo-terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "common/settings_block.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/vterm_harness.h"

namespace {

// Tests read this built program but start a copy of it, so Patch leaves the build's own file as it
// was.
const std::string kMenuQx = std::string(QX_BUILD_DIR) + "/MENUQX";

// Games and Missing name menus that have no header here, so choosing either one brings up the
// error box. The options are shown sorted: Games on row 14, Missing on 15, Utilities on 16 and
// Word Processing on 17. The arrow counts in the tests depend on that order.
const char kSample[] =
    "%Main Menu\n"
    "Word Processing\n  wp\n"
    "Utilities\n  %Utilities\n"
    "Games\n  %Games\n"
    "Missing\n  %Missing,3,4\n"
    "%Utilities,12,50\n"
    "Copy a file\n  copy @1\"File to copy\" A:\n"
    "Disk check\n  chkdsk\n";

// A fresh menu directory with a copy of MENUQX in it.
class MenuE2e : public ScratchDirTest {
 protected:
  // The program's bytes stay in memory, so that Patch can edit them and write the whole copy
  // again.
  void SetUp() override {
    ScratchDirTest::SetUp();
    Write("SAMPLE.MNU", kSample);
    std::ifstream in(kMenuQx, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    program = bytes.str();
    SaveProgram();
  }
  void TearDown() override {
    EndSession(s);
    ScratchDirTest::TearDown();
  }
  void SaveProgram() {
    // The temporary stream closes at the end of this statement. The copy must not be open for
    // writing when Run starts it, or the system may refuse to execute it.
    std::ofstream(dir + "/MENUQX", std::ios::binary) << program;
    // A newly created file has no execute permission, and Run starts the copy directly.
    chmod((dir + "/MENUQX").c_str(), 0755);
  }
  // Changes a field of the copy's settings block.
  void Patch(size_t offset, const std::string& value) {
    BlockSearch found = FindSettingsBlock(program);
    // With no block, or with several, the offset would not point to one sure place. The assertion
    // leaves Patch only; the calling test goes on.
    ASSERT_EQ(found.count, 1);
    // As many bytes are replaced as the value holds, so the file keeps its length and later
    // offsets stay right. A value shorter than its field leaves the old tail behind, so callers
    // pad with spaces: "555-0199" plus six spaces makes 14 characters.
    program.replace(found.offset + offset, value.size(), value);
    SaveProgram();
  }
  // A list given as env replaces both defaults, so a test that passes its own has no USER or
  // PRINTER from here; the two entries pushed below are added in either case. Patches must be made
  // before this call, since the copy is started here.
  void Run(std::vector<std::string> args, std::vector<std::string> env = {"USER=Ann Example", "PRINTER=LASER1"}) {
    args.insert(args.begin(), dir + "/MENUQX");
    env.push_back("HT");
    env.push_back("QXDRIVES=F:" + dir);
    ASSERT_TRUE(StartSession(s, args, env, dir));
    Settle(s, 150);
  }
  // Gives -1 when a signal ended the program, which no real exit code (0 to 255) can equal. The
  // status means something only once WaitExit has succeeded.
  int ExitCode() { return WIFEXITED(s.status) ? WEXITSTATUS(s.status) : -1; }

  std::string program;
  PtySession s;
};

// Expects a cell's character and colours.
void ExpectCell(PtySession& s, int row, int column, int cp437, int fg, int bg) {
  EXPECT_EQ(CellCp437(s, row, column), cp437) << "row " << row << " column " << column << "\n" << ScreenDump(s);
  EXPECT_EQ(CellFg(s, row, column), fg) << "row " << row << " column " << column;
  EXPECT_EQ(CellBg(s, row, column), bg) << "row " << row << " column " << column;
}

TEST_F(MenuE2e, HeaderBackgroundAndTopMenuInColour) {
  Run({"sample", "callchild"});
  // One corner, 78 line characters and one corner fill the 80 columns.
  EXPECT_EQ(
      RowText(s, 1), "┌" + [] {
        std::string r;
        for (int i = 0; i < 78; i++) r += "─";
        return r;
      }() + "┐");
  // The length counts bytes, not columns: the line character takes 3 bytes in UTF-8 and the 15
  // characters after it one each, 18 in all.
  EXPECT_EQ(RowText(s, 2).substr(0, 18), "│ QX Menu v1.82 ");
  ExpectCell(s, 2, 1, 179, 1, 3);
  // "Ann Example" (11 characters) starts on column 40 - 6; PRINTER ends on 77.
  EXPECT_EQ(CellCp437(s, 2, 34), 'A');
  EXPECT_EQ(CellCp437(s, 2, 38), 'E');
  ExpectCell(s, 2, 77, '1', 1, 3);
  // LASER1 has six characters and ends on column 77, so it starts on 77 - 6 + 1 = 72.
  ExpectCell(s, 2, 72, 'L', 1, 3);
  EXPECT_EQ(CellCp437(s, 2, 80), 179);
  EXPECT_EQ(RowText(s, 3).substr(0, 33), "│ Tech Support : <Your Tel. No>");
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  std::string year = std::to_string(local.tm_year + 1900);
  for (int i = 0; i < 4; i++) EXPECT_EQ(CellCp437(s, 3, 74 + i), year[i]);
  ExpectCell(s, 25, 80, 176, 3, 1);
  ExpectCell(s, 5, 1, 176, 3, 1);
  // Main Menu: four options, W = 15 ("Word Processing"), columns 30 to 49, rows 11 to 18.
  ExpectCell(s, 11, 30, 201, 14, 1);
  ExpectCell(s, 11, 49, 187, 14, 1);
  // The title has 9 characters in the text width of 15, so it starts (15 - 9) / 2 = 3 columns
  // after the text column 33.
  ExpectCell(s, 12, 36, 'M', 14, 1);
  ExpectCell(s, 13, 30, 204, 14, 1);
  ExpectCell(s, 14, 30, 186, 14, 1);
  ExpectCell(s, 14, 32, 179, 15, 1);
  ExpectCell(s, 14, 33, 'G', 1, 7);  // the bar on Games, sorted first
  ExpectCell(s, 14, 48, ' ', 1, 7);  // the bar covers W + 1 columns
  ExpectCell(s, 14, 49, 186, 14, 1);
  ExpectCell(s, 15, 33, 'M', 15, 1);
  ExpectCell(s, 17, 33, 'W', 15, 1);
  ExpectCell(s, 18, 30, 200, 14, 1);
  EXPECT_FALSE(s.cursorVisible);
  // Filling the last cell, row 25 column 80, can make a terminal scroll by a line; this shows that
  // it did not.
  EXPECT_EQ(s.scrolledLines, 0);
}

TEST_F(MenuE2e, MonochromeSchemeBySwitchAndByNoColor) {
  Run({"sample", "callchild", "/m"});
  ExpectCell(s, 2, 1, 179, 0, 3);
  ExpectCell(s, 5, 1, 176, 3, 0);
  ExpectCell(s, 11, 30, 201, 11, 0);
  ExpectCell(s, 14, 33, 'G', 0, 3);
  // The fixture has one session object, so the first program must end before the object is used
  // again.
  EndSession(s);
  Run({"sample", "callchild"}, {"NO_COLOR=1"});
  EXPECT_TRUE(CellReverse(s, 2, 1)) << "a background other than black shows reversed";
  EXPECT_FALSE(CellReverse(s, 5, 1));
  EXPECT_TRUE(CellBold(s, 11, 30)) << "a bright foreground shows bold";
  EXPECT_TRUE(CellReverse(s, 14, 33));
  EXPECT_EQ(CellFg(s, 14, 33), -1) << "no colours at all";
}

TEST_F(MenuE2e, SubmenuMissingSubmenuAndArrowsThroughTheTerminal) {
  Run({"sample", "callchild"});
  SendKeys(s, "\x1b[B");  // Missing
  Settle(s);
  SendKeys(s, "\r");
  ASSERT_TRUE(WaitForText(s, "Error Reported")) << ScreenDump(s);
  ExpectCell(s, 15, 5, 186, 14, 4);
  for (int column = 6; column <= 20; column++) EXPECT_EQ(CellCp437(s, 15, column), ' ') << column;
  EXPECT_EQ(CellCp437(s, 15, 21), '%');
  EXPECT_NE(RowText(s, 15).find("%Missing,3,4"), std::string::npos);
  ExpectCell(s, 15, 75, 186, 14, 4);
  // The box shows the argument in capitals with a small extension, neither as typed (sample) nor
  // as the file is named (SAMPLE.MNU).
  EXPECT_NE(RowText(s, 17).find("This could not be found in menu script SAMPLE.mnu"), std::string::npos);
  ExpectCell(s, 9, 5, 201, 14, 4);
  SendKeys(s, "\x1bOP");  // any key closes the box, F1 included
  Settle(s);
  ExpectCell(s, 15, 33, 'M', 1, 7);
  SendKeys(s, "\x1b[A\r");  // Games is missing too; Up lands on Games
  Settle(s);
  SendKeys(s, "x");
  Settle(s);
  SendKeys(s, "\x1b[B\x1b[B\r");  // Utilities
  Settle(s);
  // The main menu's window starts on row 11 and its own Utilities option stands on row 16, so this
  // word on row 10 comes from the submenu.
  EXPECT_NE(RowText(s, 10).find("Utilities"), std::string::npos) << ScreenDump(s);
  SendKeys(s, "\x1b");
  // Esc is also the first byte of the arrow keys' sequences, so a lone one gets a longer wait
  // before the screen is checked.
  Settle(s, 200);
  ExpectCell(s, 16, 33, 'U', 1, 7);
  EXPECT_EQ(RowText(s, 10).find("Utilities"), std::string::npos) << ScreenDump(s);
}

// Alt with a letter comes as Esc and the letter together: one extended key
// the menu does not use. It neither opens the exit password box nor closes
// a submenu.
TEST_F(MenuE2e, AltWithALetterIsIgnoredLikeOtherExtendedKeys) {
  Run({"sample", "callchild"});
  SendKeys(s, "\x1bw");
  Settle(s, 200);
  EXPECT_EQ(ScreenDump(s).find("Password"), std::string::npos) << ScreenDump(s);
  // Two Downs reach Utilities from Games, so this also shows that the w did not move the bar to
  // Word Processing.
  SendKeys(s, "\x1b[B\x1b[B\r");  // Utilities
  Settle(s);
  ASSERT_NE(RowText(s, 10).find("Utilities"), std::string::npos) << ScreenDump(s);
  // The literal is in two pieces because d is a hexadecimal digit: written together, the escape
  // would take it in as \x1bd. The w above is no such digit and needs no split.
  SendKeys(s,
           "\x1b"
           "d");
  Settle(s, 200);
  EXPECT_NE(RowText(s, 10).find("Utilities"), std::string::npos) << "the submenu stays open\n" << ScreenDump(s);
  SendKeys(s, "\x1b");
  Settle(s, 200);
  EXPECT_EQ(RowText(s, 10).find("Utilities"), std::string::npos) << "Esc alone closes it\n" << ScreenDump(s);
}

TEST_F(MenuE2e, PatchedCopyShowsThePatchedValues) {
  Patch(kTechSupportOffset, "555-0199      ");
  Patch(kPrinterOffset, "Basement Laser      ");
  Patch(kBackgroundOffset, "\xb2");
  Patch(kMonoOnOffset, "1");
  // No PRINTER is passed here, so the name on the screen comes from the patched block.
  Run({"sample", "callchild"}, {"USER=Ann"});
  EXPECT_EQ(RowText(s, 3).substr(0, 27), "│ Tech Support : 555-0199");
  EXPECT_NE(RowText(s, 2).find("Basement Laser"), std::string::npos);
  // The last letter of Laser stands on column 77, so the padding spaces of the field are not
  // shown.
  ExpectCell(s, 2, 77, 'r', 0, 3);
  ExpectCell(s, 25, 80, 178, 3, 0);
}

TEST_F(MenuE2e, RefusedWithoutCallchildAndMenxxxxDeleted) {
  Write("menxxxx.bat", "@echo off\r\n");
  // The empty argument puts callchild in third place, where it does not count, and the program
  // refuses to run. The batch file is named in small letters here and in capitals in MenuEnds; it
  // has to go in both spellings.
  Run({"sample", "", "callchild"});
  ASSERT_TRUE(WaitExit(s));
  EXPECT_EQ(ExitCode(), 20);
  EXPECT_TRUE(WaitForText(s, "This program should be run by MENU.COM"));
  EXPECT_FALSE(Exists("menxxxx.bat"));
}

struct EndCase {
  const char* name;
  std::string script;  // written to the file the menu is started on
  bool asDirectory;
  std::string screenText;
  int exitCode;
};

class MenuEnds : public MenuE2e, public ::testing::WithParamInterface<EndCase> {};

TEST_P(MenuEnds, DefinedScreenCleanEndAndNoMenxxxx) {
  const EndCase& c = GetParam();
  // Planted beforehand, so that its absence at the end proves the program deleted it.
  Write("MENXXXX.BAT", "x");
  if (c.asDirectory) {
    mkdir((dir + "/CASE.MNU").c_str(), 0755);
  } else {
    Write("CASE.MNU", c.script);
  }
  Run({"case", "callchild"});
  ASSERT_TRUE(WaitForText(s, c.screenText)) << ScreenDump(s);
  SendKeys(s, " ");
  ASSERT_TRUE(WaitExit(s, 3000)) << ScreenDump(s);
  EXPECT_EQ(ExitCode(), c.exitCode);
  EXPECT_FALSE(Exists("MENXXXX.BAT"));
  EXPECT_TRUE(TerminalIsCooked(s));
}

// Exit code 21 stands for a script that cannot be opened as a file, 22 for one that was read but
// gives no usable menu. Headers without options have a message of their own; an option before any
// header is reported like an empty file.
INSTANTIATE_TEST_SUITE_P(
    Scripts, MenuEnds,
    ::testing::Values(EndCase{"directory", "", true, "Error : menu file not found", 21},
                      EndCase{"only_headers", "%One\n%Two,5,5\n%Three\n", false, "No menu options could be found.", 22},
                      EndCase{"no_header", "Option\n  command\n", false, "could not be found in menu script CASE.mnu",
                              22},
                      EndCase{"empty_file", "", false, "could not be found in menu script CASE.mnu", 22}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

TEST_F(MenuE2e, UnreadableScriptIsNotFound) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  Write("SECRET.MNU", "%Main\nA\n  x\n");
  // The mode is changed after writing, and it does not hold root back, hence the skip above.
  chmod((dir + "/SECRET.MNU").c_str(), 0);
  Run({"secret", "callchild"});
  ASSERT_TRUE(WaitExit(s));
  EXPECT_EQ(ExitCode(), 21);
  EXPECT_EQ(RowText(s, 1), "Error : menu file not found");
}

TEST_F(MenuE2e, MissingScriptIsNotFound) {
  Run({"nothere", "callchild"});
  ASSERT_TRUE(WaitExit(s));
  EXPECT_EQ(ExitCode(), 21);
  EXPECT_EQ(RowText(s, 1), "Error : menu file not found");
}

TEST_F(MenuE2e, ScriptFoundThroughPathNamesItsFullPath) {
  mkdir((dir + "/lib").c_str(), 0755);
  Write("lib/other.mnu", "%Other\nGone\n  %Nowhere\n");
  Run({"other", "callchild"}, {"PATH=/nonexistent:" + dir + "/lib"});
  // The script's single option is already under the bar, and it names a menu that does not exist,
  // so Enter brings up the box with the script's name.
  SendKeys(s, "\r");
  ASSERT_TRUE(WaitForText(s, "could not be found in menu script")) << ScreenDump(s);
  EXPECT_NE(RowText(s, 17).find(dir.substr(0, 20)), std::string::npos) << ScreenDump(s);
}

// Holds a function instead of the text, so the large scripts are built when their test runs, not
// when the cases are registered.
struct HostileCase {
  const char* name;
  std::string (*make)();
};

std::string RandomBytes() {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(20261222);
  std::string bytes(65536, '\0');
  for (char& b : bytes) b = static_cast<char>(random() & 0xFF);
  return "%Top\n" + bytes;
}
std::string LongLine() { return "%Top\n" + std::string(10 * 1024 * 1024, 'x') + "\n  cmd\n"; }
std::string ManyOptions() {
  std::string script = "%Top\n";
  for (int i = 0; i < 40000; i++) script += "Option " + std::to_string(i) + "\n  cmd\n";
  return script;
}
std::string Escapes() { return "%\x1b]0;pwned\x07Title\n\x1b[2J\x1b[31mRed\n  cmd\n"; }
std::string SelfNesting() { return "%Top\nAgain\n  %Top\n"; }

class HostileScripts : public MenuE2e, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileScripts, ShowAScreenAndEndCleanlyOnHangUp) {
  Write("HOSTILE.MNU", GetParam().make());
  Run({"hostile", "callchild"});
  // The result is not checked here: the next two checks tell a crash from a screen that never
  // came. The long limit leaves time to read the ten-megabyte line and the 40000 options.
  WaitForText(s, "QX Menu v1.82", 20000);
  ASSERT_FALSE(s.exited && WIFSIGNALED(s.status)) << ScreenDump(s);
  EXPECT_EQ(RowText(s, 2).substr(0, 18), "│ QX Menu v1.82 ") << ScreenDump(s);
  // Enter, Down and Page Down, thirty times over. In the menu that opens itself, the Enters ask
  // for the same menu again and again.
  for (int i = 0; i < 30; i++) SendKeys(s, "\r\x1b[B\x1b[6~");
  Settle(s, 200, 10000);
  HangUp(s);
  ASSERT_TRUE(WaitExit(s, 2000));
  // The program has to catch the hang-up and exit by itself; being killed by the signal counts as
  // a failure.
  EXPECT_FALSE(WIFSIGNALED(s.status));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, HostileScripts,
    ::testing::Values(HostileCase{"random_bytes", RandomBytes}, HostileCase{"ten_megabyte_line", LongLine},
                      HostileCase{"forty_thousand_options", ManyOptions}, HostileCase{"escape_sequences", Escapes},
                      HostileCase{"menu_opens_itself", SelfNesting}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

}  // namespace
