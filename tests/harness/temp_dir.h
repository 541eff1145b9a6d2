// A temporary directory for a test, removed afterwards: ScratchDirTest only
// makes it; TempDirTest also runs the test in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

// Gives each test a fresh directory, its path held in dir, which the file helpers put before the
// names they take. TempDirTest nests inside these steps: it enters the directory after it is made
// and leaves it before it is removed.
class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qxtest.XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override {
    // chmod comes first because rm cannot empty a directory that lacks owner write or search
    // permission; after the semicolon only rm's status counts.
    std::string command = "chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'";
    ASSERT_EQ(system(command.c_str()), 0);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir + "/" + name, std::ios::binary) << text;
  }
  // A missing file reads as empty text.
  std::string Read(const std::string& name) {
    std::ifstream in(dir + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& name) { return access((dir + "/" + name).c_str(), F_OK) == 0; }
  // Permission bits only: st_mode 0100644 gives 0644.
  int Mode(const std::string& name) {
    struct stat st;
    return stat((dir + "/" + name).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
  }
  std::string dir;
};

class TempDirTest : public ScratchDirTest {
 protected:
  void SetUp() override {
    ScratchDirTest::SetUp();
    char cwd[4096];
    saved = getcwd(cwd, sizeof cwd);
    ASSERT_EQ(chdir(dir.c_str()), 0);
  }
  void TearDown() override {
    // Otherwise the process would stay in a deleted directory.
    ASSERT_EQ(chdir(saved.c_str()), 0);
    ScratchDirTest::TearDown();
  }
  std::string saved;
};
