// The hand-off's own files in the interpreter of a run that holds its files:
// the existence test and the creation after it as one step, other runs'
// files never written, the wait that sleeps, and left-overs passed over.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "batch/batch.h"
#include "tests/harness/temp_dir.h"

namespace {

// The fixed lines of a temporary batch, in the current directory.
const char kCleanUp[] =
    "@echo off\r\n:repeat\r\nif exist delbat.bat goto repeat\r\necho @echo off > delbat.bat\r\n"
    "echo del MENK001.bat >> delbat.bat\r\n";

class HeldBatch : public TempDirTest {
 protected:
  // Runs a text as a run that holds its files; what it holds is left in held.
  void Run(const std::string& text) {
    BatchState state;
    state.echoOn = false;
    state.held = &held;
    RunBatchText(state, text);
  }
  // Seconds of processor time this process has used.
  static double CpuSeconds() {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
  }
  void TearDown() override {
    ReleaseAll(&held);
    TempDirTest::TearDown();
  }
  std::vector<HeldFile> held;
};

// Another run takes delbat.bat again and again while this run's clean-up
// lines run: its file is never truncated or appended to, and this run's
// delbat.bat holds exactly its own two lines every time.
TEST_F(HeldBatch, TheTestAndTheCreationAreOneStep) {
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0}, turns{0}, taken{0};
  std::thread other([&] {
    while (!stop) {
      HeldFile mine;
      if (!CreateHeld(dir + "/delbat.bat", &mine)) {
        std::this_thread::yield();
        continue;
      }
      taken++;
      const std::string theirs = "@echo off\r\ndel MENZ999.bat\r\n";
      (void)!write(mine.fd, theirs.data(), theirs.size());
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      if (ReadHeld(mine) != theirs) torn++;
      ReleaseHeld(&mine);
      turns++;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  for (int run = 0; run < 60; run++) {
    // Every other run starts while the other run holds its file, however
    // fast the clean-up lines run (a generous deadline for a loaded machine).
    if (run % 2 == 1) {
      int before = taken;
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (taken == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    Run(kCleanUp);
    HeldFile* own = FindHeld(&held, dir + "/delbat.bat");
    ASSERT_NE(own, nullptr) << "run " << run;
    EXPECT_EQ(ReadHeld(*own), "@echo off\r\ndel MENK001.bat\r\n") << "run " << run;
    ReleaseAll(&held);
  }
  stop = true;
  other.join();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(turns, 10) << "the two runs took turns";
}

// While another run holds delbat.bat the loop sleeps: no measurable
// processor time until the file goes.
TEST_F(HeldBatch, AWaitUsesNoProcessorTime) {
  HeldFile other;
  ASSERT_TRUE(CreateHeld(dir + "/delbat.bat", &other));
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ReleaseHeld(&other);
  });
  double before = CpuSeconds();
  Run(kCleanUp);
  double used = CpuSeconds() - before;
  release.join();
  EXPECT_LT(used, 0.02) << "processor seconds used in 0.8 s of waiting";
  HeldFile* own = FindHeld(&held, dir + "/delbat.bat");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(ReadHeld(*own), "@echo off\r\ndel MENK001.bat\r\n");
}

// Another live run's protocol files are never written, appended to or
// deleted; a file nobody holds is a left-over, gone at the first look.
TEST_F(HeldBatch, AnotherLiveRunsFilesAreLeftAlone) {
  HeldFile other;
  ASSERT_TRUE(CreateHeld(dir + "/runmen.bat", &other));
  ASSERT_EQ(write(other.fd, "theirs", 6), 6);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Run("@echo off\r\necho x > runmen.bat\r\necho y >> RUNMEN.BAT\r\ndel runmen.bat\r\n");
  std::string out = testing::internal::GetCapturedStdout();
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Read("runmen.bat"), "theirs");
  EXPECT_EQ(errors,
            "Access denied - runmen.bat is one of the menu's own files\r\n"
            "Access denied - RUNMEN.BAT is one of the menu's own files\r\n");
  EXPECT_EQ(out, "File not found - runmen.bat\r\n") << "del leaves it as if it were not there";
  ReleaseHeld(&other);
  Write("delbat.bat", "@echo off\r\n");
  Run("@echo off\r\nif not exist delbat.bat echo free > result.txt\r\n");
  EXPECT_EQ(Read("result.txt"), "free\r\n");
  EXPECT_FALSE(Exists("delbat.bat"));
}

// A command's redirection or copy never makes one of the hand-off's files (an
// answer "delbat.bat" would leave a file every batch of the directory waits
// on): only the creation right after the test that waits for the same file
// writes one, as the fixed lines do.
TEST_F(HeldBatch, ARedirectionNeverMakesAHandOffFile) {
  ASSERT_EQ(mkdir((dir + "/SUB").c_str(), 0700), 0);
  Write("x.txt", "x");
  Write("SUB/runmen.bat", "x");
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Run("@echo off\r\necho hi > delbat.bat\r\necho hi >> DELBAT.BAT\r\necho hi > SUB\\..\\runmen.bat\r\n"
      "copy x.txt delbat.bat\r\ncopy SUB\\runmen.bat .\r\n"
      "echo hi > MENXXXX.BAT\r\necho hi > menq0042.bat\r\n"
      "if exist RUNMEN.BAT goto end\r\necho hi > delbat.bat\r\n:end\r\n");
  std::string out = testing::internal::GetCapturedStdout();
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "        0 file(s) copied.\r\n        0 file(s) copied.\r\n");
  for (const char* name : {"delbat.bat", "runmen.bat", "MENXXXX.BAT", "menq0042.bat"}) {
    ASSERT_FALSE(Exists(name)) << name;
    ASSERT_FALSE(FindHeld(&held, dir + "/" + name)) << name << ": the fixed lines would wait on it for ever";
  }
  EXPECT_NE(errors.find("Access denied - delbat.bat is one of the menu's own files"), std::string::npos) << errors;
  EXPECT_NE(errors.find("Access denied - SUB\\..\\runmen.bat is one of the menu's own files"), std::string::npos);
  EXPECT_NE(errors.find("Access denied - runmen.bat is one of the menu's own files"), std::string::npos) << errors;
  Run(std::string(kCleanUp));
  HeldFile* own = FindHeld(&held, dir + "/delbat.bat");
  ASSERT_NE(own, nullptr) << "the fixed lines still write it";
  EXPECT_EQ(ReadHeld(*own), "@echo off\r\ndel MENK001.bat\r\n");
}

// A delbat.bat of another session holds the clean-up of the others up for
// a few seconds only, whether its session is stopped or a live process
// keeps it held on purpose (a member with a shell): the run goes on with a
// delbat.bat of its own that has no name, says so, and leaves the other's
// file as it was.
TEST_F(HeldBatch, AnotherSessionsHeldFileIsGonePastSoon) {
  const struct {
    bool stopped;
    const char* said;
  } cases[] = {{true, "'s session, which is stopped"}, {false, "'s session, which kept it for 10 s"}};
  for (const auto& c : cases) {
    int done[2];
    ASSERT_EQ(pipe(done), 0);
    pid_t other = fork();
    if (other == 0) {
      setsid();  // the other session's launcher leads its session, as a login's does
      HeldFile theirs;
      if (!CreateHeld(dir + "/delbat.bat", &theirs) || write(theirs.fd, "theirs", 6) != 6) _exit(1);
      if (c.stopped) raise(SIGSTOP);
      char byte;
      (void)!read(done[0], &byte, 1);  // holds it until the test is over
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(other, &status, c.stopped ? WUNTRACED : WNOHANG), c.stopped ? other : 0);
    for (int i = 0; i < 500 && !Exists("delbat.bat"); i++) usleep(1000);
    TakeNotes();
    static int lines;
    lines = 0;
    std::vector<HeldFile> mine;
    BatchState state;
    state.echoOn = false;
    state.held = &mine;
    state.onLine = [](const std::string&) { return ++lines <= 400; };
    RunBatchText(state, kCleanUp);
    (void)!write(done[1], "x", 1);
    kill(other, SIGCONT);
    waitpid(other, &status, 0);
    close(done[0]);
    close(done[1]);
    EXPECT_LE(lines, 400) << "the wait went on for ever";
    HeldFile* own = FindHeld(&mine, dir + "/delbat.bat");
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(own->unnamed);
    EXPECT_EQ(ReadHeld(*own), "@echo off\r\ndel MENK001.bat\r\n");
    std::vector<std::string> notes = TakeNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("went on past delbat.bat of "), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find(c.said), std::string::npos) << notes[0];
    ReleaseAll(&mine);
    unlink((dir + "/delbat.bat").c_str());
  }
}

// In a sticky directory another user's dead delbat.bat cannot be removed:
// the run goes on with a delbat.bat of its own that has no name, and its
// chain to delbat still deletes its temporary batch.
TEST_F(HeldBatch, ALeftOverThatStaysIsPassedOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  ASSERT_EQ(chmod(dir.c_str(), 01777), 0);
  Write("delbat.bat", "@echo off\r\necho wrong > wrong.txt\r\n");
  ASSERT_EQ(chown((dir + "/delbat.bat").c_str(), 65534, 65534), 0);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65533) != 0 || setuid(65533) != 0) _exit(2);
    int fd = open("MENK001.bat", O_CREAT | O_WRONLY, 0600);
    close(fd);
    std::vector<HeldFile> mine;
    BatchState state;
    state.echoOn = false;
    state.held = &mine;
    RunBatchText(state, std::string(kCleanUp) + "delbat\r\n");
    _exit(access("MENK001.bat", F_OK) == 0 ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the temporary batch was deleted";
  EXPECT_TRUE(Exists("delbat.bat"));
  EXPECT_FALSE(Exists("wrong.txt")) << "the dead run's file never ran";
}

}  // namespace
