// The audit log and the idle logout, through the pseudo-terminal: an
// installed copy whose site settings send the records to a socket of the
// test's own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "tests/harness/temp_dir.h"
#include "tests/harness/vterm_harness.h"

namespace {

const std::string kBuild = QX_BUILD_DIR;

// The first option asks for Word and writes the answer to a file, so a test can see both the
// prompt and what the command did. The second, with ! before its command, ends the session, and
// the log then gives how=final-option.
const char kScript[] =
    "%Audit Menu\n"
    "Echo a word\n"
    "  echo @1\"Word\" > said.txt\n"
    "Final\n"
    "  !echo bye\n";

// Gives each test its own installed copy, script directory and log socket. A test calls Configure
// before it starts the menu, and Listen before the first record it wants to see, since a record
// sent while no socket is bound is lost. Records then drains what has arrived.
class Audit : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    // GTEST_SKIP returns from SetUp and the test body is left out, but TearDown still runs. It
    // then meets a session that was not started and a log still at -1.
    if (geteuid() != 0) GTEST_SKIP() << "the site's settings count only when root's";
    prefix = dir + "/prefix";
    // The install goes into the scratch directory, so a test may change the settings or the
    // installed MENUQX without touching the build or another test.
    std::string install = "cmake --install '" + kBuild + "' --prefix '" + prefix + "' > /dev/null";
    ASSERT_EQ(system(install.c_str()), 0);
    ASSERT_EQ(system(("mkdir -p '" + prefix + "/etc/qxmenu' '" + dir + "/menus'").c_str()), 0);
    Write("menus/audit.mnu", kScript);
  }
  void TearDown() override {
    // The session works inside the scratch directory, so it is ended before the base class does
    // its own clean-up.
    EndSession(s);
    if (log >= 0) close(log);
    ScratchDirTest::TearDown();
  }
  // The site settings, with the records going to the test's socket.
  void Configure(const std::string& lines) {
    Write("prefix/etc/qxmenu/qxmenu.conf", "log_socket = " + dir + "/log.sock\n" + lines);
  }
  void Listen(int receiveBuffer = 0) {
    // SOCK_NONBLOCK lets Records read until the queue is empty instead of hanging on the last
    // recv. SOCK_CLOEXEC keeps the socket out of the programs the test starts.
    log = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(log, 0);
    if (receiveBuffer > 0) setsockopt(log, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = dir + "/log.sock";
    // sun_path is a fixed array. The strict comparison leaves room for the closing NUL, which the
    // copy below takes along with its size() + 1.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(log, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  }
  // The records received since the last call, each without its "<PRI>date tag[pid]: " start.
  std::vector<std::string> Records(std::vector<std::string>* heads = nullptr) {
    std::vector<std::string> records;
    char buffer[16384];
    for (;;) {
      // A datagram socket hands over one whole message for each recv, so a datagram is one record.
      // Reading removes it, and a second call therefore sees just what came later. An empty queue
      // gives -1 and ends the loop.
      ssize_t n = recv(log, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      std::string datagram(buffer, static_cast<size_t>(n));
      // The first "]: " closes the tag. The record starts three characters on, and the head keeps
      // the bracket, so "<86>... [12]: event=x" splits into "<86>... [12]" and "event=x". A
      // datagram without the mark is kept whole, with an empty head.
      size_t text = datagram.find("]: ");
      records.push_back(text == std::string::npos ? datagram : datagram.substr(text + 3));
      if (heads) heads->push_back(datagram.substr(0, text == std::string::npos ? 0 : text + 1));
    }
    return records;
  }
  bool Start(const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env = {"HT", "QXMENU_SCRIPT", "TMOUT", "PATH=/usr/bin:/bin", "USER=ann"};
    // The test's own entries follow the defaults, so "TMOUT=4" comes after the bare TMOUT.
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    return StartSession(s, {prefix + "/bin/menu", "audit.mnu"}, env, dir + "/menus");
  }
  std::string prefix;
  int log = -1;
  PtySession s;
};

// The first record whose text holds every part, "" for none.
std::string Find(const std::vector<std::string>& records, const std::vector<std::string>& parts) {
  // The parts must all be in the same record, in whatever order. Callers end an event name with a
  // blank, as in "event=choice ", so that a longer name with the same start does not match.
  for (const std::string& r : records) {
    bool all = true;
    for (const std::string& p : parts) all = all && r.find(p) != std::string::npos;
    if (all) return r;
  }
  return "";
}

// Used as the message of a failed check, and to search the records together for a text that must
// not be in them.
std::string Joined(const std::vector<std::string>& records) {
  std::string all;
  for (const std::string& r : records) all += r + "\n";
  return all;
}

TEST_F(Audit, ASessionIsRecordedFromStartToEndWithEveryChoice) {
  Configure("");
  Listen();
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForText(s, "Echo a word")) << ScreenDump(s);
  SendKeys(s, "\r");
  // The capital W tells the prompt from the option "Echo a word", which is already on the screen.
  ASSERT_TRUE(WaitForText(s, "Word")) << ScreenDump(s);
  // An answer with an equals sign stays inside its field.
  SendKeys(s, "say x=1 now\r");
  ASSERT_TRUE(WaitForText(s, "Audit Menu")) << ScreenDump(s);
  Settle(s, 200);
  // Escape brings up the exit-password box, once for the wrong password and again for the right
  // one. The Settle after it matters: letters sent right behind an Escape could be taken as part
  // of a key sequence.
  SendKeys(s, "\x1b");
  Settle(s);
  SendKeys(s, "WRONG\r");
  Settle(s, 200);
  SendKeys(s, "\x1b");
  Settle(s);
  SendKeys(s, "QXEXIT\r");
  ASSERT_TRUE(WaitExit(s)) << ScreenDump(s);
  EXPECT_EQ(WEXITSTATUS(s.status), 0);
  std::vector<std::string> heads;
  std::vector<std::string> records = Records(&heads);
  std::string all = Joined(records);
  // One record each for the start, the choice, the wrong password and the end. An exact count also
  // catches a record that should not have been sent.
  ASSERT_EQ(records.size(), 4u) << all;
  std::string start = Find(records, {"event=session-start ", "script=audit.mnu", "directory=" + dir + "/menus"});
  EXPECT_NE(start, "") << all;
  EXPECT_EQ(start.find("user=ann"), std::string::npos) << "the user comes from the password database, not USER";
  EXPECT_NE(start.find("user=root"), std::string::npos) << start;
  EXPECT_NE(Find(records, {"event=choice ", "menu=\"Audit Menu\"", "option=\"Echo a word\"",
                           "commands=\"echo say x=1 now > said.txt\""}),
            "")
      << all;
  EXPECT_NE(Find(records, {"event=exit-password-wrong "}), "") << all;
  EXPECT_EQ(all.find("WRONG"), std::string::npos) << "what was typed is never logged";
  EXPECT_NE(Find(records, {"event=session-end ", "how=exit-password", "status=0"}), "") << all;
  // One session number in all of them, the launcher's; authpriv.info or notice.
  size_t at = start.find(" session=");
  ASSERT_NE(at, std::string::npos);
  // Searching from at + 1 skips the blank in front of "session=" and finds the one after the
  // number. If the field were the last, find would give npos, and substr would take the rest of
  // the record.
  std::string session = start.substr(at, start.find(' ', at + 1) - at);
  for (const std::string& r : records) EXPECT_NE(r.find(session), std::string::npos) << r;
  // The number in angle brackets is the syslog facility times 8 plus the severity. For authpriv
  // that is 10 * 8 = 80, so info (6) gives 86 and notice (5) gives 85.
  for (const std::string& h : heads) EXPECT_TRUE(h.rfind("<86>", 0) == 0 || h.rfind("<85>", 0) == 0) << h;
}

TEST_F(Audit, RefusedCommandsFinalOptionsAndTheSiteSwitch) {
  Configure("audit_choices = off\n");
  Listen();
  // The refused command runs in a session of its own, which leaves the fixture's s free for the
  // menu afterwards.
  PtySession c;
  ASSERT_TRUE(StartSession(c, {prefix + "/bin/menu", "-c", "scp -t /tmp"}, {}, dir));
  ASSERT_TRUE(WaitExit(c));
  EXPECT_EQ(WEXITSTATUS(c.status), 67);
  EndSession(c);
  // This also empties the socket, so the second call to Records below returns only what the menu
  // session sent.
  std::vector<std::string> records = Records();
  EXPECT_NE(Find(records, {"event=command-refused ", "command=\"scp -t /tmp\""}), "") << Joined(records);
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForText(s, "Final")) << ScreenDump(s);
  SendKeys(s, "F\r");
  ASSERT_TRUE(WaitExit(s)) << ScreenDump(s);
  records = Records();
  // Without the blank after the name this rules out a choice record of whatever form. The
  // session-end check after it shows that the switch leaves the other records on.
  EXPECT_EQ(Find(records, {"event=choice"}), "") << "the site turned the choice records off\n" << Joined(records);
  EXPECT_NE(Find(records, {"event=session-end ", "how=final-option"}), "") << Joined(records);
}

