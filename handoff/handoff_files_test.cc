#include "handoff/handoff_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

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

TEST_F(HandOffFiles, OnlyOldFilesAreStale) {
  Write("delbat.bat", "x");
  EXPECT_FALSE(RemoveIfStale(dir + "/delbat.bat"));
  struct utimbuf old = {time(nullptr) - 60, time(nullptr) - 60};
  utime((dir + "/delbat.bat").c_str(), &old);
  EXPECT_TRUE(RemoveIfStale(dir + "/delbat.bat"));
  EXPECT_FALSE(Exists("delbat.bat"));
}

}  // namespace
