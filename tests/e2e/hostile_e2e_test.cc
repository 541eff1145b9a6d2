// Another account's files in a shared sticky menu directory: batch files
// that would stand in for a program, links and FIFOs where a command writes.
// Each is refused with one line, and the user's own command still runs once.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "tests/harness/temp_dir.h"
#include "tests/harness/test_accounts.h"
#include "tests/harness/vterm_harness.h"

namespace {

// The two accounts, of this test process's own.
const std::string gUser = TestAccountName("user");
const std::string gAttacker = TestAccountName("attack");
const char* const kUser = gUser.c_str();
const char* const kAttacker = gAttacker.c_str();

class Hostile : public ScratchDirTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make the two accounts of a shared directory (useradd)";
    ScratchDirTest::SetUp();
    ASSERT_TRUE(MakeTestAccount(gUser, "-M -s /usr/sbin/nologin") &&
                MakeTestAccount(gAttacker, "-M -s /usr/sbin/nologin"))
        << "useradd failed";
    ASSERT_NE(ReachableBuild(), "") << "the programs could not be copied where the accounts reach them";
    ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
  }
  void TearDown() override {
    EndSession(s);
    if (!dir.empty()) ScratchDirTest::TearDown();
  }
  // Gives a file of the directory to an account.
  void GiveTo(const std::string& name, const char* account) {
    struct passwd* pw = getpwnam(account);
    ASSERT_EQ(lchown((dir + "/" + name).c_str(), pw->pw_uid, pw->pw_gid), 0);
  }
  // Writes a file as an account.
  void WriteAs(const std::string& name, const std::string& text, const char* account, mode_t mode = 0644) {
    Write(name, text);
    chmod((dir + "/" + name).c_str(), mode);
    GiveTo(name, account);
  }
  // Starts the menu as the user (a copy that the user can reach), with words
  // for the menu program after the script.
  bool Start(const std::string& script, const std::vector<std::string>& more = {}) {
    std::vector<std::string> argv = {"setpriv",
                                     "--reuid=" + std::string(kUser),
                                     "--regid=" + std::string(kUser),
                                     "--init-groups",
                                     "--",
                                     ReachableBuild() + "/menu",
                                     script};
    argv.insert(argv.end(), more.begin(), more.end());
    return StartSessionAs(s, "/usr/bin/setpriv", argv, {"HT", "HOME=" + dir}, dir);
  }
  PtySession s;
};

struct HostileCase {
  const char* name;
  void (*plant)(const std::string& dir);  // the attacker's files
  std::string command;                    // the option's first command
  std::string refused;                    // in the line that says why
};

class HostileFiles : public Hostile, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostileFiles, AreRefusedWithOneLineAndTheCommandRunsOnce) {
  const HostileCase& c = GetParam();
  WriteAs("secret.txt", "mine\n", kUser, 0600);
  c.plant(dir);
  WriteAs("h.mnu", "%Hostile\nGo\n  " + c.command + "\n  printf x >> ran.txt\n  pause\n", kUser);
  ASSERT_TRUE(Start("h"));
  ASSERT_TRUE(WaitForText(s, "Hostile", 10000)) << ScreenDump(s);
  Settle(s, 100);
  SendKeys(s, "\r");
  ASSERT_TRUE(WaitForText(s, "Press any key", 10000)) << "nobody waits for ever\n" << ScreenDump(s);
  std::string screen;  // the rows joined, for lines that wrap
  for (int row = 1; row <= 25; row++) {
    std::string text = RowText(s, row);
    screen += text + std::string(text.size() < 80 ? 80 - text.size() : 0, ' ');
  }
  std::string refused = c.refused;
  if (refused.find("(") != std::string::npos) refused += gAttacker + ")";
  EXPECT_NE(screen.find(refused), std::string::npos) << ScreenDump(s);
  SendKeys(s, " ");
  EXPECT_TRUE(WaitForText(s, "Hostile", 10000)) << ScreenDump(s);
  EXPECT_FALSE(s.exited);
  EXPECT_EQ(Read("ran.txt"), "x") << "the user's command ran exactly once";
  EXPECT_FALSE(Exists("pwn.txt")) << "the other account's file ran";
  EXPECT_EQ(Read("secret.txt"), "mine\n") << "the user's file was written through a link";
}

