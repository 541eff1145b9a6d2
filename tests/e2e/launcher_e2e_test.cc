// The launcher, the menu program and the interpreter together in the
// pseudo-terminal: the whole job, several users in one directory, and the
// files of runs that died.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/settings_block.h"
#include "tests/harness/menuqx_copy.h"
#include "tests/harness/pty_pair.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/vterm_harness.h"

namespace {

const std::string kBuild = QX_BUILD_DIR;

// A script of two levels, its Files submenu with a prompt (below).
extern const char kTwoLevels[];

// A fresh shared menu directory.
class LauncherE2e : public ScratchDirTest {
 protected:
  // Every file of the directory but the scripts.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    std::string command = "ls -A '" + dir + "'";
    FILE* p = popen(command.c_str(), "r");
    char line[512];
    while (p && fgets(line, sizeof line, p)) {
      std::string name(line);
      name.pop_back();
      if (name.find(".mnu") == std::string::npos && name.rfind("out", 0) != 0 && name.rfind("log", 0) != 0)
        names.push_back(name);
    }
    if (p) pclose(p);
    return names;
  }
  void Launch(PtySession& s, const std::string& script, std::vector<std::string> env = {}) {
    env.push_back("HT");
    env.push_back("QXDRIVES=F:" + dir);
    ASSERT_TRUE(StartSession(s, {kBuild + "/menu", script}, env, dir));
    ASSERT_TRUE(WaitForText(s, "QX Menu v1.82")) << ScreenDump(s);
    Settle(s, 100);
  }
  // Starts the two-level script and goes to the prompt of "Write a file".
  void OpenWriteAFilePrompt(PtySession& s) {
    Write("two.mnu", kTwoLevels);
    Launch(s, "two");
    SendKeys(s, "\r");  // Files
    Settle(s);
    SendKeys(s, "\x1b[B\r");  // Write a file
    ASSERT_TRUE(WaitForText(s, "File name:")) << ScreenDump(s);
  }
  // Waits until a file holds a text, reading the terminal meanwhile.
  bool WaitForFile(PtySession& s, const std::string& name, const std::string& text, int timeoutMs = 5000) {
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
      if (Read(name).find(text) != std::string::npos) return true;
      Settle(s, 10, 20);
    }
    return false;
  }
};

// True when the highlight bar (a white background) stands on the option
// of a text: the cell of its first letter.
bool BarOn(PtySession& s, const std::string& option) {
  bool on = false;
  for (int row = 5; row <= 24; row++) {
    if (RowText(s, row).find(option) == std::string::npos) continue;
    for (int c = 1; c <= 80; c++)
      if (CellCp437(s, row, c) == static_cast<unsigned char>(option[0])) on = CellBg(s, row, c) == 7;
  }
  return on;
}

const char kTwoLevels[] =
    "%Main\n"
    "Files\n  %Files\n"
    "Quit\n  !echo bye\n"
    "%Files\n"
    "Alpha\n  echo alpha > outalpha.txt\n"
    "Write a file\n  echo written > @1\"File name\"\n  echo @1 > outname.txt\n"
    "Zulu\n  echo zulu\n";

// In the C locale the terminal is asked once a session, by the launcher,
// whether it takes UTF-8 and repeats any character; every run takes the
// answer, so a return to the menu asks nothing.
TEST_F(LauncherE2e, TheTerminalIsAskedOncePerSession) {
  PtySession s;
  s.keepOutput = true;
  Write("two.mnu", kTwoLevels);
  Launch(s, "two", {"LANG=C", "LC_ALL=C"});
  SendKeys(s, "\r");  // Files
  Settle(s);
  SendKeys(s, "\r");  // Alpha runs
  ASSERT_TRUE(WaitForFile(s, "outalpha.txt", "alpha\r\n")) << ScreenDump(s);
  ASSERT_TRUE(WaitForText(s, "Write a file")) << ScreenDump(s);
  Settle(s, 200);
  size_t questions = 0;
  for (size_t at = s.output.find("\x1b[6n"); at != std::string::npos; at = s.output.find("\x1b[6n", at + 1))
    questions++;
  EXPECT_EQ(questions, 2u) << "the UTF-8 question and the repeat question, once";
  EXPECT_EQ(CellChar(s, 1, 1), U'\u250c') << "UTF-8, as the terminal answered\n" << ScreenDump(s);
  EndSession(s);
}

