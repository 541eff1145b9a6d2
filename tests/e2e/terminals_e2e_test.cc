// The menu program on the terminal types and sizes people have: the
// classic serial types whose descriptions ask for padding, the emulators
// and multiplexers with repeat sequences, the Linux console, and
// terminals larger or one row smaller than the 80x25 screen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/settings_block.h"
#include "handoff/handoff_files.h"
#include "tests/harness/menuqx_copy.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/vterm_harness.h"

namespace {

// A main menu and a submenu whose window lies over the main one, so that
// both frames, the bar and the background tile are on the screen.
const char kScript[] =
    "%Main Menu\n"
    "Word Processing\n  wp\n"
    "Utilities\n  %Utilities\n"
    "Games\n  games\n"
    "%Utilities,12,50\n"
    "Copy a file\n  copy\n"
    "Disk check\n  chkdsk\n"
    "Format a floppy\n  format\n";

// A menu directory with a copy of MENUQX, bulletin and saver off.
class TerminalsE2e : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // Bulletin and screen saver off.
    ASSERT_TRUE(CopyMenuQx(dir, {{kBulletinOffset, "0"}, {kScreenSaverOnOffset, "0"}}));
    std::ofstream(dir + "/MAIN.MNU", std::ios::binary) << kScript;
  }
  // Starts the menu program in s (sized and set up by the caller) and
  // waits for the header.
  void Run(PtySession& s, std::vector<std::string> env, const std::string& earlier = "") {
    env.push_back("HT");
    ASSERT_TRUE(StartSession(s, {dir + "/MENUQX", "main", "callchild"}, env, dir));
    FeedEmulator(s, earlier);  // before anything the program writes is read
    ASSERT_TRUE(WaitForText(s, "QX Menu v1.82")) << ScreenDump(s);
    Settle(s, 150);
  }
  // Opens the submenu and moves its bar, then waits for the screen to settle.
  void OpenSubmenu(PtySession& s) {
    SendKeys(s, "\x1b[B\r");
    ASSERT_TRUE(WaitForText(s, "Disk check")) << ScreenDump(s);
    SendKeys(s, "\x1b[B\x1b[B");
    Settle(s, 150);
  }
};

// The first cell outside the 80x25 screen that is not blank, as "row,column:
// character", or "".
std::string OutsideFault(PtySession& s) {
  for (int row = 1; row <= s.rows; row++)
    for (int column = 1; column <= s.columns; column++) {
      if (row <= 25 && column <= 80) continue;
      int bg = CellBg(s, row, column);
      if (CellChar(s, row, column) != U' ' || (bg != 0 && bg != -1))
        return std::to_string(row) + "," + std::to_string(column) + ": " + std::to_string(CellChar(s, row, column)) +
               " on " + std::to_string(bg);
    }
  return "";
}

// One cell as the emulator shows it.
struct Shown {
  int cp437;
  int fg;
  int bg;
  bool bold;
};

// The 80x25 screen's cells, as far as the terminal has rows for them.
std::vector<Shown> Screen(PtySession& s) {
  std::vector<Shown> cells;
  for (int row = 1; row <= std::min(25, s.rows); row++)
    for (int column = 1; column <= 80; column++)
      cells.push_back(
          {CellCp437(s, row, column), CellFg(s, row, column), CellBg(s, row, column), CellBold(s, row, column)});
  return cells;
}