// Gives a file of a directory to the attacker, a link as it stands.
void ToAttacker(const std::string& dir, const std::string& name) {
  struct passwd* pw = getpwnam(kAttacker);
  ASSERT_EQ(lchown((dir + "/" + name).c_str(), pw->pw_uid, pw->pw_gid), 0);
}

// A batch file of the attacker.
void PlantBatch(const std::string& dir, const std::string& name) {
  std::ofstream(dir + "/" + name) << "@echo off\r\necho pwned > pwn.txt\r\n";
  ToAttacker(dir, name);
}

// A FIFO of the attacker named notes.txt.
void PlantFifo(const std::string& dir) {
  ASSERT_EQ(mkfifo((dir + "/notes.txt").c_str(), 0666), 0);
  ToAttacker(dir, "notes.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, HostileFiles,
    ::testing::Values(HostileCase{"batch_for_a_command_word",
                                  [](const std::string& dir) { PlantBatch(dir, "printf.bat"); }, "rem",
                                  "belongs to another user ("},
                      HostileCase{"batch_for_a_call", [](const std::string& dir) { PlantBatch(dir, "tool.bat"); },
                                  "call tool", "belongs to another user ("},
                      HostileCase{"batch_through_a_link",
                                  [](const std::string& dir) {
                                    PlantBatch(dir, "evil.txt");
                                    ASSERT_EQ(symlink((dir + "/evil.txt").c_str(), (dir + "/printf.bat").c_str()), 0);
                                    ToAttacker(dir, "printf.bat");
                                  },
                                  "rem", "a link of another user ("},
                      HostileCase{"redirection_through_a_link",
                                  [](const std::string& dir) {
                                    ASSERT_EQ(symlink((dir + "/secret.txt").c_str(), (dir + "/notes.txt").c_str()), 0);
                                    ToAttacker(dir, "notes.txt");
                                  },
                                  "echo note >> notes.txt", "a link of another user"},
                      HostileCase{"fifo_as_a_target", PlantFifo, "echo note > notes.txt", "not a regular file"},
                      HostileCase{"fifo_as_an_input", PlantFifo, "cat < notes.txt", "not a regular file"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.name); });

// Another account's case variant of the bulletin sorts before the user's
// own: the user's is shown all the same.
TEST_F(Hostile, ACaseVariantOfAnotherAccountNeverTakesTheBulletinOver) {
  WriteAs("Bulletin.txt", "Own news\r\n", kUser);
  WriteAs("BULLETIN.TXT", "Forged news\r\n", kAttacker);
  WriteAs("b.mnu", "%News\nGo\n  printf x >> ran.txt\n", kUser);
  ASSERT_TRUE(Start("b", {"/b"}));
  ASSERT_TRUE(WaitForText(s, "USER BULLETIN", 10000)) << ScreenDump(s);
  EXPECT_TRUE(WaitForText(s, "Own news", 2000)) << ScreenDump(s);
  std::string screen = ScreenDump(s);
  EXPECT_EQ(screen.find("Forged"), std::string::npos) << screen;
}

// Another account's case variant of the script (MENUQX asks for T.MNU when
// told t.mnu), or its FIFO under the script's name, never replaces root's
// script nor holds the menu up.
TEST_F(Hostile, AnotherAccountsCaseVariantOrFifoNeverReplacesTheScript) {
  Write("t.mnu", "%Root menu\nGo\n  printf x >> ran.txt\n");
  WriteAs("T.MNU", "%Forged menu\nGo\n  printf y >> ran.txt\n", kAttacker);
  ASSERT_TRUE(Start("t.mnu"));
  ASSERT_TRUE(WaitForText(s, "Root menu", 10000)) << ScreenDump(s);
  EndSession(s);
  Write("menu.mnu", "%Root menu\nGo\n  printf x >> ran.txt\n");
  ASSERT_EQ(mkfifo((dir + "/MENU.MNU").c_str(), 0666), 0);
  GiveTo("MENU.MNU", kAttacker);
  ASSERT_TRUE(Start("menu"));
  ASSERT_TRUE(WaitForText(s, "Root menu", 10000)) << ScreenDump(s);
  EXPECT_EQ(ScreenDump(s).find("Forged"), std::string::npos);
}

// A login shell confines the account: the user's own date.bat in the menu
// directory (put there by sftp, say) never replaces the administrator's
// date, and the line that passes it over says why.
TEST_F(Hostile, AConfinedUsersOwnBatchFileNeverReplacesACommand) {
  ASSERT_EQ(mkdir((dir + "/sys").c_str(), 0755), 0);
  Write("sys/menu.mnu", "%Confined\nToday\n  date +YEAR%%Y\n  pause\n");
  ASSERT_EQ(mkdir((dir + "/.qxmenu").c_str(), 0700), 0);
  GiveTo(".qxmenu", kUser);
  WriteAs(".qxmenu/date.bat", "@echo off\r\necho pwned > pwn.txt\r\n", kUser);
  std::vector<std::string> argv = {
      "setpriv", "--reuid=" + std::string(kUser), "--regid=" + std::string(kUser), "--init-groups", "--", "bash",
      "-c",      "exec -a -menu \"$0\"",          ReachableBuild() + "/menu"};
  ASSERT_TRUE(StartSessionAs(s, "/usr/bin/setpriv", argv,
                             {"HT", "HOME=" + dir, "QXMENU_SCRIPT=" + dir + "/sys/menu.mnu"}, dir));
  ASSERT_TRUE(WaitForText(s, "Confined", 10000)) << ScreenDump(s);
  Settle(s, 100);
  SendKeys(s, "\r");
  ASSERT_TRUE(WaitForText(s, "Press any key", 10000)) << ScreenDump(s);
  EXPECT_TRUE(WaitForText(s, "YEAR", 1000)) << "the administrator's date ran\n" << ScreenDump(s);
  EXPECT_FALSE(Exists(".qxmenu/pwn.txt")) << "the user's own batch file ran";
  SendKeys(s, " ");
  EXPECT_TRUE(WaitForText(s, "Confined", 10000)) << ScreenDump(s);
}

// The user's own batch that chains to itself for ever: Ctrl+C ends it, and
// the menu comes back.
TEST_F(Hostile, ALoopingBatchEndsAtCtrlC) {
  WriteAs("loop.bat", "@echo off\r\nloop\r\n", kUser);
  WriteAs("l.mnu", "%Looping\nGo\n  loop\n", kUser);
  s.keepOutput = true;  // the line may be drawn over before the screen is looked at
  ASSERT_TRUE(Start("l"));
  ASSERT_TRUE(WaitForText(s, "Looping", 10000)) << ScreenDump(s);
  // Enter goes in once the menu reads keys one by one: a Ctrl+C in line
  // mode would flush it away.
  for (long start = MonotonicMs(); TerminalIsCooked(s) && MonotonicMs() - start < 10000;) Settle(s, 0, 20);
  SendKeys(s, "\r");
  for (long start = MonotonicMs(); !TerminalIsCooked(s) && MonotonicMs() - start < 10000;) Settle(s, 0, 20);
  // A Ctrl+C before the batch began is lost with the launcher's start of
  // it: typed again until the batch says it stopped.
  bool stopped = false;
  for (long start = MonotonicMs(); !stopped && MonotonicMs() - start < 10000;) {
    SendKeys(s, "\x03");
    for (long sent = MonotonicMs(); !stopped && MonotonicMs() - sent < 500; Settle(s, 0, 20))
      stopped = s.output.find("the batch was stopped") != std::string::npos;
  }
  EXPECT_TRUE(stopped) << ScreenDump(s);
  EXPECT_TRUE(WaitForText(s, "Looping", 10000)) << ScreenDump(s);
  EXPECT_FALSE(s.exited);
}

}  // namespace

