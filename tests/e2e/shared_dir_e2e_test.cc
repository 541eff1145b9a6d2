// Several sessions in one menu directory, of one account and of several, in
// each directory mode a site uses, with processes killed mid-hand-off: every
// choice runs exactly once in its own session, no "!" is lost, nobody waits
// for long after a death, and a waiting session uses no processor time.
#include <dirent.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "handoff/handoff_files.h"
#include "tests/harness/fuse_mount.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/test_accounts.h"
#include "tests/harness/vterm_harness.h"

namespace {

const std::string kBuild = QX_BUILD_DIR;

const char kScript[] =
    "%Shared\n"
    "1 Run\n  echo @1\"Word\" %QXUSER% >> L:\\run-%QXUSER%.txt\n"
    "2 Bang\n  echo @1\"Word\" %QXUSER% >> L:\\bang-%QXUSER%.txt\n  !echo done\n"
    "3 Wait\n  sleep 60\n  echo @1\"Word\" %QXUSER% >> L:\\run-%QXUSER%.txt\n";

// The accounts of the several-account runs and their group, made when the
// tests run as root.
const std::string kAccounts[] = {TestAccountName("share1"), TestAccountName("share2"), TestAccountName("share3")};
const std::string kGroup = TestAccountName("share");
const std::string kStranger = TestAccountName("share9");  // owns left-overs, runs no session

bool MakeAccounts() {
  if (!MakeTestGroup(kGroup)) return false;
  std::vector<std::string> names(std::begin(kAccounts), std::end(kAccounts));
  names.push_back(kStranger);
  for (const std::string& name : names)
    if (!MakeTestAccount(name, "-M -N -g " + kGroup + " -s /usr/sbin/nologin")) return false;
  return true;
}

// The processes whose parent is pid.
std::vector<pid_t> Children(pid_t pid) {
  std::vector<pid_t> children;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child;
  while (in >> child) children.push_back(child);
  return children;
}

// Processor seconds a process has used.
double ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; i++)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// What a killer session kills, one after the other: the menu program in
// its hand-off, the launcher at a random moment of the hand-off, and the
// program a handed-off batch runs.
enum KillKind { KILL_MENU, KILL_LAUNCHER, KILL_PROGRAM, KILL_KINDS };

// The name a process runs under ("" when it is gone).
std::string ProcessName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// One session of the run: who it is, and what it chose.
struct Seat {
  std::string name;                      // QXUSER, the session's own name
  std::string account;                   // "" for the test's own
  bool killer = false;                   // its processes are killed now and then
  std::vector<std::string> sure, maybe;  // tokens that must run once / at most once
  std::vector<std::string> bangs;        // "!" tokens that must run once
  int kills[KILL_KINDS] = {};            // the kills of each kind
  long slowestMs = 0;                    // the longest hand-off that was not killed
  bool sawNote = false;                  // the menu told of another session's files
  std::string stuck;
  bool contained = false;  // runs in a container of its own: a pid namespace
  bool slow = false;       // its lock and link calls take 10 ms each, as a server's round trip
};

