// Reliability and safety through the pseudo-terminal: text from outside
// never reaches the terminal as control sequences, hang-ups end every
// process at once, killed processes leave nothing behind for long, and a
// menu directory that goes away ends the menu cleanly.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

#include "common/settings_block.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/test_accounts.h"
#include "tests/harness/vterm_harness.h"

namespace {

const std::string kBuild = QX_BUILD_DIR;
const std::string kEscapes = "\x1b]0;pwned\x07\x1b[2J\x1b[H\x1b[31m\x1b[?25h";

class Safety : public ScratchDirTest {
 protected:
  void TearDown() override {
    EndSession(s);
    ScratchDirTest::TearDown();
  }
  // The hand-off files left in the directory.
  std::vector<std::string> Leftovers() {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (d && true) {
      struct dirent* e = readdir(d);
      if (!e) break;
      std::string name = e->d_name;
      if (name == "." || name == ".." || name.find(".mnu") != std::string::npos ||
          name.find(".MNU") != std::string::npos || name.rfind("log", 0) == 0 || name == "BULLETIN.TXT" ||
          name == "MENUQX" || name == "menu")
        continue;
      names.push_back(name);
    }
    if (d) closedir(d);
    return names;
  }
  PtySession s;
};

// Expects that nothing outside reached the terminal as a control sequence.
void ExpectTerminalUntouched(PtySession& s) {
  EXPECT_EQ(s.titleChanges, 0) << "the window title was set";
  EXPECT_EQ(CellCp437(s, 1, 1), 218) << "the screen was cleared or the cursor moved\n" << ScreenDump(s);
  EXPECT_EQ(CellFg(s, 2, 2), 1) << "a colour changed";
  EXPECT_NE(CellFg(s, 2, 40), 4);
}

TEST_F(Safety, EscapeSequencesFromEveryOutsideSourceStayText) {
  std::string name = "\x1b]0;pwned\x07.mnu";
  Write(name, "%Main" + kEscapes + "\nOpt" + kEscapes + "ion\n  echo @1\"Say" + kEscapes + "\"\nGone\n  %Nowhere\n");
  Write("BULLETIN.TXT", "News" + kEscapes + "\r\n");
  ASSERT_TRUE(StartSession(s, {kBuild + "/MENUQX", name, "callchild", "/b"},
                           {"USER=ann" + kEscapes, "PRINTER=lp" + kEscapes, "HT"}, dir));
  ASSERT_TRUE(WaitForText(s, "USER BULLETIN")) << ScreenDump(s);
  Settle(s, 100);
  EXPECT_EQ(s.titleChanges, 0);
  SendKeys(s, " ");
  Settle(s, 100);
  ExpectTerminalUntouched(s);
  SendKeys(s, "\r");  // Gone, sorted first: the box names the script file
  ASSERT_TRUE(WaitForText(s, "could not be found in menu script"));
  ExpectTerminalUntouched(s);
  SendKeys(s, " ");
  Settle(s, 100);
  SendKeys(s, "\x1b[B\r");  // Option: the prompt, answered with escape bytes
  ASSERT_TRUE(WaitForText(s, "Say"));
  SendKeys(s, kEscapes);
  Settle(s, 100);
  ExpectTerminalUntouched(s);
}

// The processes of a process group still running, one line each with its
// command, state and what the kernel has it wait on (zombies do not count:
// in a container nobody may reap the orphans).
std::string GroupRunning(pid_t group) {
  DIR* proc = opendir("/proc");
  std::string running;
  while (struct dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::string base = std::string("/proc/") + e->d_name;
    std::ifstream in(base + "/stat");
    std::string line;
    std::getline(in, line);
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    long ppid, pgrp;
    fields >> state >> ppid >> pgrp;
    if (pgrp != group || state == "Z" || state == "X") continue;
    std::string wchan;
    std::ifstream(base + "/wchan") >> wchan;
    running += line.substr(0, close + 1) + " " + state + " waiting in " + wchan + "\n";
  }
  closedir(proc);
  return running;
}

// Waits until no process of the session's process group runs; what still
// runs goes to *left.
bool GroupGone(PtySession& s, int timeoutMs, std::string* left) {
  auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
    WaitExit(s, 10);
    *left = GroupRunning(s.pid);
    if (left->empty()) return true;
    usleep(10000);
  }
  return false;
}

