#include "names/name_cache.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "names/dos_files.h"
#include "tests/harness/fuse_mount.h"
#include "tests/harness/temp_dir.h"

namespace {

class NameCacheTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    ForgetListings();
  }
  void TearDown() override {
    ForgetListings();
    ScratchDirTest::TearDown();
  }
  void Touch(const std::string& name) { std::ofstream(dir + "/" + name) << "x"; }
  // The entry found for a folded name, or "-" when none.
  std::string Find(const std::string& folded) {
    std::string entry;
    return FindFoldedEntry(dir, folded, &entry) ? entry : "-";
  }
};

TEST_F(NameCacheTest, RepeatedLookupsReadTheDirectoryOnce) {
  for (int i = 0; i < 50; i++) Touch("file" + std::to_string(i) + ".txt");
  long before = gNameCacheStats.listings;
  for (int i = 0; i < 100; i++) {
    EXPECT_EQ(Find("BULLETIN.TXT"), "-");
    EXPECT_EQ(Find("FILE7.TXT"), "file7.txt");
  }
  EXPECT_EQ(gNameCacheStats.listings - before, 1);
}

TEST_F(NameCacheTest, ChangesToTheDirectoryShowAtTheNextLookup) {
  struct Step {
    const char* action;  // "+name" creates, "-name" removes, "old>new" renames
    const char* expected;
  };
  const Step steps[] = {
      {"", "-"},
      {"+Bulletin.txt", "Bulletin.txt"},
      {"+bulletin.TXT", "Bulletin.txt"},  // the smallest of equal names
      {"+BULLETIN.txt", "BULLETIN.txt"},
      {"-BULLETIN.txt", "Bulletin.txt"},
      {"Bulletin.txt>notes.txt", "bulletin.TXT"},
      {"-bulletin.TXT", "-"},
  };
  for (const Step& step : steps) {
    std::string action = step.action;
    size_t arrow = action.find('>');
    if (arrow != std::string::npos) {
      ASSERT_EQ(rename((dir + "/" + action.substr(0, arrow)).c_str(), (dir + "/" + action.substr(arrow + 1)).c_str()),
                0);
    } else if (!action.empty() && action[0] == '+') {
      Touch(action.substr(1));
    } else if (!action.empty()) {
      ASSERT_EQ(unlink((dir + "/" + action.substr(1)).c_str()), 0);
    }
    EXPECT_EQ(Find("BULLETIN.TXT"), step.expected) << step.action;
  }
}

// On a local file system inotify's events carry the entries' names: the
// listing follows them, also when another directory's lookup read them,
// and the directory is read once. Elsewhere it is read at each change.
TEST_F(NameCacheTest, ALocalDirectoryFollowsItsChangesWithoutBeingReadAgain) {
  struct statfs fs;
  ASSERT_EQ(statfs(dir.c_str(), &fs), 0);
  if (fs.f_type != 0xEF53 && fs.f_type != 0x01021994 && fs.f_type != 0x58465342 && fs.f_type != 0x9123683E)
    GTEST_SKIP() << "the scratch directory is not on ext4, tmpfs, xfs or btrfs";
  const std::string other = dir + "/other";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  std::string entry;
  auto FindOther = [&] { return FindFoldedEntry(other, "X", &entry); };
  Touch("Keep.txt");
  long before = gNameCacheStats.listings;
  EXPECT_EQ(Find("KEEP.TXT"), "Keep.txt");
  EXPECT_FALSE(FindOther());
  struct Step {
    const char* action;  // as in ChangesToTheDirectoryShowAtTheNextLookup
    bool otherFirst;     // the events are read by a lookup in another directory
    const char* expected;
  };
  const Step steps[] = {
      {"+Bulletin.txt", false, "Bulletin.txt"},          {"+BULLETIN.txt", true, "BULLETIN.txt"},
      {"-BULLETIN.txt", false, "Bulletin.txt"},          {"Bulletin.txt>notes.txt", true, "-"},
      {"notes.txt>bulletin.TXT", false, "bulletin.TXT"}, {"-bulletin.TXT", true, "-"},
  };
  for (const Step& step : steps) {
    std::string action = step.action;
    size_t arrow = action.find('>');
    if (arrow != std::string::npos) {
      ASSERT_EQ(rename((dir + "/" + action.substr(0, arrow)).c_str(), (dir + "/" + action.substr(arrow + 1)).c_str()),
                0);
    } else if (action[0] == '+') {
      Touch(action.substr(1));
    } else {
      ASSERT_EQ(unlink((dir + "/" + action.substr(1)).c_str()), 0);
    }
    if (step.otherFirst) {
      EXPECT_FALSE(FindOther());
    }
    EXPECT_EQ(Find("BULLETIN.TXT"), step.expected) << step.action;
    EXPECT_EQ(Find("KEEP.TXT"), "Keep.txt") << step.action;
    EXPECT_EQ(Find("NOTES.TXT"), std::string(step.action) == "Bulletin.txt>notes.txt" ? "notes.txt" : "-");
  }
  // A name that ends another name: only the entry itself goes.
  Touch("xKeep.txt");
  EXPECT_EQ(Find("XKEEP.TXT"), "xKeep.txt");
  for (int i = 0; i < 2; i++) {  // the second time Keep.txt comes after xKeep.txt
    ASSERT_EQ(unlink((dir + "/Keep.txt").c_str()), 0);
    EXPECT_EQ(Find("KEEP.TXT"), "-");
    EXPECT_EQ(Find("XKEEP.TXT"), "xKeep.txt");
    if (i == 0) Touch("Keep.txt");
    EXPECT_EQ(Find("KEEP.TXT"), i == 0 ? "Keep.txt" : "-");
  }
  EXPECT_EQ(gNameCacheStats.listings - before, 2) << "each directory read once";
  // A change inotify does not tell of entry by entry has it read again.
  ASSERT_EQ(rmdir(other.c_str()), 0);
  EXPECT_FALSE(FindOther());
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  std::ofstream(other + "/x") << "x";
  EXPECT_TRUE(FindOther());
}

