#include "supervisor/settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <dirent.h>
#include <sys/wait.h>

#include "common/settings_block.h"
#include "menu/settings.h"
#include "tests/harness/temp_dir.h"

namespace {

class SettingsFileTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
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
      if (name != "." && name != ".." && name != "MENUQX" && name != "real") names += name + " ";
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
  EXPECT_EQ(ReadSetting(kPrinterOffset, 5), "Laser");
  EXPECT_EQ(Others(), "");
}

// A huge file in the menu program's place is refused by its size before
// anything of it is read.
TEST_F(SettingsFileTest, AHugeFileIsNoMenuProgram) {
  ASSERT_EQ(truncate((dir + "/MENUQX").c_str(), 3LL << 30), 0);
  int error = 0;
  EXPECT_FALSE(OpenSettingsFile(&error));
  EXPECT_EQ(error, ERR_BAD_FILE);
}

TEST_F(SettingsFileTest, ReadStopsAtTheEndOfTheBlock) {
  Write("MENUQX", std::string(10, 'x') + SettingsBlockBytes());
  int error;
  ASSERT_TRUE(OpenSettingsFile(&error));
  EXPECT_EQ(ReadSetting(kMouseOffOffset, 20).size(), 9u);
  EXPECT_EQ(ReadSetting(kMouseBlockSize + 5, 4), "");
}

// A menu program built before the mouse has no mouse switch after its
// block: its other settings are read and saved as ever, that one never.
TEST_F(SettingsFileTest, AnOlderBuildWithoutTheMouseSwitch) {
  std::string older = With(kMouseOffOffset, "1xxxxxxxx");
  Write("MENUQX", older);
  int error = 0;
  ASSERT_TRUE(OpenSettingsFile(&error));
  EXPECT_EQ(gFile.block.size(), kSettingsBlockSize);
  EXPECT_EQ(ReadSetting(kMouseOffOffset, 1), "");
  EXPECT_FALSE(WriteSetting(kMouseOffOffset, "0", &error));
  EXPECT_FALSE(SaveFieldChanges({{kBulletinOffset, "0"}, {kMouseOffOffset, "0"}}, &error));
  EXPECT_EQ(Read("MENUQX"), older) << "nothing of it written";
  ASSERT_TRUE(SaveFieldChanges({{kBulletinOffset, "0"}}, &error));
  image = older;
  EXPECT_EQ(Read("MENUQX"), With(kBulletinOffset, "0"));
}

TEST_F(SettingsFileTest, ASaveChangesOnlyItsFieldsOnTheFileAsItIsThen) {
  int error;
  ASSERT_TRUE(OpenSettingsFile(&error));
  // Another administrator saves after this one read the file.
  Write("MENUQX", With(kBulletinOffset, "0"));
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
  for (int w = 0; w < kWriters; w++) {
    if (fork() == 0) {
      bool ok = true;
      for (int i = 0; i < kSaves && ok; i++)
        ok = SaveFieldChanges({{kUserOffset + w, std::string(1, static_cast<char>('a' + i))}}, &error);
      _exit(ok ? 0 : 1);
    }
  }
  for (int w = 0; w < kWriters; w++) {
    int status;
    wait(&status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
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
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved, small = {1000, 0};
  getrlimit(RLIMIT_FSIZE, &saved);
  small.rlim_max = saved.rlim_max;
  setrlimit(RLIMIT_FSIZE, &small);
  bool ok = FinishWrites(&error);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, ERR_DISK_FULL);
  EXPECT_EQ(Read("MENUQX"), image);
  EXPECT_EQ(Others(), "") << "no half-written file left beside it";
}

}  // namespace
