/*
 * Exercises whole-file reading and safe replacement on real files in a scratch directory. Reads
 * are checked for the limit and for leaving the caller's string alone on failure; replacements are
 * checked from text and from a descriptor, then made to fail at creating, writing and renaming.
 * After the failures the old contents must still be there and no temporary file may remain.
 */
#include "common/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tests/harness/temp_dir.h"

namespace {

using FileIoTest = ScratchDirTest;

// How many names in a directory start with ".new".
int NewFilesIn(const std::string& path) {
  int count = 0;
  DIR* d = opendir(path.c_str());
  // Returns -1 so that an unreadable directory cannot pass for one without leftovers.
  if (d == nullptr) return -1;
  while (dirent* entry = readdir(d))
    if (std::string(entry->d_name).rfind(".new", 0) == 0) count++;
  closedir(d);
  return count;
}

// A replacement from text, mode 0640, not flushed, owner unchanged.
FileReplacement FromText(const std::string& pattern, const std::string* text) {
  return FileReplacement{pattern, text, -1, 0640, false, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
}

TEST_F(FileIoTest, ReadAllStopsAtTheLimitAndReadWholeFileKeepsBytesOnFailure) {
  Write("data", std::string(100000, 'x'));
  int fd = open((dir + "/data").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  std::string bytes;
  // The file is longer than the limit, so this read stops early; the next call appends the
  // remaining 34464 bytes from the same descriptor.
  EXPECT_TRUE(ReadAll(fd, &bytes, 65536));
  EXPECT_EQ(bytes.size(), 65536u);
  EXPECT_TRUE(ReadAll(fd, &bytes));
  EXPECT_EQ(bytes.size(), 100000u);
  close(fd);
  std::string kept = "kept";
  EXPECT_FALSE(ReadWholeFile(dir + "/missing", &kept));
  EXPECT_EQ(kept, "kept");
  // A directory can be opened for reading, so this reaches the check for a regular file, unlike
  // the missing path above.
  EXPECT_FALSE(ReadWholeFile(dir, &kept));
  EXPECT_EQ(kept, "kept");
}

TEST_F(FileIoTest, ReplaceFileSafelyPutsTheWholeNewFileInPlace) {
  Write("target", "old contents");
  std::string text = "new\r\ncontents";
  ReplaceResult done = ReplaceFileSafely(dir + "/target", FromText(dir + "/.new.XXXXXX", &text));
  EXPECT_EQ(done.step, REPLACE_DONE);
  EXPECT_EQ(Read("target"), text);
  // mkstemp creates files with mode 0600, so 0640 shows that the requested mode was applied.
  EXPECT_EQ(Mode("target"), 0640);

  // Longer than the 65536-byte copy buffer, so the copy needs several rounds.
  Write("source", std::string(200000, 'y'));
  int in = open((dir + "/source").c_str(), O_RDONLY);
  ASSERT_GE(in, 0);
  FileReplacement copy = FromText(dir + "/.new.XXXXXX", nullptr);
  copy.sourceFd = in;
  copy.sync = true;
  EXPECT_EQ(ReplaceFileSafely(dir + "/target", copy).step, REPLACE_DONE);
  close(in);
  EXPECT_EQ(Read("target"), Read("source"));
}

TEST_F(FileIoTest, FailedReplacementLeavesTheOldFileAndNoNewOne) {
  std::string text = "new";
  // No place for the new file.
  Write("target", "old");
  ReplaceResult done = ReplaceFileSafely(dir + "/target", FromText(dir + "/gone/.new.XXXXXX", &text));
  EXPECT_EQ(done.step, REPLACE_CREATE);
  EXPECT_EQ(done.error, ENOENT);
  EXPECT_EQ(Read("target"), "old");
  // A directory with something in it cannot be renamed over.
  ASSERT_EQ(mkdir((dir + "/full").c_str(), 0755), 0);
  Write("full/inside", "x");
  // The temporary file can be created and written here, so the rename is the first step to fail.
  done = ReplaceFileSafely(dir + "/full", FromText(dir + "/.new.XXXXXX", &text));
  EXPECT_EQ(done.step, REPLACE_RENAME);
  EXPECT_NE(done.error, 0);
  EXPECT_EQ(Read("full/inside"), "x");
  // Reading the source fails: a directory's descriptor.
  int in = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(in, 0);
  FileReplacement copy = FromText(dir + "/.new.XXXXXX", nullptr);
  copy.sourceFd = in;
  // Opening a directory works but read on it fails, and errors from the source are reported as the
  // write step.
  EXPECT_EQ(ReplaceFileSafely(dir + "/target", copy).step, REPLACE_WRITE);
  close(in);
  EXPECT_EQ(Read("target"), "old");
  // The rename and write failures had each already created a temporary file, so a count of 0
  // proves both were removed.
  EXPECT_EQ(NewFilesIn(dir), 0);
}

}  // namespace