TEST_F(NameCacheTest, AReplacedOrVanishedDirectoryIsReadAgain) {
  Touch("Old.txt");
  EXPECT_EQ(Find("OLD.TXT"), "Old.txt");
  ASSERT_EQ(rename(dir.c_str(), (dir + ".away").c_str()), 0);
  EXPECT_EQ(Find("OLD.TXT"), "-") << "the directory is gone";
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  Touch("NEW.TXT");
  EXPECT_EQ(Find("OLD.TXT"), "-");
  EXPECT_EQ(Find("NEW.TXT"), "NEW.TXT");
  ASSERT_EQ(system(("rm -rf '" + dir + ".away'").c_str()), 0);
}

TEST_F(NameCacheTest, NamesBeyondAsciiFoldThroughTheCodePage) {
  Touch("\xc3\xa4pfel.txt");  // äpfel.txt in UTF-8
  EXPECT_EQ(Find("\x8e"
                 "PFEL.TXT"),
            "\xc3\xa4pfel.txt");  // ÄPFEL.TXT in code page 437
  EXPECT_EQ(Find("APFEL.TXT"), "-");
}

}  // namespace

// A few changes are followed entry by entry; a flood of them between two
// lookups costs one new listing instead of a search for every event.
TEST_F(NameCacheTest, AFloodOfChangesIsOneNewListing) {
  struct statfs fs;
  ASSERT_EQ(statfs(dir.c_str(), &fs), 0);
  if (fs.f_type != 0x01021994 && fs.f_type != 0xEF53) GTEST_SKIP() << "inotify is followed on local disks only";
  for (int i = 0; i < 10; i++) Touch("old" + std::to_string(i));
  EXPECT_EQ(Find("OLD3"), "old3");
  long before = gNameCacheStats.listings;
  Touch("few1");
  Touch("few2");
  EXPECT_EQ(Find("FEW2"), "few2");
  EXPECT_EQ(gNameCacheStats.listings - before, 0) << "a few events are followed";
  for (int i = 0; i < 500; i++) Touch("new" + std::to_string(i));
  unlink((dir + "/old3").c_str());
  EXPECT_EQ(Find("NEW499"), "new499");
  EXPECT_EQ(Find("OLD3"), "-");
  EXPECT_EQ(Find("FEW1"), "few1");
  EXPECT_EQ(gNameCacheStats.listings - before, 1) << "the flood is one listing";
}

// Without inotify (a network file system, here a FUSE mount), a listing
// answers for a second before the directory's time is looked at again:
// every other host's hand-off changes it, and a large directory is not read
// again at every key. A name gone meanwhile is not taken for there.
TEST_F(NameCacheTest, WithoutInotifyAListingAnswersForASecond) {
  std::string why = FuseUnavailable();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(mkdir((dir + "/server").c_str(), 0755), 0);
  std::ofstream(dir + "/server/old.txt") << "x";
  FuseMount host;
  ASSERT_TRUE(host.Mount(dir + "/server", dir + "/host", false));
  std::string entry;
  ASSERT_TRUE(FindFoldedEntry(host.point, "OLD.TXT", &entry));
  long before = gNameCacheStats.listings;
  std::ofstream(dir + "/server/new.txt") << "x";
  unlink((dir + "/server/old.txt").c_str());
  EXPECT_FALSE(FindFoldedEntry(host.point, "NEW.TXT", &entry)) << "a moment behind";
  EXPECT_EQ(gNameCacheStats.listings, before);
  setenv("QXDRIVES", ("F:" + host.point).c_str(), 1);
  std::string path;
  EXPECT_FALSE(ResolveDosName("F:\\old.txt", true, &path)) << "gone since: " << path;
  usleep(1100000);
  EXPECT_TRUE(FindFoldedEntry(host.point, "NEW.TXT", &entry));
  EXPECT_EQ(gNameCacheStats.listings, before + 1);
  unsetenv("QXDRIVES");
  ForgetListings();
}