// A file refused because another account owns it is recorded, once.
TEST_F(Audit, ARefusedFileIsRecorded) {
  Configure("");
  Listen();
  // The option calls the same batch file twice, so the refusal comes up more than once in a single
  // choice while the count below must still be 1.
  Write("menus/r.mnu", "%Refusing\nRun it\n  other\n  other\n");
  Write("menus/other.bat", "@echo off\r\necho ran > ran.txt\r\n");
  // Giving the file to another account needs root, which SetUp has made sure of.
  ASSERT_EQ(chown((dir + "/menus/other.bat").c_str(), 12345, 12345), 0);
  ASSERT_TRUE(StartSession(s, {prefix + "/bin/menu", "r.mnu"}, {"HT", "PATH=/usr/bin:/bin"}, dir + "/menus"));
  ASSERT_TRUE(WaitForText(s, "Run it")) << ScreenDump(s);
  SendKeys(s, "\r");
  ASSERT_TRUE(WaitForText(s, "Refusing")) << ScreenDump(s);
  Settle(s, 300);
  // The batch file would have created ran.txt, so its absence shows that the file was refused and
  // not just reported.
  EXPECT_FALSE(Exists("menus/ran.txt"));
  std::vector<std::string> records = Records();
  std::string refused = Find(records, {"event=file-refused ", "other.bat", "belongs to another user"});
  EXPECT_NE(refused, "") << Joined(records);
  int count = 0;
  for (const std::string& r : records) count += r.find("event=file-refused") != std::string::npos;
  EXPECT_EQ(count, 1) << Joined(records);
}

