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

#include "tests/harness/temp_dir.h"
#include "tests/harness/test_accounts.h"
#include "tests/harness/vterm_harness.h"

namespace {

const char kSshd[] = "/usr/sbin/sshd";
const char kSsh[] = "/usr/bin/ssh";
const char kKeygen[] = "/usr/bin/ssh-keygen";

// A port nobody listens on just now.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = -1;
  if (bind(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<struct sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// True once something accepts connections on the port.
bool Listening(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = connect(fd, reinterpret_cast<struct sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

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
    if (sshd > 0) {
      kill(sshd, SIGTERM);
      waitpid(sshd, nullptr, 0);
    }
    // The account's processes end with the hang-up; the removal waits for that.
    if (made) RemoveTestAccount(account);
    if (!dir.empty()) ScratchDirTest::TearDown();
  }
  // Starts sshd on a free port and waits until it listens; sshd stays 0
  // when it did not come up.
  void StartSshd() {
    const char* kAccount = account.c_str();
    port = FreePort();
    Write("sshd_config", "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " + dir +
                             "/host_key\nPidFile " + dir + "/sshd.pid\nAuthorizedKeysFile " + dir +
                             "/authorized_keys\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                             "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\nPermitRootLogin no\n"
                             "AllowUsers " + kAccount + "\nAcceptEnv LANG LC_*\nPrintMotd no\nPrintLastLog no\n");
    pid_t pid = fork();
    if (pid == 0) {
      // The test's sshd ends with the test, also when the test is killed.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      std::string log = dir + "/sshd.log";
      if (!freopen(log.c_str(), "w", stderr)) _exit(127);
      std::string config = dir + "/sshd_config";
      execl(kSshd, kSshd, "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (long start = MonotonicMs(); MonotonicMs() - start < 15000; usleep(20000)) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) return;  // ended: the port was taken, say
      if (Listening(port)) {
        sshd = pid;
        return;
      }
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  // Logs in over SSH in the emulated terminal, sending LANG and LC_*.
  bool Login(const std::vector<std::string>& env) {
    const char* kAccount = account.c_str();
    return StartSession(s,
                        {kSsh, "-tt", "-p", std::to_string(port), "-i", dir + "/client_key", "-o",
                         "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes",
                         "-o", "LogLevel=ERROR", "-o", "SendEnv=LANG LC_*", std::string(kAccount) + "@127.0.0.1"},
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

}  // namespace
