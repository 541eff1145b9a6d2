/*
 * Starts real programs through SpawnProgram and checks both what the caller gets back and what the
 * new process sees. One test walks a table of paths, comparing error numbers and reaping the child
 * of the start that works. The other hands a shell its input, output and signal actions, waits for
 * it to end, and then reads what it wrote.
 */
#include "common/spawn.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "tests/harness/temp_dir.h"

namespace {

class Spawn : public TempDirTest {};

// Each way a start can fail comes back as its error number with nothing
// started; a start that works gives the program's process.
TEST_F(Spawn, AFailedStartIsItsErrorNumber) {
  Write("text.txt", "not a program\n");
  Write("junk", std::string("\x01\x02\x03\x04", 4));
  chmod((dir + "/junk").c_str(), 0755);
  struct Case {
    std::string path;
    int error;
  } cases[] = {{"/bin/true", 0},
               {dir + "/missing", ENOENT},
               {dir + "/text.txt", EACCES},
               {dir + "/junk", ENOEXEC},
               {dir, EACCES}};
  for (const Case& c : cases) {
    char word[] = "program";
    char* argv[] = {word, nullptr};
    SpawnRequest request;
    request.path = c.path;
    request.argv = argv;
    // A start value that is neither -1 nor left alone by accident: the check below shows that a
    // failed start writes pid too.
    pid_t pid = 12345;
    EXPECT_EQ(SpawnProgram(request, &pid), c.error) << c.path;
    if (c.error != 0) {
      EXPECT_EQ(pid, -1) << c.path;
      continue;
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(SpawnFailure(EAGAIN), "too many processes for this account (ulimit -u)");
}

// The program's standard input and output are the ones given; the signals
// named start with their default action however the caller has them.
TEST_F(Spawn, ItsInputOutputAndSignalsAreTheOnesAsked) {
  Write("in.txt", "through\n");
  int in = open((dir + "/in.txt").c_str(), O_RDONLY | O_CLOEXEC);
  int out = open((dir + "/out.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  // An ignored signal stays ignored across an exec, so both are ignored here and only SIGINT is
  // asked back to its default; SIGQUIT shows that the others are left as they were.
  signal(SIGINT, SIG_IGN);
  signal(SIGQUIT, SIG_IGN);
  char sh[] = "sh", c[] = "-c";
  char script[] = "cat; grep SigIgn /proc/self/status";
  char* argv[] = {sh, c, script, nullptr};
  SpawnRequest request;
  request.path = "/bin/sh";
  request.argv = argv;
  request.in = in;
  request.out = out;
  request.defaultSignals = {SIGINT};
  pid_t pid = -1;
  ASSERT_EQ(SpawnProgram(request, &pid), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  close(in);
  close(out);
  std::string said = Read("out.txt");
  ASSERT_EQ(said.rfind("through\nSigIgn:", 0), 0u) << said;
  // The mask is hexadecimal with signal n at bit n - 1: SIGINT (2) is 0x2 and SIGQUIT (3) is 0x4,
  // so a mask of 4 passes both checks.
  unsigned long ignored = strtoul(said.c_str() + said.find(':') + 1, nullptr, 16);
  EXPECT_EQ(ignored & (1ul << (SIGINT - 1)), 0u) << "SIGINT defaulted: " << said;
  EXPECT_NE(ignored & (1ul << (SIGQUIT - 1)), 0u) << "SIGQUIT left ignored: " << said;
}

}  // namespace