class SharedDir : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    chmod(dir.c_str(), 0755);
    menus = dir + "/menus";
    logs = dir + "/logs";
    mkdir(menus.c_str(), 0700);
    mkdir(logs.c_str(), 0777);
    chmod(logs.c_str(), 0777);
    std::ofstream(menus + "/shared.mnu") << kScript;
    chmod((menus + "/shared.mnu").c_str(), 0644);
  }
  void SetMode(mode_t mode, bool group) {
    if (group) {
      struct group* g = getgrnam(kGroup.c_str());
      if (g) {
        ASSERT_EQ(chown(menus.c_str(), 0, g->gr_gid), 0);
      }
    }
    ASSERT_EQ(chmod(menus.c_str(), mode), 0);
  }
  bool Start(PtySession& s, const Seat& seat) {
    std::string directory = mounted.empty() ? menus : mounted;
    std::vector<std::string> env = {"HT", "QXUSER=" + seat.name, "QXDRIVES=F:" + directory + ";L:" + logs};
    // The accounts run a copy of the programs that they can reach.
    std::vector<std::string> command = {(seat.account.empty() ? kBuild : ReachableBuild()) + "/menu", "shared"};
    if (seat.slow) {
      command.insert(command.begin(), {"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "trace=fcntl,link,linkat",
                                       "-e", "inject=fcntl,link,linkat:delay_enter=10000"});
      env.push_back(kNoExitLeakCheck);  // an instrumented build's leak check cannot run under ptrace
    }
    if (seat.account.empty()) return StartSession(s, command, env, directory);
    std::vector<std::string> as = {"setpriv", "--reuid=" + seat.account, "--regid=" + kGroup, "--init-groups", "--"};
    as.insert(as.end(), command.begin(), command.end());
    if (!seat.contained) return StartSessionAs(s, "/usr/bin/setpriv", as, env, directory);
    // The container's first process is a shell, which the session's
    // processes are children of, as in a login container.
    std::string line;
    for (const std::string& word : as) line += "'" + word + "' ";
    return StartSessionAs(
        s, "/usr/bin/unshare",
        {"unshare", "--pid", "--fork", "--kill-child", "--mount-proc", "--", "/bin/sh", "-c", line + "; exit $?"}, env,
        directory);
  }
  // Waits until a log holds a line; false on the timeout.
  bool WaitForLine(PtySession& s, const std::string& log, const std::string& line, int timeoutMs) {
    long start = MonotonicMs();
    while (MonotonicMs() - start < timeoutMs) {
      if (Log(log).find(line) != std::string::npos) return true;
      Settle(s, 5, 10);
    }
    return false;
  }
  std::string Log(const std::string& log) { return Read("logs/" + log); }

  // The child of a process that runs a program of a name, waited for up
  // to timeoutMs; -1 when none came.
  pid_t WaitForChild(PtySession& s, pid_t parent, const std::string& name, int timeoutMs) {
    long start = MonotonicMs();
    while (MonotonicMs() - start < timeoutMs) {
      for (pid_t c : Children(parent))
        if (ProcessName(c) == name) return c;
      Settle(s, 2, 5);
    }
    return -1;
  }

  // The processes of a session that got stuck and what its menu directory
  // held, for the failure's message.
  std::string StuckReport(pid_t pid) {
    std::string out;
    std::function<void(pid_t, int)> walk = [&](pid_t p, int depth) {
      std::ifstream w("/proc/" + std::to_string(p) + "/wchan");
      std::string wchan;
      w >> wchan;
      std::ifstream c("/proc/" + std::to_string(p) + "/cmdline");
      std::string cmd((std::istreambuf_iterator<char>(c)), std::istreambuf_iterator<char>());
      std::replace(cmd.begin(), cmd.end(), '\0', ' ');
      out += std::string(static_cast<size_t>(depth) * 2, ' ') + std::to_string(p) + " " + wchan + " " + cmd + "\n";
      for (pid_t k : Children(p)) walk(k, depth + 1);
    };
    walk(pid, 0);
    FILE* ls = popen(("ls -la --time-style=+%T.%N " + menus + " 2>&1").c_str(), "r");
    char buf[512];
    while (ls && fgets(buf, sizeof buf, ls)) out += buf;
    if (ls) pclose(ls);
    return out;
  }

  // One session's choices: Run, Bang or Wait, and for a killer a kill in
  // a third of them.
  void Play(Seat& seat, int choices, unsigned seed) {
    std::mt19937 random(seed);
    PtySession s;
    bool running = false;
    for (int k = 0; k < choices && seat.stuck.empty(); k++) {
      if (!running) {
        if (!Start(s, seat) || !WaitForText(s, "QX Menu v1.82", 8000)) {
          seat.stuck = "no menu\n" + ScreenDump(s);
          break;
        }
        Settle(s, 30, 500);
        running = true;
      }
      int kind = -1;
      if (seat.killer && random() % 3 == 0) {
        kind = (seat.kills[KILL_MENU] + seat.kills[KILL_LAUNCHER] + seat.kills[KILL_PROGRAM]) % KILL_KINDS;
        seat.kills[kind]++;
      }
      bool bang = kind != KILL_PROGRAM && random() % 4 == 0;
      std::string token = seat.name + "-" + std::to_string(k);
      // Each option is reached by its first character, wherever the bar is.
      SendKeys(s, kind == KILL_PROGRAM ? "3" : bang ? "2" : "1");
      SendKeys(s, "\r");
      // Another session may keep RUNMEN.BAT held for up to 10 s before
      // this one goes on past it.
      if (!WaitForText(s, "Word:", 15000)) {
        seat.stuck = "no prompt for " + token + "\n" + ScreenDump(s);
        break;
      }
      pid_t menu = -1;
      for (pid_t c : Children(s.pid))
        if (ProcessName(c) == "MENUQX") menu = c;
      // The menu program is killed at the prompt (its temporary batch made)
      // or within a moment of the answer, while it writes its batch files.
      bool atPrompt = kind == KILL_MENU && random() % 2 == 0;
      if (!atPrompt) SendKeys(s, token + "\r");
      long start = MonotonicMs();
      std::string line = token + " " + seat.name + "\r\n";
      if (kind == KILL_MENU || kind == KILL_LAUNCHER) {
        if (!atPrompt) usleep(static_cast<useconds_t>(random() % (kind == KILL_MENU ? 1500 : 25000)));
        kill(kind == KILL_MENU && menu > 0 ? menu : s.pid, SIGKILL);
        seat.maybe.push_back(line);
        HangUp(s);
        WaitExit(s, 2000);
        EndSession(s);
        running = false;
        continue;
      }
      if (kind == KILL_PROGRAM) {
        // The batch's program is killed: the batch goes on with the command
        // after it, and the session comes back to its menu.
        pid_t program = WaitForChild(s, s.pid, "sleep", 8000);
        if (program < 0) {
          seat.stuck = "the program of " + token + " did not start\n" + ScreenDump(s);
          break;
        }
        kill(program, SIGKILL);
      }
      if (bang) {
        seat.bangs.push_back(line);
        // A slow seat (its calls delayed under strace) takes a while to end.
        if (!WaitExit(s, 15000) || !WaitForLine(s, "bang-" + seat.name + ".txt", line, 1000)) {
          seat.stuck = "the \"!\" choice " + token + " did not run\n" + ScreenDump(s);
        }
        EndSession(s);
        running = false;
      } else {
        seat.sure.push_back(line);
        if (!WaitForLine(s, "run-" + seat.name + ".txt", line, 15000)) {
          seat.stuck = "the choice " + token + " did not run\n" + ScreenDump(s) + StuckReport(s.pid);
          break;
        }
        // Back at the menu, the prompt gone.
        while (MonotonicMs() - start < 8000 && RowText(s, 23).find("Word:") != std::string::npos) Settle(s, 5, 10);
        if (!WaitForText(s, "QX Menu v1.82", 8000)) seat.stuck = "no menu after " + token;
        seat.slowestMs = std::max(seat.slowestMs, MonotonicMs() - start);
        Settle(s, 20, 200);
        seat.sawNote |= RowText(s, 25).find("passed over") != std::string::npos;
      }
    }
    if (running) {
      HangUp(s);
      WaitExit(s, 2000);
      EndSession(s);
    }
  }

  // Plays the seats at once and checks every token.
  void PlayAndCheck(std::vector<Seat>& seats, int choices) {
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seats.size(); i++)
      threads.emplace_back([&, i] { Play(seats[i], choices, static_cast<unsigned>(1234 + i)); });
    for (std::thread& t : threads) t.join();
    std::string all;
    for (const Seat& seat : seats) all += Log("run-" + seat.name + ".txt") + Log("bang-" + seat.name + ".txt");
    for (const Seat& seat : seats) {
      EXPECT_EQ(seat.stuck, "") << seat.name;
      std::string runs = Log("run-" + seat.name + ".txt"), bangs = Log("bang-" + seat.name + ".txt");
      auto count = [](const std::string& text, const std::string& line) {
        size_t n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) n++;
        return n;
      };
      for (const std::string& line : seat.sure) EXPECT_EQ(count(all, line), 1u) << seat.name << " " << line;
      for (const std::string& line : seat.bangs) EXPECT_EQ(count(bangs, line), 1u) << seat.name << " lost: " << line;
      for (const std::string& line : seat.maybe) EXPECT_LE(count(all, line), 1u) << seat.name << " " << line;
      // Every line in the session's own logs is one of its own choices, run
      // in the session itself.
      std::istringstream lines(runs + bangs);
      for (std::string l; std::getline(lines, l);)
        EXPECT_NE(l.find(" " + seat.name + "\r"), std::string::npos) << seat.name << " ran " << l;
      EXPECT_LT(seat.slowestMs, 4000) << seat.name << " waited for long";
    }
    // The seeds make every kind of kill happen in every run.
    for (int kind = 0; kind < KILL_KINDS; kind++) {
      int kills = 0;
      for (const Seat& seat : seats) kills += seat.kills[kind];
      EXPECT_GT(kills, 0) << "kills of kind " << kind;
    }
  }

  // The files of the menu directory still held by a run once every session
  // has ended: looked at until they are the expected ones, for up to 5 s
  // while killed sessions' processes go; what ended runs left is removed on
  // the way, as any session would.
  std::vector<std::string> Leftovers(const std::vector<std::string>& expected = {}) {
    std::vector<std::string> names;
    for (int look = 0; look < 100; look++) {
      names.clear();
      DIR* d = opendir(menus.c_str());
      while (struct dirent* e = d ? readdir(d) : nullptr) {
        std::string name = e->d_name;
        if (name != "." && name != ".." && name != "shared.mnu" && name != kLockFileName &&
            JudgeProtocolFile(menus + "/" + name) == FILE_LIVE)
          names.push_back(name);
      }
      if (d) closedir(d);
      std::sort(names.begin(), names.end());
      if (names == expected) break;
      usleep(50000);
    }
    return names;
  }
  std::string menus, logs;
  std::string mounted;  // the directory as the sessions see it ("": menus itself)
};

