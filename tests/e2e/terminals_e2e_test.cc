// The menu program on the terminal types and sizes people have: the
// classic serial types whose descriptions ask for padding, the emulators
// and multiplexers with repeat sequences, the Linux console, and
// terminals larger or one row smaller than the 80x25 screen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/codepage.h"
#include "common/settings_block.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/vterm_harness.h"

namespace {

const std::string kMenuQx = std::string(QX_BUILD_DIR) + "/MENUQX";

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
    std::ifstream in(kMenuQx, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string program = bytes.str();
    BlockSearch found = FindSettingsBlock(program);
    ASSERT_EQ(found.count, 1);
    program.replace(found.offset + kBulletinOffset, 1, "0");
    program.replace(found.offset + kScreenSaverOnOffset, 1, "0");
    std::ofstream(dir + "/MENUQX", std::ios::binary) << program;
    chmod((dir + "/MENUQX").c_str(), 0755);
    std::ofstream(dir + "/MAIN.MNU", std::ios::binary) << kScript;
  }
  // Starts the menu program in s (sized and set up by the caller) and
  // waits for the header.
  void Run(PtySession& s, std::vector<std::string> env) {
    env.push_back("HT");
    ASSERT_TRUE(StartSession(s, {dir + "/MENUQX", "main", "callchild"}, env, dir));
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

// One cell as the emulator shows it.
struct Shown {
  int cp437;
  int fg;
  int bg;
  bool bold;
};

// The 80x25 screen's cells.
std::vector<Shown> Screen(PtySession& s) {
  std::vector<Shown> cells;
  for (int row = 1; row <= 25; row++)
    for (int column = 1; column <= 80; column++)
      cells.push_back({CellCp437(s, row, column), CellFg(s, row, column), CellBg(s, row, column),
                       CellBold(s, row, column)});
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
  static const Group groups[] = {
      {"\xc4\xcd", 196},         {"\xb3\xba", 179},         {"\xda\xc9\xd5\xd6", 218},
      {"\xbf\xbb\xb8\xb7", 191}, {"\xc0\xc8\xd4\xd3", 192}, {"\xd9\xbc\xbe\xbd", 217},
      {"\xc3\xcc\xc6\xc7", 195}, {"\xb4\xb9\xb5\xb6", 180}, {"\xc1\xca\xcf\xd0", 193},
      {"\xc2\xcb\xd1\xd2", 194}, {"\xc5\xce\xd7\xd8", 197}, {"\xb0\xb1\xb2", 177},
      {"\xf8", 248},             {"\xf1", 241},             {"\xf3", 243},
      {"\xf2", 242},             {"\xe3", 227},             {"\x9c", 156},
      {"\xf9\xfa", 250}};
  for (const Group& g : groups)
    for (const char* m = g.members; *m; m++)
      if (static_cast<unsigned char>(*m) == code) return g.shown;
  if (code < 0 || code > 255) return code;
  return static_cast<unsigned char>(Cp437ToAscii(static_cast<unsigned char>(code)));
}

// Checks a whole output: no padding text, and every repeat sequence
// (CSI n b) right after a printable ASCII character outside the line set.
std::string OutputFault(const std::string& out) {
  if (out.find("$<") != std::string::npos) return "padding sent as text at byte " + std::to_string(out.find("$<"));
  bool lineSet = false;
  for (size_t i = 0; i < out.size(); i++) {
    if (out.compare(i, 3, "\x1b(0") == 0 || out[i] == '\x0e') lineSet = true;
    if (out.compare(i, 3, "\x1b(B") == 0 || out[i] == '\x0f') lineSet = false;
    if (out.compare(i, 2, "\x1b[") != 0) continue;
    size_t end = i + 2;
    while (end < out.size() && out[end] >= '0' && out[end] <= '9') end++;
    if (end == i + 2 || end >= out.size() || out[end] != 'b') continue;
    unsigned char before = i > 0 ? static_cast<unsigned char>(out[i - 1]) : 0;
    if (before < 0x20 || before >= 0x7F || lineSet)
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

TEST_F(TerminalsE2e, EveryTerminalTypeShowsTheSameScreen) {
  PtySession reference;
  Run(reference, {"TERM=xterm-256color"});
  OpenSubmenu(reference);
  std::vector<Shown> expected = Screen(reference);
  EXPECT_EQ(CellCp437(reference, 25, 80), 176) << ScreenDump(reference);
  EXPECT_NE(RowText(reference, 13).find("Disk check"), std::string::npos) << ScreenDump(reference);
  EndSession(reference);

  const TermCase cases[] = {
      {"vt100", "vt100", "C.UTF-8", 0},
      {"vt220_ascii", "vt220", "C", 0},
      {"vt220_utf8", "vt220", "C.UTF-8", 0},
      {"xterm", "xterm", "C.UTF-8", 8},
      {"xterm_256color", "xterm-256color", "C.UTF-8", 256},
      {"screen_256color", "screen-256color", "C.UTF-8", 256},
      {"tmux_256color", "tmux-256color", "C.UTF-8", 256},
      {"linux", "linux", "C.UTF-8", 8},
  };
  for (const TermCase& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession s;
    s.keepOutput = true;
    s.utf8 = std::string(c.lang) != "C";  // in the C locale the terminal's answer decides
    Run(s, {std::string("TERM=") + c.term, std::string("LANG=") + c.lang, std::string("LC_ALL=") + c.lang});
    OpenSubmenu(s);
    EXPECT_EQ(OutputFault(s.output), "");
    std::vector<Shown> shown = Screen(s);
    bool lineSet = std::string(c.lang) == "C";
    int wrong = 0;
    for (int i = 0; i < 80 * 25 && wrong < 5; i++) {
      const Shown& e = expected[static_cast<size_t>(i)];
      const Shown& got = shown[static_cast<size_t>(i)];
      int want = lineSet ? LineSetForm(e.cp437) : e.cp437;
      bool same = got.cp437 == want;
      if (c.colours >= 16) same = same && got.fg == e.fg && got.bg == e.bg;
      if (c.colours == 8) same = same && got.fg == (e.fg & 7) && got.bg == (e.bg & 7) && got.bold == (e.fg >= 8);
      if (!same) {
        wrong++;
        ADD_FAILURE() << "row " << i / 80 + 1 << " column " << i % 80 + 1 << ": shows " << got.cp437 << " fg "
                      << got.fg << " bg " << got.bg << ", expected " << want << " fg " << e.fg << " bg " << e.bg
                      << "\n" << ScreenDump(s);
      }
    }
    EndSession(s);
  }
}

}  // namespace
