// The interpreter's names under the rule of names/resolve.h, as a user that
// is not root: a confined user's own batch file, copy onto a file the user
// may not write, and del and redirections through another member's link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "batch/batch.h"
#include "names/resolve.h"
#include "tests/harness/run_as.h"
#include "tests/harness/temp_dir.h"

namespace {

constexpr uid_t kMe = 12345, kMember = 12346;
constexpr gid_t kGroup = 12345;

class BatchRule : public ScratchDirTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users (chown)";
    ScratchDirTest::SetUp();
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  }
  std::string At(const std::string& name) { return dir + "/" + name; }
  void Own(const std::string& name, uid_t uid) { ASSERT_EQ(lchown(At(name).c_str(), uid, kGroup), 0); }
  void Directory(const std::string& name, uid_t uid, mode_t mode) {
    ASSERT_EQ(mkdir(At(name).c_str(), 0755), 0);
    Own(name, uid);
    ASSERT_EQ(chmod(At(name).c_str(), mode), 0);
  }
  void File(const std::string& name, const std::string& text, uid_t uid, mode_t mode = 0644) {
    Write(name, text);
    Own(name, uid);
    ASSERT_EQ(chmod(At(name).c_str(), mode), 0);
  }
  // Runs batch lines as the user, in a directory (what they say stays under
  // the size of a pipe); the programs they name
  // are only noted, in the file "started".
  RunAsResult RunLines(const std::string& where, const std::string& lines, bool confined) {
    return RunAs(kMe, kGroup, [&]() -> std::string {
      if (chdir(At(where).c_str()) != 0) return "cannot enter " + where;
      SetConfined(confined);
      BatchState state;
      state.echoOn = false;
      state.runProgram = [](const std::vector<std::string>& words, int, int) {
        std::ofstream("started", std::ios::app) << words[0] << "\n";
        return 0;
      };
      RunBatchText(state, lines);
      return "";
    });
  }
};

// Where the menu confines the account, the user's own date.bat never
// stands in for the administrator's date: the program runs. Outside a
// confined session the batch file answers, as in DOS.
TEST_F(BatchRule, AConfinedUsersOwnBatchNeverReplacesACommand) {
  Directory("home", kMe, 0700);
  File("home/date.bat", "@echo off\r\necho pwned > pwn.txt\r\n", kMe);
  RunAsResult r = RunLines("home", "date\r\n", true);
  EXPECT_EQ(r.failure, "");
  EXPECT_FALSE(Exists("home/pwn.txt")) << "the user's batch ran in a confined session";
  EXPECT_EQ(Read("home/started"), "date\n");
  EXPECT_NE(r.said.find("this session runs only the administrator's"), std::string::npos) << r.said;
  unlink(At("home/started").c_str());
  r = RunLines("home", "date\r\n", false);
  EXPECT_TRUE(Exists("home/pwn.txt")) << "the batch file answers outside a confined session";
  EXPECT_EQ(Read("home/started"), "");
}

// In a shared directory a batch file answers a command word when it is
// root's; the user's own only outside a confined session; another
// member's never.
TEST_F(BatchRule, WhoseBatchFileAnswersACommandWord) {
  Directory("shared", 0, 02770);
  File("shared/roots.bat", "@echo off\r\necho root >> ran.txt\r\n", 0);
  File("shared/mine.bat", "@echo off\r\necho mine >> ran.txt\r\n", kMe);
  File("shared/theirs.bat", "@echo off\r\necho theirs >> ran.txt\r\n", kMember);
  File("shared/ran.txt", "", kMe, 0666);
  struct Case {
    bool confined;
    const char* ran;
  };
  for (const Case& c : {Case{true, "root\r\n"}, Case{false, "root\r\nmine\r\n"}}) {
    File("shared/ran.txt", "", kMe, 0666);
    RunAsResult r = RunLines("shared", "call roots\r\ncall mine\r\ncall theirs\r\n", c.confined);
    EXPECT_EQ(Read("shared/ran.txt"), c.ran) << (c.confined ? "confined\n" : "not confined\n") << r.said;
  }
}