struct HangUpCase {
  const char* name;
  std::string script;
  std::vector<std::string> setup;  // keys before the hang-up
  bool supervisor;
};

class HangUps : public Safety, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(HangUps, EveryProcessEndsWithinASecond) {
  const HangUpCase& c = GetParam();
  Write("h.mnu", c.script);
  if (c.supervisor) {
    std::string copy = "cp '" + kBuild + "/MENUQX' '" + dir + "/MENUQX'";
    ASSERT_EQ(system(copy.c_str()), 0);
    ASSERT_TRUE(StartSession(s, {kBuild + "/menusup"}, {kNoExitLeakCheck}, dir));
  } else {
    ASSERT_TRUE(StartSession(s, {kBuild + "/menu", "h"}, {"HT"}, dir));
  }
  Settle(s, 200);
  for (const std::string& keys : c.setup) {
    SendKeys(s, keys);
    Settle(s, 200);
  }
  double cpu = CpuSeconds(s);
  HangUp(s);
  std::string left;
  EXPECT_TRUE(GroupGone(s, kEndWithinMs, &left)) << "still running:\n" << left;
  EXPECT_LT(cpu, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Places, HangUps,
                         ::testing::Values(HangUpCase{"at_a_menu", "%M\nA\n  x\n", {}, false},
                                           HangUpCase{"in_a_prompt", "%M\nA\n  echo @1\"Word\"\n", {"\r"}, false},
                                           HangUpCase{"in_the_supervisor", "", {"super\r"}, true},
                                           HangUpCase{"during_a_program", "%M\nA\n  sleep 30\n", {"\r"}, false}),
                         [](const ::testing::TestParamInfo<HangUpCase>& info) { return std::string(info.param.name); });

TEST_F(Safety, HangUpInTheRunningScreenSaver) {
  Write("h.mnu", "%M\nA\n  x\n");
  ASSERT_TRUE(StartSession(s, {kBuild + "/menu", "h", "/S:0.02"}, {"HT"}, dir));
  ASSERT_TRUE(WaitForText(s, "QX Menu"));
  bool running = false;
  for (int i = 0; i < 100 && !running; i++) {
    Settle(s, 20, 40);
    running = RowText(s, 2).find("QX Menu") == std::string::npos;
  }
  ASSERT_TRUE(running);
  HangUp(s);
  std::string left;
  EXPECT_TRUE(GroupGone(s, kEndWithinMs, &left)) << "still running:\n" << left;
}

TEST_F(Safety, MenuDirectoryReplacedWhileAMenuRuns) {
  std::string sub = dir + "/menus";
  mkdir(sub.c_str(), 0755);
  std::ofstream(sub + "/m.mnu") << "%M\nA\n  echo a > out.txt\n";
  ASSERT_TRUE(StartSession(s, {kBuild + "/menu", "m"}, {"HT", "QXDRIVES=F:" + sub}, sub));
  ASSERT_TRUE(WaitForText(s, "QX Menu"));
  ASSERT_EQ(rename(sub.c_str(), (dir + "/old").c_str()), 0);
  mkdir(sub.c_str(), 0755);
  SendKeys(s, "\r");
  ASSERT_TRUE(WaitExit(s, 3000)) << ScreenDump(s);
  EXPECT_EQ(WEXITSTATUS(s.status), 65);
  EXPECT_TRUE(WaitForText(s, "was removed or replaced"));
}

TEST_F(Safety, MenuDirectoryRemovedOrReadOnlyWhileAMenuRuns) {
  const char* changes[] = {"remove", "read-only"};
  for (const char* change : changes) {
    std::string sub = dir + "/" + change;
    mkdir(sub.c_str(), 0755);
    std::ofstream(sub + "/m.mnu") << "%M\nA\n  echo a > out.txt\n";
    PtySession m;
    ASSERT_TRUE(StartSession(m, {kBuild + "/menu", "m"}, {"HT", "QXDRIVES=F:" + sub}, sub));
    ASSERT_TRUE(WaitForText(m, "QX Menu"));
    std::string command = std::string(change) == "remove" ? "rm -rf '" + sub + "'" : "chmod 555 '" + sub + "'";
    ASSERT_EQ(system(command.c_str()), 0);
    SendKeys(m, "\r");
    if (geteuid() == 0 && std::string(change) == "read-only") {
      // root may write anyway: the hand-off simply works.
      EXPECT_TRUE(WaitForText(m, "QX Menu")) << change;
    } else {
      ASSERT_TRUE(WaitForText(m, "could not be written")) << change << "\n" << ScreenDump(m);
      SendKeys(m, " ");
      ASSERT_TRUE(WaitExit(m, 3000)) << change;
      EXPECT_EQ(WEXITSTATUS(m.status), 27);
    }
    EXPECT_NE(access("/runmen.bat", F_OK), 0) << "nothing written anywhere else";
    EndSession(m);
    chmod(sub.c_str(), 0755);
  }
}

// A launcher killed while its menu shows, under a shell that goes on (no
// hang-up reaches the session): the menu program ends with it and puts the
// terminal back. Before, it went on reading the terminal beside whatever the
// shell started next, for as long as the terminal lived.
TEST_F(Safety, AKilledLauncherTakesItsMenuProgramWithIt) {
  for (const char* script : {"%K\nRun\n  echo ran >> log.txt\n", "%K\nRun\n  echo @1\"Word\" >> log.txt\n"}) {
    SCOPED_TRACE(script);
    Write("k.mnu", script);
    PtySession p;
    ASSERT_TRUE(
        StartSession(p, {"/bin/sh", "-c", kBuild + "/menu k; echo launcher ended; exec sleep 30"}, {"HT"}, dir));
    ASSERT_TRUE(WaitForText(p, "QX Menu", 10000));
    Settle(p, 30, 200);
    if (std::string(script).find('@') != std::string::npos) {
      SendKeys(p, "\r");
      ASSERT_TRUE(WaitForText(p, "Word:", 10000));
    }
    std::string kill = "pkill -KILL -s " + std::to_string(p.pid) + " -x menu";
    ASSERT_EQ(system(kill.c_str()), 0);
    std::string running;
    auto start = std::chrono::steady_clock::now();
    do {
      running = GroupRunning(p.pid);
      if (running.find("(MENUQX)") == std::string::npos) break;
      usleep(20000);
    } while (std::chrono::steady_clock::now() - start < std::chrono::seconds(10));
    EXPECT_EQ(running.find("(MENUQX)"), std::string::npos) << "left reading the terminal:\n" << running;
    EndSession(p);
  }
}

// The process whose command line holds the given argument, or 0.
static pid_t ProcessWithArgument(const std::string& argument) {
  DIR* proc = opendir("/proc");
  pid_t found = 0;
  while (struct dirent* e = readdir(proc)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string state;
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    size_t close = line.rfind(')');
    if (close != std::string::npos) state = line.substr(close + 2, 1);
    if (state == "Z" || state == "X") continue;
    if (text.find(std::string(1, '\0') + argument + std::string(1, '\0')) != std::string::npos) {
      found = static_cast<pid_t>(atoi(e->d_name));
      break;
    }
  }
  closedir(proc);
  return found;
}

// The same for a program the launcher's batch started: a launcher killed
// while the program runs, with no hang-up to end it, takes the program with
// it. Before, the program went on reading the terminal.
TEST_F(Safety, AKilledLauncherTakesTheProgramOfItsBatchWithIt) {
  const std::string argument = "61.7" + std::to_string(getpid() % 1000);
  Write("k.mnu", "%K\nRun\n  sleep " + argument + "\n");
  PtySession p;
  ASSERT_TRUE(StartSession(p, {"/bin/sh", "-c", kBuild + "/menu k; echo launcher ended; exec sleep 30"}, {"HT"}, dir));
  ASSERT_TRUE(WaitForText(p, "QX Menu", 10000));
  Settle(p, 30, 200);
  SendKeys(p, "\r");
  pid_t program = 0;
  auto start = std::chrono::steady_clock::now();
  while (!(program = ProcessWithArgument(argument)) &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    usleep(20000);
  ASSERT_NE(program, 0) << "the program never started";
  std::string kill = "pkill -KILL -s " + std::to_string(p.pid) + " -x menu";
  ASSERT_EQ(system(kill.c_str()), 0);
  start = std::chrono::steady_clock::now();
  while (ProcessWithArgument(argument) && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
    usleep(20000);
  pid_t left = ProcessWithArgument(argument);
  if (left) ::kill(left, SIGKILL);
  EXPECT_EQ(left, 0) << "sleep " << argument << " left running";
  EndSession(p);
}

TEST_F(Safety, KilledLaunchersMenusAndProgramsLeaveNothingForLong) {
  Write("k.mnu", "%K\nRun\n  echo %QXUSER% @1\"Word\" >> log.txt\n  sleep 0.2\n");
  constexpr int kUsers = 4, kRuns = 8;
  std::vector<std::thread> users;
  std::vector<int> done(kUsers, 0);
  std::mt19937 random(4242);
  std::vector<int> killAt(kRuns);
  for (int& k : killAt) k = static_cast<int>(random() % 3);
  for (int u = 0; u < kUsers; u++) {
    users.emplace_back([&, u] {
      for (int k = 0; k < kRuns; k++) {
        PtySession p;
        if (!StartSession(p, {kBuild + "/menu", "k"}, {"HT", "QXUSER=u" + std::to_string(u)}, dir)) return;
        if (!WaitForText(p, "QX Menu", 10000)) {
          EndSession(p);
          continue;
        }
        Settle(p, 30, 200);
        SendKeys(p, "\r");
        WaitForText(p, "Word:", 10000);
        SendKeys(p, "w" + std::to_string(k) + "\r");
        if (u == 0) {
          // User 0 is killed at a different point each run: the launcher, the
          // menu program at its prompt, or the program of the batch.
          usleep(50000 + static_cast<useconds_t>(killAt[k]) * 60000);
          std::string target = killAt[k] == 0 ? "menu" : (killAt[k] == 1 ? "MENUQX" : "sleep");
          std::string command = "pkill -KILL -s " + std::to_string(p.pid) + " -x " + target + " 2>/dev/null";
          (void)!system(command.c_str());
        } else {
          done[u] += 1;
        }
        Settle(p, 100, 3000);
        HangUp(p);
        WaitExit(p, 2000);
        EndSession(p);
      }
    });
  }
  for (std::thread& t : users) t.join();
  // The survivors carried on; whatever the killed runs left goes within seconds.
  PtySession last;
  sleep(6);
  ASSERT_TRUE(StartSession(last, {kBuild + "/menu", "k"}, {"HT", "QXUSER=last"}, dir));
  ASSERT_TRUE(WaitForText(last, "QX Menu"));
  SendKeys(last, "\r");
  ASSERT_TRUE(WaitForText(last, "Word:", 10000));
  SendKeys(last, "end\r");
  Settle(last, 500, 5000);
  EndSession(last);
  std::ifstream in(dir + "/log.txt");
  std::stringstream log;
  log << in.rdbuf();
  for (int u = 1; u < kUsers; u++) EXPECT_EQ(done[u], kRuns);
  EXPECT_NE(log.str().find("last end"), std::string::npos) << "nobody waited for ever";
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{}));
}

}  // namespace

