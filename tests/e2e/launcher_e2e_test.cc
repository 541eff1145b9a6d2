// The launcher, the menu program and the interpreter together in the
// pseudo-terminal: the whole job, several users in one directory, and the
// files of runs that died.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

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
  EXPECT_EQ(Read("outforms.txt"),
            "[a]\r\n[a]\r\n[bc]\r\n[d\\data]\r\n[e\\data]\r\n[a]\r\n[x]  g\r\n[@0]\r\n[ ]\r\n");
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

// True once a process has ended (gone, or a zombie of a parent that is gone).
bool Ended(pid_t pid, int timeoutMs = 3000) {
  for (int waited = 0; waited <= timeoutMs; waited += 10) {
    char state = ProcessState(pid);
    if (state == '-' || state == 'Z') return true;
    usleep(10000);
  }
  return false;
}

// While the menu shows, the next run of the menu program is already
// started and waits; after a hand-off it is the one that shows the menu,
// with what the batch changed that it may take (the way back, HT).
TEST_F(LauncherE2e, TheRunStartedAheadShowsTheMenuAfterTheBatch) {
  Write("ahead.mnu", "%Main\nFirst\n  echo one > outone.txt\nSecond\n  sleep 1\n");
  PtySession s;
  Launch(s, "ahead");
  std::vector<pid_t> runs = MenuQxChildren(s.pid);
  ASSERT_EQ(runs.size(), 2u) << "the run on the screen and the one waiting";
  pid_t waiting = runs[1];
  SendKeys(s, "\x1b[B\r");  // Second: sleep 1
  usleep(300000);
  EXPECT_EQ(MenuQxChildren(s.pid), std::vector<pid_t>{waiting}) << "only the waiting run while the batch runs";
  EXPECT_EQ(ProcessState(runs[0]), '-') << "the run that handed off is reaped, not left a zombie";
  ASSERT_TRUE(WaitForText(s, "QX Menu v1.82")) << ScreenDump(s);
  Settle(s, 200);
  runs = MenuQxChildren(s.pid);
  ASSERT_FALSE(runs.empty());
  EXPECT_EQ(runs[0], waiting) << "the run that waited shows the menu";
  EXPECT_TRUE(BarOn(s, "Second")) << "back on the option that ran\n" << ScreenDump(s);
  EndSession(s);
}

// What the waiting run may have read already is not passed at its gate: a
// batch that changes it, or an administrator who saves the settings the
// program carries, has a new run start, which sees the change.
TEST_F(LauncherE2e, ARunStartsAfreshWhenTheBatchChangedWhatTheWaitingRunRead) {
  ASSERT_EQ(mkdir((dir + "/bin").c_str(), 0755), 0);
  ASSERT_EQ(system(("cp '" + kBuild + "/menu' '" + dir + "/bin/menu'").c_str()), 0);
  ASSERT_TRUE(CopyMenuQx(dir + "/bin", {}));
  ASSERT_EQ(mkdir((dir + "/new").c_str(), 0755), 0);
  ASSERT_TRUE(CopyMenuQx(dir + "/new", {{kTechSupportOffset, "555-0199      "}}));
  // The second option saves new settings as the supervisor does: a new
  // file in the place of the old.
  Write("fresh.mnu", "%Main\nNo colour\n  set NO_COLOR=1\nSettings\n  mv -f " + dir + "/new/MENUQX " + dir +
                         "/bin/MENUQX\n");
  PtySession s;
  ASSERT_TRUE(StartSession(s, {dir + "/bin/menu", "fresh"}, {"HT", "QXDRIVES=F:" + dir}, dir));
  ASSERT_TRUE(WaitForText(s, "QX Menu v1.82")) << ScreenDump(s);
  Settle(s, 200);
  ASSERT_NE(CellBg(s, 1, 1), -1) << "colours at first\n" << ScreenDump(s);
  std::vector<pid_t> runs = MenuQxChildren(s.pid);
  ASSERT_EQ(runs.size(), 2u);
  SendKeys(s, "\r");  // No colour
  ASSERT_TRUE(Ended(runs[1])) << "the waiting run is given up";
  ASSERT_TRUE(WaitForText(s, "QX Menu v1.82")) << ScreenDump(s);
  Settle(s, 200);
  EXPECT_EQ(CellBg(s, 1, 1), -1) << "NO_COLOR reached the new run\n" << ScreenDump(s);
  runs = MenuQxChildren(s.pid);
  ASSERT_EQ(runs.size(), 2u);
  SendKeys(s, "\x1b[B\r");  // Settings
  ASSERT_TRUE(Ended(runs[1])) << "the waiting run of the old program is given up";
  EXPECT_TRUE(WaitForText(s, "555-0199")) << "the new settings show\n" << ScreenDump(s);
  EndSession(s);
}

// A run waiting at its gate goes with the launcher: killed from outside
// while a batch runs, or ended by a "!" option.
TEST_F(LauncherE2e, NoWaitingRunOutlivesTheLauncher) {
  Write("go.mnu", "%Main\nWait\n  sleep 30\nQuit\n  !echo bye\n");
  for (bool killed : {false, true}) {
    PtySession s;
    Launch(s, "go");
    std::vector<pid_t> runs = MenuQxChildren(s.pid);
    ASSERT_EQ(runs.size(), 2u) << (killed ? "killed" : "quit");
    if (killed) {
      SendKeys(s, "\x1b[B\r");  // Wait: sleep 30
      usleep(300000);
      ASSERT_EQ(kill(s.pid, SIGKILL), 0);
    } else {
      SendKeys(s, "\r");  // Quit (the options stand in order of their names)
      ASSERT_TRUE(WaitExit(s)) << ScreenDump(s);
      EXPECT_EQ(WEXITSTATUS(s.status), 0);
    }
    for (pid_t run : runs) EXPECT_TRUE(Ended(run)) << (killed ? "killed" : "quit") << ": run " << run;
    EndSession(s);
  }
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
