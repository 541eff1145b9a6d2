#include "batch/batch.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "batch/batch_parse.h"
#include "tests/harness/pty_pair.h"
#include "tests/harness/temp_dir.h"

namespace {

TEST(BatchParse, WordsQuotesRedirectionsAndPipes) {
  EXPECT_EQ(SplitWords("copy  \"my file\" a:"), (std::vector<std::string>{"copy", "my file", "a:"}));
  Pipeline p;
  std::string error;
  ASSERT_TRUE(ParsePipeline("echo del F:\\M\\X.bat >> F:\\M\\delbat.bat", &p, &error));
  ASSERT_EQ(p.commands.size(), 1u);
  EXPECT_EQ(p.commands[0].text, "echo del F:\\M\\X.bat");
  EXPECT_EQ(p.commands[0].output, "F:\\M\\delbat.bat");
  EXPECT_TRUE(p.commands[0].append);
  ASSERT_TRUE(ParsePipeline("sort < in.txt | head -n 2 > \"out file\"", &p, &error));
  // The pipeline still held one command from the parse before, so a count of 2 and not 3 also
  // shows that each parse starts afresh.
  ASSERT_EQ(p.commands.size(), 2u);
  EXPECT_EQ(p.commands[0].input, "in.txt");
  EXPECT_EQ(p.commands[1].words, (std::vector<std::string>{"head", "-n", "2"}));
  EXPECT_EQ(p.commands[1].output, "out file");
  EXPECT_FALSE(p.commands[1].append);
  ASSERT_TRUE(ParsePipeline("echo \"a > b | c\"", &p, &error));
  EXPECT_EQ(p.commands[0].output, "") << "quoted characters are text";
  // Each of these lacks something after an operator. The parse has to fail as a whole, because the
  // runner executes nothing of a line that does not parse.
  EXPECT_FALSE(ParsePipeline("echo x >", &p, &error));
  EXPECT_FALSE(ParsePipeline("a | | b", &p, &error));
  EXPECT_FALSE(ParsePipeline("a |", &p, &error));
}

TEST(BatchParse, VariablesAndNull) {
  setenv("QXTESTVAR", "value", 1);
  EXPECT_EQ(ExpandVariables("a %qxtestvar% b %% c %MISSING% d %open"), "a value b % c  d open");
  unsetenv("QXTESTVAR");
  EXPECT_TRUE(IsNullDevice("nul"));
  EXPECT_TRUE(IsNullDevice("NUL:"));
  EXPECT_TRUE(IsNullDevice("F:\\MENUS\\nul"));
  EXPECT_FALSE(IsNullDevice("null.txt"));
  EXPECT_TRUE(IsNullDevice("nul.txt"));
  EXPECT_TRUE(IsNullDevice("SUB\\Nul.Ext"));
  EXPECT_FALSE(IsNullDevice("SUB\\x.nul"));
}

class BatchRun : public TempDirTest {
 protected:
  int Run(const std::string& text) {
    BatchState state;
    state.echoOn = false;
    return RunBatchText(state, text);
  }
  // What a run said on the terminal, kept out of the test's own output.
  struct Said {
    int status;
    std::string out;     // its standard output
    std::string errors;  // its standard error
  };
  Said RunSaying(const std::string& text) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = Run(text);
    std::string out = testing::internal::GetCapturedStdout();
    return {status, out, testing::internal::GetCapturedStderr()};
  }
};

// Under a file-size limit (with SIGXFSZ ignored, as the launcher has it) a
// redirection that cannot grow the file says so instead of ending the run.
TEST_F(BatchRun, AWriteOverTheFileSizeLimitSaysSo) {
  Write("big.txt", std::string(2048, 'x'));
  int err[2];
  ASSERT_EQ(pipe(err), 0);
  // The limit is set in a child, because a lowered hard limit could not simply be raised again for
  // the tests that follow.
  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    // The file already has 2048 bytes, so an append starts past the limit of 1024 and fails at
    // once, while the 7 bytes of after.txt still fit.
    struct rlimit limit = {1024, 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    dup2(err[1], 2);
    int status = Run("@echo off\r\necho more >> big.txt\r\necho after > after.txt\r\n");
    // Leaves without returning into the test framework, which would otherwise go on running in the
    // child as well.
    _exit(status == kBatchNotRun ? 2 : 0);
  }
  // The parent's copy of the write end must go, or the read loop below would never see the end of
  // the pipe.
  close(err[1]);
  std::string said;
  char buffer[256];
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(said, "Write error - File too large\r\n");
  EXPECT_EQ(Read("after.txt"), "after\r\n") << "the batch went on";
}

