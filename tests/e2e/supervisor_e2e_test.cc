// The supervisor utility through the pseudo-terminal, on copies of the
// freshly built MENUQX.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/settings_block.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/vterm_harness.h"

namespace {

const std::string kBuild = QX_BUILD_DIR;

// The number of read system calls a process has made; -1 when unknown.
long ReadCalls(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  long value;
  while (in >> name >> value)
    if (name == "syscr:") return value;
  return -1;
}

// Whether a process is blocked in poll(2) or ppoll(2), as the programs are
// while they wait for the next key: 1 when it is, 0 when not, -1 when its
// system call cannot be seen.
int WaitsInPoll(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  if (!in) return -1;
  long number = -1;
  if (!(in >> number)) return 0;  // "running", or gone
#ifdef SYS_poll
  if (number == SYS_poll) return 1;
#endif
  return number == SYS_ppoll ? 1 : 0;
}

// True while a process runs (it has not ended, not even as a zombie).
bool Runs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z' && line[paren + 2] != 'X';
}

// The bytes typed at a session that its program has not read; -1 unknown.
int UnreadKeys(const PtySession& p) {
  const char* name = ptsname(p.master);
  int fd = name ? open(name, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (fd < 0) return -1;
  int pending = -1;
  if (ioctl(fd, FIONREAD, &pending) != 0) pending = -1;
  close(fd);
  return pending;
}

// Waits until the program has made more than readsBefore read system calls,
// has read every key typed and waits for the next one; then reads what it
// wrote. A program that ends, or one whose process cannot be watched, is
// waited for until its output is quiet.
void WaitUntilWaitingForKeys(PtySession& p, long readsBefore) {
  if (ReadCalls(p.pid) < 0 || WaitsInPoll(p.pid) < 0 || UnreadKeys(p) < 0) {
    Settle(p, 80);
    return;
  }
  for (long start = MonotonicMs(); MonotonicMs() - start < 20000;) {
    Settle(p, 5, 15);  // reads what the program writes
    long now = ReadCalls(p.pid);
    if (now < 0 || !Runs(p.pid) || (now > readsBefore && UnreadKeys(p) == 0 && WaitsInPoll(p.pid) == 1)) break;
  }
  Settle(p, 30);
}

// Sends keys and waits until the program has read every one, dealt with
// them and waits for the next key, with what it wrote meanwhile on the
// screen: a check made afterwards sees their whole effect however slowly a
// loaded machine runs the program.
void Typed(PtySession& p, const std::string& keys) {
  long before = ReadCalls(p.pid);
  SendKeys(p, keys);
  WaitUntilWaitingForKeys(p, before);
}

class SupervisorE2e : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    std::ifstream in(kBuild + "/MENUQX", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    original = bytes.str();
    Save(original);
    std::ofstream(dir + "/MAIN.MNU") << "%Main\nAlpha\n  a\nBeta\n  b\nGamma\n  c\n";
    block = FindSettingsBlock(original).offset;
  }
  void TearDown() override {
    EndSession(s);
    ScratchDirTest::TearDown();
  }
  void Save(const std::string& bytes, const std::string& name = "MENUQX") {
    std::ofstream(dir + "/" + name, std::ios::binary) << bytes;
    chmod((dir + "/" + name).c_str(), 0755);
  }
  std::string File(const std::string& name = "MENUQX") {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // The field of the block in the file now.
  std::string Field(size_t offset, size_t width) { return File().substr(block + offset, width); }
  // Starts menusup and passes the gate.
  void Open(const std::string& password = "super\r") {
    ASSERT_TRUE(StartSession(s, {kBuild + "/menusup"}, {}, dir));
    ASSERT_TRUE(WaitForText(s, "Security Password")) << ScreenDump(s);
    Typed(s, password);
  }
  void Keys(const std::string& keys) { Typed(s, keys); }
  // Every byte outside the given fields is as built.
  void ExpectOnlyChanged(std::vector<std::pair<size_t, size_t>> fields) {
    std::string now = File();
    ASSERT_EQ(now.size(), original.size());
    for (auto& f : fields) now.replace(block + f.first, f.second, original, block + f.first, f.second);
    if (now == original) return;
    size_t i = 0;
    while (now[i] == original[i]) i++;
    ADD_FAILURE() << "byte " << i << " changed";
  }
  // Runs the copy of MENUQX and returns its session, settled.
  void RunMenu(PtySession& m, std::vector<std::string> env = {"USER", "PRINTER", "HT"}) {
    ASSERT_TRUE(StartSession(m, {dir + "/MENUQX", "main", "callchild"}, env, dir));
    ASSERT_TRUE(WaitForText(m, "QX Menu v1.82")) << ScreenDump(m);
    WaitUntilWaitingForKeys(m, -1);  // the whole first screen
  }
  // Types an exit password at the menu: Esc, then the password once the box
  // is there (Esc and letters together would be Alt keys).
  void TypeExitPassword(PtySession& m, const std::string& keys) {
    SendKeys(m, "\x1b");
    ASSERT_TRUE(WaitForText(m, "Password")) << ScreenDump(m);
    Typed(m, keys);
  }
  // The names in the directory, but for the menu program and the script.
  std::string Others() {
    std::string names;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name != "MENUQX" && name != "MAIN.MNU" && name != "real" &&
          name != ".MENUQX.lock")
        names += name + " ";
    }
    closedir(d);
    return names;
  }
  std::string original;
  size_t block = 0;
  PtySession s;
};