struct ModeCase {
  const char* name;
  mode_t mode;
  bool group;
  bool leftovers;  // another account's ended session left its files there
};
const ModeCase kModes[] = {{"plain 0777", 0777, false, false},
                           {"group 2770", 02770, true, false},
                           {"sticky 1777", 01777, false, false},
                           {"sticky 1777 with another account's left-overs", 01777, false, true}};

TEST_F(SharedDir, SessionsOfOneAccountInEveryMode) {
  for (const ModeCase& m : kModes) {
    if (m.leftovers) continue;  // left-overs of one account's own are removed at once
    SCOPED_TRACE(m.name);
    SetMode(m.mode, m.group && geteuid() == 0);
    std::vector<Seat> seats(4);
    for (size_t i = 0; i < seats.size(); i++) {
      seats[i].name = std::string("o") + static_cast<char>('a' + (&m - kModes)) + std::to_string(i);
      seats[i].killer = i >= 2;
    }
    PlayAndCheck(seats, 6);
    size_t sure = 0;
    for (const Seat& seat : seats) sure += seat.sure.size();
    EXPECT_GE(sure, 10u);
    EXPECT_EQ(Leftovers(), (std::vector<std::string>{}));
  }
}

TEST_F(SharedDir, SessionsOfSeveralAccountsInEveryMode) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the accounts of a shared directory (useradd)";
  ASSERT_TRUE(MakeAccounts()) << "useradd failed";
  ASSERT_NE(ReachableBuild(), "") << "the programs could not be copied where the accounts reach them";
  for (const ModeCase& m : kModes) {
    SCOPED_TRACE(m.name);
    SetMode(m.mode, m.group);
    if (m.leftovers) {
      // Files an ended session of another account left: nobody here may
      // remove them, so every session passes them over, and a "!" choice's
      // copy to MENXXXX.BAT fails: its launcher runs the batch it holds.
      struct passwd* stranger = getpwnam(kStranger.c_str());
      for (const char* name : {"RUNMEN.BAT", "delbat.bat", "MENXXXX.BAT"}) {
        std::string path = menus + "/" + name;
        std::ofstream(path) << "@echo off\r\necho never > " << logs << "/never.txt\r\n";
        chmod(path.c_str(), 0600);
        ASSERT_EQ(chown(path.c_str(), stranger->pw_uid, stranger->pw_gid), 0);
      }
    }
    std::vector<Seat> seats(6);
    for (size_t i = 0; i < seats.size(); i++) {
      seats[i].name = std::string("a") + static_cast<char>('a' + (&m - kModes)) + std::to_string(i);
      seats[i].account = kAccounts[i % 3];
      seats[i].killer = i >= 3;
    }
    PlayAndCheck(seats, 5);
    size_t sure = 0, noted = 0;
    for (const Seat& seat : seats) {
      sure += seat.sure.size();
      noted += seat.sawNote;
    }
    EXPECT_GE(sure, 10u);
    if (m.leftovers) {
      EXPECT_GT(noted, 0u) << "the users were told of the files passed over";
    }
    EXPECT_FALSE(std::ifstream(logs + "/never.txt").good()) << "a dead session's file never runs";
    if (m.leftovers) {
      for (const char* name : {"RUNMEN.BAT", "delbat.bat", "MENXXXX.BAT"}) {
        EXPECT_NE(Read("menus/" + std::string(name)).find("never"), std::string::npos) << name << " stays theirs";
        unlink((menus + "/" + name).c_str());
      }
    }
    EXPECT_EQ(Leftovers(), (std::vector<std::string>{}));
  }
}

