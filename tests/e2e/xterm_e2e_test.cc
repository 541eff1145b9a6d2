// The menu program in a real terminal emulator: xterm on a virtual X
// server. xterm writes the text of its screen, with the colours as
// SGR sequences, to a file when its print-immediate action runs; that text
// goes through libvterm and is compared cell by cell with what libvterm
// showed for the same program, terminal type and locale. Glyph, colour and
// line-drawing faults that one emulator forgives and the other does not
// show up as a difference.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/settings_block.h"
#include "tests/harness/menuqx_copy.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/vterm_harness.h"

extern char** environ;

namespace {

const char kScript[] =
    "%Main Menu\n"
    "Word Processing\n  wp\n"
    "Utilities\n  %Utilities\n"
    "Games\n  games\n"
    "%Utilities,12,50\n"
    "Copy a file\n  copy\n"
    "Disk check\n  chkdsk\n";

// The full path of a program on PATH, or "".
std::string FindProgram(const std::string& name) {
  const char* path = getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// Starts a program with variables added to the environment; its output
// goes to /dev/null. keepFd stays open in the child.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& cwd = "",
            int keepFd = -1) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; e++) {
    std::string var = *e;
    bool replaced = var.compare(0, 3, "HT=") == 0;
    for (const std::string& change : env)
      if (var.compare(0, change.find('=') + 1, change.substr(0, change.find('=') + 1)) == 0) replaced = true;
    if (!replaced) vars.push_back(var);
  }
  vars.insert(vars.end(), env.begin(), env.end());
  std::vector<char*> envp, argp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    for (int fd = 3; fd < 256; fd++)
      if (fd != keepFd) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(argp[0], argp.data(), envp.data());
    _exit(127);
  }
  return pid;
}

// The standard output of a command line with DISPLAY set.
std::string Output(const std::string& display, const std::string& command) {
  FILE* p = popen(("DISPLAY=" + display + " " + command + " 2>/dev/null").c_str(), "r");
  if (!p) return "";
  std::string out;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

// A screenshot in xwd's format: the colour of one pixel.
struct Shot {
  std::string bytes;
  uint32_t Field(int i) const {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data()) + 4 * i;
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  }
  bool Valid() const { return bytes.size() >= 100 && Field(1) == 7; }
  // Red, green and blue of a pixel, 0 to 255 each.
  void Rgb(int x, int y, int rgb[3]) const {
    size_t bpp = Field(11) / 8;
    size_t at = Field(0) + Field(19) * 12 + static_cast<size_t>(y) * Field(12) + static_cast<size_t>(x) * bpp;
    uint32_t pixel = 0;
    for (size_t i = 0; i < bpp && at + i < bytes.size(); i++) {
      uint32_t byte = static_cast<unsigned char>(bytes[at + i]);
      pixel |= Field(7) == 0 ? byte << (8 * i) : byte << (8 * (bpp - 1 - i));  // byte order: 0 LSB first
    }
    for (int c = 0; c < 3; c++) {
      uint32_t mask = Field(14 + c);
      int shift = 0;
      while (mask && !(mask & 1)) {
        mask >>= 1;
        shift++;
      }
      rgb[c] = mask ? static_cast<int>(((pixel >> shift) & mask) * 255 / mask) : 0;
    }
  }
};

// Ends a started program and waits for it.
void Stop(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 100; i++) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Runs a program to its end.
void RunToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  pid_t pid = Spawn(argv, env);
  if (pid > 0) waitpid(pid, nullptr, 0);
}

// Shows a print of xterm's screen in an emulator. xterm prints the line set
// through SO and SI, its G1 being that set; the line ends are CR LF, of
// which the last would scroll.
void ShowPrint(PtySession& shown, std::string print) {
  if (print.size() >= 2 && print.compare(print.size() - 2, 2, "\r\n") == 0) print.resize(print.size() - 2);
  StartEmulator(shown);
  FeedEmulator(shown, "\x1b)0" + print);
}