TEST_F(Audit, AMissingOrFullLogNeverHoldsTheMenuUp) {
  // No socket at all.
  Configure("");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForText(s, "Echo a word")) << ScreenDump(s);
  EndSession(s);
  // A socket nobody reads, filled up first.
  Listen(4096);
  int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string path = dir + "/log.sock";
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string filler(512, 'x');
  // Counts the datagrams sent, and the limit of 100000 keeps the loop finite should the queue not
  // fill.
  int sent = 0;
  while (send(sender, filler.data(), filler.size(), 0) > 0 && sent < 100000) sent++;
  // EAGAIN shows that the loop ended because the queue was full, not through another error. It has
  // to be checked before close, which may change errno.
  EXPECT_EQ(errno, EAGAIN);
  close(sender);
  PtySession full;
  ASSERT_TRUE(StartSession(full, {prefix + "/bin/menu", "audit.mnu"}, {"HT", "PATH=/usr/bin:/bin"}, dir + "/menus"));
  ASSERT_TRUE(WaitForText(full, "Echo a word")) << ScreenDump(full);
  SendKeys(full, "\r");
  ASSERT_TRUE(WaitForText(full, "Word")) << ScreenDump(full);
  SendKeys(full, "hi\r");
  // The command runs in another process, so the file is polled for up to 50 * 100 ms = 5 s. Its
  // line ends with CR LF.
  for (int i = 0; i < 50 && Read("menus/said.txt").empty(); i++) usleep(100000);
  EXPECT_EQ(Read("menus/said.txt"), "hi\r\n");
  ASSERT_TRUE(WaitForText(full, "Echo a word")) << ScreenDump(full);
  EndSession(full);
}