// A program that cannot be started says so in one line that names it and
// the reason, and the batch's errorlevel says so too (where before the line
// went without a word, and the menu came back as if it had run). Each
// batch runs in a child: one as an account at its process limit (not root,
// whom the limit does not bind), one with a file that is no program on PATH.
TEST_F(BatchRun, AProgramThatCannotStartSaysWhyAndSetsTheErrorlevel) {
  Write("junk", std::string("\x01\x02\x03\x04", 4));
  chmod((dir + "/junk").c_str(), 0755);
  struct Case {
    const char* name;
    const char* line;
    bool atProcessLimit;
    const char* said;
  } cases[] = {
      {"process limit", "true", true, "Cannot start true: too many processes for this account (ulimit -u)\r\n"},
      {"no program", "junk", false, "Cannot start junk: not a program this system can run\r\n"},
  };
  for (const Case& c : cases) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    if (pid == 0) {
      dup2(out[1], 1);
      dup2(out[1], 2);
      setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
      if (c.atProcessLimit) {
        // An account no other process has: the limit counts all of its processes.
        struct rlimit one = {1, 1};
        uid_t uid = static_cast<uid_t>(40000 + getpid() % 20000);
        if (setgid(uid) != 0 || setuid(uid) != 0 || setrlimit(RLIMIT_NPROC, &one) != 0) _exit(3);
      }
      _exit(Run(std::string("@echo off\r\necho before\r\n") + c.line + "\r\n"));
    }
    close(out[1]);
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << c.name << ": " << status;
    EXPECT_EQ(WEXITSTATUS(status), 126) << c.name;
    EXPECT_EQ(said, std::string("before\r\n") + c.said) << c.name;
  }
}

TEST_F(BatchRun, EchoRedirectionWritesCrLfAndBatFilesArePrivate) {
  // With no mask, the modes checked below are exactly those the files were created with.
  umask(0);
  Run("@echo off\r\necho first > out.txt\r\necho second >> out.txt\r\necho @echo off > x.bat\r\necho.>>out.txt\r\n");
  EXPECT_EQ(Read("out.txt"), "first\r\nsecond\r\n\r\n");
  EXPECT_EQ(Read("x.bat"), "@echo off\r\n");
  EXPECT_EQ(Mode("x.bat"), 0600);
  EXPECT_EQ(Mode("out.txt"), 0666);
  umask(022);
}

// cls on the terminal as the launcher runs it: the terminal's description
// is loaded once, so a thousand clears take no more memory than ten.
TEST_F(BatchRun, ClsClearsTheTerminalAndAThousandTakeNoMoreMemoryThanTen) {
  PtyPair pty;
  ASSERT_TRUE(pty.Open());
  setenv("TERM", "vt100", 1);
  // An unredirected cls writes to descriptor 1, so the terminal is put there for the test and the
  // real output is kept for later.
  int savedOut = dup(1);
  dup2(pty.slave, 1);
  Run("cls\r\ncls > nul\r\n");
  std::string sent = pty.Sent();
  std::string ten;
  for (int i = 0; i < 10; i++) ten += "cls\r\n";
  long afterTen = 0;
  for (int i = 0; i < 100; i++) {
    Run(ten);  // and read what it sent, before the terminal's buffer fills
    pty.Sent(0);
    // The first round of ten is the baseline, so whatever is loaded once is already counted. Even
    // 5 bytes lost per clear would add 4950 over the other 990 and pass the bound of 4096.
    if (i == 0) afterTen = static_cast<long>(mallinfo2().uordblks);
  }
  long afterThousand = static_cast<long>(mallinfo2().uordblks);
  dup2(savedOut, 1);
  close(savedOut);
  // The clear once (not for "> nul"), its padding as pad bytes, never as text.
  EXPECT_EQ(sent.substr(0, 6), "\x1b[H\x1b[J");
  EXPECT_EQ(sent.find_first_not_of('\0', 6), std::string::npos) << sent;
  EXPECT_LT(afterThousand - afterTen, 4096) << "bytes in use after 10 and after 1,000 clears";
}