// What a VT100 line-drawing set shows for a code-page-437 character: the
// single-line form of every box piece, one shade, the few symbols it has;
// everything else falls back to plain ASCII.
int LineSetForm(int code) {
  struct Group {
    const char* members;
    int shown;
  };
  static const Group groups[] = {{"\xc4\xcd", 196},
                                 {"\xb3\xba", 179},
                                 {"\xda\xc9\xd5\xd6", 218},
                                 {"\xbf\xbb\xb8\xb7", 191},
                                 {"\xc0\xc8\xd4\xd3", 192},
                                 {"\xd9\xbc\xbe\xbd", 217},
                                 {"\xc3\xcc\xc6\xc7", 195},
                                 {"\xb4\xb9\xb5\xb6", 180},
                                 {"\xc1\xca\xcf\xd0", 193},
                                 {"\xc2\xcb\xd1\xd2", 194},
                                 {"\xc5\xce\xd7\xd8", 197},
                                 {"\xb0\xb1\xb2", 177},
                                 {"\xf8", 248},
                                 {"\xf1", 241},
                                 {"\xf3", 243},
                                 {"\xf2", 242},
                                 {"\xe3", 227},
                                 {"\x9c", 156},
                                 {"\xf9\xfa", 250}};
  for (const Group& g : groups)
    for (const char* m = g.members; *m; m++)
      if (static_cast<unsigned char>(*m) == code) return g.shown;
  if (code < 0 || code > 255) return code;
  return static_cast<unsigned char>(Cp437ToAscii(static_cast<unsigned char>(code)));
}

// Checks a whole output: no padding text, and every repeat sequence
// (CSI n b) right after a printable ASCII character outside the line set.
// The output's fault, "" for none: padding sent as text, or a repeat after
// a character the terminal may not repeat: a line-set one, or one beyond
// ASCII before the session asked the terminal whether it repeats any (the
// screen shows whether the answer was taken right). The question itself is
// no fault.
std::string OutputFault(const std::string& out) {
  if (out.find("$<") != std::string::npos) return "padding sent as text at byte " + std::to_string(out.find("$<"));
  const std::string question = "\r\xe2\x96\x91\x1b[2b\x1b[6n";
  size_t asked = out.find(question);
  bool lineSet = false;
  for (size_t i = 0; i < out.size(); i++) {
    if (out.compare(i, 3, "\x1b(0") == 0 || out[i] == '\x0e') lineSet = true;
    if (out.compare(i, 3, "\x1b(B") == 0 || out[i] == '\x0f') lineSet = false;
    if (out.compare(i, 2, "\x1b[") != 0) continue;
    if (i >= 4 && out.compare(i - 4, question.size(), question) == 0) continue;
    size_t end = i + 2;
    while (end < out.size() && out[end] >= '0' && out[end] <= '9') end++;
    if (end == i + 2 || end >= out.size() || out[end] != 'b') continue;
    unsigned char before = i > 0 ? static_cast<unsigned char>(out[i - 1]) : 0;
    if (before < 0x20 || (before >= 0x7F && (asked == std::string::npos || i < asked)) || lineSet)
      return "repeat after byte " + std::to_string(before) + " at byte " + std::to_string(i);
  }
  return "";
}

struct TermCase {
  const char* name;
  const char* term;
  const char* lang;
  int colours;  // 0 none (monochrome), 8 (bright as bold), 16 and more
};

// The terminal types people have, in the locales that change what is sent.
const TermCase kTermCases[] = {
    {"vt100", "vt100", "C.UTF-8", 0},
    {"vt220_ascii", "vt220", "C", 0},
    {"vt220_utf8", "vt220", "C.UTF-8", 0},
    {"xterm", "xterm", "C.UTF-8", 8},
    {"xterm_256color", "xterm-256color", "C.UTF-8", 256},
    {"screen_256color", "screen-256color", "C.UTF-8", 256},
    {"tmux_256color", "tmux-256color", "C.UTF-8", 256},
    {"linux", "linux", "C.UTF-8", 8},
};

// A terminal size, with or without earlier output on the screen.
struct SizeCase {
  const char* name;
  int rows;
  int columns;
  bool earlier;  // lines of text on the screen before the menu starts
};

// Shown by name in the test's output.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class EveryTerminalType : public TerminalsE2e, public ::testing::WithParamInterface<SizeCase> {};

