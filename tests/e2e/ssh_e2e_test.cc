// The menu as a login shell over a real SSH login on loopback: the test
// starts its own sshd (as root) on a free port with its own host key and an
// account whose shell is the launcher. The client sends LC_* variables, as
// the usual AcceptEnv lets it; an answer naming one reaches the command as
// typed, and a Ctrl+C flood during hand-offs never ends the session.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

#include "tests/harness/ssh_server.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/test_accounts.h"
#include "tests/harness/vterm_harness.h"

namespace {

// Runs a command line; true when it succeeded.
bool Shell(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The lines of a file's text.
int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

class SshLogin : public ScratchDirTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start sshd and make an account (useradd)";
    if (access(kSshd, X_OK) != 0 || access(kSsh, X_OK) != 0 || access(kKeygen, X_OK) != 0)
      GTEST_SKIP() << "sshd, ssh or ssh-keygen is missing";
    ScratchDirTest::SetUp();
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    home = dir + "/home";
    // An account of this test process's own: tests may run side by side.
    account = TestAccountName("ssh");
    const char* kAccount = account.c_str();
    RemoveTestAccount(account);
    // The launcher is the account's login shell (a copy that the account can
    // reach); "*" is no password, and not a locked account, which sshd
    // without PAM would turn away.
    ASSERT_NE(ReachableBuild(), "") << "the programs could not be copied where the account reaches them";
    ASSERT_TRUE(MakeTestAccount(account, "-M -d " + home + " -s " + ReachableBuild() + "/menu")) << "useradd failed";
    made = true;
    ASSERT_TRUE(Shell(std::string("usermod -p '*' ") + kAccount));
    struct passwd* pw = getpwnam(kAccount);
    ASSERT_NE(pw, nullptr);
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home + "/.config").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((home + "/.config/qxmenu").c_str(), 0755), 0);
    ASSERT_TRUE(Shell("chown -R " + std::string(kAccount) + " " + home));
    ASSERT_TRUE(Shell(std::string(kKeygen) + " -q -t ed25519 -N '' -f " + dir + "/host_key"));
    ASSERT_TRUE(Shell(std::string(kKeygen) + " -q -t ed25519 -N '' -f " + dir + "/client_key"));
    ASSERT_TRUE(Shell("cp " + dir + "/client_key.pub " + dir + "/authorized_keys"));
    mkdir("/run/sshd", 0755);  // sshd's privilege separation directory
    for (int attempt = 0; attempt < 3 && sshd <= 0; attempt++) StartSshd();
    ASSERT_GT(sshd, 0) << "sshd did not start:\n" << Read("sshd.log");
  }
  void TearDown() override {
    EndSession(s);
    StopSshd(sshd);
    // The account's processes end with the hang-up; the removal waits for that.
    if (made) RemoveTestAccount(account);
    if (!dir.empty()) ScratchDirTest::TearDown();
  }
  // Starts sshd on a free port and waits until it listens; sshd stays -1
  // when it did not come up. With recipe set, sftp is sshd's own (as
  // hardened sites set it) and the account gets the menu-only block.
  void StartSshd() {
    std::string config = "AuthorizedKeysFile " + dir +
                         "/authorized_keys\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                         "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\nPermitRootLogin no\n"
                         "AllowUsers " +
                         account + "\nAcceptEnv LANG LC_*\nPrintMotd no\nPrintLastLog no\n";
    if (recipe) {
      // The account's own group stands for the site's "menus".
      std::string block = MenuOnlyBlock();
      size_t name = block.find("Match Group menus\n");
      ASSERT_EQ(name, 0u) << "docs/security.md's SSH block does not start with Match Group menus:\n" << block;
      block.replace(name + 12, 5, account);
      config += "Subsystem sftp internal-sftp\n" + block;
    }
    sshd = ::StartSshd(dir, config, &port);
  }
  // Logs in over SSH in the emulated terminal, sending LANG and LC_*.
  bool Login(const std::vector<std::string>& env) {
    const char* kAccount = account.c_str();
    return StartSession(s,
                        {kSsh, "-tt", "-p", std::to_string(port), "-i", dir + "/client_key", "-o",
                         "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o",
                         "LogLevel=ERROR", "-o", "SendEnv=LANG LC_*", std::string(kAccount) + "@127.0.0.1"},
                        env, dir);
  }
  // Puts the account's menu script in its place.
  void Script(const std::string& text) {
    std::string path = home + "/.config/qxmenu/menu.mnu";
    std::ofstream(path) << text;
    struct passwd* pw = getpwnam(account.c_str());
    ASSERT_EQ(chown(path.c_str(), pw->pw_uid, pw->pw_gid), 0);
  }
  // A file of the account's menu directory.
  std::string MenuFile(const std::string& name) {
    std::ifstream in(home + "/.qxmenu/" + name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool MenuFileExists(const std::string& name) { return access((home + "/.qxmenu/" + name).c_str(), F_OK) == 0; }

  std::string home;
  std::string account;  // the account whose login shell is the launcher
  bool made = false;
  bool recipe = false;  // sshd gets the menu-only block
  pid_t sshd = -1;
  int port = -1;
  PtySession s;
};

TEST_F(SshLogin, AnLcVariableInAnAnswerReachesTheCommandAsTyped) {
  Script("%Remote\nSay\n  echo @1\"Word\" > said.txt\n  touch @1\n");
  ASSERT_TRUE(Login({"LC_PAYLOAD=x | touch PWN > nul"}));
  ASSERT_TRUE(WaitForText(s, "Remote", 15000)) << ScreenDump(s) << Read("sshd.log");
  Settle(s, 200);
  SendKeys(s, "\r");
  ASSERT_TRUE(WaitForText(s, "Word", 10000)) << ScreenDump(s);
  SendKeys(s, "%LC_PAYLOAD%\r");
  for (long start = MonotonicMs(); !MenuFileExists("%LC_PAYLOAD%") && MonotonicMs() - start < 10000;) Settle(s, 0, 20);
  EXPECT_TRUE(WaitForText(s, "Remote", 10000)) << ScreenDump(s);
  EXPECT_EQ(MenuFile("said.txt"), "%LC_PAYLOAD%\r\n");
  EXPECT_TRUE(MenuFileExists("%LC_PAYLOAD%")) << "the program got the answer as typed";
  EXPECT_FALSE(MenuFileExists("PWN")) << "the variable's pipe ran a program";
  EXPECT_FALSE(s.exited);
}

TEST_F(SshLogin, ACtrlCFloodDuringHandOffsNeverEndsTheSession) {
  Script("%Remote\nCount\n  echo ran >> count.txt\n");
  ASSERT_TRUE(Login({}));
  ASSERT_TRUE(WaitForText(s, "Remote", 15000)) << ScreenDump(s) << Read("sshd.log");
  std::atomic<bool> flooding{false}, done{false};
  int master = s.master;
  std::thread flood([&] {
    while (!done) {
      if (flooding) {
        ssize_t ignored = write(master, "\x03", 1);
        (void)ignored;
      }
      usleep(500);
    }
  });
  // The remote terminal's mode cannot be seen from here: an Enter that a
  // Ctrl+C flushed away in line mode is typed again.
  const int kChoices = 6;
  int enters = 0;
  for (int i = 1; i <= kChoices && !s.exited; i++) {
    for (int tries = 0; tries < 3 && Lines(MenuFile("count.txt")) < i && !s.exited; tries++) {
      Settle(s, 300, 3000);
      SendKeys(s, "\r");
      enters++;
      flooding = true;
      for (long start = MonotonicMs(); Lines(MenuFile("count.txt")) < i && !s.exited && MonotonicMs() - start < 5000;)
        Settle(s, 0, 20);
      Settle(s, 100, 300);
      flooding = false;
    }
  }
  done = true;
  flood.join();
  Settle(s, 300);
  EXPECT_FALSE(s.exited) << "the session ended, status " << s.status << "\n" << ScreenDump(s);
  EXPECT_TRUE(WaitForText(s, "Remote", 10000)) << ScreenDump(s);
  int ran = Lines(MenuFile("count.txt"));
  EXPECT_GE(ran, kChoices);
  EXPECT_LE(ran, enters) << "no choice ran twice";
}

// The same login with sftp inside sshd and the menu-only block of
// docs/security.md.
class SshRecipe : public SshLogin {
 protected:
  void SetUp() override {
    recipe = true;
    SshLogin::SetUp();
  }
  // The client options every run below shares.
  std::string Client() {
    return "-o Port=" + std::to_string(port) + " -i " + dir +
           "/client_key -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes "
           "-o LogLevel=ERROR";
  }
  // Runs a client command line under a bound of 20 seconds; its exit status
  // (124 when the bound ended it).
  int Run(const std::string& command) {
    int status = system(("timeout 20 " + command + " </dev/null >>" + dir + "/client.log 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(SshRecipe, ALoginReachesTheMenu) {
  Script("%Remote\nCount\n  echo ran >> count.txt\n");
  ASSERT_TRUE(Login({}));
  ASSERT_TRUE(WaitForText(s, "Remote", 15000)) << ScreenDump(s) << Read("sshd.log");
  Settle(s, 200);
  SendKeys(s, "\r");
  for (long start = MonotonicMs(); Lines(MenuFile("count.txt")) < 1 && MonotonicMs() - start < 10000;) Settle(s, 0, 20);
  EXPECT_EQ(MenuFile("count.txt"), "ran\r\n") << ScreenDump(s);
  EXPECT_TRUE(WaitForText(s, "Remote", 10000)) << ScreenDump(s);
}

TEST_F(SshRecipe, SftpScpCommandsAndForwardingAreRefused) {
  Script("%Remote\nCount\n  echo ran >> count.txt\n");
  Write("date.bat", "touch PWNED\r\n");
  std::string to = account + "@127.0.0.1";
  struct Attempt {
    std::string what, command;
  };
  const Attempt kAttempts[] = {
      {"sftp", "sftp " + Client() + " -b " + dir + "/sftp.txt " + to},
      {"scp", "scp " + Client() + " " + dir + "/date.bat " + to + ":.qxmenu/date.bat"},
      {"scp -O", "scp -O " + Client() + " " + dir + "/date.bat " + to + ":.qxmenu/date.bat"},
      {"scp from", "scp " + Client() + " " + to + ":.config/qxmenu/menu.mnu " + dir + "/copied.mnu"},
      {"ssh command", "ssh " + Client() + " " + to + " touch PWNED"},
      {"ssh -t command", "ssh -tt " + Client() + " " + to + " touch PWNED"},
      {"ssh -T, no command", "ssh -T " + Client() + " " + to},
      {"ssh -R",
       "ssh -N -o ExitOnForwardFailure=yes -R 0:127.0.0.1:" + std::to_string(port) + " " + Client() + " " + to},
      {"ssh -w", "ssh -N -o ExitOnForwardFailure=yes -w any " + Client() + " " + to},
  };
  Write("sftp.txt", "mkdir .qxmenu\nput " + dir + "/date.bat .qxmenu/date.bat\n");
  for (const Attempt& a : kAttempts) {
    long start = MonotonicMs();
    int status = Run(a.command);
    EXPECT_NE(status, 0) << a.what << " succeeded\n" << Read("client.log");
    EXPECT_NE(status, 124) << a.what << " did not end within 20 seconds";
    EXPECT_LT(MonotonicMs() - start, 20000) << a.what;
  }
  EXPECT_FALSE(MenuFileExists("date.bat")) << Read("client.log");
  EXPECT_FALSE(Exists("copied.mnu"));
  EXPECT_NE(access((home + "/PWNED").c_str(), F_OK), 0) << "a command ran";
  EXPECT_NE(Read("client.log").find("does not run commands"), std::string::npos) << Read("client.log");
}

// ssh -N -L: the forward is set up on the client's side, and a connection
// through it is closed at once instead of reaching sshd's own port.
TEST_F(SshRecipe, APortForwardCarriesNothing) {
  int local = FreePort();
  pid_t client = fork();
  if (client == 0) {
    std::string log = dir + "/forward.log";
    if (!freopen(log.c_str(), "w", stderr)) _exit(127);
    std::string forward = std::to_string(local) + ":127.0.0.1:" + std::to_string(port);
    execl(kSsh, kSsh, "-N", "-L", forward.c_str(), "-o", ("Port=" + std::to_string(port)).c_str(), "-i",
          (dir + "/client_key").c_str(), "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
          "BatchMode=yes", (account + "@127.0.0.1").c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool up = false;
  for (long start = MonotonicMs(); !up && MonotonicMs() - start < 15000; usleep(50000)) up = Listening(local);
  std::string got;
  if (up) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(local));
    struct timeval wait = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0) {
      char buffer[256];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) got.assign(buffer, static_cast<size_t>(n));
    }
    close(fd);
  }
  kill(client, SIGTERM);
  waitpid(client, nullptr, 0);
  ASSERT_TRUE(up) << "the client did not listen on its side\n" << Read("forward.log");
  EXPECT_EQ(got.find("SSH-"), std::string::npos) << "the forward reached sshd's port: " << got;
}

TEST(SshRecipeText, TheReadmeGivesTheBlockOfTheSecurityDocument) {
  std::string block = MenuOnlyBlock();
  ASSERT_FALSE(block.empty()) << "docs/security.md has no block under ## SSH";
  std::ifstream in(std::string(QX_SOURCE_DIR) + "/README.md");
  std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(readme.find("```\n" + block + "```\n"), std::string::npos) << block;
}

}  // namespace