// A menu directory on a file system without files that have no name (a
// FUSE mount, as NFS and SMB are), used by sessions of two accounts of
// which half run in containers of their own, whose locks /proc/locks does
// not show: every choice runs once, in its own session, whether or not the
// lock and link calls of half the sessions take a server's round trip, and
// sessions killed meanwhile keep nobody waiting.
TEST_F(SharedDir, SessionsOfTwoAccountsInContainersOnAFuseMount) {
  std::string why = FuseUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  if (system("unshare --pid --fork --mount-proc true 2>/dev/null") != 0) GTEST_SKIP() << "no pid namespaces here";
  ASSERT_TRUE(MakeAccounts()) << "useradd failed";
  SetMode(02770, true);
  FuseMount fuse;
  ASSERT_TRUE(fuse.Mount(menus, dir + "/mounted", false));
  mounted = fuse.point;
  for (bool slow : {false, true}) {
    SCOPED_TRACE(slow ? "with a server's round trips" : "without delays");
    std::vector<Seat> seats(8);
    for (size_t i = 0; i < seats.size(); i++) {
      seats[i].name = std::string(slow ? "s" : "f") + std::to_string(i);
      seats[i].account = kAccounts[i % 2];
      seats[i].contained = i % 4 >= 2;
      seats[i].slow = slow && i < 4;
      seats[i].killer = i >= 4 && !seats[i].contained;
    }
    PlayAndCheck(seats, 6);
    size_t sure = 0;
    for (const Seat& seat : seats) sure += seat.sure.size();
    EXPECT_GE(sure, 20u);
    EXPECT_EQ(Leftovers(), (std::vector<std::string>{}));
  }
}

// A menu directory set up as menu(1) tells (root's, setgid to the group,
// 2770; or sticky, 1777): the launcher started without a script, as a login
// shell is, takes it for a member of the group and for anyone in a sticky
// one, and refuses it to others, and root's plain 0777 to everyone.
TEST_F(SharedDir, TheDirectoryModesALoginTakes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the accounts of a shared directory (useradd)";
  ASSERT_TRUE(MakeAccounts()) << "useradd failed";
  ASSERT_NE(ReachableBuild(), "") << "the programs could not be copied where the accounts reach them";
  struct Case {
    const char* name;
    mode_t mode;
    bool group;
    std::string account;
    bool taken;
  };
  const Case cases[] = {{"group 2770, a member", 02770, true, kAccounts[0], true},
                        {"group 2770, not a member", 02770, true, "nobody", false},
                        {"sticky 1777, anyone", 01777, false, "nobody", true},
                        {"plain 0777 of root's", 0777, false, kAccounts[0], false}};
  std::ofstream(dir + "/login.mnu") << kScript;
  chmod((dir + "/login.mnu").c_str(), 0644);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetMode(c.mode, c.group);
    struct passwd* pw = getpwnam(c.account.c_str());
    ASSERT_NE(pw, nullptr);
    std::string user = "g" + std::to_string(&c - cases);
    // The script in the directory, as a site has it; where the directory
    // is refused, one that the account can read, so that the directory is
    // what refuses.
    std::string script = c.taken ? menus + "/shared.mnu" : dir + "/login.mnu";
    PtySession s;
    ASSERT_TRUE(
        StartSessionAs(s, "/usr/bin/setpriv",
                       {"setpriv", "--reuid=" + std::to_string(pw->pw_uid), "--regid=" + std::to_string(pw->pw_gid),
                        "--init-groups", "--", ReachableBuild() + "/menu"},
                       {"HT", "HOME=/nonexistent", "QXUSER=" + user, "QXMENU_DIR=" + menus, "QXMENU_SCRIPT=" + script,
                        "QXDRIVES=F:" + menus + ";L:" + logs + ";G:" + dir},
                       "/"));
    if (c.taken) {
      ASSERT_TRUE(WaitForText(s, "QX Menu v1.82", 8000)) << ScreenDump(s);
      Settle(s, 100);
      SendKeys(s, "1\r");
      ASSERT_TRUE(WaitForText(s, "Word:", 8000)) << ScreenDump(s);
      SendKeys(s, "in\r");
      EXPECT_TRUE(WaitForLine(s, "run-" + user + ".txt", "in " + user + "\r\n", 8000)) << ScreenDump(s);
    } else {
      ASSERT_TRUE(WaitExit(s, 8000));
      EXPECT_EQ(WEXITSTATUS(s.status), 69);
      EXPECT_TRUE(WaitForText(s, "is not a directory of your own")) << ScreenDump(s);
    }
    EndSession(s);
    EXPECT_EQ(Leftovers(), (std::vector<std::string>{}));
  }
}