TEST_F(BatchRun, IfExistGotoLabelsAndSet) {
  // The file is found and the labels are matched in any case: FLAG finds flag, and the jump skips
  // the two lines that would write the wrong result.
  Write("flag", "x");
  Run("if exist FLAG goto found\r\n"
      "echo wrong > result\r\n"
      "goto end\r\n"
      ":found\r\n"
      "if not exist nothere echo right > result\r\n"
      "set QXTEST=3;2;\r\n"
      ":END\r\n");
  EXPECT_EQ(Read("result"), "right\r\n");
  EXPECT_STREQ(getenv("QXTEST"), "3;2;");
  Run("set QXTEST=\r\n");
  EXPECT_EQ(getenv("QXTEST"), nullptr);
}

// The form a prompt gives an answer's blanks in a file name (each between
// quotes): a redirection makes the file as typed, and a condition tests
// that name, no other one of its length.
TEST_F(BatchRun, AnAnswersQuotedBlanksKeepItOneNameAsTyped) {
  Write("aXb", "x");
  Write("z", "x");
  Said said = RunSaying(
      "echo hi > my\" \"notes\r\n"
      "if exist my\" \"notes echo found > r1\r\n"
      "if exist a\" \"b echo wrong > r2\r\n"
      "if not exist \" \" echo empty answer > r3\r\n"
      "if exist\" \"nul\" \"echo echo wrong > r4\r\n");
  EXPECT_EQ(Read("my notes"), "hi\r\n");
  EXPECT_EQ(Read("r1"), "found\r\n");
  // A line's redirections are made whether its command runs or not.
  EXPECT_EQ(Read("r2"), "") << "a?b would have matched aXb";
  EXPECT_EQ(Read("r3"), "empty answer\r\n") << "? would have matched z";
  EXPECT_EQ(Read("r4"), "") << "an answer holding a condition stays one word";
  EXPECT_EQ(said.errors, "Syntax error\r\n") << "an if with no condition left";
}

TEST_F(BatchRun, AWaitLoopEndsWhenTheFileGoes) {
  Write("wait.flag", "x");
  BatchState state;
  state.echoOn = false;
  static int waits;
  waits = 0;
  // Called at each jump back. The third call removes the file, so the fourth test of the condition
  // fails and the script goes on. The counter is static because the lambda captures nothing.
  state.onWait = [] {
    if (++waits == 3) unlink("wait.flag");
  };
  RunBatchText(state, ":repeat\r\nif exist wait.flag goto repeat\r\necho done > result\r\n");
  EXPECT_EQ(waits, 3);
  EXPECT_EQ(Read("result"), "done\r\n");
}

// Ctrl+C ends every loop of a batch at its jump back: one that waits for an
// ordinary file, and one whose program took the Ctrl+C (the program ends,
// the batch goes on to the jump back and stops there), with a line that
// says so; the lines after the loop never run.
TEST_F(BatchRun, CtrlCEndsEveryLoop) {
  struct Case {
    const char* name;
    const char* loop;
    void (*onWait)();
  };
  const Case cases[] = {
      {"a wait for a file", ":a\r\nif exist wait.flag goto a\r\n", [] { raise(SIGINT); }},
      {"a loop whose program took it", ":a\r\nsh -c \"kill -INT $PPID\"\r\ngoto a\r\n", nullptr},
      {"a chain whose program took it", "sh -c \"kill -INT $PPID\"\r\nself\r\n", nullptr},
  };
  Write("wait.flag", "x");
  Write("self.bat", "sh -c \"kill -INT $PPID\"\r\nself\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static int lines;
    lines = 0;
    BatchState state;
    state.echoOn = false;
    state.onWait = c.onWait;
    state.onLine = [](const std::string&) { return ++lines <= 200; };
    testing::internal::CaptureStderr();
    RunBatchText(state, std::string("@echo off\r\n") + c.loop + "echo after > after.txt\r\n");
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(state.stopped);
    EXPECT_LE(lines, 6) << "the loop went round after the Ctrl+C";
    EXPECT_NE(errors.find("^C - the batch was stopped"), std::string::npos) << errors;
    EXPECT_FALSE(Exists("after.txt"));
  }
  // Without a loop the Ctrl+C a program took is its own: the batch goes on.
  BatchState state;
  state.echoOn = false;
  RunBatchText(state, "sh -c \"kill -INT $PPID\"\r\necho after > after.txt\r\n");
  EXPECT_FALSE(state.stopped);
  EXPECT_EQ(Read("after.txt"), "after\r\n");
}

