#include "supervisor/settings_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "common/settings_block.h"
#include "console/terminal_frame.h"
#include "menu/settings.h"
#include "tests/harness/temp_dir.h"

namespace {

class SettingsFileTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // Saved as from the command line, whatever screen a test before left:
    // a wait for the lock sleeps, and no fake clock runs its deadline out.
    ResetTerminalState(false);
    image = std::string(3000, 'x') + SettingsBlockBytes() + std::string(1000, 'y');
    Write("MENUQX", image);
    chmod((dir + "/MENUQX").c_str(), 0750);
  }
  // The image with one field changed.
  std::string With(size_t offset, const std::string& bytes) {
    std::string changed = image;
    changed.replace(3000 + offset, bytes.size(), bytes);
    return changed;
  }
  // Names in the directory other than the menu program's.
  std::string Others() {
    std::string names;
    DIR* d = opendir(dir.c_str());
    while (struct dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != ".." && name != "MENUQX" && name != ".MENUQX.lock" && name != "real")
        names += name + " ";
    }
    closedir(d);
    return names;
  }
  std::string image;
};

TEST_F(SettingsFileTest, ReadsFieldsAndSavesByReplacingTheFileKeepingItsMode) {
  int error = 0;
  ASSERT_TRUE(OpenSettingsFile(&error));
  EXPECT_EQ(gFile.blockOffset, 3000u);
  EXPECT_EQ(ReadSetting(kPrinterOffset, kPrinterWidth), "No Printer Connected");
  struct stat before, after;
  ASSERT_EQ(stat("MENUQX", &before), 0);
  ASSERT_TRUE(WriteSetting(kPrinterOffset, "Laser               ", &error));
  EXPECT_EQ(Read("MENUQX"), image) << "nothing before the screen is confirmed";
  ASSERT_TRUE(FinishWrites(&error));
  EXPECT_EQ(Read("MENUQX"), With(kPrinterOffset, "Laser               "));
  ASSERT_EQ(stat("MENUQX", &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "a new file, never the old one written";
  EXPECT_EQ(Mode("MENUQX"), 0750);
  // Read without opening again: after the replacement gFile must give the saved bytes, not the old
  // ones.
  EXPECT_EQ(ReadSetting(kPrinterOffset, 5), "Laser");
  EXPECT_EQ(Others(), "");
}

// A huge file in the menu program's place is refused by its size before
// anything of it is read.
TEST_F(SettingsFileTest, AHugeFileIsNoMenuProgram) {
  // Grows the file to 3 GiB as a hole, without writing that much. The block is still at 3000, so
  // only the size can be the reason for the refusal.
  ASSERT_EQ(truncate((dir + "/MENUQX").c_str(), 3LL << 30), 0);
  int error = 0;
  EXPECT_FALSE(OpenSettingsFile(&error));
  EXPECT_EQ(error, ERR_BAD_FILE);
}

TEST_F(SettingsFileTest, ReadStopsAtTheEndOfTheBlock) {
  Write("MENUQX", std::string(10, 'x') + SettingsBlockBytes());
  int error;
  ASSERT_TRUE(OpenSettingsFile(&error));
  // The file ends with the block here and the exit password is its last field: 20 bytes are asked
  // for, 8 are there.
  EXPECT_EQ(ReadSetting(kExitPasswordOffset, 20).size(), 8u);
  EXPECT_EQ(ReadSetting(kSettingsBlockSize + 5, 4), "");
}

TEST_F(SettingsFileTest, ASaveChangesOnlyItsFieldsOnTheFileAsItIsThen) {
  int error;
  ASSERT_TRUE(OpenSettingsFile(&error));
  // Another administrator saves after this one read the file.
  Write("MENUQX", With(kBulletinOffset, "0"));
  // A save made from the bytes read at the open would undo the other administrator's change.
  ASSERT_TRUE(SaveFieldChanges({{kScreenSaverOnOffset, "0"}}, &error));
  std::string now = Read("MENUQX");
  EXPECT_EQ(now[3000 + kBulletinOffset], '0') << "the other save is kept";
  EXPECT_EQ(now[3000 + kScreenSaverOnOffset], '0');
  EXPECT_EQ(ReadSetting(kBulletinOffset, 1), "0") << "the block as saved";
}

TEST_F(SettingsFileTest, SavesAtOnceAreSerialised) {
  int error;
  ASSERT_TRUE(OpenSettingsFile(&error));
  // Each process saves its own byte of the user name again and again.
  const int kWriters = 6, kSaves = 8;
  pid_t writers[kWriters];
  for (int w = 0; w < kWriters; w++) {
    if ((writers[w] = fork()) == 0) {
      bool ok = true;
      for (int i = 0; i < kSaves && ok; i++)
        ok = SaveFieldChanges({{kUserOffset + w, std::string(1, static_cast<char>('a' + i))}}, &error);
      _exit(ok ? 0 : 1);
    }
  }
  for (int w = 0; w < kWriters; w++) {
    int status = -1;
    ASSERT_EQ(waitpid(writers[w], &status, 0), writers[w]);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "writer " << w;
  }
  EXPECT_EQ(Read("MENUQX").substr(3000 + kUserOffset, kWriters), std::string(kWriters, 'a' + kSaves - 1));
  EXPECT_EQ(Others(), "");
}

TEST_F(SettingsFileTest, ASymlinkIsWrittenThroughToItsTarget) {
  ASSERT_EQ(mkdir("real", 0755), 0);
  ASSERT_EQ(rename("MENUQX", "real/MENUQX"), 0);
  ASSERT_EQ(symlink("real/MENUQX", "MENUQX"), 0);
  int error;
  ASSERT_TRUE(OpenSettingsFile(&error));
  ASSERT_TRUE(SaveFieldChanges({{kBulletinOffset, "0"}}, &error));
  struct stat st;
  ASSERT_EQ(lstat("MENUQX", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
  EXPECT_EQ(Read("real/MENUQX"), With(kBulletinOffset, "0"));
  EXPECT_EQ(Mode("real/MENUQX"), 0750);
}

TEST_F(SettingsFileTest, AFailedReplaceLeavesTheOldFileWhole) {
  int error;
  ASSERT_TRUE(OpenSettingsFile(&error));
  ASSERT_TRUE(WriteSetting(kBulletinOffset, "0", &error));
  // With the signal ignored, a write beyond the limit fails with an error instead of ending the
  // process. The limit of 1000 bytes is below the image's size, so the new file cannot be
  // completed.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved, small = {1000, 0};
  getrlimit(RLIMIT_FSIZE, &saved);
  // The hard limit stays as it was, since an unprivileged process could not raise it again
  // afterwards.
  small.rlim_max = saved.rlim_max;
  setrlimit(RLIMIT_FSIZE, &small);
  bool ok = FinishWrites(&error);
  // Put back before the checks, so that the test's own output is not held to 1000 bytes.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, ERR_DISK_FULL);
  EXPECT_EQ(Read("MENUQX"), image);
  EXPECT_EQ(Others(), "") << "no half-written file left beside it";
}

// Holds the write lock of a lock file in a child process until it is told
// to let go (or for a time); the child's pid.
pid_t HoldLock(const std::string& path, int* release, double seconds = 60) {
  int ready[2], go[2];
  if (pipe(ready) != 0 || pipe(go) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    char byte = fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    if (write(ready[1], &byte, 1) != 1) _exit(1);
    struct pollfd p = {go[0], POLLIN, 0};
    poll(&p, 1, static_cast<int>(seconds * 1000));
    _exit(0);
  }
  close(ready[1]);
  close(go[0]);
  char byte = 'n';
  if (read(ready[0], &byte, 1) != 1 || byte != 'y') return -1;
  close(ready[0]);
  *release = go[1];
  return pid;
}

int gWaits = 0;
void CountWait(const std::string&) { gWaits++; }

TEST_F(SettingsFileTest, TheLockFileIsMadeForTheProgramsWritersOnly) {
  const struct {
    mode_t program;
    int lock;
  } cases[] = {{0750, 0600}, {0775, 0660}, {0757, 0606}, {0555, -1}};
  for (const auto& c : cases) {
    unlink(".MENUQX.lock");
    Write("MENUQX", image);
    chmod("MENUQX", c.program);
    int error;
    bool saved = OpenSettingsFile(&error) && SaveFieldChanges({{kBulletinOffset, "0"}}, &error);
    EXPECT_EQ(saved, c.lock >= 0) << std::oct << c.program;
    if (c.lock >= 0) {
      EXPECT_EQ(Mode(".MENUQX.lock"), c.lock) << std::oct << c.program;
    }
  }
  EXPECT_EQ(LockFileOf("/srv/menus/MENUQX.EXE"), "/srv/menus/.MENUQX.EXE.lock");
}

// A save waits while another one holds the lock, and goes on when it ends.
TEST_F(SettingsFileTest, ASaveWaitsForTheLockHeldByAnotherProcess) {
  int error, release = -1;
  ASSERT_TRUE(OpenSettingsFile(&error));
  pid_t holder = HoldLock(".MENUQX.lock", &release, 0.4);
  ASSERT_GT(holder, 0);
  gWaits = 0;
  gFile.onLockWait = CountWait;
  bool saved = SaveFieldChanges({{kBulletinOffset, "0"}}, &error);
  gFile.onLockWait = nullptr;
  EXPECT_TRUE(saved) << FailureText(error);
  EXPECT_EQ(gWaits, 1) << "told once that it waits";
  EXPECT_EQ(Read("MENUQX"), With(kBulletinOffset, "0"));
  waitpid(holder, nullptr, 0);
  close(release);
}

// A lock file that is no plain file, or a link, is refused at once, named.
TEST_F(SettingsFileTest, ALockFileThatIsNoPlainFileIsRefusedAtOnce) {
  for (int kind = 0; kind < 3; kind++) {
    unlink(".MENUQX.lock");
    rmdir(".MENUQX.lock");
    int made = kind == 0   ? mkfifo(".MENUQX.lock", 0600)
               : kind == 1 ? symlink("elsewhere", ".MENUQX.lock")
                           : mkdir(".MENUQX.lock", 0700);
    ASSERT_EQ(made, 0) << kind;
    int error;
    ASSERT_TRUE(OpenSettingsFile(&error));
    EXPECT_FALSE(SaveFieldChanges({{kBulletinOffset, "0"}}, &error)) << kind;
    EXPECT_NE(FailureText(error).find(".MENUQX.lock"), std::string::npos) << FailureText(error);
    EXPECT_EQ(Read("MENUQX"), image);
    EXPECT_FALSE(Exists("elsewhere"));
  }
  unlink(".MENUQX.lock");
}

// Root puts right a lock file that others could open (the program's mode
// changed); the save goes on and nobody else can open it any more.
TEST_F(SettingsFileTest, RootNarrowsALockFileOthersCouldOpen) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  Write(".MENUQX.lock", "");
  chmod(".MENUQX.lock", 0666);
  int error;
  ASSERT_TRUE(OpenSettingsFile(&error));
  EXPECT_TRUE(SaveFieldChanges({{kBulletinOffset, "0"}}, &error)) << FailureText(error);
  EXPECT_EQ(Mode(".MENUQX.lock"), 0600);
}

// Made read-only after the utility opened it, the file is not rewritten.
TEST_F(SettingsFileTest, AFileMadeReadOnlySinceTheStartIsNotSaved) {
  int error;
  ASSERT_TRUE(OpenSettingsFile(&error));
  chmod("MENUQX", 0555);
  EXPECT_FALSE(SaveFieldChanges({{kBulletinOffset, "0"}}, &error));
  EXPECT_EQ(error, ERR_READ_ONLY);
  EXPECT_EQ(Read("MENUQX"), image);
  EXPECT_EQ(Others(), "");
}

}  // namespace