// A menu program that hands nothing on to its launcher (one without the
// channel) leaves the launcher only the names: when RUNMEN.BAT or
// MENXXXX.BAT is not there after its hand-off, nothing runs, and the user is
// back on the menu, which says so (a stand-in menu program here).
TEST_F(SharedDir, ABatchNotThereAfterAHandOffBringsTheMenuBackWithANote) {
  std::string bin = dir + "/bin";
  ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
  {
    std::ifstream from(kBuild + "/menu", std::ios::binary);
    std::ofstream(bin + "/menu", std::ios::binary) << from.rdbuf();
  }
  std::ofstream(bin + "/MENUQX") << "#!/bin/sh\n"
                                 << "n=$(cat " << logs << "/runs 2>/dev/null || echo 0)\n"
                                 << "echo $((n+1)) > " << logs << "/runs\n"
                                 << "printf '%s' \"$QXMENU_NOTE\" > " << logs << "/note$n.txt\n"
                                 << "case $n in 0) exit 10;; 1) exit 11;; *) exit 0;; esac\n";
  ASSERT_EQ(chmod((bin + "/menu").c_str(), 0755), 0);
  ASSERT_EQ(chmod((bin + "/MENUQX").c_str(), 0755), 0);
  PtySession s;
  ASSERT_TRUE(StartSession(s, {bin + "/menu", "shared"}, {"HT"}, menus));
  ASSERT_TRUE(WaitExit(s, 8000)) << ScreenDump(s);
  EXPECT_EQ(WEXITSTATUS(s.status), 0);
  EXPECT_EQ(Log("runs"), "3\n") << "the menu came back after each hand-off";
  EXPECT_EQ(Log("note1.txt"), "nothing was run: RUNMEN.BAT was not there after the hand-off");
  EXPECT_EQ(Log("note2.txt"), "nothing was run: MENXXXX.BAT was not there after the hand-off");
  EndSession(s);
}

// A session waiting for another live session's RUNMEN.BAT turns its bar and
// uses no processor time; Esc gives up the choice and leaves the user on the
// menu, whose bottom row says so; the wait ends the moment the file goes. A
// batch waiting for another session's delbat.bat sleeps too, and Ctrl+C lets
// it go on.
TEST_F(SharedDir, AWaitingSessionSleepsAndTheUserCanLeaveTheWait) {
  SetMode(0777, false);
  HeldFile runmen;
  ASSERT_TRUE(CreateHeld(menus + "/RUNMEN.BAT", &runmen));
  Seat seat;
  seat.name = "w";
  PtySession s;
  ASSERT_TRUE(Start(s, seat));
  ASSERT_TRUE(WaitForText(s, "QX Menu v1.82"));
  Settle(s, 100);
  SendKeys(s, "\r");
  Settle(s, 300, 1000);
  std::vector<pid_t> menu = Children(s.pid);
  ASSERT_EQ(menu.size(), 1u);
  double before = ProcessCpu(menu[0]);
  std::string phases;
  for (int i = 0; i < 10; i++) {
    Settle(s, 100, 100);
    phases += static_cast<char>(CellCp437(s, 25, 1));
  }
  EXPECT_LT(ProcessCpu(menu[0]) - before, 0.03) << "processor seconds in 1 s of waiting";
  EXPECT_NE(phases.find_first_of("|/-\\"), std::string::npos) << phases;
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  EXPECT_NE(RowText(s, 25).find("waiting for RUNMEN.BAT of root@" + std::string(host)), std::string::npos)
      << "whose session and which host hold the file\n"
      << ScreenDump(s);
  SendKeys(s, "\x1b");
  Settle(s, 200, 1000);
  EXPECT_EQ(RowText(s, 25).find("stopped waiting for RUNMEN.BAT of another session: nothing was run"), 0u)
      << ScreenDump(s);
  EXPECT_EQ(Leftovers({"RUNMEN.BAT"}), (std::vector<std::string>{"RUNMEN.BAT"})) << "nothing of the choice is left";
  SendKeys(s, "\r");
  Settle(s, 300, 1000);
  long released = MonotonicMs();
  ReleaseHeld(&runmen);
  ASSERT_TRUE(WaitForText(s, "Word:", 2000)) << ScreenDump(s);
  EXPECT_LT(MonotonicMs() - released, 500) << "the wait ends when the file goes";
  SendKeys(s, "one\r");
  ASSERT_TRUE(WaitForLine(s, "run-w.txt", "one w\r\n", 3000));
  Settle(s, 200, 2000);

  HeldFile delbat;
  ASSERT_TRUE(CreateHeld(menus + "/delbat.bat", &delbat));
  ASSERT_EQ(write(delbat.fd, "theirs", 6), 6);
  SendKeys(s, "\r");
  ASSERT_TRUE(WaitForText(s, "Word:", 3000));
  SendKeys(s, "two\r");
  ASSERT_TRUE(WaitForLine(s, "run-w.txt", "two w\r\n", 3000));
  Settle(s, 300, 1000);
  before = ProcessCpu(s.pid);
  Settle(s, 1000, 1000);
  EXPECT_LT(ProcessCpu(s.pid) - before, 0.03) << "processor seconds in 1 s of waiting";
  SendKeys(s, "\x03");
  EXPECT_TRUE(WaitForText(s, "stopped waiting for delbat.bat", 3000)) << ScreenDump(s);
  EXPECT_TRUE(WaitForText(s, "QX Menu v1.82", 3000)) << ScreenDump(s);
  Settle(s, 200, 1000);
  EXPECT_EQ(ReadHeld(delbat), "theirs");
  ReleaseHeld(&delbat);
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{}));
  EndSession(s);
}