namespace {

// An answer reaches the command as typed: a variable reference in it is not
// read, even when the variable holds a pipe and a redirection.
TEST_F(Safety, AnAnswerIsNeverReadForVariables) {
  Write("a.mnu", "%Answers\nSay\n  echo @1\"Word\" > said.txt\n  touch @1\n");
  ASSERT_TRUE(StartSession(s, {kBuild + "/menu", "a"}, {"HT", "V=x | touch PWN > nul"}, dir));
  ASSERT_TRUE(WaitForText(s, "Answers"));
  Settle(s, 100);
  SendKeys(s, "\r");
  ASSERT_TRUE(WaitForText(s, "Word"));
  SendKeys(s, "%V%\r");
  for (int i = 0; i < 50 && !(Exists("said.txt") && Exists("%V%")); i++) Settle(s, 100, 200);
  ASSERT_TRUE(WaitForText(s, "Answers")) << ScreenDump(s);
  EXPECT_EQ(Read("said.txt"), "%V%\r\n");
  EXPECT_TRUE(Exists("%V%")) << "the program got the answer as typed";
  EXPECT_FALSE(Exists("PWN")) << "the variable's pipe ran a program";
}

struct EscapeCase {
  const char* name;
  std::string command;            // the option's command
  std::vector<std::string> keys;  // sent after Enter on the option
};

class EscapeAttempts : public Safety, public ::testing::WithParamInterface<EscapeCase> {};

// None of these may leave the user anywhere but back at the menu.
TEST_P(EscapeAttempts, TheUserIsBackAtTheMenu) {
  const EscapeCase& c = GetParam();
  // cls first: while the program runs the menu is off the screen.
  Write("e.mnu", "%Escape\nTry\n  cls\n  " + c.command + "\n");
  ASSERT_TRUE(StartSession(s, {kBuild + "/menu", "e"}, {"HT"}, dir));
  ASSERT_TRUE(WaitForText(s, "Escape"));
  Settle(s, 100);
  for (const char* key : {"\x03", "\x1a", "\x1c"}) SendKeys(s, key);  // at the menu first
  Settle(s, 100);
  SendKeys(s, "\r");
  Settle(s, 300);
  for (const std::string& key : c.keys) {
    SendKeys(s, key);
    Settle(s, 300);
  }
  for (int i = 0; i < 50 && RowText(s, 13).find("Escape") == std::string::npos; i++) Settle(s, 100, 200);
  EXPECT_FALSE(s.exited) << ScreenDump(s);
  EXPECT_NE(RowText(s, 13).find("Escape"), std::string::npos) << "back at the menu\n" << ScreenDump(s);
}

INSTANTIATE_TEST_SUITE_P(
    Table, EscapeAttempts,
    ::testing::Values(EscapeCase{"ctrl_c_in_a_program", "sleep 20", {"\x03"}},
                      EscapeCase{"ctrl_backslash_in_a_program", "sleep 20", {"\x1c"}},
                      EscapeCase{"ctrl_z_in_a_program", "sleep 1", {"\x1a"}},
                      EscapeCase{"keys_at_a_prompt", "echo @1\"Word\"", {"\x03\x1a\x1cx\r"}},
                      EscapeCase{"shell_syntax_at_a_prompt", "printf %s @1\"Word\"", {"; sh; $(sh) `sh` | sh\r"}},
                      EscapeCase{"program_ends_at_once", "true", {}}, EscapeCase{"program_fails", "false", {}},
                      EscapeCase{"program_missing", "no-such-program", {}}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The lines of a file.
int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

class KeyFloods : public Safety, public ::testing::WithParamInterface<const char*> {};

// Ctrl+C or Ctrl+\ typed every half millisecond from each Enter until the
// menu is back: the launcher never ends, and every choice runs once.
TEST_P(KeyFloods, DuringHandOffsNeverEndTheSession) {
  const char key = GetParam()[0];
  Write("f.mnu", "%Flood\nCount\n  echo ran >> count.txt\n");
  ASSERT_TRUE(StartSession(s, {kBuild + "/menu", "f"}, {"HT"}, dir));
  ASSERT_TRUE(WaitForText(s, "Flood"));
  std::atomic<bool> flooding{false}, done{false};
  int master = s.master;
  std::thread flood([&] {
    while (!done) {
      if (flooding) {
        ssize_t ignored = write(master, &key, 1);
        (void)ignored;
      }
      usleep(500);
    }
  });
  const int kChoices = 8;
  for (int i = 1; i <= kChoices && !s.exited; i++) {
    // Enter goes in while the menu reads keys one by one, so that no
    // Ctrl+C flushes it away in the terminal's line mode.
    for (long start = MonotonicMs(); TerminalIsCooked(s) && MonotonicMs() - start < 10000;) Settle(s, 0, 20);
    SendKeys(s, "\r");
    flooding = true;
    for (long start = MonotonicMs(); LineCount(Read("count.txt")) < i && !s.exited && MonotonicMs() - start < 10000;)
      Settle(s, 0, 20);
    // Past the hand-off: the flood goes on until the menu is back.
    for (long start = MonotonicMs(); TerminalIsCooked(s) && !s.exited && MonotonicMs() - start < 10000;)
      Settle(s, 0, 20);
    flooding = false;
  }
  done = true;
  flood.join();
  Settle(s, 200);
  EXPECT_FALSE(s.exited) << "the session ended, status " << s.status << "\n" << ScreenDump(s);
  EXPECT_EQ(LineCount(Read("count.txt")), kChoices) << "every choice ran exactly once";
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyFloods, ::testing::Values("\x03", "\x1c"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param[0] == 3 ? "ctrl_c" : "ctrl_backslash");
                         });

}  // namespace

namespace {

// An account at its process limit (ulimit -u, which binds any account but
// root's): a program of the batch that cannot be started says so, the
// interpreter's own commands after it run, and the menu that comes back
// says so on its bottom row. Before, every program line was skipped without
// a word and the menu came back as if all had run.
TEST_F(Safety, AProcessLimitEndsInAMessage) {
  Write("t.mnu", "%Limited\nPipe\n  sleep 1 | true\n  echo after > outafter.txt\n");
  // An account of this test's own: the limit counts every process of the
  // account, and tests side by side must not share one.
  const uid_t uid = static_cast<uid_t>(40000 + getpid() % 20000);
  ASSERT_EQ(chown(dir.c_str(), uid, uid), 0);
  ASSERT_EQ(chown((dir + "/t.mnu").c_str(), uid, uid), 0);
  const std::string id = std::to_string(uid);
  // The launcher and the menu program, or the launcher and sleep: no third.
  ASSERT_TRUE(StartSessionAs(s, "/usr/bin/setpriv",
                             {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--", "/bin/bash", "-c",
                              "ulimit -u 2 && exec " + ReachableBuild() + "/menu t"},
                             // An instrumented build's leak check at exit needs a process of its own.
                             {"HT", "HOME=" + dir, kNoExitLeakCheck}, dir));
  ASSERT_TRUE(WaitForText(s, "Limited", 10000)) << ScreenDump(s);
  Settle(s, 100);
  SendKeys(s, "\r");
  for (long start = MonotonicMs(); Read("outafter.txt").empty() && MonotonicMs() - start < 10000;) Settle(s, 0, 20);
  EXPECT_EQ(Read("outafter.txt"), "after\r\n") << "the lines after it ran\n" << ScreenDump(s);
  const std::string said = "Cannot start true: too many processes for this account (ulimit -u)";
  for (long start = MonotonicMs(); RowText(s, 25).find(said) == std::string::npos && MonotonicMs() - start < 10000;)
    Settle(s, 0, 20);
  EXPECT_NE(RowText(s, 25).find(said), std::string::npos) << "on the bottom row of the menu\n" << ScreenDump(s);
  EXPECT_NE(RowText(s, 2).find("QX Menu v1.82"), std::string::npos) << "the menu is back\n" << ScreenDump(s);
}

// Too few open files end the launcher at once with a line that says so,
// where they used to fail the script as "not found" or drop commands; at
// the fewest it needs, a choice runs.
TEST_F(Safety, AnOpenFilesLimitEndsInAMessageOrTheMenuWorks) {
  Write("t.mnu", "%Limited\nSay\n  echo ran >> out.txt\n");
  for (const char* limit : {"5", "8"}) {
    PtySession low;
    ASSERT_TRUE(StartSession(low, {"/bin/sh", "-c", std::string("ulimit -n ") + limit + "; exec " + kBuild + "/menu t"},
                             {"HT"}, dir));
    ASSERT_TRUE(WaitExit(low, 10000)) << limit;
    EXPECT_EQ(WEXITSTATUS(low.status), 65) << limit;
    EXPECT_TRUE(WaitForText(low, "files may be open at once (ulimit -n)")) << limit << "\n" << ScreenDump(low);
    EndSession(low);
  }
  ASSERT_TRUE(StartSession(s, {"/bin/sh", "-c", "ulimit -n 16; exec " + kBuild + "/menu t"}, {"HT"}, dir));
  ASSERT_TRUE(WaitForText(s, "Limited", 10000)) << ScreenDump(s);
  Settle(s, 100);
  // One run of the menu program, beside the launcher.
  std::ifstream children("/proc/" + std::to_string(s.pid) + "/task/" + std::to_string(s.pid) + "/children");
  int runs = 0;
  for (long child; children >> child;) runs++;
  EXPECT_EQ(runs, 1);
  SendKeys(s, "\r");
  for (long start = MonotonicMs(); Read("out.txt").empty() && MonotonicMs() - start < 10000;) Settle(s, 0, 20);
  EXPECT_EQ(Read("out.txt"), "ran\r\n");
}

}  // namespace

namespace {

// The disk fills up while a choice's commands run, before the batch's last
// lines write delbat.bat: the failed write says so, the menu comes back, and
// once there is room again the next choice runs at once, with nothing of
// the first left in the directory.
TEST_F(Safety, AFullDiskDuringTheLastLinesLeavesNothingBehind) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
  std::string menus = dir + "/menus";
  ASSERT_EQ(mkdir(menus.c_str(), 0755), 0);
  if (system(("mount -t tmpfs -o size=64k tmpfs '" + menus + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "tmpfs cannot be mounted here";
  // Unmounted however the test ends.
  struct Unmount {
    std::string path;
    PtySession* session;
    ~Unmount() {
      EndSession(*session);
      // A session still ending keeps the directory busy for a moment; after
      // five seconds it is detached at once and goes when it is free.
      std::string umount = "umount '" + path + "' 2>/dev/null";
      for (long start = MonotonicMs(); system(umount.c_str()) != 0;) {
        if (MonotonicMs() - start > 5000) {
          if (system(("umount -l '" + path + "' 2>/dev/null").c_str()) != 0) {
          }
          break;
        }
        usleep(20000);
      }
    }
  } unmount{menus, &s};
  std::ofstream(menus + "/t.mnu") << "%Full\nA fill\n  sh -c \"head -c 1000000 /dev/zero > fill 2>/dev/null; true\"\n"
                                  << "B count\n  echo ran >> out.txt\n";
  ASSERT_TRUE(StartSession(s, {kBuild + "/menu", "t"}, {"HT"}, menus));
  ASSERT_TRUE(WaitForText(s, "Full", 10000)) << ScreenDump(s);
  for (long start = MonotonicMs(); TerminalIsCooked(s) && MonotonicMs() - start < 10000;) Settle(s, 0, 20);
  SendKeys(s, "\r");
  for (long start = MonotonicMs(); access((menus + "/fill").c_str(), F_OK) != 0 && MonotonicMs() - start < 10000;)
    Settle(s, 0, 20);
  for (long start = MonotonicMs(); TerminalIsCooked(s) && !s.exited && MonotonicMs() - start < 10000;) Settle(s, 0, 20);
  EXPECT_FALSE(s.exited) << ScreenDump(s);
  unlink((menus + "/fill").c_str());
  Settle(s, 200);
  SendCursorKey(s, 'B');
  SendKeys(s, "\r");  // B count
  std::string out;
  for (long start = MonotonicMs(); out.empty() && MonotonicMs() - start < 10000; Settle(s, 0, 20)) {
    std::ifstream in(menus + "/out.txt");
    std::getline(in, out);
  }
  EXPECT_EQ(out, "ran\r");
  for (long start = MonotonicMs(); TerminalIsCooked(s) && !s.exited && MonotonicMs() - start < 10000;) Settle(s, 0, 20);
  Settle(s, 200);
  std::string left;
  DIR* d = opendir(menus.c_str());
  while (struct dirent* e = d ? readdir(d) : nullptr) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && name != "t.mnu" && name != "out.txt") left += name + " ";
  }
  if (d) closedir(d);
  EXPECT_EQ(left, "") << ScreenDump(s);
}

}  // namespace