// A terminal that answers later than the launcher waits (a slow link) gets
// single bytes; what the user types in UTF-8 is still taken as typed.
TEST_F(LauncherE2e, TypedUtf8IsTakenAsTypedWhenNoAnswerCame) {
  PtySession s;
  s.answers = false;
  Write("two.mnu", kTwoLevels);
  Launch(s, "two", {"LANG=C", "LC_ALL=C"});
  SendKeys(s, "\r");
  Settle(s);
  SendKeys(s, "\x1b[B\r");  // Write a file
  ASSERT_TRUE(WaitForText(s, "File name")) << ScreenDump(s);
  SendKeys(s,
           "outGr\xc3\xbc\xc3\x9f"
           "e\r");
  // The interpreter hands names to the system in UTF-8.
  ASSERT_TRUE(WaitForFile(s,
                          "outGr\xc3\xbc\xc3\x9f"
                          "e",
                          "written\r\n"))
      << ScreenDump(s);
  EndSession(s);
}

TEST_F(LauncherE2e, ChooseAnswerRunAndComeBackToTheOption) {
  PtySession s;
  OpenWriteAFilePrompt(s);
  SendKeys(s, "outresult.txt\r");
  ASSERT_TRUE(WaitForFile(s, "outresult.txt", "written\r\n")) << ScreenDump(s);
  EXPECT_EQ(Read("outname.txt"), "outresult.txt\r\n");
  // The next run replays HT: the Files submenu with the bar on its option 2.
  ASSERT_TRUE(WaitForText(s, "Files")) << ScreenDump(s);
  Settle(s, 200);
  EXPECT_TRUE(BarOn(s, "Write a file")) << "the bar is on Write a file\n" << ScreenDump(s);
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{})) << "RUNMEN.BAT, the batch and delbat.bat are gone";
  SendKeys(s, "\x1b");  // back to the top menu, then Quit
  Settle(s);
  SendKeys(s, "\x1b[B\r");
  ASSERT_TRUE(WaitExit(s));
  EXPECT_EQ(WEXITSTATUS(s.status), 0);
  EXPECT_TRUE(WaitForText(s, "bye"));
  EXPECT_TRUE(Leftovers().empty()) << "MENXXXX.BAT is gone after it ran";
  EndSession(s);
}

// Alt with a letter at a prompt is an extended key the field does not use:
// it neither ends the prompt as Esc would nor goes into the answer.
TEST_F(LauncherE2e, AltWithALetterAtAPromptIsNeitherTypedNorAnEnd) {
  PtySession s;
  OpenWriteAFilePrompt(s);
  Settle(s, 100);
  SendKeys(s, "\x1bx");
  Settle(s, 200);
  ASSERT_NE(ScreenDump(s).find("File name:"), std::string::npos) << "the prompt is still open\n" << ScreenDump(s);
  SendKeys(s, "outresult.txt\r");
  ASSERT_TRUE(WaitForFile(s, "outname.txt", "outresult.txt")) << ScreenDump(s);
  EXPECT_EQ(Read("outname.txt"), "outresult.txt\r\n");
  EndSession(s);
}