// A member who stops his launcher (SIGSTOP) while his RUNMEN.BAT exists
// holds another member's choice up for a few seconds only: the waiting
// screen names his session and says it is stopped, the other's choice then
// runs, and when he continues his own choice runs too, once, in his session.
// A holder this host cannot see (of another host) is waited for, the wait
// says so, and Esc leaves it.
TEST_F(SharedDir, AStoppedSessionHoldsNobodyUp) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the accounts of a shared directory (useradd)";
  ASSERT_TRUE(MakeAccounts()) << "useradd failed";
  SetMode(01777, false);
  Seat holder, waiter;
  holder.name = "h";
  holder.account = kAccounts[0];
  waiter.name = "w";
  waiter.account = kAccounts[1];
  PtySession h, w;
  ASSERT_TRUE(Start(h, holder));
  ASSERT_TRUE(WaitForText(h, "QX Menu v1.82", 8000)) << ScreenDump(h);
  Settle(h, 300, 1000);
  ASSERT_EQ(kill(h.pid, SIGSTOP), 0);
  SendKeys(h, "1\r");
  ASSERT_TRUE(WaitForText(h, "Word:", 8000)) << ScreenDump(h);
  SendKeys(h, "held\r");
  for (long start = MonotonicMs(); MonotonicMs() - start < 8000 && !std::ifstream(menus + "/runmen.bat").good();)
    Settle(h, 5, 10);
  ASSERT_TRUE(std::ifstream(menus + "/runmen.bat").good()) << ScreenDump(h);
  Settle(h, 200, 1000);

  ASSERT_TRUE(Start(w, waiter));
  ASSERT_TRUE(WaitForText(w, "QX Menu v1.82", 8000)) << ScreenDump(w);
  Settle(w, 100, 1000);
  SendKeys(w, "1\r");
  EXPECT_TRUE(WaitForText(w, "RUNMEN.BAT of " + kAccounts[0] + "@", 8000)) << ScreenDump(w);
  EXPECT_TRUE(WaitForText(w, "'s session, which is stopped", 8000)) << ScreenDump(w);
  ASSERT_TRUE(WaitForText(w, "Word:", 20000)) << ScreenDump(w);
  EXPECT_EQ(RowText(w, 25).find("which is stopped"), std::string::npos) << "the row comes back\n" << ScreenDump(w);
  SendKeys(w, "mine\r");
  EXPECT_TRUE(WaitForLine(w, "run-w.txt", "mine w\r\n", 20000)) << ScreenDump(w);
  EXPECT_TRUE(WaitForText(w, "went on past RUNMEN.BAT of " + kAccounts[0] + "'s session, which is stopped", 8000))
      << ScreenDump(w);
  EXPECT_EQ(Log("run-h.txt"), "") << "the stopped session's choice waits for it";

  ASSERT_EQ(kill(h.pid, SIGCONT), 0);
  EXPECT_TRUE(WaitForLine(h, "run-h.txt", "held h\r\n", 8000)) << ScreenDump(h);
  ASSERT_TRUE(WaitForText(h, "QX Menu v1.82", 8000)) << ScreenDump(h);
  // Each goes on choosing, nobody waits.
  Settle(h, 300, 1000);
  SendKeys(h, "1\r");
  ASSERT_TRUE(WaitForText(h, "Word:", 8000)) << ScreenDump(h);
  SendKeys(h, "again\r");
  EXPECT_TRUE(WaitForLine(h, "run-h.txt", "again h\r\n", 8000)) << ScreenDump(h);
  SendKeys(w, "1\r");
  ASSERT_TRUE(WaitForText(w, "Word:", 8000)) << ScreenDump(w);
  SendKeys(w, "more\r");
  EXPECT_TRUE(WaitForLine(w, "run-w.txt", "more w\r\n", 8000)) << ScreenDump(w);
  Settle(h, 300, 1000);
  Settle(w, 300, 1000);
  EXPECT_EQ(Log("run-h.txt"), "held h\r\nagain h\r\n") << "each choice ran once";
  EXPECT_EQ(Log("run-w.txt"), "mine w\r\nmore w\r\n");
  HangUp(h);
  HangUp(w);
  WaitExit(h, 2000);
  WaitExit(w, 2000);
  EndSession(h);
  EndSession(w);
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{}));

  // A live lock of a process this host cannot tell as the file's owner's.
  HeldFile runmen;
  ASSERT_TRUE(CreateHeld(menus + "/RUNMEN.BAT", &runmen));
  struct passwd* stranger = getpwnam(kStranger.c_str());
  ASSERT_EQ(fchown(runmen.fd, stranger->pw_uid, stranger->pw_gid), 0);
  PtySession x;
  ASSERT_TRUE(Start(x, waiter));
  ASSERT_TRUE(WaitForText(x, "QX Menu v1.82", 8000)) << ScreenDump(x);
  Settle(x, 100, 1000);
  SendKeys(x, "1\r");
  EXPECT_TRUE(WaitForText(x, "RUNMEN.BAT of " + kStranger + "'s session, not seen on this host", 8000))
      << ScreenDump(x);
  SendKeys(x, "\x1b");
  EXPECT_TRUE(WaitForText(x, "stopped waiting for RUNMEN.BAT of another session: nothing was run", 8000))
      << ScreenDump(x);
  EXPECT_EQ(RowText(x, 23).find("Word:"), std::string::npos) << "nothing of the choice went on";
  ReleaseHeld(&runmen);
  EndSession(x);
}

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