TEST_F(Audit, ABadSettingsLineIsNamedAndTheMenuStarts) {
  Configure("idle_logout = soon\n");
  ASSERT_TRUE(Start());
  ASSERT_TRUE(WaitForText(s, "qxmenu.conf:2:")) << ScreenDump(s);
  EXPECT_TRUE(WaitForText(s, "Echo a word")) << ScreenDump(s);
}

// TMOUT: the countdown shows, a key cancels it, and the next idle spell
// ends the session without the exit password.
TEST_F(Audit, IdleSessionsAreCountedDownAndLoggedOut) {
  Configure("");
  Listen();
  ASSERT_TRUE(Start({"TMOUT=4"}));
  ASSERT_TRUE(WaitForText(s, "Echo a word")) << ScreenDump(s);
  // A 4-second limit counts down its last 2 seconds.
  ASSERT_TRUE(WaitForText(s, "the session ends in", 4000)) << ScreenDump(s);
  // The number takes two places, hence the two blanks before the 2.
  EXPECT_NE(ScreenDump(s).find("ends in  2 s."), std::string::npos) << ScreenDump(s);
  // The key takes the countdown away and starts the idle time afresh, so the next countdown comes
  // only after another 2 idle seconds.
  SendKeys(s, "x");
  Settle(s, 200);
  EXPECT_EQ(ScreenDump(s).find("the session ends in"), std::string::npos) << ScreenDump(s);
  EXPECT_NE(ScreenDump(s).find("Echo a word"), std::string::npos) << "the menu is whole again\n" << ScreenDump(s);
  EXPECT_FALSE(s.exited);
  ASSERT_TRUE(WaitForText(s, "the session ends in", 4000)) << ScreenDump(s);
  // No key is sent this time. The 4000 ms leave room for the 2 seconds still to run.
  ASSERT_TRUE(WaitExit(s, 4000)) << ScreenDump(s);
  EXPECT_EQ(WEXITSTATUS(s.status), 28);
  std::vector<std::string> records = Records();
  EXPECT_NE(Find(records, {"event=idle-logout ", "seconds=4"}), "") << Joined(records);
  EXPECT_NE(Find(records, {"event=session-end ", "how=idle-logout", "status=28"}), "") << Joined(records);
}

// Idle time runs in a prompt and in the exit-password box as at the menu:
// a key typed there counts, the countdown cancelled there leaves the box
// and what was typed as they were, and the next idle spell ends the session
// with nothing of the choice left behind.
TEST_F(Audit, IdleTimeRunsInPromptsAndBoxes) {
  struct Case {
    const char* name;
    const char* open;  // the keys that open the box
    const char* box;   // a text of the box
  } cases[] = {
      {"a prompt", "\r", "Word:"},
      {"the exit password", "\x1b", "Password"},
  };
  // There is no Listen here, so the records have nowhere to go. The test looks only at the screen,
  // the exit status and the files left behind.
  Configure("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Start({"TMOUT=6"}));  // the countdown is its last 3 s
    ASSERT_TRUE(WaitForText(s, "Echo a word")) << ScreenDump(s);
    SendKeys(s, c.open);
    ASSERT_TRUE(WaitForText(s, c.box)) << ScreenDump(s);
    Settle(s, 1000, 1000);
    SendKeys(s, "ab");  // a key in the box counts
    Settle(s, 1500, 1500);
    EXPECT_EQ(ScreenDump(s).find("the session ends in"), std::string::npos) << ScreenDump(s);
    ASSERT_TRUE(WaitForText(s, "the session ends in", 4000)) << ScreenDump(s);
    SendKeys(s, "x");  // cancels, and is dropped
    Settle(s, 200);
    EXPECT_EQ(ScreenDump(s).find("the session ends in"), std::string::npos) << ScreenDump(s);
    EXPECT_NE(ScreenDump(s).find(c.box), std::string::npos) << ScreenDump(s);
    // What was typed and where the cursor stands are checked for the prompt alone, which shows its
    // text in clear on row 23.
    if (std::string(c.box) == "Word:") {
      EXPECT_NE(RowText(s, 23).find("Word: ab"), std::string::npos) << ScreenDump(s);
      int row = 0, column = 0;
      CursorPosition(s, &row, &column);
      EXPECT_EQ(row, 23) << "the cursor is back in the field";
      EXPECT_TRUE(s.cursorVisible);
    }
    ASSERT_TRUE(WaitForText(s, "the session ends in", 4000)) << ScreenDump(s);
    ASSERT_TRUE(WaitExit(s, 6000)) << ScreenDump(s);
    EXPECT_EQ(WEXITSTATUS(s.status), 28);
    // Ends the finished session so that the next case can start a new one in the same s.
    EndSession(s);
    // SetUp put audit.mnu into the directory, so another name there would come from the choice.
    // Names that start with a dot are passed over.
    std::string left;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/menus"))
      if (entry.path().filename() != "audit.mnu" && entry.path().filename().string()[0] != '.')
        left += entry.path().filename().string() + " ";
    EXPECT_EQ(left, "") << "nothing of the choice is left";
  }
}