TEST_F(LauncherE2e, EveryMarkerFormWithAnswersTypedAtTheTerminal) {
  Write("forms.mnu",
        "%Forms\nAll\n"
        "  echo [@1\"First\"] >> outforms.txt\n"
        "  echo [@1] >> outforms.txt\n"
        "  echo [@2 @3] >> outforms.txt\n"
        "  echo [@4\"Dir\"\\data] >> outforms.txt\n"
        "  echo [@5\\data] >> outforms.txt\n"
        "  echo [@\"Quoted\"] >> outforms.txt\n"
        "  echo [x] >> outforms.txt @6\"No closing quote\n"
        "  echo [@0] >> outforms.txt\n"
        "  echo [@7] >> outforms.txt\n");
  PtySession s;
  Launch(s, "forms");
  SendKeys(s, "\r");
  const char* prompts[] = {"First:", ":", ":", "Dir:", ":", "No closing quote:", ":"};
  const char* answers[] = {"a", "b", "c", "d", "e", "g", ""};
  for (int i = 0; i < 7; i++) {
    ASSERT_TRUE(WaitForText(s, prompts[i])) << i << "\n" << ScreenDump(s);
    Settle(s, 50);
    SendKeys(s, std::string(answers[i]) + "\r");
    Settle(s, 50);
  }
  ASSERT_TRUE(WaitForFile(s, "outforms.txt", "[ ]\r\n")) << ScreenDump(s);
  EXPECT_EQ(Read("outforms.txt"), "[a]\r\n[a]\r\n[bc]\r\n[d\\data]\r\n[e\\data]\r\n[a]\r\n[x]  g\r\n[@0]\r\n[ ]\r\n");
  EndSession(s);
}

TEST_F(LauncherE2e, PromptAnswersThatTryToEscapeStayText) {
  Write("esc.mnu", "%Main\nRun\n  printf [%%s] @1\"Words\" > outargs.txt\n");
  const char* answers[] = {"x | sh", "x > f", "x; id", "$(id)", "`id`"};
  const char* written[] = {"[x][sh]", "[x][f]", "[x;][id]", "[$(id)]", "[`id`]"};
  PtySession s;
  Launch(s, "esc");
  for (int i = 0; i < 5; i++) {
    unlink((dir + "/outargs.txt").c_str());
    SendKeys(s, "\r");
    ASSERT_TRUE(WaitForText(s, "Words:")) << ScreenDump(s);
    SendKeys(s, std::string(answers[i]) + "\r");
    ASSERT_TRUE(WaitForFile(s, "outargs.txt", "]")) << answers[i] << "\n" << ScreenDump(s);
    EXPECT_EQ(Read("outargs.txt"), written[i]) << answers[i];
    EXPECT_FALSE(Exists("f"));
    EXPECT_FALSE(Exists("sh"));
    ASSERT_TRUE(WaitForText(s, "QX Menu v1.82"));
    Settle(s, 100);
  }
  EndSession(s);
}

TEST_F(LauncherE2e, KeysTypedWhileTheCommandsRunReachTheNextMenu) {
  Write("ahead.mnu", "%Main\nRun\n  echo ran >> outran.txt\n  sleep 1\n");
  PtySession s;
  Launch(s, "ahead");
  SendKeys(s, "\r");
  ASSERT_TRUE(WaitForFile(s, "outran.txt", "ran"));
  SendKeys(s, "\r");  // typed while the command still runs
  EXPECT_TRUE(WaitForFile(s, "outran.txt", "ran\r\nran", 8000)) << ScreenDump(s);
  EndSession(s);
}

// A number from the environment, for the larger documented run.
int FromEnvironment(const char* name, int fallback) {
  const char* value = getenv(name);
  return value && atoi(value) > 0 ? atoi(value) : fallback;
}

