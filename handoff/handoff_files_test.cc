#include "handoff/handoff_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstring>

#include "handoff/held_channel.h"
#include "names/name_cache.h"
#include "tests/harness/fuse_mount.h"
#include "tests/harness/temp_dir.h"

namespace {

TEST(IsHandOffName, TheProtocolsNames) {
  for (const char* name : {"RUNMEN.BAT", "runmen.bat", "MENXXXX.BAT", "delbat.bat", "MENK001.bat", "MENQ1234.BAT"})
    EXPECT_TRUE(IsHandOffName(name)) << name;
  for (const char* name : {"MENU.BAT", "MEN1001.bat", "MENK01.bat", "MENK12345.bat", "setup.bat", "MENKABC.bat"})
    EXPECT_FALSE(IsHandOffName(name)) << name;
}

class HandOffFiles : public TempDirTest {};

TEST_F(HandOffFiles, OwnershipAndModeAreChecked) {
  std::string why;
  Write("runmen.bat", "x");
  chmod((dir + "/runmen.bat").c_str(), 0600);
  EXPECT_TRUE(HandOffBatchAllowed(dir + "/runmen.bat", &why));
  chmod((dir + "/runmen.bat").c_str(), 0622);
  EXPECT_FALSE(HandOffBatchAllowed(dir + "/runmen.bat", &why));
  EXPECT_NE(why.find("others may write to it"), std::string::npos);
  symlink((dir + "/runmen.bat").c_str(), (dir + "/delbat.bat").c_str());
  EXPECT_FALSE(HandOffBatchAllowed(dir + "/delbat.bat", &why));
  Write("setup.bat", "x");
  chmod((dir + "/setup.bat").c_str(), 0666);
  EXPECT_TRUE(HandOffBatchAllowed(dir + "/setup.bat", &why)) << "other batch files are the site's own";
  if (geteuid() == 0) {
    Write("MENK001.bat", "x");
    chmod((dir + "/MENK001.bat").c_str(), 0600);
    ASSERT_EQ(chown((dir + "/MENK001.bat").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(HandOffBatchAllowed(dir + "/MENK001.bat", &why));
    EXPECT_NE(why.find("belongs to another user"), std::string::npos);
  }
}

// A file is judged by what its run holds: a held file is live however old,
// an unheld one is a left-over however new, and the judgement follows the
// holder's death at once.
TEST_F(HandOffFiles, JudgedByTheLockNeverByAge) {
  HeldFile held;
  ASSERT_TRUE(CreateHeld(dir + "/delbat.bat", &held));
  EXPECT_EQ(Mode("delbat.bat"), 0644) << "any session may test its lock";
  HeldFile second;
  EXPECT_FALSE(CreateHeld(dir + "/delbat.bat", &second));
  EXPECT_EQ(errno, EEXIST);
  struct utimbuf old = {time(nullptr) - 3600, time(nullptr) - 3600};
  utime((dir + "/delbat.bat").c_str(), &old);
  EXPECT_EQ(JudgeProtocolFile(dir + "/delbat.bat"), FILE_LIVE);
  ReleaseHeld(&held);
  EXPECT_FALSE(Exists("delbat.bat"));

  Write("RUNMEN.BAT", "@echo off\r\n");
  EXPECT_EQ(JudgeProtocolFile(dir + "/RUNMEN.BAT"), FILE_REMOVED) << "written a moment ago, held by nobody";
  EXPECT_EQ(JudgeProtocolFile(dir + "/RUNMEN.BAT"), FILE_GONE);

  // Held by another process that is then killed.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    HeldFile h;
    CreateHeld(dir + "/MENK001.bat", &h);
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  EXPECT_EQ(JudgeProtocolFile(dir + "/MENK001.bat"), FILE_LIVE);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(JudgeProtocolFile(dir + "/MENK001.bat"), FILE_REMOVED);
  close(ready[0]);
  close(ready[1]);
}

// The sweep removes what ended runs left and keeps what live ones hold,
// from the remembered listing: repeated sweeps of an unchanged directory
// of many files do not read it again.
TEST_F(HandOffFiles, TheSweepTakesOnlyTheHandOffNamesFromTheRememberedListing) {
  for (int i = 0; i < 200; i++) Write("data" + std::to_string(i) + ".txt", "x");
  HeldFile live;
  ASSERT_TRUE(CreateHeld(dir + "/MENA001.bat", &live));
  Write("MENB002.bat", "left by an ended run\r\n");
  Write("MENXXXX.BAT", "the launcher's own\r\n");
  SweepLeftovers(dir);
  EXPECT_TRUE(Exists("MENA001.bat")) << "held by a live run";
  EXPECT_FALSE(Exists("MENB002.bat")) << "left by an ended run";
  EXPECT_TRUE(Exists("MENXXXX.BAT"));
  EXPECT_TRUE(Exists("data7.txt"));
  struct statfs fs;
  ASSERT_EQ(statfs(dir.c_str(), &fs), 0);
  if (fs.f_type == 0x01021994 || fs.f_type == 0xEF53) {
    long before = gNameCacheStats.listings;
    for (int i = 0; i < 5; i++) SweepLeftovers(dir);
    EXPECT_EQ(gNameCacheStats.listings, before) << "the directory is not listed again";
  }
  ReleaseHeld(&live);
}

// Whose session holds a file goes with the file; a file without it is
// told by its owner.
TEST_F(HandOffFiles, TheHolderIsTold) {
  HeldFile held;
  ASSERT_TRUE(CreateHeld(dir + "/RUNMEN.BAT", &held));
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  std::string user = getpwuid(geteuid())->pw_name;
  std::string holder = HolderOf(dir + "/RUNMEN.BAT");
  EXPECT_EQ(holder.rfind(user + "@" + host, 0), 0u) << holder;
  EXPECT_NE(holder.find(", session " + std::to_string(getsid(0))), std::string::npos) << holder;
  EXPECT_TRUE(DescribeHolder(dir + "/RUNMEN.BAT").known) << "what it writes, this host reads: " << holder;
  ReleaseHeld(&held);
  Write("delbat.bat", "x");
  EXPECT_EQ(HolderOf(dir + "/delbat.bat"), "a session of " + user);
  EXPECT_EQ(HolderOf(dir + "/RUNMEN.BAT"), "");
}

// A run's own lock names no process: the attribute does. Its session's
// leader tells, or where the leader is not to be seen (the first process
// of a container leads every session in it, and one of a parent pid
// namespace is 0) the process that made the file; another host's, or
// another pid namespace's, tells nothing.
TEST_F(HandOffFiles, TheAttributeTellsTheHolderWhereTheLockNamesNone) {
  char link[64] = "";
  ASSERT_GT(readlink("/proc/self/ns/pid", link, sizeof link - 1), 0);
  std::string space = std::string(link).substr(5, std::string(link).size() - 6);  // "pid:[N]"
  pid_t stopped = fork();
  if (stopped == 0) {
    setsid();
    raise(SIGSTOP);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(stopped, &status, WUNTRACED), stopped);
  pid_t gone = fork();
  if (gone == 0) _exit(0);
  waitpid(gone, nullptr, 0);
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  std::string me = std::string(getpwuid(geteuid())->pw_name) + "@" + host + " on pts/9, session ";
  std::string s = std::to_string(stopped), g = std::to_string(gone), p = std::to_string(getpid());
  struct Case {
    std::string attribute;
    bool known, isStopped;
  } cases[] = {
      {me + s, true, true},                                                       // a leader, before makers were named
      {me + s + ", process " + g, true, true},                                    // the leader tells
      {me + "1, process " + s, true, true},                                       // a container's first process leads
      {me + "0, process " + p, true, false},                                      // a leader outside the namespace
      {me + "0, process " + g, false, false},                                     // neither is to be seen
      {me + "1, process " + s + ", pid namespace " + space, true, true},          // numbers of this namespace
      {me + s + ", process " + s + ", pid namespace 1" + space, false, false},    // another namespace's numbers
      {"ann@elsewhere on pts/1, session " + s + ", process " + s, false, false},  // another host's
  };
  for (const Case& c : cases) {
    Write("RUNMEN.BAT", "x");
    int fd = open((dir + "/RUNMEN.BAT").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
    if (fsetxattr(fd, "user.qxmenu.holder", c.attribute.data(), c.attribute.size(), 0) != 0) {
      close(fd);
      kill(stopped, SIGKILL);
      waitpid(stopped, nullptr, 0);
      GTEST_SKIP() << "no user attributes here";
    }
    Holder holder = DescribeHolder(dir + "/RUNMEN.BAT");
    EXPECT_EQ(holder.known, c.known) << c.attribute;
    EXPECT_EQ(holder.stopped, c.isStopped) << c.attribute;
    close(fd);
    unlink((dir + "/RUNMEN.BAT").c_str());
  }
  kill(stopped, SIGKILL);
  waitpid(stopped, nullptr, 0);
}

// A held file's name is removed only while it still names the inode the
// run created; an unnamed one stands in for a name that is taken.
TEST_F(HandOffFiles, ARunRemovesOnlyItsOwnInode) {
  HeldFile held;
  ASSERT_TRUE(CreateHeld(dir + "/runmen.bat", &held));
  ASSERT_EQ(write(held.fd, "mine", 4), 4);
  ASSERT_EQ(unlink((dir + "/runmen.bat").c_str()), 0);
  Write("runmen.bat", "someone else's");
  EXPECT_FALSE(StillNamed(held));
  ReleaseHeld(&held);
  EXPECT_EQ(Read("runmen.bat"), "someone else's");
  HeldFile standIn;
  ASSERT_TRUE(CreateUnnamed(dir + "/runmen.bat", &standIn));
  ASSERT_EQ(write(standIn.fd, "stand-in", 8), 8);
  EXPECT_EQ(ReadHeld(standIn), "stand-in");
  std::vector<HeldFile> list = {standIn};
  EXPECT_EQ(FindHeld(&list, dir + "/RUNMEN.BAT"), &list[0]) << "found by name, without regard to case";
  RemoveHeld(&list[0]);
  EXPECT_EQ(FindHeld(&list, dir + "/runmen.bat"), nullptr) << "removed by its run, it stands for nothing";
  ReleaseHeld(&standIn);
  EXPECT_EQ(Read("runmen.bat"), "someone else's");
}

// In a sticky directory another user's left-over is passed over with one
// note; another user's live file is seen as live through its lock; a file
// nothing tells of is never touched, and only one that keeps sessions
// waiting is noted.
TEST_F(HandOffFiles, OtherUsersFilesInAStickyDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second user";
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
  Write("delbat.bat", "@echo off\r\n");
  chmod((dir + "/delbat.bat").c_str(), 0644);
  Write("MENK001.bat", "@echo off\r\n");
  chmod((dir + "/MENK001.bat").c_str(), 0600);
  HeldFile held;
  ASSERT_TRUE(CreateHeld(dir + "/RUNMEN.BAT", &held));
  int verdicts[2];
  ASSERT_EQ(pipe(verdicts), 0);
  pid_t child = fork();
  if (child == 0) {
    if (setuid(65534) != 0) _exit(1);
    std::string v;
    for (const char* name : {"delbat.bat", "RUNMEN.BAT", "MENK001.bat", "delbat.bat"})
      v += static_cast<char>('0' + JudgeProtocolFile(dir + "/" + name));
    for (const std::string& note : TakeNotes()) v += "|" + note;
    (void)!write(verdicts[1], v.data(), v.size());
    _exit(0);
  }
  char v[512] = {};
  ASSERT_GT(read(verdicts[0], v, sizeof v - 1), 0);
  waitpid(child, nullptr, 0);
  std::string expected = {static_cast<char>('0' + FILE_PASSED_OVER), static_cast<char>('0' + FILE_LIVE),
                          static_cast<char>('0' + FILE_UNTOLD), static_cast<char>('0' + FILE_PASSED_OVER)};
  EXPECT_EQ(std::string(v), expected + "|passed over delbat.bat, left by an ended session of root")
      << "one note, however often it is met";
  EXPECT_TRUE(Exists("delbat.bat"));
  EXPECT_TRUE(Exists("MENK001.bat"));
  chmod((dir + "/delbat.bat").c_str(), 0600);
  child = fork();
  if (child == 0) {
    if (setuid(65534) != 0) _exit(1);
    std::string v(1, static_cast<char>('0' + JudgeProtocolFile(dir + "/delbat.bat")));
    for (const std::string& note : TakeNotes()) v += "|" + note;
    (void)!write(verdicts[1], v.data(), v.size());
    _exit(0);
  }
  memset(v, 0, sizeof v);
  ASSERT_GT(read(verdicts[0], v, sizeof v - 1), 0);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(std::string(v), std::string(1, static_cast<char>('0' + FILE_UNTOLD)) +
                                "|passed over delbat.bat of root, whose session cannot be checked from here");
  EXPECT_TRUE(Exists("delbat.bat"));
  ReleaseHeld(&held);
  close(verdicts[0]);
  close(verdicts[1]);
}

// A file handed over the channel stays held after its creator has ended:
// the receiver holds it, and it goes when the receiver releases it.
TEST_F(HandOffFiles, AHandedOnFileOutlivesItsCreator) {
  int own, child;
  ASSERT_TRUE(OpenHeldChannel(&own, &child));
  pid_t pid = fork();
  if (pid == 0) {
    HeldFile h;
    bool ok = CreateHeld(dir + "/RUNMEN.BAT", &h) && SendHeld(child, kRoleRunmen, h) && SendNote(child, "a note");
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::vector<ReceivedFile> received = ReceiveAllHeld(own);
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].role, kRoleRunmen);
  EXPECT_FALSE(received[0].held.unnamed);
  EXPECT_EQ(received[1].note, "a note");
  EXPECT_EQ(JudgeProtocolFile(dir + "/RUNMEN.BAT"), FILE_LIVE) << "its creator is gone, its receiver holds it";
  ReleaseHeld(&received[0].held);
  EXPECT_FALSE(Exists("RUNMEN.BAT"));
  close(own);
  close(child);
}

// Who holds a live run's file, told from this host's locks and processes:
// a holder that runs, one stopped, and a menu program that ended and handed
// the file on to a launcher that is stopped before it reaped it; a lock
// that names no process (as a lock of another host's) tells nothing.
TEST_F(HandOffFiles, TheHolderOfAFileAndWhetherItIsStopped) {
  int own, child;
  ASSERT_TRUE(OpenHeldChannel(&own, &child));
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  // The "launcher" makes a "menu program" that creates the file, hands it
  // on and ends; then it stops itself, and once continued takes the file,
  // marks itself its holder and waits.
  pid_t launcher = fork();
  if (launcher == 0) {
    setsid();  // a launcher leads its session, as a login's does
    pid_t menu = fork();
    if (menu == 0) {
      HeldFile h;
      _exit(CreateHeld(dir + "/RUNMEN.BAT", &h) && SendHeld(child, kRoleRunmen, h) ? 0 : 1);
    }
    siginfo_t ended;
    if (waitid(P_PID, static_cast<id_t>(menu), &ended, WEXITED | WNOWAIT) != 0) _exit(1);  // ended, not reaped
    raise(SIGSTOP);
    waitpid(menu, nullptr, 0);
    std::vector<ReceivedFile> received = ReceiveAllHeld(own);
    if (received.size() != 1) _exit(1);
    MarkHolder(received[0].held);
    raise(SIGSTOP);
    char c;
    if (read(go[0], &c, 1) != 1) _exit(1);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(launcher, &status, WUNTRACED), launcher);
  Holder holder = DescribeHolder(dir + "/RUNMEN.BAT");
  EXPECT_TRUE(holder.known) << "an ended menu program, not reaped";
  EXPECT_TRUE(holder.stopped) << "its launcher is stopped";
  EXPECT_FALSE(holder.user.empty());
  kill(launcher, SIGCONT);
  ASSERT_EQ(waitpid(launcher, &status, WUNTRACED), launcher);
  holder = DescribeHolder(dir + "/RUNMEN.BAT");
  EXPECT_TRUE(holder.known) << "the launcher's own lock";
  EXPECT_TRUE(holder.stopped);
  kill(launcher, SIGCONT);
  for (int look = 0; look < 1000 && DescribeHolder(dir + "/RUNMEN.BAT").stopped; look++) usleep(1000);
  holder = DescribeHolder(dir + "/RUNMEN.BAT");
  EXPECT_TRUE(holder.known);
  EXPECT_FALSE(holder.stopped) << "it runs again";
  ASSERT_EQ(write(go[1], "x", 1), 1);
  waitpid(launcher, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // A lock of no process this host can name.
  Write("delbat.bat", "x");
  int fd = open((dir + "/delbat.bat").c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);
  holder = DescribeHolder(dir + "/delbat.bat");
  EXPECT_FALSE(holder.known);
  EXPECT_FALSE(holder.stopped);
  close(fd);
  close(go[0]);
  close(go[1]);
  close(own);
  close(child);
}

// The notes of a run become one line: the files of one account's ended
// sessions named together, nothing said twice.
TEST(JoinNotes, OneLineForTheBottomRow) {
  const std::string ann = ", left by an ended session of ann",
                    stop = "stopped waiting for delbat.bat of another session";
  struct Case {
    std::vector<std::string> notes;
    std::string line;
  };
  const Case cases[] = {
      {{}, ""},
      {{"passed over RUNMEN.BAT" + ann}, "passed over RUNMEN.BAT" + ann},
      {{"passed over RUNMEN.BAT" + ann, "passed over delbat.bat" + ann, "passed over RUNMEN.BAT" + ann},
       "passed over RUNMEN.BAT and delbat.bat, left by ended sessions of ann"},
      {{stop, "passed over RUNMEN.BAT" + ann, "passed over MENK001.bat, left by an ended session of bob",
        "passed over delbat.bat" + ann, "passed over MENK002.bat" + ann, stop},
       "passed over RUNMEN.BAT, delbat.bat and MENK002.bat, left by ended sessions of ann / passed over MENK001.bat, "
       "left by an ended session of bob / " +
           stop},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinNotes(c.notes), c.line);
}

// The maker of files for the test below, which runs it under strace: ends
// with the number of files it failed to make and hold.
TEST(HandOffFilesMaker, MakesFilesWhenAsked) {
  const char* where = getenv("QX_MAKE_HELD_IN");
  if (!where) GTEST_SKIP() << "run by AFileBeingMadeIsNeverTakenForALeftover";
  int failures = 0;
  for (int i = 0; i < 6; i++) {
    HeldFile held;
    if (!CreateHeld(std::string(where) + "/RUNMEN.BAT", &held)) {
      fprintf(stderr, "not made: %s\n", strerror(errno));
      failures++;
      continue;
    }
    if (!StillNamed(held)) fprintf(stderr, "not held\n");
    failures += !StillNamed(held);
    ReleaseHeld(&held);
  }
  _exit(failures);
}

// Where the file system has no files without a name (a FUSE mount here, as
// on NFS), a file is made under a hidden name and locked a moment later:
// with every lock call slowed by 100 ms, another session's sweep that sees
// the hidden file meanwhile leaves it alone, and every file is made and held.
TEST_F(HandOffFiles, AFileBeingMadeIsNeverTakenForALeftover) {
  std::string why = FuseUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  std::string server = dir + "/server";
  ASSERT_EQ(mkdir(server.c_str(), 0755), 0);
  FuseMount one;
  ASSERT_TRUE(one.Mount(server, dir + "/one", false));
  int unnamed = open(one.point.c_str(), O_TMPFILE | O_RDWR, 0600);
  if (unnamed >= 0) close(unnamed);
  ASSERT_LT(unnamed, 0) << "the mount makes files without a name: the hidden name is not tried";
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = '\0';
  pid_t maker = fork();
  if (maker == 0) {
    setenv("QX_MAKE_HELD_IN", one.point.c_str(), 1);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // an instrumented build's leak check cannot run under ptrace
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    int log = open((dir + "/maker.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, 2);
    execlp("strace", "strace", "-f", "-o", "/dev/null", "-e", "trace=fcntl", "-e", "inject=fcntl:delay_enter=100000",
           self, "--gtest_filter=HandOffFilesMaker.*", nullptr);
    _exit(127);
  }
  int status = 0, seen = 0;
  while (waitpid(maker, &status, WNOHANG) == 0) {
    DIR* d = opendir(one.point.c_str());
    while (struct dirent* e = d ? readdir(d) : nullptr) seen += std::string(e->d_name).rfind(".qxnew.", 0) == 0;
    if (d) closedir(d);
    SweepLeftovers(one.point);
    usleep(2000);
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "files not made or not held: " << Read("maker.log");
  EXPECT_GT(seen, 0) << "the sweep never met a file being made";
  DIR* d = opendir(server.c_str());
  std::vector<std::string> left;
  while (struct dirent* e = d ? readdir(d) : nullptr)
    if (e->d_name[0] != '.' || std::string(e->d_name).rfind(".qxnew.", 0) == 0) left.push_back(e->d_name);
  if (d) closedir(d);
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