// Neither an answer nor a redirection makes one of the hand-off's own files,
// which every batch of the directory would wait on for ever: the prompt
// refuses an answer naming one, the interpreter a redirection into one, and
// the next choice, in this session or another, does not wait. Ctrl+C ends a
// batch that waits for an ordinary file, and the menu comes back at its top.
TEST_F(SharedDir, NoAnswerLocksTheDirectoryUpAndCtrlCEndsAWait) {
  SetMode(01777, false);
  std::ofstream(menus + "/shared.mnu")
      << "%Shared\n"
      << "1 Save\n  echo saved > @1\"Name\".bat\n"
      << "2 Note\n  echo noted > @1\"File\"\n"
      << "3 Loop\n  :again\n  if exist L:\\wait.flag goto again\n  echo after > L:\\after.txt\n";
  std::ofstream(logs + "/wait.flag") << "x";
  Seat seat;
  seat.name = "d";
  PtySession s, t;
  s.keepOutput = true;
  ASSERT_TRUE(Start(s, seat));
  ASSERT_TRUE(WaitForText(s, "Shared", 8000)) << ScreenDump(s);
  Settle(s, 300, 1000);
  // An answer that makes the name with the administrator's text.
  SendKeys(s, "1\r");
  ASSERT_TRUE(WaitForText(s, "Name:", 8000)) << ScreenDump(s);
  SendKeys(s, "delbat\r");
  for (long start = MonotonicMs();
       MonotonicMs() - start < 8000 && s.output.find("menu's own files") == std::string::npos;)
    Settle(s, 10, 20);
  EXPECT_NE(s.output.find("Access denied - delbat.bat is one of the menu's own files"), std::string::npos)
      << ScreenDump(s);
  for (long start = MonotonicMs(); MonotonicMs() - start < 8000 && RowText(s, 23).find("Name:") != std::string::npos;)
    Settle(s, 10, 20);
  ASSERT_TRUE(WaitForText(s, "Shared", 8000)) << ScreenDump(s);
  Settle(s, 300, 1000);
  EXPECT_FALSE(std::ifstream(menus + "/delbat.bat").good());
  // Answers that name one, in any case and with a path.
  SendKeys(s, "2\r");
  ASSERT_TRUE(WaitForText(s, "File:", 8000)) << ScreenDump(s);
  for (const char* answer : {"DELBAT.BAT", "F:\\delbat.bat", "runmen.bat"}) {
    SendKeys(s, std::string(answer) + "\r");
    std::string refused = std::string(answer).substr(std::string(answer).find_last_of('\\') + 1) +
                          " is one of the menu's own files: type another answer";
    EXPECT_TRUE(WaitForText(s, refused, 3000)) << ScreenDump(s);
    EXPECT_NE(RowText(s, 23).find("File:"), std::string::npos) << "still asking";
  }
  SendKeys(s, "ok.txt\r");
  for (long start = MonotonicMs(); MonotonicMs() - start < 8000 && Read("menus/ok.txt").empty();) Settle(s, 10, 20);
  EXPECT_EQ(Read("menus/ok.txt"), "noted\r\n");
  ASSERT_TRUE(WaitForText(s, "Shared", 8000)) << ScreenDump(s);
  // Another session's choice does not wait.
  seat.name = "e";
  ASSERT_TRUE(Start(t, seat));
  ASSERT_TRUE(WaitForText(t, "Shared", 8000)) << ScreenDump(t);
  Settle(t, 300, 1000);
  SendKeys(t, "2\r");
  ASSERT_TRUE(WaitForText(t, "File:", 8000)) << ScreenDump(t);
  SendKeys(t, "two.txt\r");
  for (long start = MonotonicMs(); MonotonicMs() - start < 8000 && Read("menus/two.txt").empty();) Settle(t, 10, 20);
  EXPECT_EQ(Read("menus/two.txt"), "noted\r\n");
  HangUp(t);
  WaitExit(t, 2000);
  EndSession(t);

  // The bar stands on Note after it ran; the loop that waits for a file
  // ends at Ctrl+C, the lines after it never run, and the bar is at the top.
  Settle(s, 300, 1000);
  ASSERT_TRUE(BarOn(s, "2 Note")) << ScreenDump(s);
  SendKeys(s, "3\r");
  for (long start = MonotonicMs(); !TerminalIsCooked(s) && MonotonicMs() - start < 8000;) Settle(s, 0, 20);
  bool stopped = false;
  for (long start = MonotonicMs(); !stopped && MonotonicMs() - start < 10000;) {
    SendKeys(s, "\x03");
    for (long sent = MonotonicMs(); !stopped && MonotonicMs() - sent < 500; Settle(s, 0, 20))
      stopped = s.output.find("the batch was stopped") != std::string::npos;
  }
  EXPECT_TRUE(stopped) << ScreenDump(s);
  ASSERT_TRUE(WaitForText(s, "Shared", 8000)) << ScreenDump(s);
  Settle(s, 300, 1000);
  EXPECT_TRUE(BarOn(s, "1 Save")) << "the menu is back at its top\n" << ScreenDump(s);
  EXPECT_EQ(Log("after.txt"), "");
  HangUp(s);
  WaitExit(s, 2000);
  EndSession(s);
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{}));
}

