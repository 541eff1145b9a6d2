#include "supervisor/settings_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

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
  std::string image;
};

TEST_F(SettingsFileTest, ReadsAndWritesFieldsInPlace) {
  int error = 0;
  ASSERT_TRUE(OpenSettingsFile(&error));
  EXPECT_EQ(gFile.blockOffset, 3000u);
  EXPECT_EQ(ReadSetting(kPrinterOffset, kPrinterWidth), "No Printer Connected");
  ASSERT_TRUE(WriteSetting(kPrinterOffset, "Laser               ", &error));
  ASSERT_TRUE(FinishWrites(&error));
  std::string expected = image;
  expected.replace(3000 + kPrinterOffset, 20, "Laser               ");
  EXPECT_EQ(Read("MENUQX"), expected);
}

TEST_F(SettingsFileTest, ReadStopsAtTheEndOfTheFile) {
  Write("MENUQX", std::string(10, 'x') + SettingsBlockBytes());
  int error;
  ASSERT_TRUE(OpenSettingsFile(&error));
  EXPECT_EQ(ReadSetting(kExitPasswordOffset, 20).size(), 8u);
  EXPECT_EQ(ReadSetting(kSettingsBlockSize + 5, 4), "");
}

TEST_F(SettingsFileTest, ABusyFileIsReplacedWholeKeepingItsMode) {
  int error;
  ASSERT_TRUE(OpenSettingsFile(&error));
  gFile.busy = true;  // as when a running program holds it
  gFile.image = image;
  ASSERT_TRUE(WriteSetting(kBulletinOffset, "0", &error));
  EXPECT_EQ(Read("MENUQX"), image) << "nothing before the screen is confirmed";
  ASSERT_TRUE(FinishWrites(&error));
  std::string expected = image;
  expected[3000 + kBulletinOffset] = '0';
  EXPECT_EQ(Read("MENUQX"), expected);
  EXPECT_EQ(Mode("MENUQX"), 0750);
  EXPECT_EQ(ReadSetting(kBulletinOffset, 1), "0");
}

TEST_F(SettingsFileTest, AFailedReplaceLeavesTheOldFileWhole) {
  int error;
  ASSERT_TRUE(OpenSettingsFile(&error));
  gFile.busy = true;
  gFile.image = image;
  ASSERT_TRUE(WriteSetting(kBulletinOffset, "0", &error));
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit saved, small = {1000, 0};
  getrlimit(RLIMIT_FSIZE, &saved);
  small.rlim_max = saved.rlim_max;
  setrlimit(RLIMIT_FSIZE, &small);
  bool ok = FinishWrites(&error);
  setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, ERR_DISK_FULL);
  EXPECT_EQ(Read("MENUQX"), image);
  std::string command = "ls -A '" + dir + "' | grep -c new";
  EXPECT_NE(system(command.c_str()), 0) << "no half-written file left beside it";
}

}  // namespace