TEST_F(BatchRun, MissingLabelStopsTheBatch) {
  Said said = RunSaying("goto nowhere\r\necho after > result\r\n");
  EXPECT_FALSE(Exists("result"));
  EXPECT_EQ(said.errors, "Label not found - NOWHERE\r\n");
}

TEST_F(BatchRun, DelWithWildcardsCopyAndCd) {
  Write("MENA001.bat", "a");
  Write("mena002.BAT", "b");
  Write("keep.txt", "k");
  mkdir((dir + "/Sub").c_str(), 0755);
  Said said = RunSaying("del MENA*.BAT\r\ncopy keep.txt SUB\r\ncd sub\r\ncopy keep.txt again.txt > nul\r\n");
  EXPECT_FALSE(Exists("MENA001.bat"));
  EXPECT_FALSE(Exists("mena002.BAT"));
  EXPECT_EQ(Read("Sub/keep.txt"), "k");
  EXPECT_EQ(Read("Sub/again.txt"), "k") << "cd changed the directory";
  EXPECT_EQ(said.out, "        1 file(s) copied.\r\n") << "the second copy's count went to nul";
  EXPECT_EQ(said.errors, "");
}

TEST_F(BatchRun, DriveChangeAndCdThroughTheDriveMap) {
  mkdir((dir + "/Menus").c_str(), 0755);
  setenv("QXDRIVES", ("F:" + dir).c_str(), 1);
  // Starts outside the mapped directory, so only the drive change and the cd can bring the marker
  // into Menus.
  ASSERT_EQ(chdir("/"), 0);
  Run("F:\r\ncd \\MENUS\r\necho here > marker\r\n");
  EXPECT_EQ(Read("Menus/marker"), "here\r\n");
  unsetenv("QXDRIVES");
}

TEST_F(BatchRun, CallReturnsAndAChainDoesNot) {
  Write("sub.bat", "echo in sub >> log\r\n");
  Write("other.bat", "echo in other >> log\r\n");
  // The call runs sub.bat and comes back to the next line. A batch named alone on a line replaces
  // the lines being run, so the last echo is not reached.
  Run("call sub\r\necho back >> log\r\nother\r\necho never >> log\r\n");
  EXPECT_EQ(Read("log"), "in sub\r\nback\r\nin other\r\n");
}

TEST_F(BatchRun, TheWholeFileIsReadBeforeItRuns) {
  Write("self.bat", "del self.bat\r\necho still here > result\r\n");
  BatchState state;
  state.echoOn = false;
  RunBatchFile(state, "SELF.BAT");
  EXPECT_FALSE(Exists("self.bat"));
  EXPECT_EQ(Read("result"), "still here\r\n");
}

TEST_F(BatchRun, ProgramsGetTheirWordsAndNoShell) {
  // The doubled percent sign becomes one, and printf repeats its format for each argument, so
  // every word shows in its own brackets. Semicolons, dollar signs and backquotes arrive as plain
  // text.
  Run("printf [%%s] x; id $(id) `id` \"a b\" > out.txt\r\n"
      "printf \"one\\ntwo\\n\" | wc -l > count.txt\r\n"
      "tr a-z A-Z < out.txt > upper.txt\r\n");
  EXPECT_EQ(Read("out.txt"), "[x;][id][$(id)][`id`][a b]");
  EXPECT_EQ(Read("count.txt"), "2\n");
  EXPECT_EQ(Read("upper.txt"), "[X;][ID][$(ID)][`ID`][A B]");
}

// The status of the last program, and the line that says why none ran; a
// missing input, or a directory, runs nothing.
TEST_F(BatchRun, StatusAndMissingProgram) {
  struct Case {
    const char* line;
    int status;
    const char* errors;
  } cases[] = {
      {"false\r\n", 1, ""},
      {"no-such-program-anywhere\r\n", 127, "Bad command or file name - no-such-program-anywhere\r\n"},
      {"wc -c < missing.txt > n1.txt\r\n", 1, "File not found - missing.txt\r\n"},
      {"wc -c < . > n2.txt\r\n", 1, "File not found - .\r\n"},
  };
  for (const Case& c : cases) {
    Said said = RunSaying(c.line);
    EXPECT_EQ(said.status, c.status) << c.line;
    EXPECT_EQ(said.errors, c.errors) << c.line;
  }
  EXPECT_EQ(Read("n1.txt"), "");
  EXPECT_EQ(Read("n2.txt"), "");
}