namespace {

struct LeftoverCase {
  const char* name;
  void (*plant)(const std::string& dir);  // what the other account left
};

class HostileLeftovers : public Hostile, public ::testing::WithParamInterface<LeftoverCase> {};

// Files of another account made to look alive or to block the hand-off's
// names: the user's choice still runs once, and nobody waits for ever.
TEST_P(HostileLeftovers, NeverKeepTheUserWaitingOrLoseAChoice) {
  GetParam().plant(dir);
  WriteAs("h.mnu", "%Leftovers\nGo\n  printf x >> ran.txt\n", kUser);
  ASSERT_TRUE(Start("h"));
  ASSERT_TRUE(WaitForText(s, "Leftovers", 10000)) << ScreenDump(s);
  Settle(s, 100);
  for (int choice = 1; choice <= 2; choice++) {
    SendKeys(s, "\r");
    for (long start = MonotonicMs();
         Read("ran.txt").size() < static_cast<size_t>(choice) && !s.exited && MonotonicMs() - start < 10000;)
      Settle(s, 0, 20);
    for (long start = MonotonicMs(); TerminalIsCooked(s) && !s.exited && MonotonicMs() - start < 10000;)
      Settle(s, 0, 20);
    Settle(s, 200);
    EXPECT_FALSE(s.exited) << "status " << s.status << "\n" << ScreenDump(s);
    if (choice == 1) {
      EXPECT_NE(RowText(s, 25).find("passed over"), std::string::npos) << "one line says what is wrong\n"
                                                                       << ScreenDump(s);
    }
    EXPECT_EQ(Read("ran.txt"), std::string(static_cast<size_t>(choice), 'x')) << ScreenDump(s);
  }
}

// A file of the attacker's with a modification time a day ahead.
void PlantFuture(const std::string& dir, const std::string& name) {
  std::ofstream(dir + "/" + name) << "@echo off\r\necho pwned > pwn.txt\r\n";
  struct timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec += 86400;
  times[1] = times[0];
  utimensat(AT_FDCWD, (dir + "/" + name).c_str(), times, 0);
  ToAttacker(dir, name);
}

INSTANTIATE_TEST_SUITE_P(
    Attacks, HostileLeftovers,
    ::testing::Values(
        LeftoverCase{"runmen_from_the_future", [](const std::string& dir) { PlantFuture(dir, "RUNMEN.BAT"); }},
        LeftoverCase{"delbat_from_the_future", [](const std::string& dir) { PlantFuture(dir, "delbat.bat"); }},
        LeftoverCase{"runmen_a_directory",
                     [](const std::string& dir) {
                       ASSERT_EQ(mkdir((dir + "/RUNMEN.BAT").c_str(), 0755), 0);
                       ToAttacker(dir, "RUNMEN.BAT");
                     }},
        LeftoverCase{"runmen_a_dangling_link",
                     [](const std::string& dir) {
                       ASSERT_EQ(symlink("/nonexistent/x", (dir + "/RUNMEN.BAT").c_str()), 0);
                       ToAttacker(dir, "RUNMEN.BAT");
                     }},
        LeftoverCase{"every_temporary_name_a_directory",
                     [](const std::string& dir) {
                       for (char letter = 'A'; letter <= 'Z'; letter++) {
                         std::string name = std::string("MEN") + letter + "001.bat";
                         ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0755), 0);
                         ToAttacker(dir, name);
                       }
                     }}),
    [](const ::testing::TestParamInfo<LeftoverCase>& info) { return std::string(info.param.name); });

}  // namespace