// The site's limit counts when TMOUT is longer, and the screen saver (after
// 5 seconds) comes first: the countdown (after 6) shows over the menu.
TEST_F(Audit, TheSitesLimitCountsAndTheScreenSaverComesFirst) {
  // The shorter of the two limits applies, so the record below must say seconds=12 and not 600.
  // The countdown takes the last half: 6 s here, as a limit of 4 gives 2 and a limit of 6 gives 3.
  Configure("idle_logout = 12\n");
  Listen();
  ASSERT_TRUE(Start({"TMOUT=600"}));
  ASSERT_TRUE(WaitForText(s, "Echo a word")) << ScreenDump(s);
  // The loop below polls until the saver has taken the menu off the screen, for about 7 s at most.
  // It stops as soon as that happens, which leaves time to see the countdown begin.
  long start = MonotonicMs();
  while (ScreenDump(s).find("Echo a word") != std::string::npos && MonotonicMs() - start < 7000) Settle(s, 50, 200);
  EXPECT_EQ(ScreenDump(s).find("Echo a word"), std::string::npos) << "the saver runs\n" << ScreenDump(s);
  ASSERT_TRUE(WaitForText(s, "the session ends in", 4000)) << ScreenDump(s);
  EXPECT_NE(ScreenDump(s).find("Final"), std::string::npos) << "the menu is back behind the box\n" << ScreenDump(s);
  ASSERT_TRUE(WaitExit(s, 8000)) << ScreenDump(s);
  EXPECT_EQ(WEXITSTATUS(s.status), 28);
  EXPECT_NE(Find(Records(), {"event=idle-logout ", "seconds=12"}), "");
}

// A save names the settings it changed, never a value.
TEST_F(Audit, SupervisorSavesNameTheChangedSettings) {
  Configure("");
  Listen();
  // The password value is one that can be searched for in the records afterwards.
  Write("settings.txt", "BULLETIN = OFF\nEXITPASSWORD = \"SECRET1\"\n");
  // The import is run from the directory of MENUQX, as menusup's usage text asks. With &&, a
  // failed cd also makes the status nonzero.
  std::string import = "cd '" + prefix + "/bin' && ./menusup --import '" + dir + "/settings.txt' > /dev/null";
  ASSERT_EQ(system(import.c_str()), 0);
  std::vector<std::string> records = Records();
  std::string save = Find(records, {"event=settings-saved ", "settings=BULLETIN,EXITPASSWORD", "/bin/MENUQX"});
  EXPECT_NE(save, "") << Joined(records);
  EXPECT_EQ(Joined(records).find("SECRET1"), std::string::npos);
}

}  // namespace