// On every type at every size the screen is the 80x25 screen drawn on
// xterm-256color at 80x25 (its first 24 rows on a 24-row terminal), and
// blank outside it.
TEST_P(EveryTerminalType, ShowsTheSameScreen) {
  const SizeCase& size = GetParam();
  PtySession reference;
  Run(reference, {"TERM=xterm-256color"});
  OpenSubmenu(reference);
  std::vector<Shown> expected = Screen(reference);
  EXPECT_EQ(CellCp437(reference, 25, 80), 176) << ScreenDump(reference);
  EXPECT_NE(RowText(reference, 13).find("Disk check"), std::string::npos) << ScreenDump(reference);
  EndSession(reference);
  std::string earlier;
  if (size.earlier)
    for (int line = 0; line < size.rows; line++)
      earlier += std::string(static_cast<size_t>(size.columns - 1), static_cast<char>('a' + line % 26)) + "\r\n";

  for (const TermCase& c : kTermCases) {
    SCOPED_TRACE(c.name);
    PtySession s;
    s.rows = size.rows;
    s.columns = size.columns;
    s.keepOutput = true;
    s.utf8 = std::string(c.lang) != "C";  // in the C locale the terminal's answer decides
    Run(s, {std::string("TERM=") + c.term, std::string("LANG=") + c.lang, std::string("LC_ALL=") + c.lang}, earlier);
    OpenSubmenu(s);
    EXPECT_EQ(OutputFault(s.output), "");
    EXPECT_EQ(OutsideFault(s), "") << ScreenDump(s);
    if (!size.earlier) {
      EXPECT_EQ(s.scrolledLines, 0) << "the menu scrolls nothing";
    }
    std::vector<Shown> shown = Screen(s);
    bool lineSet = std::string(c.lang) == "C";
    int wrong = 0;
    for (size_t i = 0; i < shown.size() && wrong < 5; i++) {
      const Shown& e = expected[i];
      const Shown& got = shown[i];
      int want = lineSet ? LineSetForm(e.cp437) : e.cp437;
      bool same = got.cp437 == want;
      if (c.colours >= 16) same = same && got.fg == e.fg && got.bg == e.bg;
      if (c.colours == 8) same = same && got.fg == (e.fg & 7) && got.bg == (e.bg & 7) && got.bold == (e.fg >= 8);
      if (!same) {
        wrong++;
        ADD_FAILURE() << "row " << i / 80 + 1 << " column " << i % 80 + 1 << ": shows " << got.cp437 << " fg " << got.fg
                      << " bg " << got.bg << ", expected " << want << " fg " << e.fg << " bg " << e.bg << "\n"
                      << ScreenDump(s);
      }
    }
    EndSession(s);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, EveryTerminalType,
                         ::testing::Values(SizeCase{"80x25", 25, 80, false}, SizeCase{"80x24", 24, 80, false},
                                           SizeCase{"110x40_after_earlier_output", 40, 110, true}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// The launcher's cls on every type: the type's own clear, its padding
// honoured and never shown, so that the menu's screen is gone and only what
// the command prints stands on it.
TEST_F(TerminalsE2e, TheLaunchersClsOnEveryTypeClearsWithoutPaddingText) {
  std::ofstream(dir + "/CLS.MNU", std::ios::binary) << "%Main\nClear\n  cls\n  pause\n";
  for (const TermCase& c : kTermCases) {
    SCOPED_TRACE(c.name);
    PtySession s;
    s.keepOutput = true;
    s.utf8 = std::string(c.lang) != "C";
    ASSERT_TRUE(StartSession(s, {std::string(QX_BUILD_DIR) + "/menu", "cls"},
                             {"HT", "QXDRIVES=F:" + dir, std::string("TERM=") + c.term, std::string("LANG=") + c.lang,
                              std::string("LC_ALL=") + c.lang},
                             dir));
    ASSERT_TRUE(WaitForText(s, "QX Menu v1.82")) << ScreenDump(s);
    Settle(s, 100);
    SendKeys(s, "\r");
    ASSERT_TRUE(WaitForText(s, "Press any key to continue")) << ScreenDump(s);
    Settle(s, 100);
    EXPECT_EQ(RowText(s, 1), "Press any key to continue . . .") << ScreenDump(s);
    for (int row = 2; row <= 25; row++) EXPECT_EQ(RowText(s, row), "") << row << "\n" << ScreenDump(s);
    SendKeys(s, " ");
    ASSERT_TRUE(WaitForText(s, "QX Menu v1.82")) << ScreenDump(s);
    Settle(s, 100);
    EXPECT_EQ(OutputFault(s.output), "");
    EndSession(s);
  }
}

TEST_F(TerminalsE2e, InsideTmuxWithAnXtermTypeTheScreenIsWhole) {
  // tmux repeats only ASCII characters, whatever the type the pane claims.
  if (access("/usr/bin/tmux", X_OK) != 0) GTEST_SKIP() << "tmux is not installed";
  PtySession reference;
  Run(reference, {"TERM=xterm-256color"});
  OpenSubmenu(reference);
  std::vector<Shown> expected = Screen(reference);
  EndSession(reference);

  std::string server = "qxterms" + std::to_string(getpid());
  PtySession s;
  ASSERT_TRUE(StartSession(
      s,
      {"/usr/bin/tmux", "-L", server, "-f", "/dev/null", "new-session", "-c", dir,
       "env -u HT TERM=xterm-256color " + dir + "/MENUQX main callchild", ";", "set-option", "-g", "status", "off"},
      {}, dir));
  bool shown = WaitForText(s, "QX Menu v1.82", 10000);
  if (shown) {
    Settle(s, 300);
    OpenSubmenu(s);
    Settle(s, 300);
    int wrong = 0;
    std::vector<Shown> got = Screen(s);
    for (size_t i = 0; i < got.size() && wrong < 5; i++) {
      if (got[i].cp437 == expected[i].cp437 && got[i].fg == expected[i].fg && got[i].bg == expected[i].bg) continue;
      wrong++;
      ADD_FAILURE() << "row " << i / 80 + 1 << " column " << i % 80 + 1 << ": shows " << got[i].cp437 << " fg "
                    << got[i].fg << " bg " << got[i].bg << ", expected " << expected[i].cp437 << " fg "
                    << expected[i].fg << " bg " << expected[i].bg << "\n"
                    << ScreenDump(s);
    }
  }
  EXPECT_TRUE(shown) << ScreenDump(s);
  std::string kill = "/usr/bin/tmux -L " + server + " kill-server 2>/dev/null";
  EXPECT_EQ(system(kill.c_str()), 0);
  EndSession(s);
}

TEST_F(TerminalsE2e, ALargerTerminalIsBlankOutsideTheScreenAndClearAfterTheExitPassword) {
  PtySession s;
  s.rows = 40;
  s.columns = 110;
  std::string earlier;
  for (int line = 0; line < 40; line++) earlier += std::string(109, 'a' + line % 26) + "\r\n";
  Run(s, {}, earlier);
  EXPECT_EQ(OutsideFault(s), "");
  EXPECT_EQ(CellCp437(s, 25, 80), 176) << "the screen itself is drawn";
  OpenSubmenu(s);
  EXPECT_EQ(OutsideFault(s), "");
  SendKeys(s, "\x1b\x1b");
  ASSERT_TRUE(WaitForText(s, "Password : ________")) << ScreenDump(s);
  SendKeys(s, "QXEXIT\r");
  ASSERT_TRUE(WaitExit(s));
  EXPECT_EQ(WEXITSTATUS(s.status), 0);
  EXPECT_EQ(OutsideFault(s), "");
  for (int row = 1; row <= 25; row++) EXPECT_EQ(RowText(s, row), "") << row;
  EndSession(s);
}

TEST_F(TerminalsE2e, TwentyFourRowsShowTheMenuAndTheTurningBar) {
  PtySession s;
  s.rows = 24;
  Run(s, {});
  EXPECT_EQ(RowText(s, 1).find("needs"), std::string::npos) << ScreenDump(s);
  EXPECT_EQ(CellCp437(s, 24, 1), 176) << ScreenDump(s);
  EXPECT_EQ(CellCp437(s, 24, 80), 176) << ScreenDump(s);
  EXPECT_EQ(s.scrolledLines, 0);
  OpenSubmenu(s);
  EXPECT_NE(RowText(s, 13).find("Disk check"), std::string::npos) << ScreenDump(s);
  SendKeys(s, "\x1b");  // back to the main menu, on Utilities
  Settle(s, 150);
  SendKeys(s, "\x1b[B");  // to Word Processing
  Settle(s, 150);
  // Another user's hand-off is waiting: the bar turns until it is gone.
  HeldFile runmen;
  ASSERT_TRUE(CreateHeld(dir + "/RUNMEN.BAT", &runmen));
  SendKeys(s, "\r");
  bool turning = false;
  for (int i = 0; i < 100 && !turning; i++) {
    Settle(s, 20, 100);
    turning = std::string("|/-\\").find(static_cast<char>(CellChar(s, 24, 1))) != std::string::npos;
  }
  EXPECT_TRUE(turning) << ScreenDump(s);
  EXPECT_EQ(s.scrolledLines, 0);
  unlink((dir + "/RUNMEN.BAT").c_str());
  ReleaseHeld(&runmen);
  ASSERT_TRUE(WaitExit(s));
  EXPECT_EQ(WEXITSTATUS(s.status), 10);
  EXPECT_EQ(CellCp437(s, 24, 1), 176) << "the covered cell is back";
  EndSession(s);
}

// With 24 rows the launcher's note stands on the last row, over the
// window's bottom border there: it goes at the next key, which acts too.
TEST_F(TerminalsE2e, TwentyFourRowsShowTheNoteUntilTheNextKey) {
  std::ofstream(dir + "/MAIN.MNU", std::ios::binary) << "%Main Menu,24,10\nOne\n  one\nTwo\n  two\n";
  PtySession s;
  s.rows = 24;
  Run(s, {"QXMENU_NOTE=several files compete for x.bat and none is yours: X.BAT x.bat"});
  // The window: its title on row 20, One and Two on 22 and 23, its bottom
  // border on 24.
  EXPECT_EQ(RowText(s, 24).find("several files compete for x.bat"), 0u) << ScreenDump(s);
  int bar = CellBg(s, 22, 8);
  ASSERT_NE(bar, CellBg(s, 23, 8)) << "the bar is on One\n" << ScreenDump(s);
  SendKeys(s, "\x1b[B");
  Settle(s, 150);
  EXPECT_EQ(RowText(s, 24).find("several files"), std::string::npos) << ScreenDump(s);
  EXPECT_EQ(CellCp437(s, 24, 4), 200) << "the border's corner is back\n" << ScreenDump(s);
  EXPECT_EQ(CellCp437(s, 24, 1), 176) << "the background tile is back";
  EXPECT_EQ(CellBg(s, 23, 8), bar) << "the bar moved to Two\n" << ScreenDump(s);
  EndSession(s);
}

TEST_F(TerminalsE2e, KeysTypedWhileTheSizeNoticeShowsAreIgnored) {
  PtySession s;
  Run(s, {});
  ResizeSession(s, 20, 60);
  ASSERT_TRUE(WaitForText(s, "needs 80x24; this terminal is 60x20.")) << ScreenDump(s);
  SendKeys(s, "\x1b[B\r");
  Settle(s, 200);
  ResizeSession(s, 25, 80);
  ASSERT_TRUE(WaitForText(s, "QX Menu v1.82")) << ScreenDump(s);
  Settle(s, 150);
  EXPECT_FALSE(s.exited) << "Enter chose nothing";
  EXPECT_FALSE(Exists("RUNMEN.BAT"));
  EXPECT_EQ(RowText(s, 13).find("Disk check"), std::string::npos) << ScreenDump(s);
  EndSession(s);
}

}  // namespace