TEST_F(LauncherE2e, UsersInOneDirectory) {
  Write("shared.mnu", "%Shared\nAlpha\n  echo alpha\nLog\n  echo %QXUSER% @1\"Word\" >> log.txt\n");
  // Eight users with 25 hand-offs each; QX_LOAD_USERS and QX_LOAD_RUNS for more.
  const int kUsers = FromEnvironment("QX_LOAD_USERS", 8), kRuns = FromEnvironment("QX_LOAD_RUNS", 25);
  std::vector<std::thread> users;
  std::vector<int> backOnOption(kUsers, 0);
  std::vector<std::string> stuck(kUsers);
  for (int u = 0; u < kUsers; u++) {
    users.emplace_back([&, u] {
      PtySession s;
      Launch(s, "shared", {"QXUSER=user" + std::to_string(u)});
      SendKeys(s, "\x1b[B");
      Settle(s, 50);
      for (int k = 0; k < kRuns; k++) {
        SendKeys(s, "\r");
        if (!WaitForText(s, "Word:", 20000)) {
          stuck[u] = "no prompt at run " + std::to_string(k) + "\n" + ScreenDump(s);
          break;
        }
        std::string word = "w" + std::to_string(u) + "-" + std::to_string(k);
        SendKeys(s, word + "\r");
        if (!WaitForFile(s, "log.txt", "user" + std::to_string(u) + " " + word + "\r\n", 20000)) {
          stuck[u] = "no log line at run " + std::to_string(k) + "\n" + ScreenDump(s);
          break;
        }
        // Back in the menu: the prompt box is gone and the bar is on Log.
        for (int waited = 0; waited < 20000 && RowText(s, 23).find("Word:") != std::string::npos; waited += 20)
          Settle(s, 20, 40);
        bool onLog = false;
        for (int waited = 0; waited < 20000 && !onLog; waited += 20) {
          Settle(s, 20, 40);
          for (int c = 1; c <= 80; c++) onLog |= CellCp437(s, 16, c) == 'L' && CellBg(s, 16, c) == 7;
        }
        backOnOption[u] += onLog;
        Settle(s, 60, 2000);
      }
      HangUp(s);
      WaitExit(s, 3000);
      EndSession(s);
    });
  }
  for (std::thread& t : users) t.join();
  for (int u = 0; u < kUsers; u++) EXPECT_EQ(stuck[u], "") << "user " << u;
  std::string log = Read("log.txt");
  for (int u = 0; u < kUsers; u++) {
    for (int k = 0; k < kRuns; k++) {
      std::string line = "user" + std::to_string(u) + " w" + std::to_string(u) + "-" + std::to_string(k) + "\r\n";
      size_t first = log.find(line);
      EXPECT_NE(first, std::string::npos) << line;
      if (first != std::string::npos) {
        EXPECT_EQ(log.find(line, first + 1), std::string::npos) << "ran twice: " << line;
      }
    }
    EXPECT_EQ(backOnOption[u], kRuns) << "user " << u;
  }
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{}));
}

TEST_F(LauncherE2e, StaleFilesOfDeadRunsDoNotKeepOthersWaiting) {
  Write("stale.mnu", "%Main\nRun\n  echo ran > outran.txt\n");
  Write("RUNMEN.BAT", "@echo off\r\nF:\\MENZ001.bat");
  Write("delbat.bat", "@echo off\r\n");
  chmod((dir + "/RUNMEN.BAT").c_str(), 0600);
  chmod((dir + "/delbat.bat").c_str(), 0600);
  struct utimbuf old = {time(nullptr) - 60, time(nullptr) - 60};
  utime((dir + "/RUNMEN.BAT").c_str(), &old);
  utime((dir + "/delbat.bat").c_str(), &old);
  PtySession s;
  Launch(s, "stale");
  auto start = std::chrono::steady_clock::now();
  SendKeys(s, "\r");
  ASSERT_TRUE(WaitForFile(s, "outran.txt", "ran", 8000)) << ScreenDump(s);
  ASSERT_TRUE(WaitForText(s, "QX Menu v1.82"));
  Settle(s, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{}));
  EndSession(s);
}

// pause takes one key whole: the rest of a cursor key's sequence does not
// reach the menu afterwards as typed letters ("A" would jump to Alpha).
TEST_F(LauncherE2e, PauseTakesAWholeKey) {
  Write("p.mnu", "%Main\nAlpha\n  echo alpha > outalpha.txt\nPause\n  pause\n");
  PtySession s;
  Launch(s, "p");
  SendKeys(s, "\x1b[B\r");
  ASSERT_TRUE(WaitForText(s, "Press any key to continue")) << ScreenDump(s);
  SendKeys(s, "\x1b[A");
  ASSERT_TRUE(WaitForText(s, "QX Menu v1.82")) << ScreenDump(s);
  Settle(s, 200);
  SendKeys(s, "\r");  // the bar is still on Pause
  EXPECT_TRUE(WaitForText(s, "Press any key to continue")) << ScreenDump(s);
  EXPECT_FALSE(Exists("outalpha.txt"));
  EndSession(s);
}