// In a sticky directory that holds another account's MENXXXX.BAT, a "!"
// choice runs its batch, and says nothing of a file it could not make.
TEST_F(SharedDir, ABangChoiceBesideAnotherAccountsMenxxxxSaysNoError) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the accounts of a shared directory (useradd)";
  ASSERT_TRUE(MakeAccounts()) << "useradd failed";
  SetMode(01777, false);
  struct passwd* stranger = getpwnam(kStranger.c_str());
  std::string theirs = menus + "/MENXXXX.BAT";
  std::ofstream(theirs) << "@echo off\r\necho never > " << logs << "/never.txt\r\n";
  chmod(theirs.c_str(), 0600);
  ASSERT_EQ(chown(theirs.c_str(), stranger->pw_uid, stranger->pw_gid), 0);
  Seat seat;
  seat.name = "b";
  seat.account = kAccounts[0];
  PtySession s;
  s.keepOutput = true;
  ASSERT_TRUE(Start(s, seat));
  ASSERT_TRUE(WaitForText(s, "QX Menu v1.82", 8000)) << ScreenDump(s);
  Settle(s, 300, 1000);
  SendKeys(s, "2\r");
  ASSERT_TRUE(WaitForText(s, "Word:", 8000)) << ScreenDump(s);
  SendKeys(s, "bang\r");
  EXPECT_TRUE(WaitExit(s, 8000)) << ScreenDump(s);
  EXPECT_EQ(Log("bang-b.txt"), "bang b\r\n");
  EXPECT_EQ(s.output.find("File creation error"), std::string::npos) << s.output;
  EXPECT_FALSE(std::ifstream(logs + "/never.txt").good());
  EXPECT_NE(Read("menus/MENXXXX.BAT").find("never"), std::string::npos) << "it stays theirs";
  unlink(theirs.c_str());
  EndSession(s);
}

// A temporary batch that fails the ownership check is refused, and the run's
// RUNMEN.BAT goes with it: the next choice does not wait.
TEST_F(SharedDir, ARefusedTemporaryBatchLeavesNothingToWaitFor) {
  SetMode(0777, false);
  Seat seat;
  seat.name = "r";
  PtySession s;
  s.keepOutput = true;
  ASSERT_TRUE(Start(s, seat));
  ASSERT_TRUE(WaitForText(s, "QX Menu v1.82"));
  Settle(s, 100);
  SendKeys(s, "\r");
  ASSERT_TRUE(WaitForText(s, "Word:"));
  std::string batch;
  DIR* d = opendir(menus.c_str());
  while (struct dirent* e = d ? readdir(d) : nullptr)
    if (std::string(e->d_name).rfind("MEN", 0) == 0) batch = menus + "/" + e->d_name;
  if (d) closedir(d);
  ASSERT_NE(batch, "");
  ASSERT_EQ(chmod(batch.c_str(), 0666), 0);
  SendKeys(s, "one\r");
  long start = MonotonicMs();
  while (MonotonicMs() - start < 3000 && s.output.find("refused to run") == std::string::npos) Settle(s, 10, 20);
  EXPECT_NE(s.output.find("others may write to it"), std::string::npos);
  ASSERT_TRUE(WaitForText(s, "QX Menu v1.82", 3000));
  Settle(s, 200, 1000);
  EXPECT_EQ(Leftovers(), (std::vector<std::string>{}));
  EXPECT_FALSE(std::ifstream(menus + "/runmen.bat").good());
  SendKeys(s, "\r");
  start = MonotonicMs();
  ASSERT_TRUE(WaitForText(s, "Word:", 3000));
  EXPECT_LT(MonotonicMs() - start, 1000) << "the next choice did not wait";
  SendKeys(s, "two\r");
  EXPECT_TRUE(WaitForLine(s, "run-r.txt", "two r\r\n", 3000));
  EXPECT_EQ(Log("run-r.txt").find("one"), std::string::npos) << "the refused batch never ran";
  EndSession(s);
}

}  // namespace