// copy onto root's script in a shared 2770 directory (which the user may
// rename in, but not write to) is refused with "Access denied", as DOS
// refuses it; a redirection onto it was refused already.
TEST_F(BatchRule, CopyOntoAFileTheUserMayNotWriteIsDenied) {
  Directory("shared", 0, 02770);
  File("shared/t.mnu", "%Root\n", 0);
  File("shared/from.txt", "%Mine\n", kMe);
  RunAsResult r = RunLines("shared", "copy from.txt t.mnu\r\necho x > t.mnu\r\n", false);
  EXPECT_EQ(r.failure, "");
  EXPECT_NE(r.said.find("Access denied - t.mnu"), std::string::npos) << r.said;
  EXPECT_EQ(Read("shared/t.mnu"), "%Root\n");
  struct stat st;
  ASSERT_EQ(stat(At("shared/t.mnu").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "root's file was replaced by the user's";
  // The user's own file is copied over as before.
  File("shared/mine.txt", "old\n", kMe);
  r = RunLines("shared", "copy from.txt mine.txt\r\n", false);
  EXPECT_EQ(Read("shared/mine.txt"), "%Mine\n") << r.said;
}

// Another member's link in a directory part of a name leads nowhere: del
// deletes none of the chooser's files through it, and a redirection
// creates nothing through it; the user's own link still leads.
TEST_F(BatchRule, DelAndRedirectionsNeverFollowAMembersLinkOnTheWay) {
  Directory("shared", 0, 02770);
  Directory("victim", kMe, 0700);
  File("victim/a.tmp", "keep\n", kMe);
  ASSERT_EQ(symlink(At("victim").c_str(), At("shared/temp").c_str()), 0);
  Own("shared/temp", kMember);
  ASSERT_EQ(symlink(At("victim").c_str(), At("shared/notes").c_str()), 0);
  Own("shared/notes", kMember);
  RunAsResult r = RunLines("shared",
                           "del temp\\*.tmp\r\necho x >> notes\\today.txt\r\necho y > temp\\new.txt\r\n"
                           "copy nul notes\\copied.txt\r\ncd temp\r\ndel *.tmp\r\n",
                           false);
  EXPECT_EQ(r.failure, "");
  EXPECT_TRUE(Exists("victim/a.tmp")) << "del followed another member's link\n" << r.said;
  EXPECT_FALSE(Exists("victim/today.txt")) << "a redirection followed another member's link";
  EXPECT_FALSE(Exists("victim/new.txt"));
  EXPECT_FALSE(Exists("victim/copied.txt"));
  ASSERT_EQ(symlink(At("victim").c_str(), At("shared/mine").c_str()), 0);
  Own("shared/mine", kMe);
  r = RunLines("shared", "echo x >> mine\\today.txt\r\ndel mine\\*.tmp\r\n", false);
  EXPECT_EQ(Read("victim/today.txt"), "x\r\n") << r.said;
  EXPECT_FALSE(Exists("victim/a.tmp")) << r.said;
}

// In a 2770 directory a member may rename any entry: swapping the user's own
// batch file with root's, again and again while root's is called, never
// makes the user's own run in a confined session, nor does one swapped in
// between the lookup and the opening.
TEST_F(BatchRule, AMembersSwapOfTheUsersOwnBatchWithRootsNeverRunsIt) {
  Directory("shared", 0, 02770);
  File("shared/tools.bat", "@echo off\r\nroots\r\n", 0);
  File("shared/mine.bat", "@echo off\r\nmine\r\n", kMe);
  pid_t racer = fork();
  if (racer == 0) {
    if (setgid(kGroup) != 0 || setuid(kMember) != 0) _exit(1);
    std::string a = At("shared/tools.bat"), b = At("shared/mine.bat");
    for (;;) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  }
  ASSERT_GT(racer, 0);
  std::string lines;
  for (int i = 0; i < 300; i++) lines += "call tools\r\n";
  RunAsResult r = RunLines("shared", lines, true);
  kill(racer, SIGKILL);
  waitpid(racer, nullptr, 0);
  EXPECT_EQ(r.failure, "");
  std::string started = Read("shared/started");
  EXPECT_EQ(started.find("mine"), std::string::npos) << "the user's own batch file ran in root's place";
  EXPECT_NE(started.find("roots"), std::string::npos) << "root's batch file never ran";
}

// A program is started by its name, after the lookup judged it: in a 2770
// directory any member may swap another program into its place in between,
// so a program is never started from one; a sticky directory lets nobody
// rename another's file, and its programs of root's run.
TEST_F(BatchRule, AProgramInADirectoryMembersMayRenameInIsNeverStarted) {
  struct Case {
    mode_t mode;
    bool runs;
  };
  for (const Case& c : {Case{02770, false}, Case{01777, true}, Case{0755, true}}) {
    Directory("apps", 0, c.mode);
    File("apps/prog", "#!/bin/sh\necho ran > ran.txt\n", 0, 0755);
    Directory("work", kMe, 0700);
    RunAsResult r = RunAs(kMe, kGroup, [&]() -> std::string {
      if (chdir(At("work").c_str()) != 0) return "cannot enter work";
      SetConfined(true);
      BatchState state;
      state.echoOn = false;
      RunBatchText(state, "C:" + At("apps/prog") + "\r\n");
      return "";
    });
    EXPECT_EQ(r.failure, "");
    EXPECT_EQ(Exists("work/ran.txt"), c.runs) << std::oct << c.mode << "\n" << r.said;
    if (!c.runs) {
      EXPECT_NE(r.said.find("others may rename files in " + At("apps")), std::string::npos) << r.said;
    }
    ASSERT_EQ(system(("rm -rf " + At("apps") + " " + At("work")).c_str()), 0);
  }
}

}  // namespace