// The first child of a process, -1 when it has none.
pid_t ChildOf(pid_t parent) {
  std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  long child = -1;
  in >> child;
  return static_cast<pid_t>(child);
}

// The state letter of a process ('R', 'S', 'Z'...), '-' when it is gone.
char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '-' : text[close + 2];
}

// The live children of a process that run the menu program, oldest first.
std::vector<pid_t> MenuQxChildren(pid_t parent) {
  std::vector<pid_t> found;
  std::ifstream in("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  long child;
  while (in >> child) {
    std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
    std::string name;
    std::getline(comm, name);
    char state = ProcessState(static_cast<pid_t>(child));
    if (name == "MENUQX" && state != 'Z' && state != '-') found.push_back(static_cast<pid_t>(child));
  }
  return found;
}

// A "!" batch larger than 64 KiB runs whole and its name goes afterwards,
// whether the menu program handed it to the launcher or left it only by its
// name (a stand-in menu program here). Before, the launcher read 64 KiB of
// a batch found by its name and ran that much, and left the name of a held
// one behind.
TEST_F(LauncherE2e, ALargeFinalBatchRunsWholeAndGoes) {
  std::string lines, batch = "@echo off\r\n";
  for (int i = 0; i < 1500; i++) {
    std::string line = "echo line " + std::to_string(i) + " " + std::string(50, 'x') + " >> outbig.txt";
    lines += "  " + line + "\n";
    batch += line + "\r\n";
  }
  lines += "  !echo done > outdone.txt\n";
  batch += "echo done > outdone.txt\r\n";
  ASSERT_GT(batch.size(), 100000u);
  std::string bin = dir + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  ASSERT_EQ(system(("cp '" + kBuild + "/menu' '" + bin + "/menu'").c_str()), 0);
  Write("big.txt", batch);
  std::ofstream(bin + "/MENUQX") << "#!/bin/sh\numask 077\ncp " << dir << "/big.txt MENXXXX.BAT\nexit 11\n";
  ASSERT_EQ(chmod((bin + "/MENUQX").c_str(), 0755), 0);
  Write("big.mnu", "%Main\nBig\n" + lines);
  for (bool held : {true, false}) {
    unlink((dir + "/outbig.txt").c_str());
    unlink((dir + "/outdone.txt").c_str());
    PtySession s;
    std::string launcher = held ? kBuild + "/menu" : bin + "/menu";
    ASSERT_TRUE(StartSession(s, {launcher, "big"}, {"HT", "QXDRIVES=F:" + dir}, dir));
    if (held) {
      ASSERT_TRUE(WaitForText(s, "QX Menu v1.82")) << ScreenDump(s);
      Settle(s, 100);
      SendKeys(s, "\r");
    }
    ASSERT_TRUE(WaitExit(s, 20000)) << ScreenDump(s);
    EXPECT_EQ(WEXITSTATUS(s.status), 0) << held;
    EXPECT_EQ(Read("outdone.txt"), "done\r\n") << "the last line ran; held " << held;
    std::string big = Read("outbig.txt");
    EXPECT_EQ(std::count(big.begin(), big.end(), '\n'), 1500) << held;
    EXPECT_FALSE(Exists("MENXXXX.BAT")) << "the name is gone; held " << held;
    EndSession(s);
  }
}

// A session is two processes while the menu shows, the launcher and one
// run of the menu program, and one while a choice's commands run; the run
// started after the batch shows the menu on the option that ran.
TEST_F(LauncherE2e, OneRunOfTheMenuProgramAtATime) {
  Write("one.mnu", "%Main\nFirst\n  echo one > outone.txt\nSecond\n  sleep 1\n");
  PtySession s;
  Launch(s, "one");
  std::vector<pid_t> runs = MenuQxChildren(s.pid);
  ASSERT_EQ(runs.size(), 1u) << "only the run on the screen";
  SendKeys(s, "\x1b[B\r");  // Second: sleep 1
  usleep(300000);
  EXPECT_EQ(MenuQxChildren(s.pid), std::vector<pid_t>{}) << "no run of the menu program while the batch runs";
  EXPECT_EQ(ProcessState(runs[0]), '-') << "the run that handed off is reaped, not left a zombie";
  for (int waited = 0; waited < 5000 && MenuQxChildren(s.pid).empty(); waited += 20) Settle(s, 0, 20);
  EXPECT_EQ(MenuQxChildren(s.pid).size(), 1u) << "the next run, once the batch is over";
  Settle(s, 300);
  EXPECT_TRUE(BarOn(s, "Second")) << "back on the option that ran\n" << ScreenDump(s);
  EndSession(s);
}

// The run after a batch sees what the batch changed in the environment,
// and the settings an administrator saved meanwhile.
TEST_F(LauncherE2e, TheRunAfterABatchSeesWhatTheBatchChanged) {
  ASSERT_EQ(mkdir((dir + "/bin").c_str(), 0755), 0);
  ASSERT_EQ(system(("cp '" + kBuild + "/menu' '" + dir + "/bin/menu'").c_str()), 0);
  ASSERT_TRUE(CopyMenuQx(dir + "/bin", {}));
  ASSERT_EQ(mkdir((dir + "/new").c_str(), 0755), 0);
  ASSERT_TRUE(CopyMenuQx(dir + "/new", {{kTechSupportOffset, "555-0199      "}}));
  // The second option saves new settings as the supervisor does: a new
  // file in the place of the old.
  Write("fresh.mnu",
        "%Main\nNo colour\n  set NO_COLOR=1\nSettings\n  mv -f " + dir + "/new/MENUQX " + dir + "/bin/MENUQX\n");
  PtySession s;
  ASSERT_TRUE(StartSession(s, {dir + "/bin/menu", "fresh"}, {"HT", "QXDRIVES=F:" + dir}, dir));
  ASSERT_TRUE(WaitForText(s, "QX Menu v1.82")) << ScreenDump(s);
  Settle(s, 200);
  ASSERT_NE(CellBg(s, 1, 1), -1) << "colours at first\n" << ScreenDump(s);
  SendKeys(s, "\r");  // No colour
  ASSERT_TRUE(WaitForText(s, "QX Menu v1.82")) << ScreenDump(s);
  Settle(s, 200);
  EXPECT_EQ(CellBg(s, 1, 1), -1) << "NO_COLOR reached the new run\n" << ScreenDump(s);
  SendKeys(s, "\x1b[B\r");  // Settings
  EXPECT_TRUE(WaitForText(s, "555-0199")) << "the new settings show\n" << ScreenDump(s);
  EndSession(s);
}

// A menu program killed from outside: the launcher puts the terminal back
// as it found it, with the cursor shown and the screen cleared.
class KilledMenu : public LauncherE2e, public ::testing::WithParamInterface<int> {};

TEST_P(KilledMenu, TheTerminalIsAsTheLauncherFoundIt) {
  PtyPair fresh;  // a new terminal's settings: those the launcher starts on
  ASSERT_TRUE(fresh.Open());
  struct termios found;
  ASSERT_EQ(tcgetattr(fresh.slave, &found), 0);
  Write("k.mnu", kTwoLevels);
  PtySession s;
  Launch(s, "k");
  pid_t menu = ChildOf(s.pid);
  ASSERT_GT(menu, 0);
  ASSERT_FALSE(TerminalIsCooked(s));
  ASSERT_FALSE(s.cursorVisible);
  ASSERT_EQ(kill(menu, GetParam()), 0);
  ASSERT_TRUE(WaitExit(s)) << ScreenDump(s);
  Settle(s, 50, 500);
  struct termios now;
  ASSERT_EQ(tcgetattr(s.master, &now), 0);
  EXPECT_EQ(now.c_iflag, found.c_iflag);
  EXPECT_EQ(now.c_oflag, found.c_oflag);
  EXPECT_EQ(now.c_lflag, found.c_lflag);
  EXPECT_EQ(now.c_cflag, found.c_cflag);
  EXPECT_EQ(memcmp(now.c_cc, found.c_cc, sizeof now.c_cc), 0);
  EXPECT_TRUE(s.cursorVisible);
  std::string left;
  for (int row = 2; row <= 25; row++) left += RowText(s, row);
  if (GetParam() == SIGABRT) {
    // After a crash what it printed stays: the menu is not cleared away.
    EXPECT_NE(ScreenDump(s).find("Files"), std::string::npos) << ScreenDump(s);
    EXPECT_NE(ScreenDump(s).find("ended by signal 6"), std::string::npos) << ScreenDump(s);
    EndSession(s);
    return;
  }
  EXPECT_EQ(left, "") << ScreenDump(s);
  if (GetParam() == SIGKILL) {
    EXPECT_NE(RowText(s, 1).find("ended by signal 9"), std::string::npos) << ScreenDump(s);
  }
  EndSession(s);
}

// SIGINT from outside ends the menu program as SIGTERM does, although the
// launcher starts it with the keyboard's signals ignored.
INSTANTIATE_TEST_SUITE_P(Signals, KilledMenu, ::testing::Values(SIGKILL, SIGTERM, SIGINT, SIGABRT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGKILL   ? "sigkill"
                                              : info.param == SIGTERM ? "sigterm"
                                              : info.param == SIGINT  ? "sigint"
                                                                      : "sigabrt");
                         });