// Starts the menu program from a file again and again on another thread, as
// users coming back from their commands do, and counts the starts that
// failed. Without the launcher's word the program ends at once with its
// own status, which shows that it started.
struct StartLoop {
  explicit StartLoop(const std::string& program) : path(program) {
    worker = std::thread([this] {
      while (!stop) {
        pid_t pid;
        char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
        char* envp[] = {nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        int error = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (error == 0) waitpid(pid, &status, 0);
        if (error != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 20) failed++;
        started++;
        usleep(2000);  // a busy user population, not a fork bomb
      }
    });
  }
  ~StartLoop() { Stop(); }
  // Waits, reading the session's output meanwhile, until count more starts
  // have ended; false after a generous deadline.
  bool WaitForStarts(PtySession& p, int count) {
    int until = started + count;
    for (long start = MonotonicMs(); MonotonicMs() - start < 20000;) {
      if (started >= until) return true;
      Settle(p, 5, 15);
    }
    return false;
  }
  void Stop() {
    stop = true;
    if (worker.joinable()) worker.join();
  }
  std::string path;
  std::atomic<bool> stop{false};
  std::atomic<int> started{0};
  std::atomic<int> failed{0};
  std::thread worker;
};

TEST_F(SupervisorE2e, TechSupportNumberChangesAndTheMenuShowsIt) {
  Open();
  Keys("2");
  ASSERT_TRUE(WaitForText(s, "Change Tech Support Number")) << ScreenDump(s);
  Keys("abc\r");
  ASSERT_TRUE(WaitForText(s, "Tech Support Number Updated."));
  EXPECT_EQ(Field(kTechSupportOffset, 14), "abc           ");
  ExpectOnlyChanged({{kTechSupportOffset, 14}});
  Keys(" ");
  ASSERT_TRUE(WaitForText(s, "5. EXIT"));  // the message is gone with its screen
  Keys("2");
  Keys(
      "\x1b[H"
      "555-0199\r");  // Home first: the typed text goes in front
  ASSERT_TRUE(WaitForText(s, "Tech Support Number Updated."));
  EXPECT_EQ(Field(kTechSupportOffset, 14), "555-0199abc   ");
  Keys(" 5");
  ASSERT_TRUE(WaitExit(s));
  PtySession m;
  RunMenu(m);
  EXPECT_NE(RowText(m, 3).find("Tech Support : 555-0199abc"), std::string::npos) << ScreenDump(m);
  EndSession(m);
}

TEST_F(SupervisorE2e, UserAndPrinterDefaultsWithUpAndDownRules) {
  Open();
  Keys("3");
  ASSERT_TRUE(WaitForText(s, "Change User/Printer Defaults"));
  int bells = s.bells;
  Keys("\x1b[A");  // Up in the user field only beeps
  EXPECT_EQ(s.bells, bells + 1);
  Keys("Acme Corp\x1b[B");
  Keys("\x1b[B");  // Down in the printer field only beeps
  EXPECT_EQ(s.bells, bells + 2);
  Keys("Laser 2\x1b[A");  // back to the user field, text kept
  Keys("\r\r");
  ASSERT_TRUE(WaitForText(s, "Default Company/User And Printer Details Updated."));
  EXPECT_EQ(Field(kUserOffset, 31), "Acme Corp" + std::string(22, ' '));
  EXPECT_EQ(Field(kPrinterOffset, 20), "Laser 2" + std::string(13, ' '));
  ExpectOnlyChanged({{kUserOffset, 31}, {kPrinterOffset, 20}});
  Keys(" 5");
  PtySession m;
  RunMenu(m);
  EXPECT_NE(RowText(m, 2).find("Acme Corp"), std::string::npos) << ScreenDump(m);
  EXPECT_EQ(CellCp437(m, 2, 77), '2');
  EndSession(m);
}

TEST_F(SupervisorE2e, OtherDefaultsValidateAndTakeEffect) {
  Open();
  Keys("4");
  ASSERT_TRUE(WaitForText(s, "Change Other Defaults"));
  // Background: 31 and 255 refused (the field is emptied), 065 taken.
  Keys("31\r");
  EXPECT_EQ(RowText(s, 16).find("065"), std::string::npos);
  Keys("255\r");
  Keys("065\r");
  EXPECT_NE(RowText(s, 16).find("065 A"), std::string::npos) << ScreenDump(s);
  // Screen saver: "O" and "NO" and "OON" refused, "oN" taken.
  Keys("O\r");
  Keys("NO\r");
  Keys("OON\r");
  Keys("oN\r");
  EXPECT_NE(RowText(s, 17).find("ON"), std::string::npos);
  Keys("7\r");  // delay
  EXPECT_NE(RowText(s, 18).find("0007"), std::string::npos) << ScreenDump(s);
  Keys("off\r");  // menu wrap OFF
  Keys("Off\r");  // bulletin OFF, confirm
  ASSERT_TRUE(WaitForText(s, "Other Default Details Updated.")) << ScreenDump(s);
  EXPECT_EQ(Field(kBackgroundOffset, 1), "A");
  EXPECT_EQ(Field(kScreenSaverOnOffset, 1), "1");
  EXPECT_EQ(Field(kScreenSaverDelayOffset, 4), "0007");
  EXPECT_EQ(Field(kMenuWrapOffOffset, 1), "1");
  EXPECT_EQ(Field(kBulletinOffset, 1), "0");
  ExpectOnlyChanged({{kBackgroundOffset, 1},
                     {kScreenSaverOnOffset, 1},
                     {kScreenSaverDelayOffset, 4},
                     {kMenuWrapOffOffset, 1},
                     {kBulletinOffset, 1}});
  Keys(" 5");
  std::ofstream(dir + "/BULLETIN.TXT") << "should not show\r\n";
  PtySession m;
  RunMenu(m);
  EXPECT_EQ(CellCp437(m, 25, 80), 'A') << "the new background";
  EXPECT_EQ(RowText(m, 6).find("BULLETIN"), std::string::npos) << "bulletin off";
  Typed(m, "\x1b[A");  // Up on option 1 does not wrap
  EXPECT_EQ(CellBg(m, 14, 38), 7) << ScreenDump(m);
  EndSession(m);
}

TEST_F(SupervisorE2e, EmptyDelayIsStoredAsZeros) {
  Open();
  Keys("4");
  Keys("\r\r");    // background and saver as they are
  Keys("\x19\r");  // Ctrl+Y empties the delay
  Keys("\r\r");
  ASSERT_TRUE(WaitForText(s, "Other Default Details Updated."));
  EXPECT_EQ(Field(kScreenSaverDelayOffset, 4), "0000");
  ExpectOnlyChanged({{kScreenSaverDelayOffset, 4}});
}

TEST_F(SupervisorE2e, ExitPasswordChangesAndTheMenuAcceptsOnlyTheNewOne) {
  Open();
  Keys("1");
  ASSERT_TRUE(WaitForText(s, "Enter New Password"));
  Keys("Sesame\r");
  ASSERT_TRUE(WaitForText(s, "Retype New Password"));
  Keys("Sesame\r");
  ASSERT_TRUE(WaitForText(s, "Password has been updated."));
  ExpectOnlyChanged({{kExitPasswordOffset, 8}});
  EXPECT_EQ(UnscramblePassword(Field(kExitPasswordOffset, 8)), "Sesame##");
  Keys(" 5");
  PtySession m;
  RunMenu(m);
  TypeExitPassword(m, "qxexit\r");
  EXPECT_TRUE(Runs(m.pid)) << "the old password is refused";
  TypeExitPassword(m, "sesame\r");
  ASSERT_TRUE(WaitExit(m));
  EXPECT_EQ(WEXITSTATUS(m.status), 0);
  EndSession(m);
}

// The security password tests, with a directory for a copy of MENUQX that
// the utility opens once past the gate.
class SecurityPasswordSetting : public ScratchDirTest {};

// Ended while it asks for a password, the utility leaves echo on.
TEST_F(SecurityPasswordSetting, EndedAtThePromptTheTerminalEchoesAgain) {
  PtySession s;
  ASSERT_TRUE(StartSession(s, {kBuild + "/tests/menusup_for_tests", "--set-password"}));
  ASSERT_TRUE(WaitForText(s, "Current security password:"));
  for (int i = 0; i < 100 && TerminalIsCooked(s); i++) usleep(10000);  // the prompt comes just before
  ASSERT_FALSE(TerminalIsCooked(s)) << "echo is off while the password is typed";
  kill(s.pid, SIGTERM);
  ASSERT_TRUE(WaitExit(s));
  EXPECT_TRUE(WIFSIGNALED(s.status));
  EXPECT_TRUE(TerminalIsCooked(s));
  EndSession(s);
}

struct PasswordRefusal {
  const char* name;
  std::string keys;
};

class RefusedPasswords : public SupervisorE2e, public ::testing::WithParamInterface<PasswordRefusal> {};

TEST_P(RefusedPasswords, NothingWritten) {
  Open();
  Keys("1");
  ASSERT_TRUE(WaitForText(s, "Enter New Password"));
  Keys(GetParam().keys);
  ASSERT_TRUE(WaitForText(s, "Incorrect Entry. Password not changed.")) << ScreenDump(s);
  EXPECT_EQ(File(), original);
}

INSTANTIATE_TEST_SUITE_P(Screen, RefusedPasswords,
                         ::testing::Values(PasswordRefusal{"enter_first", "\r"},
                                           PasswordRefusal{"other_case", "abc\rABC\r"},
                                           PasswordRefusal{"extended_key",
                                                           "abc\x1bOPdefg"
                                                           "abc\x1bOPdefg"},
                                           PasswordRefusal{"different", "abc\rabd\r"}),
                         [](const ::testing::TestParamInfo<PasswordRefusal>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SupervisorE2e, ExitPasswordWithAFunctionKeyIsStoredAndMatchesAtTheMenu) {
  Open();
  Keys("1");
  Keys("ab\x1bOP\r");  // a, b, F1: four characters
  ASSERT_TRUE(WaitForText(s, "Retype New Password"));
  Keys("ab\x1bOP\r");
  ASSERT_TRUE(WaitForText(s, "Password has been updated.")) << ScreenDump(s);
  EXPECT_EQ(UnscramblePassword(Field(kExitPasswordOffset, 8)), std::string("ab\0;####", 8));
  Keys(" 5");
  ASSERT_TRUE(WaitExit(s));
  PtySession m;
  RunMenu(m);
  TypeExitPassword(m, "ab\r");
  EXPECT_TRUE(Runs(m.pid)) << "the letters alone do not match";
  TypeExitPassword(m, "AB\x1bOP\r");
  ASSERT_TRUE(WaitExit(m)) << ScreenDump(m);
  EXPECT_EQ(WEXITSTATUS(m.status), 0);
  EndSession(m);
}

TEST_F(SupervisorE2e, ExitPasswordWhoseShiftLeavesTheByteRangeEndsOnTheErrorScreen) {
  // F1 after one letter puts its NUL at an even position, whose shift would
  // go below 0: the password cannot be stored.
  Open();
  Keys("1");
  Keys("a\x1bOP\r");
  ASSERT_TRUE(WaitForText(s, "Retype New Password"));
  Keys("a\x1bOP\r");
  ASSERT_TRUE(WaitExit(s));
  EXPECT_NE(RowText(s, 1).find("( 5 )"), std::string::npos) << ScreenDump(s);
  EXPECT_EQ(RowText(s, 2).substr(0, 4), " 50 ");
  EXPECT_EQ(File(), original);
}

TEST_F(SupervisorE2e, EighthKeyEndsAnEntryAndTheRetypeFillsItsBox) {
  Open();
  Keys("1");
  Keys("abcdefgh");
  ASSERT_TRUE(WaitForText(s, "Retype New Password")) << "no Enter after the eighth key";
  Keys("abcdefgh");
  ASSERT_TRUE(WaitForText(s, "Password has been updated."));
  EXPECT_EQ(UnscramblePassword(Field(kExitPasswordOffset, 8)), "abcdefgh");
}

TEST_F(SupervisorE2e, EscAnywhereLeavesTheFileIdentical) {
  const char* paths[] = {"1abc\x1b", "1abc\rab\x1b", "2xyz\x1b", "3name\x1b[Bprinter\x1b", "4065\ron\r\x1b"};
  Open();
  for (const char* keys : paths) {
    Keys(keys);
    Settle(s, 100);
    EXPECT_EQ(File(), original) << keys;
    ASSERT_TRUE(WaitForText(s, "Main Menu")) << keys << "\n" << ScreenDump(s);
  }
}

TEST_F(SupervisorE2e, MainMenuActsOnlyOnOneToFive) {
  Open();
  Keys("0 6a\x1b\x1bOP\r");
  EXPECT_TRUE(WaitForText(s, "5. EXIT"));
  EXPECT_EQ(s.bells, 0) << "ignored without a sound";
  EXPECT_FALSE(s.exited);
  Keys("5");
  ASSERT_TRUE(WaitExit(s));
  EXPECT_EQ(WEXITSTATUS(s.status), 0);
}

// Alt with a key (Esc and the key together) is an extended key: Alt+5 is
// not the 5 of EXIT, and in a field Alt+X neither leaves the screen as Esc
// would nor types an X.
TEST_F(SupervisorE2e, AnAltKeyIsNeitherItsCharacterNorEsc) {
  Open();
  Keys(
      "\x1b"
      "5");
  EXPECT_FALSE(s.exited) << ScreenDump(s);
  EXPECT_TRUE(WaitForText(s, "5. EXIT"));
  Keys("2");
  ASSERT_TRUE(WaitForText(s, "Change Tech Support Number")) << ScreenDump(s);
  Keys("\x1bx");
  Keys("abc\r");
  ASSERT_TRUE(WaitForText(s, "Tech Support Number Updated.")) << ScreenDump(s);
  EXPECT_EQ(Field(kTechSupportOffset, 14), "abc           ");
}

struct GateCase {
  const char* name;
  std::string keys;
  bool passes;
  int fg;      // the colours the screen is cleared in when the program ends
  int status;  // and the exit status of this way out
};

class Gate : public SupervisorE2e, public ::testing::WithParamInterface<GateCase> {};

TEST_P(Gate, SecurityPassword) {
  const GateCase& c = GetParam();
  Open(c.keys);
  if (c.passes) {
    EXPECT_TRUE(WaitForText(s, "1. Change Menu Exit Password")) << ScreenDump(s);
  } else {
    ASSERT_TRUE(WaitExit(s));
    for (int row = 1; row <= 25; row++) EXPECT_EQ(RowText(s, row), "");
    EXPECT_EQ(CellFg(s, 12, 40), c.fg) << "cleared in the colours of this way out";
    EXPECT_EQ(WEXITSTATUS(s.status), c.status);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Start, Gate,
    ::testing::Values(GateCase{"right", "super\r", true, 0, 0}, GateCase{"capitals", "SUPER\r", true, 0, 0},
                      GateCase{"with_its_filling", "SUPER###", true, 0, 0}, GateCase{"wrong", "duper\r", false, 7, 3},
                      GateCase{"enter_alone", "\r", false, 7, 3}, GateCase{"esc", "su\x1b", false, 3, 2},
                      GateCase{"backspace_is_input", "supe\x7fr\r", false, 7, 3}),
    [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST_F(SupervisorE2e, BusyFileIsReplacedAndTheRunningProgramKeepsItsValues) {
  PtySession running;
  RunMenu(running);
  Open();
  Keys("2");
  Keys("BUSY-123\r");
  ASSERT_TRUE(WaitForText(s, "Tech Support Number Updated.")) << ScreenDump(s);
  Keys(" 5");
  ASSERT_TRUE(WaitExit(s));
  EXPECT_EQ(Field(kTechSupportOffset, 8), "BUSY-123");
  struct stat st;
  ASSERT_EQ(stat((dir + "/MENUQX").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u) << "the mode is kept";
  EXPECT_FALSE(running.exited);
  EXPECT_NE(RowText(running, 3).find("<Your Tel. No>"), std::string::npos);
  EndSession(running);
  PtySession m;
  RunMenu(m);
  EXPECT_NE(RowText(m, 3).find("BUSY-123"), std::string::npos) << ScreenDump(m);
  EndSession(m);
}

TEST_F(SupervisorE2e, MenuStartsWhileTheSupervisorWaitsAtTheGateAndWhileItSaves) {
  ASSERT_TRUE(StartSession(s, {kBuild + "/menusup"}, {}, dir));
  ASSERT_TRUE(WaitForText(s, "Security Password")) << ScreenDump(s);
  {
    StartLoop loop(dir + "/MENUQX");
    EXPECT_TRUE(loop.WaitForStarts(s, 5));
    loop.Stop();
    EXPECT_EQ(loop.failed, 0) << "starts refused while the supervisor waits at the gate";
  }
  PtySession m;
  RunMenu(m);  // through the launcher's word, to its first screen
  EndSession(m);
  SendKeys(s, "super\r");
  ASSERT_TRUE(WaitForText(s, "5. EXIT"));
  StartLoop loop(dir + "/MENUQX");
  ASSERT_TRUE(loop.WaitForStarts(s, 1));  // users start the program all the time
  for (const char* number : {"111", "222", "333"}) {
    Keys(std::string("2") + number + "\r");
    ASSERT_TRUE(WaitForText(s, "Tech Support Number Updated.")) << ScreenDump(s);
    Keys(" ");
    EXPECT_EQ(Field(kTechSupportOffset, 3), number);
  }
  loop.Stop();
  EXPECT_EQ(loop.failed, 0) << "starts refused while the supervisor saves";
  EXPECT_EQ(Others(), "");
}

TEST_F(SupervisorE2e, TwoSupervisorsSavingDifferentFieldsKeepBothChanges) {
  PtySession other;
  Open();
  ASSERT_TRUE(StartSession(other, {kBuild + "/menusup"}, {}, dir));
  ASSERT_TRUE(WaitForText(other, "Security Password"));
  SendKeys(other, "super\r");
  ASSERT_TRUE(WaitForText(other, "5. EXIT"));
  // Both open the same screen; each changes one field.
  Keys("4");
  SendKeys(other, "4");
  ASSERT_TRUE(WaitForText(other, "Change Other Defaults"));
  Keys(
      "\r\r"
      "42\r\r\r");  // the delay
  ASSERT_TRUE(WaitForText(s, "Other Default Details Updated.")) << ScreenDump(s);
  SendKeys(other,
           "\r\r\r\r"
           "off\r");  // the bulletin, after the first save
  ASSERT_TRUE(WaitForText(other, "Other Default Details Updated.")) << ScreenDump(other);
  EXPECT_EQ(Field(kScreenSaverDelayOffset, 4), "0042") << "the first save is kept";
  EXPECT_EQ(Field(kBulletinOffset, 1), "0");
  // The next screen shows what the file holds now, the other's change too.
  Keys(" 2");
  SendKeys(other, " 3");
  ASSERT_TRUE(WaitForText(other, "Change User/Printer Defaults"));
  Keys("From-A\r");
  ASSERT_TRUE(WaitForText(s, "Tech Support Number Updated."));
  SendKeys(other, "\rLaser B\r");
  ASSERT_TRUE(WaitForText(other, "Details Updated."));
  EXPECT_EQ(Field(kTechSupportOffset, 6), "From-A");
  EXPECT_EQ(Field(kPrinterOffset, 7), "Laser B");
  ExpectOnlyChanged(
      {{kScreenSaverDelayOffset, 4}, {kBulletinOffset, 1}, {kTechSupportOffset, 14}, {kPrinterOffset, 20}});
  Keys(" 4");
  ASSERT_TRUE(WaitForText(s, "Change Other Defaults"));
  EXPECT_NE(RowText(s, 20).find("[OFF]"), std::string::npos) << ScreenDump(s);
  EndSession(other);
}

TEST_F(SupervisorE2e, FileSizeLimitShowsTheErrorScreenAndChangesNothing) {
  // The limit is set by a shell in which the signal keeps its default
  // action: the utility itself must keep the signal from ending it.
  struct sigaction action = {};
  action.sa_handler = SIG_DFL;
  sigaction(SIGXFSZ, &action, nullptr);
  // Half the program's size, in the shell's 512-byte blocks: the new copy
  // cannot be written whole, however the program was built.
  const std::string blocks = std::to_string(original.size() / 1024);
  ASSERT_TRUE(StartSession(s, {"/bin/sh", "-c", "ulimit -f " + blocks + "; exec '" + kBuild + "/menusup'"}, {}, dir));
  ASSERT_TRUE(WaitForText(s, "Security Password")) << ScreenDump(s);
  Settle(s, 50);
  Keys("super\r");
  Keys("2");
  Keys("1234\r");
  ASSERT_TRUE(WaitExit(s));
  EXPECT_FALSE(WIFSIGNALED(s.status)) << "ended by signal " << WTERMSIG(s.status);
  EXPECT_EQ(WEXITSTATUS(s.status), 1);
  EXPECT_NE(RowText(s, 1).find("( 61 )"), std::string::npos) << ScreenDump(s);
  EXPECT_EQ(File(), original);
  EXPECT_EQ(Others(), "") << "nothing left beside the program";
}

TEST_F(SupervisorE2e, SymlinkedProgramIsChangedAtItsTarget) {
  ASSERT_EQ(mkdir((dir + "/real").c_str(), 0755), 0);
  ASSERT_EQ(rename((dir + "/MENUQX").c_str(), (dir + "/real/MENUQX").c_str()), 0);
  ASSERT_EQ(symlink("real/MENUQX", (dir + "/MENUQX").c_str()), 0);
  Open();
  Keys("2LINKED\r");
  ASSERT_TRUE(WaitForText(s, "Tech Support Number Updated.")) << ScreenDump(s);
  struct stat st;
  ASSERT_EQ(lstat((dir + "/MENUQX").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "still the link";
  EXPECT_EQ(File("real/MENUQX").substr(block + kTechSupportOffset, 6), "LINKED");
  EXPECT_EQ(Others(), "");
}

// Runs menusup with arguments in the test directory; its exit status, and
// what it wrote to its standard error.
int RunInDir(const std::string& dir, const std::string& args, std::string* errors) {
  std::string command = "cd '" + dir + "' && '" + kBuild + "/menusup' " + args + " 2>'" + dir + "/.err'";
  int status = system(command.c_str());
  std::ifstream in(dir + "/.err");
  std::stringstream text;
  text << in.rdbuf();
  *errors = text.str();
  unlink((dir + "/.err").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SupervisorE2e, ExportEditImportRoundTripAndAMalformedImportChangesNothing) {
  std::string errors;
  ASSERT_EQ(RunInDir(dir, "--export site.txt", &errors), 0) << errors;
  struct stat st;
  ASSERT_EQ(stat((dir + "/site.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds the exit password";
  std::string text = File("site.txt");
  // Unchanged, it puts back exactly what is there.
  ASSERT_EQ(RunInDir(dir, "--import site.txt", &errors), 0) << errors;
  EXPECT_EQ(File(), original);
  // Edited as an administrator would: the header text and the exit password.
  std::string edited = text;
  size_t at = edited.find("TECHSUPPORT = ");
  ASSERT_NE(at, std::string::npos) << text;
  edited.replace(at, edited.find('\n', at) - at, "TECHSUPPORT = \"0800 \xc3\xa4 11\"");
  at = edited.find("EXITPASSWORDSTORED = ");
  edited.replace(at, edited.find('\n', at) - at, "EXITPASSWORD = \"Opal\"");
  Save(edited, "site.txt");
  ASSERT_EQ(RunInDir(dir, "--import site.txt", &errors), 0) << errors;
  EXPECT_EQ(Field(kTechSupportOffset, 14), "0800 \x84 11     ");
  EXPECT_EQ(UnscramblePassword(Field(kExitPasswordOffset, 8)), "Opal####");
  ExpectOnlyChanged({{kTechSupportOffset, 14}, {kExitPasswordOffset, 8}});
  // Exported again and imported into a fresh copy: the block byte for byte.
  std::string changed = File();
  ASSERT_EQ(RunInDir(dir, "--export site.txt", &errors), 0) << errors;
  Save(original);
  ASSERT_EQ(RunInDir(dir, "--import site.txt", &errors), 0) << errors;
  EXPECT_EQ(File(), changed);
  // A wrong line anywhere: nothing of the file is taken.
  std::string bad = File("site.txt") + "BULLETIN = maybe\n";
  at = bad.find("MONOON = OFF");
  bad.replace(at, 12, "MONOON = ON");
  Save(bad, "site.txt");
  int lines = 1;
  for (char c : bad) lines += c == '\n';
  EXPECT_EQ(RunInDir(dir, "--import site.txt", &errors), 5);
  EXPECT_NE(errors.find("site.txt:" + std::to_string(lines - 1) + ": "), std::string::npos) << errors;
  EXPECT_NE(errors.find("BULLETIN again"), std::string::npos) << errors;
  EXPECT_EQ(File(), changed);
}

// Holds the write lock of the lock file beside the copy of MENUQX in a
// child process, as another administrator's save would, until Release.
struct LockHolder {
  explicit LockHolder(const std::string& dir) {
    int ready[2];
    if (pipe(ready) != 0 || pipe(go) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(ready[0]);
      close(go[1]);
      int fd = open((dir + "/.MENUQX.lock").c_str(), O_RDWR | O_CREAT, 0600);
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      char byte = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      char ignored;
      if (read(go[0], &ignored, 1) < 0) _exit(1);  // until the parent lets go (or dies)
      _exit(0);
    }
    close(ready[1]);
    close(go[0]);
    char byte = 'n';
    held = read(ready[0], &byte, 1) == 1 && byte == 'y';
    close(ready[0]);
  }
  ~LockHolder() { Release(); }
  void Release() {
    if (pid <= 0) return;
    close(go[1]);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  int go[2] = {-1, -1};
  pid_t pid = -1;
  bool held = false;
};

// Another save that never ends holds neither the screen nor the command
// line for ever: each says that it waits, gives up after 10 seconds with
// the lock file and its holder named, and changes nothing.
TEST_F(SupervisorE2e, ASaveWaitsTenSecondsAtMostForAnotherAndSaysSo) {
  LockHolder other(dir);
  ASSERT_TRUE(other.held);
  Open();
  Keys("2");
  ASSERT_TRUE(WaitForText(s, "Change Tech Support Number")) << ScreenDump(s);
  SendKeys(s, "abc\r");
  Write("site.txt", "BULLETIN = OFF\n");
  std::string command = "cd '" + dir + "' && exec '" + kBuild + "/menusup' --import site.txt 2> .err";
  pid_t importer = fork();
  if (importer == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(WaitForText(s, "Waiting for another save of the settings to finish", 3000)) << ScreenDump(s);
  long start = MonotonicMs();
  ASSERT_TRUE(WaitExit(s, 15000)) << ScreenDump(s);
  EXPECT_GE(MonotonicMs() - start, 8000);
  EXPECT_EQ(WEXITSTATUS(s.status), 1);
  EXPECT_NE(RowText(s, 1).find("( 55 )"), std::string::npos) << ScreenDump(s);
  std::string words = RowText(s, 4) + RowText(s, 5);
  EXPECT_NE(words.find(".MENUQX.lock"), std::string::npos) << ScreenDump(s);
  EXPECT_NE(words.find("(process " + std::to_string(other.pid) + ")"), std::string::npos) << ScreenDump(s);
  int status = 0;
  ASSERT_EQ(waitpid(importer, &status, 0), importer);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string errors = Read(".err");
  EXPECT_NE(errors.find("waiting for another save"), std::string::npos) << errors;
  EXPECT_NE(errors.find("has held " + dir + "/.MENUQX.lock"), std::string::npos) << errors;
  EXPECT_EQ(File(), original);
}

// A hang-up or SIGTERM while a save waits ends the utility at once, with
// its status, and nothing is written afterwards.
TEST_F(SupervisorE2e, SignalsEndASaveThatWaits) {
  LockHolder other(dir);
  ASSERT_TRUE(other.held);
  const struct {
    int signal;
    int status;
  } cases[] = {{SIGHUP, 129}, {SIGTERM, 143}};
  for (const auto& c : cases) {
    Open();
    Keys("2");
    SendKeys(s, "abc\r");
    ASSERT_TRUE(WaitForText(s, "Waiting for another save", 3000)) << ScreenDump(s);
    kill(s.pid, c.signal);
    ASSERT_TRUE(WaitExit(s, 2000)) << "the signal is honoured while the save waits";
    EXPECT_TRUE(WIFEXITED(s.status));
    EXPECT_EQ(WEXITSTATUS(s.status), c.status);
    EndSession(s);
    s = PtySession();
  }
  other.Release();
  usleep(200000);
  EXPECT_EQ(File(), original) << "nothing saved after the signal";
}

struct ImportInput {
  const char* name;
  std::string prepare;  // shell commands in the test directory
  std::string file;     // what --import is given
  std::string says;
};

class ImportInputs : public SupervisorE2e, public ::testing::WithParamInterface<ImportInput> {};

// What --import cannot take is named at once, status 1; nothing changes.
TEST_P(ImportInputs, AreRefusedByWhatTheyAre) {
  const ImportInput& c = GetParam();
  std::string prepare = "cd '" + dir + "' && " + c.prepare;
  ASSERT_EQ(system(prepare.c_str()), 0) << c.prepare;
  std::string errors;
  long start = MonotonicMs();
  EXPECT_EQ(RunInDir(dir, "--import " + c.file, &errors), 1);
  EXPECT_LT(MonotonicMs() - start, 5000) << "never waits on the input";
  EXPECT_NE(errors.find(c.says), std::string::npos) << errors;
  EXPECT_EQ(File(), original);
}

INSTANTIATE_TEST_SUITE_P(
    Import, ImportInputs,
    ::testing::Values(ImportInput{"fifo", "mkfifo pipe", "pipe", "cannot read pipe: it is a FIFO"},
                      ImportInput{"directory", "mkdir sub", "sub", "cannot read sub: it is a directory"},
                      ImportInput{"device", "true", "/dev/zero", "cannot read /dev/zero: it is a device"},
                      ImportInput{"huge_file", "truncate -s 64G huge.txt", "huge.txt", "huge.txt is larger than 1 MiB"},
                      ImportInput{"huge_input", "true", "- < /dev/zero", "the standard input is larger than 1 MiB"},
                      ImportInput{"missing", "true", "nothere.txt", "cannot read nothere.txt: No such file"}),
    [](const ::testing::TestParamInfo<ImportInput>& info) { return std::string(info.param.name); });

TEST_F(SupervisorE2e, ImportDropsAByteOrderMark) {
  Save(
      "\xef\xbb\xbf"
      "TECHSUPPORT = \"BOM-1\"\r\n",
      "site.txt");
  std::string errors;
  ASSERT_EQ(RunInDir(dir, "--import site.txt", &errors), 0) << errors;
  EXPECT_EQ(Field(kTechSupportOffset, 5), "BOM-1");
}

// A MENUQX made read-only while a screen is open (as dpkg-statoverride
// does) is not rewritten: the save ends on the error screen.
TEST_F(SupervisorE2e, AProgramMadeReadOnlyWhileAScreenIsOpenIsNotRewritten) {
  Open();
  Keys("2");
  ASSERT_TRUE(WaitForText(s, "Change Tech Support Number")) << ScreenDump(s);
  chmod((dir + "/MENUQX").c_str(), 0555);
  Keys("abc\r");
  ASSERT_TRUE(WaitExit(s));
  EXPECT_EQ(WEXITSTATUS(s.status), 1);
  EXPECT_NE(RowText(s, 1).find("( 75 )"), std::string::npos) << ScreenDump(s);
  EXPECT_NE(RowText(s, 4).find("read-only"), std::string::npos) << ScreenDump(s);
  EXPECT_EQ(File(), original);
}

// An ordinary account beside the administrator: it can read the program's
// directory, but may not change MENUQX.
const std::string gReader = "qxsupread" + std::to_string(getpid());

class SupervisorHostile : public SupervisorE2e {
 protected:
  static void TearDownTestSuite() {
    // userdel refuses while a process of the account still ends.
    for (int i = 0; i < 50 && getpwnam(gReader.c_str()); i++)
      if (system(("userdel " + gReader + " 2>/dev/null").c_str()) != 0) usleep(100000);
  }
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make an ordinary account (useradd)";
    SupervisorE2e::SetUp();
    if (!getpwnam(gReader.c_str())) {
      ASSERT_EQ(system(("useradd -M -s /usr/sbin/nologin " + gReader + " 2>/dev/null").c_str()), 0);
    }
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  }
  // Runs a command as the account; its exit status.
  int AsReader(const std::string& command) {
    std::string line =
        "setpriv --reuid=" + gReader + " --regid=" + gReader + " --clear-groups -- sh -c '" + command + "'";
    int status = system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The account holds the directory's flock (the lock of older versions) and
// tries the lock file: no save waits, and it cannot even open the lock file.
TEST_F(SupervisorHostile, AnOrdinaryAccountCannotHoldSavesUp) {
  pid_t holder = fork();
  if (holder == 0) {
    setpgid(0, 0);  // flock and its sleep end together
    execlp("setpriv", "setpriv", ("--reuid=" + gReader).c_str(), ("--regid=" + gReader).c_str(), "--clear-groups", "--",
           "flock", dir.c_str(), "sleep", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool held = false;
  for (int i = 0; i < 100 && !held; i++) {
    usleep(20000);
    held = system(("flock -n '" + dir + "' true").c_str()) != 0;
  }
  ASSERT_TRUE(held) << "the account holds the directory's lock";
  Open();
  long start = MonotonicMs();
  Keys("2abc\r");
  ASSERT_TRUE(WaitForText(s, "Tech Support Number Updated.", 3000)) << ScreenDump(s);
  EXPECT_LT(MonotonicMs() - start, 3000);
  EXPECT_EQ(Field(kTechSupportOffset, 3), "abc");
  Write("site.txt", "BULLETIN = OFF\n");
  std::string errors;
  EXPECT_EQ(RunInDir(dir, "--import site.txt", &errors), 0) << errors;
  EXPECT_EQ(Field(kBulletinOffset, 1), "0");
  const std::string lock = dir + "/.MENUQX.lock";
  // flock(1) ends with 66 when it cannot open the file: no lock of any
  // kind (a shared one would hold saves up too) can be taken on it.
  EXPECT_EQ(AsReader("flock -n -s " + lock + " true 2>/dev/null"), 66);
  EXPECT_EQ(AsReader("flock -n " + lock + " true 2>/dev/null"), 66);
  kill(-holder, SIGTERM);
  waitpid(holder, nullptr, 0);
}

struct BadFileCase {
  const char* name;
  int prepare;  // 0 missing, 1 read-only, 2 no block, 3 block twice
};

class BadFiles : public SupervisorE2e, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadFiles, ErrorScreenAndNothingCreatedOrChanged) {
  const int kind = GetParam().prepare;
  if (kind == 0) unlink((dir + "/MENUQX").c_str());
  if (kind == 1) chmod((dir + "/MENUQX").c_str(), 0444);
  if (kind == 2) Save(std::string(5000, 'x'));
  if (kind == 3) Save(original + original);
  std::string before = kind == 0 ? "" : File();
  ASSERT_TRUE(StartSession(s, {kBuild + "/menusup"}, {}, dir));
  ASSERT_TRUE(WaitExit(s));
  EXPECT_EQ(WEXITSTATUS(s.status), 1) << "the status of the error screen";
  EXPECT_EQ(RowText(s, 1).substr(0, 36), "Error opening file : MENUQX.EXE   ( ") << ScreenDump(s);
  EXPECT_EQ(CellBg(s, 1, 1), 1);
  EXPECT_EQ(CellFg(s, 1, 1), 7);
  if (kind == 0) {
    EXPECT_NE(access((dir + "/MENUQX").c_str(), F_OK), 0);
    EXPECT_NE(access((dir + "/MENUQX.EXE").c_str(), F_OK), 0) << "never created";
  } else {
    EXPECT_EQ(File(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Start, BadFiles,
                         ::testing::Values(BadFileCase{"missing", 0}, BadFileCase{"read_only", 1},
                                           BadFileCase{"no_block", 2}, BadFileCase{"block_twice", 3}),
                         [](const ::testing::TestParamInfo<BadFileCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(SupervisorE2e, ExactMenuqxExeWinsOverOtherNames) {
  Save(original, "menuqx.exe");
  std::string other = original;
  Save(other, "MENUQX.EXE");
  Open();
  Keys("2abc\r");
  ASSERT_TRUE(WaitForText(s, "Tech Support Number Updated."));
  EXPECT_EQ(File("MENUQX.EXE").substr(block + kTechSupportOffset, 3), "abc");
  EXPECT_EQ(File("menuqx.exe"), original);
  EXPECT_EQ(File("MENUQX"), original);
}

}  // namespace

namespace {

TEST_F(SecurityPasswordSetting, NeedsTheOldOneAndTakesEffectAtTheGate) {
  std::string file = kBuild + "/tests/menusup.pass";
  unlink(file.c_str());
  const std::string tool = kBuild + "/tests/menusup_for_tests";
  std::string copy = "cp '" + kBuild + "/MENUQX' '" + dir + "/MENUQX'";
  ASSERT_EQ(system(copy.c_str()), 0);
  // While the published password lets anyone in, the gate says so and how
  // to change it.
  PtySession published;
  ASSERT_TRUE(StartSession(published, {tool}, {}, dir));
  ASSERT_TRUE(WaitForText(published, "Security Password"));
  EXPECT_NE(RowText(published, 22).find("The security password is still the published one"), std::string::npos)
      << ScreenDump(published);
  EXPECT_NE(RowText(published, 23).find("menusup --set-password"), std::string::npos) << ScreenDump(published);
  EndSession(published);
  PtySession wrong;
  ASSERT_TRUE(StartSession(wrong, {tool, "--set-password"}));
  ASSERT_TRUE(WaitForText(wrong, "Current security password:"));
  SendKeys(wrong, "guess\r");
  ASSERT_TRUE(WaitExit(wrong));
  EXPECT_NE(WEXITSTATUS(wrong.status), 0);
  EXPECT_NE(access(file.c_str(), F_OK), 0) << "nothing written without the old password";
  EndSession(wrong);

  PtySession set;
  ASSERT_TRUE(StartSession(set, {tool, "--set-password"}));
  ASSERT_TRUE(WaitForText(set, "Current security password:"));
  SendKeys(set, "super\r");
  ASSERT_TRUE(WaitForText(set, "New security password"));
  SendKeys(set, "Opal\r");
  ASSERT_TRUE(WaitForText(set, "Type it again"));
  SendKeys(set, "Opal\r");
  ASSERT_TRUE(WaitExit(set));
  EXPECT_EQ(WEXITSTATUS(set.status), 0) << ScreenDump(set);
  EndSession(set);
  std::ifstream in(file);
  std::string hash;
  std::getline(in, hash);
  EXPECT_EQ(hash.rfind("$6$", 0), 0u);
  EXPECT_EQ(hash.find("OPAL"), std::string::npos);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const struct {
    const char* keys;
    bool passes;
  } gates[] = {{"opal\r", true}, {"super\r", false}};
  for (const auto& g : gates) {
    PtySession s;
    ASSERT_TRUE(StartSession(s, {tool}, {}, dir));
    ASSERT_TRUE(WaitForText(s, "Security Password"));
    EXPECT_EQ(RowText(s, 22).find("published"), std::string::npos) << "a password of the site's own";
    SendKeys(s, g.keys);
    if (g.passes) {
      EXPECT_TRUE(WaitForText(s, "5. EXIT")) << g.keys;
    } else {
      EXPECT_TRUE(WaitExit(s)) << g.keys;
    }
    EndSession(s);
  }

  // A password beyond ASCII, set from a UTF-8 terminal, is typed at the gate
  // the same way; eight such characters are eight, not sixteen.
  const struct {
    const char* old;
    const char* line;
    bool taken;
  } settings[] = {{"opal\r", "P\xc3\xa4ss\r", true},
                  {"p\xc3\xa4ss\r", "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4x\r", false}};
  for (const auto& c : settings) {
    PtySession again;
    ASSERT_TRUE(StartSession(again, {tool, "--set-password"}));
    ASSERT_TRUE(WaitForText(again, "Current security password:"));
    SendKeys(again, c.old);
    ASSERT_TRUE(WaitForText(again, "New security password"));
    SendKeys(again, c.line);
    ASSERT_TRUE(WaitForText(again, "Type it again"));
    SendKeys(again, c.line);
    ASSERT_TRUE(WaitExit(again));
    EXPECT_EQ(WEXITSTATUS(again.status) == 0, c.taken) << c.line << "\n" << ScreenDump(again);
    EndSession(again);
  }
  PtySession umlaut;
  ASSERT_TRUE(StartSession(umlaut, {tool}, {}, dir));
  ASSERT_TRUE(WaitForText(umlaut, "Security Password"));
  SendKeys(umlaut, "P\xc3\x84SS\r");
  EXPECT_TRUE(WaitForText(umlaut, "5. EXIT")) << ScreenDump(umlaut);
  EndSession(umlaut);
  unlink(file.c_str());
}

}  // namespace