TEST_F(BatchRun, AnotherUsersBatchFileIsNeverTakenOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
  Write("delbat.bat", "theirs\r\n");
  ASSERT_EQ(chown((dir + "/delbat.bat").c_str(), 65534, 65534), 0);
  Said said = RunSaying("echo mine > delbat.bat\r\necho more >> delbat.bat\r\n");
  EXPECT_EQ(Read("delbat.bat"), "theirs\r\n");
  EXPECT_EQ(said.errors, "Access denied - delbat.bat\r\nAccess denied - delbat.bat\r\n");
}

TEST_F(BatchRun, HooksStandInForProgramsAndEndLoops) {
  static std::vector<std::vector<std::string>> started;
  static int lines;
  started.clear();
  lines = 0;
  BatchState state;
  state.echoOn = false;
  // With this hook set, nothing is looked up on PATH, so wp need not exist. The output is -1 for
  // more, which has no redirection and ends its pipe.
  state.runProgram = [](const std::vector<std::string>& words, int, int out) {
    started.push_back(words);
    if (out >= 0) {
      EXPECT_EQ(write(out, "x\n", 2), 2);
    }
    return 7;
  };
  // Labels do not reach this hook. Three lines come before the loop, then 97 jumps are let
  // through, and the 101st line is refused, which ends the run with the last status, 7.
  state.onLine = [](const std::string&) { return ++lines <= 100; };
  int status = RunBatchText(state, "@echo off\r\nwp /x > f.txt\r\nsort < f.txt | more\r\n:a\r\ngoto a\r\n");
  EXPECT_EQ(status, 7);
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"wp", "/x"}));
  EXPECT_EQ(started[1], (std::vector<std::string>{"sort"}));
  EXPECT_EQ(started[2], (std::vector<std::string>{"more"}));
  EXPECT_EQ(Read("f.txt"), "x\n") << "the redirection was made for the program";
  EXPECT_EQ(lines, 101) << "the line hook ended the loop";
}

}  // namespace

namespace {

// A variable's value is text inside the word where the administrator put
// it: a pipe, a redirection, a quote or a blank in it (as an ssh client may
// send in LANG) never starts a program, opens a file or adds a word.
TEST_F(BatchRun, AVariablesValueIsTextNeverSyntax) {
  static std::vector<std::vector<std::string>> started;
  struct Case {
    const char* value;
    const char* line;
    std::vector<std::vector<std::string>> programs;  // what starts
    const char* file;                                // what the line writes, "" for none
    const char* text;
  };
  const Case cases[] = {
      {"C | sh -c id",
       "echo Your language is %QXLANG% > said.txt",
       {},
       "said.txt",
       "Your language is C | sh -c id\r\n"},
      {"C > pwn.txt", "echo %QXLANG%", {}, "", ""},
      {"C | sh -c id", "locale %QXLANG%", {{"locale", "C | sh -c id"}}, "", ""},
      {"x\" | sh \"", "prog \"%QXLANG%\" b", {{"prog", "x\" | sh \"", "b"}}, "", ""},
      {"nul sh -c id", "if exist %QXLANG% prog", {}, "", ""},
      {"a b", "prog %QXLANG%", {{"prog", "a b"}}, "", ""},
      {"out.txt", "prog > %QXLANG%", {{"prog"}}, "out.txt", "x\n"},
  };
  for (const Case& c : cases) {
    setenv("QXLANG", c.value, 1);
    started.clear();
    BatchState state;
    state.echoOn = false;
    state.runProgram = [](const std::vector<std::string>& words, int, int out) {
      started.push_back(words);
      if (out >= 0) {
        EXPECT_EQ(write(out, "x\n", 2), 2);
      }
      return 0;
    };
    RunBatchText(state, std::string(c.line) + "\r\n");
    EXPECT_EQ(started, c.programs) << c.line << " with " << c.value;
    EXPECT_FALSE(Exists("pwn.txt")) << c.line << " with " << c.value;
    if (*c.file) {
      EXPECT_EQ(Read(c.file), c.text) << c.line << " with " << c.value;
    }
    unlink((dir + "/said.txt").c_str());
    unlink((dir + "/out.txt").c_str());
    unlinkat(AT_FDCWD, (dir + "/pwn.txt").c_str(), 0);
  }
  unsetenv("QXLANG");
}

}  // namespace