// True once a process has ended (gone, or a zombie of a parent that is gone).
bool Ended(pid_t pid, int timeoutMs = 3000) {
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    char state = ProcessState(pid);
    if (state == '-' || state == 'Z') return true;
    usleep(10000);
  }
  return false;
}

// SIGTERM to the launcher while the menu shows: it ends with 143, and the
// terminal is left as a normal exit leaves it, the menu cleared away.
TEST_F(LauncherE2e, SigtermAtTheMenuClearsTheScreen) {
  PtyPair fresh;
  ASSERT_TRUE(fresh.Open());
  struct termios found;
  ASSERT_EQ(tcgetattr(fresh.slave, &found), 0);
  Write("k.mnu", kTwoLevels);
  PtySession s;
  Launch(s, "k");
  pid_t menu = ChildOf(s.pid);
  ASSERT_GT(menu, 0);
  ASSERT_EQ(kill(s.pid, SIGTERM), 0);
  ASSERT_TRUE(WaitExit(s)) << ScreenDump(s);
  Settle(s, 50, 500);
  EXPECT_TRUE(WIFEXITED(s.status) ? WEXITSTATUS(s.status) == 143 : WTERMSIG(s.status) == SIGTERM) << s.status;
  struct termios now;
  ASSERT_EQ(tcgetattr(s.master, &now), 0);
  EXPECT_EQ(now.c_lflag, found.c_lflag);
  EXPECT_EQ(now.c_iflag, found.c_iflag);
  EXPECT_TRUE(s.cursorVisible);
  for (int row = 1; row <= 25; row++) EXPECT_EQ(RowText(s, row), "") << row << "\n" << ScreenDump(s);
  EXPECT_TRUE(Ended(menu)) << "the menu program ended too";
  EndSession(s);
}