// True when a print of the screen holds a text somewhere.
bool PrintHolds(const std::string& print, const std::string& text) {
  PtySession shown;
  ShowPrint(shown, print);
  bool found = false;
  for (int row = 1; row <= 25 && !found; row++) found = RowText(shown, row).find(text) != std::string::npos;
  EndSession(shown);
  return found;
}

struct XtermCase {
  const char* name;
  const char* term;
  const char* lang;
  const char* utf8;  // xterm's switch: -u8 or +u8
};

class XtermE2e : public ScratchDirTest, public ::testing::WithParamInterface<XtermCase> {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    xvfb = FindProgram("Xvfb");
    xterm = FindProgram("xterm");
    xdotool = FindProgram("xdotool");
    if (xvfb.empty() || xterm.empty() || xdotool.empty())
      GTEST_SKIP() << "Xvfb, xterm and xdotool are needed (packages xvfb, xterm, xdotool, xfonts-base)";
    // Bulletin and screen saver off.
    ASSERT_TRUE(CopyMenuQx(dir, {{kBulletinOffset, "0"}, {kScreenSaverOnOffset, "0"}}));
    Write("MAIN.MNU", kScript);
    display = StartXServer();
    if (display.empty()) GTEST_SKIP() << "no X server starts here (Xvfb failed)";
  }
  void TearDown() override {
    Stop(xtermPid);
    Stop(xvfbPid);
    ScratchDirTest::TearDown();
  }
  // Starts Xvfb on a free display; the display name, or "" when none starts.
  std::string StartXServer() {
    int fds[2];
    if (pipe(fds) != 0) return "";
    xvfbPid = Spawn({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24", "-nolisten", "tcp"}, {},
                    "", fds[1]);
    close(fds[1]);
    std::string number;
    struct pollfd p = {fds[0], POLLIN, 0};
    while (poll(&p, 1, 5000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    return number.empty() ? "" : ":" + number;
  }
  // Presses keys in the xterm window (the pointer over it gives it the focus).
  void Press(const std::vector<std::string>& keys) {
    std::vector<std::string> argv = {xdotool, "mousemove", "20", "20"};
    for (const std::string& k : keys) {
      argv.push_back("key");
      argv.push_back(k);
    }
    RunToEnd(argv, {"DISPLAY=" + display});
  }
  // Has xterm print its screen and returns the text of the newest print.
  std::string PrintScreen() {
    Press({"F12"});
    std::string newest;
    for (int i = 0; i < 50 && newest.empty(); i++) {
      usleep(20000);
      DIR* d = opendir(dir.c_str());
      while (struct dirent* e = d ? readdir(d) : nullptr)
        if (strncmp(e->d_name, "screen", 6) == 0 && std::string(e->d_name) > newest) newest = e->d_name;
      if (d) closedir(d);
    }
    if (newest.empty()) return "";
    std::ifstream in(dir + "/" + newest, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    unlink((dir + "/" + newest).c_str());
    return text.str();
  }
  // Prints until the print holds the text and two prints agree.
  std::string SettledPrint(const std::string& text) {
    std::string last;
    for (int i = 0; i < 40; i++) {
      std::string now = PrintScreen();
      if (now == last && PrintHolds(now, text)) return now;
      last = now;
      usleep(100000);
    }
    return last;
  }

  // Starts xterm of 80x25 on the case's terminal type and locale, whose F12
  // prints its screen to DIR/screen*, running command; options go before it.
  void StartXterm(const XtermCase& c, const std::vector<std::string>& command,
                  const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {xterm, "-geometry", "80x25+0+0", "-tn", c.term, c.utf8, "-fn", "fixed"};
    argv.insert(argv.end(), options.begin(), options.end());
    for (const std::string& resource :
         {"XTerm*printFileImmediate: " + dir + "/screen", std::string("XTerm*printModeImmediate: 2"),
          std::string("XTerm*printOptsImmediate: 1"),
          std::string("XTerm*VT100.translations: #override <Key>F12: print-immediate()")}) {
      argv.push_back("-xrm");
      argv.push_back(resource);
    }
    argv.push_back("-e");
    argv.insert(argv.end(), command.begin(), command.end());
    xtermPid = Spawn(argv, {"DISPLAY=" + display, std::string("LANG=") + c.lang, std::string("LC_ALL=") + c.lang}, dir);
  }

  std::string xvfb, xterm, xdotool, display;
  pid_t xvfbPid = -1;
  pid_t xtermPid = -1;
};

TEST_P(XtermE2e, XtermShowsWhatLibvtermShows) {
  const XtermCase& c = GetParam();
  std::vector<std::string> locale = {std::string("LANG=") + c.lang, std::string("LC_ALL=") + c.lang};
  StartXterm(c, {dir + "/MENUQX", "main", "callchild"});
  ASSERT_GT(xtermPid, 0);
  ASSERT_TRUE(PrintHolds(SettledPrint("Word Processing"), "QX Menu v1.82")) << "xterm showed no menu";
  Press({"Down", "Return"});
  std::string print = SettledPrint("Disk check");
  ASSERT_TRUE(PrintHolds(print, "Disk check")) << "xterm showed no submenu";

  // The same program, terminal type and keys under libvterm.
  PtySession expected;
  expected.utf8 = std::string(c.utf8) == "-u8";  // in the C locale the terminal's answer decides
  std::vector<std::string> env = {std::string("TERM=") + c.term, "HT", locale[0], locale[1]};
  ASSERT_TRUE(StartSession(expected, {dir + "/MENUQX", "main", "callchild"}, env, dir));
  ASSERT_TRUE(WaitForText(expected, "Word Processing"));
  SendKeys(expected, "\x1b[B\r");
  ASSERT_TRUE(WaitForText(expected, "Disk check"));
  Settle(expected, 150);

  PtySession shown;
  ShowPrint(shown, print);
  int wrong = 0;
  for (int row = 1; row <= 25 && wrong < 5; row++)
    for (int column = 1; column <= 80 && wrong < 5; column++) {
      bool same = CellChar(shown, row, column) == CellChar(expected, row, column) &&
                  CellFg(shown, row, column) == CellFg(expected, row, column) &&
                  CellBg(shown, row, column) == CellBg(expected, row, column) &&
                  CellBold(shown, row, column) == CellBold(expected, row, column);
      if (!same) {
        wrong++;
        ADD_FAILURE() << "row " << row << " column " << column << ": xterm U+" << std::hex
                      << static_cast<uint32_t>(CellChar(shown, row, column)) << std::dec << " fg "
                      << CellFg(shown, row, column) << " bg " << CellBg(shown, row, column) << ", libvterm U+"
                      << std::hex << static_cast<uint32_t>(CellChar(expected, row, column)) << std::dec << " fg "
                      << CellFg(expected, row, column) << " bg " << CellBg(expected, row, column) << "\nxterm:\n"
                      << ScreenDump(shown) << "libvterm:\n"
                      << ScreenDump(expected);
      }
    }
  EndSession(shown);
  EndSession(expected);
}

// xterm reports a click of the real pointer; a screenshot shows the bar
// where the click was, and a second click on it opens the submenu.
TEST_P(XtermE2e, AClickOfThePointerMovesTheBarThere) {
  const XtermCase& c = GetParam();
  StartXterm(c, {dir + "/MENUQX", "main", "callchild"}, {"-b", "2"});
  ASSERT_GT(xtermPid, 0);
  ASSERT_TRUE(PrintHolds(SettledPrint("Word Processing"), "QX Menu v1.82")) << "xterm showed no menu";
  // The cell size from the window's: 80 by 25 cells inside a border of 2.
  std::string geometry = Output(display, xdotool + " search --class xterm getwindowgeometry --shell");
  size_t w = geometry.find("WIDTH="), h = geometry.find("HEIGHT=");
  ASSERT_TRUE(w != std::string::npos && h != std::string::npos) << geometry;
  int cellWidth = (std::stoi(geometry.substr(w + 6)) - 4) / 80;
  int cellHeight = (std::stoi(geometry.substr(h + 7)) - 4) / 25;
  ASSERT_GT(cellWidth, 0);
  ASSERT_GT(cellHeight, 0);
  auto x = [&](int column) { return 2 + (column - 1) * cellWidth + cellWidth / 2; };
  auto y = [&](int row) { return 2 + (row - 1) * cellHeight + cellHeight / 2; };
  // Three options of width 15 in columns 30 to 49, rows 14 to 16: Games
  // (the bar), Utilities, Word Processing. Column 48 is the bar's last
  // cell, a blank on every row.
  auto click = [&](int row, int column) {
    RunToEnd({xdotool, "mousemove", std::to_string(x(column)), std::to_string(y(row)), "click", "1"},
             {"DISPLAY=" + display});
  };
  click(16, 36);
  std::string print = SettledPrint("Word Processing");
  PtySession shown;
  ShowPrint(shown, print);
  EXPECT_EQ(CellBg(shown, 16, 48), 7) << ScreenDump(shown);
  EndSession(shown);
  ASSERT_EQ(system(("DISPLAY=" + display + " xwd -root -silent -out '" + dir + "/shot.xwd'").c_str()), 0);
  Shot shot;
  std::ifstream in(dir + "/shot.xwd", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  shot.bytes = bytes.str();
  ASSERT_TRUE(shot.Valid()) << "xwd wrote no screenshot";
  int bar[3], old[3];
  shot.Rgb(x(48), y(16), bar);
  shot.Rgb(x(48), y(14), old);
  EXPECT_TRUE(bar[0] > 150 && bar[1] > 150 && bar[2] > 150)
      << "the bar (light grey) where the click was: " << bar[0] << "," << bar[1] << "," << bar[2];
  EXPECT_TRUE(old[2] > 150 && old[0] < 100 && old[1] < 100)
      << "blue where the bar was: " << old[0] << "," << old[1] << "," << old[2];
  click(15, 36);
  usleep(100000);
  click(15, 36);
  EXPECT_TRUE(PrintHolds(SettledPrint("Disk check"), "Disk check")) << "a click on the bar opens the submenu";
}

// The first frame in a real xterm: xterm answers the start-up question
// that it repeats any character, so the background goes out as repeats
// (under 2,000 bytes, about two seconds at 9600 baud), and the screen is
// the same as without them (the case above).
TEST_P(XtermE2e, TheFirstFrameIsSmall) {
  const XtermCase& c = GetParam();
  if (std::string(c.utf8) != "-u8") GTEST_SKIP() << "the line set repeats nothing";
  std::string script = FindProgram("script");
  if (script.empty()) GTEST_SKIP() << "script (util-linux) is needed to see the bytes";
  // script passes everything the menu writes to xterm and keeps a copy.
  StartXterm(c, {script, "-q", "-f", "-O", dir + "/bytes", "-c", dir + "/MENUQX main callchild"});
  ASSERT_GT(xtermPid, 0);
  ASSERT_TRUE(PrintHolds(SettledPrint("Word Processing"), "QX Menu v1.82")) << "xterm showed no menu";
  std::string bytes = Read("bytes");
  // The copy starts with a line of script's own.
  size_t start = bytes.find('\n');
  ASSERT_NE(start, std::string::npos);
  size_t frame = bytes.size() - start - 1;
  EXPECT_LT(frame, 2000u) << "the first frame";
  EXPECT_NE(bytes.find("\xe2\x96\x91\x1b["), std::string::npos) << "the tile is repeated";
}

INSTANTIATE_TEST_SUITE_P(Terminal, XtermE2e,
                         ::testing::Values(XtermCase{"xterm_256color_utf8", "xterm-256color", "C.UTF-8", "-u8"},
                                           XtermCase{"xterm_line_set", "xterm", "C", "+u8"}),
                         [](const ::testing::TestParamInfo<XtermCase>& info) { return std::string(info.param.name); });

}  // namespace