TEST_F(LauncherE2e, CtrlCStopsTheProgramAndTheMenuComesBack) {
  Write("long.mnu", "%Main\nWait\n  sleep 30\n  echo after > outafter.txt\n");
  PtySession s;
  Launch(s, "long");
  SendKeys(s, "\r");
  usleep(300000);
  auto start = std::chrono::steady_clock::now();
  SendKeys(s, "\x03");
  ASSERT_TRUE(WaitForFile(s, "outafter.txt", "after", 3000)) << "the batch goes on after the program";
  ASSERT_TRUE(WaitForText(s, "QX Menu v1.82"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_FALSE(s.exited);
  EndSession(s);
}

// A program killed while it had the terminal in raw mode (a crashed
// full-screen program) cannot put it back: the next command of the batch
// finds the terminal as it was before, with echo and line editing.
TEST_F(LauncherE2e, AProgramKilledInRawModeLeavesTheNextCommandAWorkingTerminal) {
  Write("raw.mnu", "%Main\nCrash\n  sh -c \"stty raw -echo; kill -9 $$\"\n  stty -a > outmodes.txt\n");
  PtySession s;
  Launch(s, "raw");
  SendKeys(s, "\r");
  ASSERT_TRUE(WaitForFile(s, "outmodes.txt", "speed")) << ScreenDump(s);
  std::string modes = Read("outmodes.txt");
  EXPECT_EQ(modes.find("-echo "), std::string::npos) << modes;
  EXPECT_EQ(modes.find("-icanon"), std::string::npos) << modes;
  ASSERT_TRUE(WaitForText(s, "QX Menu v1.82")) << "the menu is back\n" << ScreenDump(s);
  EndSession(s);
}

// A stand-in for the menu program that leaves a RUNMEN.BAT of its choosing.
class RefusedBatch : public LauncherE2e {
 protected:
  void Fake(const std::string& prepare) {
    std::string launcher = dir + "/bin";
    mkdir(launcher.c_str(), 0755);
    std::string copy = "cp '" + kBuild + "/menu' '" + launcher + "/menu'";
    ASSERT_EQ(system(copy.c_str()), 0);
    std::ofstream(launcher + "/MENUQX") << "#!/bin/sh\nprintf '@echo off\\r\\necho ran > outran.txt' > runmen.bat\n"
                                        << prepare << "\nexit 10\n";
    chmod((launcher + "/MENUQX").c_str(), 0755);
  }
};

TEST_F(RefusedBatch, WritableByOthersOrOwnedByAnother) {
  const char* cases[] = {"chmod 666 runmen.bat", "chown 65534 runmen.bat"};
  for (const char* prepare : cases) {
    if (std::string(prepare).rfind("chown", 0) == 0 && geteuid() != 0) continue;
    Fake(prepare);
    PtySession s;
    ASSERT_TRUE(StartSession(s, {dir + "/bin/menu", "x"}, {}, dir));
    ASSERT_TRUE(WaitExit(s));
    EXPECT_EQ(WEXITSTATUS(s.status), 66) << prepare;
    EXPECT_TRUE(WaitForText(s, "refused to run")) << ScreenDump(s);
    EXPECT_FALSE(Exists("outran.txt")) << prepare;
    unlink((dir + "/runmen.bat").c_str());
    EndSession(s);
  }
}

struct CommandLineCase {
  std::vector<std::string> args;
  int status;
  const char* text;
  const char* program = "menu";
};

TEST(LauncherCommandLine, HelpVersionAndUsage) {
  const CommandLineCase cases[] = {{{"--version"}, 0, "menu (QX Menu) 1.0.0"},
                                   {{"--help"}, 0, "Usage: menu [--accessible] SCRIPT"},
                                   {{"--bogus"}, 64, "Usage: menu [--accessible] SCRIPT"},
                                   {{""}, 64, "menu: the script name is empty"},
                                   {{"my menu.mnu"}, 64, "\"my menu.mnu\" holds a blank"},
                                   {{"m", "/S:1 x"}, 64, "\"/S:1 x\" holds a blank"},
                                   {{"--version"}, 0, "MENUQX (QX Menu) 1.0.0", "MENUQX"},
                                   {{"--help"}, 0, "Usage: MENUQX SCRIPT CALLCHILD", "MENUQX"},
                                   {{"--help"}, 0, "Usage: menusup", "menusup"}};
  for (const CommandLineCase& c : cases) {
    PtySession s;
    std::vector<std::string> argv = {kBuild + "/" + c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(StartSession(s, argv));
    ASSERT_TRUE(WaitExit(s));
    EXPECT_EQ(WEXITSTATUS(s.status), c.status) << c.program << " " << c.args[0];
    EXPECT_TRUE(WaitForText(s, c.text)) << c.program << " " << c.args[0] << "\n" << ScreenDump(s);
    EndSession(s);
  }
}

}  // namespace
