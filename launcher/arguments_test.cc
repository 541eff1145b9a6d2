/*
 * Feeds ReadArguments whole command lines from a table and compares the fields it returns, then
 * checks which words BadCommandWord refuses. The -c cases also depend on SSH_ORIGINAL_COMMAND,
 * which the process shares between tests, so each test that reads it sets or clears it first. No
 * menu program is started: the results are compared as plain values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launcher.h"

namespace {

// Each command line the launcher may get, as login, sshd or a user gives it.
TEST(LauncherArguments, EachCommandLineAsksForOneThing) {
  struct Case {
    std::vector<const char*> argv;
    LauncherAction action;
    bool loginShell;
    bool accessible;
    bool defaultScript;
    std::vector<std::string> words;
  } cases[] = {
      {{"menu", "main"}, ACTION_RUN, false, false, false, {"main"}},
      {{"menu", "main", "/M", "/S:5"}, ACTION_RUN, false, false, false, {"main", "/M", "/S:5"}},
      {{"menu"}, ACTION_RUN, false, false, true, {}},
      {{"-menu"}, ACTION_RUN, true, false, true, {}},
      // A login shell's words are switches: the script is the default one.
      {{"-menu", "/M"}, ACTION_RUN, true, false, true, {"/M"}},
      {{"menu", "--accessible", "main", "/B"}, ACTION_RUN, false, true, false, {"main", "/B"}},
      {{"menu", "--accessible"}, ACTION_RUN, false, true, true, {}},
      {{"-menu", "-c", "sh -i"}, ACTION_NO_COMMANDS, false, false, false, {}},
      {{"menu", "-c", "id"}, ACTION_NO_COMMANDS, false, false, false, {}},
      // What sshd's ForceCommand menu runs for a login.
      {{"menu", "-c", "menu"}, ACTION_RUN, true, false, true, {}},
      {{"menu", "-c", "menu main"}, ACTION_NO_COMMANDS, false, false, false, {}},
      {{"menu", "-c", "menu", "x"}, ACTION_NO_COMMANDS, false, false, false, {}},
      {{"menu", "--check", "main.mnu"}, ACTION_CHECK, false, false, false, {}},
      {{"menu", "--check"}, ACTION_USAGE, false, false, false, {}},
      {{"menu", "--help"}, ACTION_HELP, false, false, false, {}},
      {{"menu", "--accessible", "--version"}, ACTION_VERSION, false, true, false, {}},
      {{"menu", "-x", "main"}, ACTION_USAGE, false, false, false, {}},
  };
  // Left over from a test run started as an ssh command, the variable would turn the "menu -c
  // menu" row into ACTION_NO_COMMANDS.
  unsetenv("SSH_ORIGINAL_COMMAND");
  for (const Case& c : cases) {
    // The words joined with blanks, to name the row in a failure message.
    std::string line;
    for (const char* word : c.argv) line += std::string(word) + " ";
    std::vector<char*> argv;
    for (const char* word : c.argv) argv.push_back(const_cast<char*>(word));
    // Ends the array with a null as main's argv does; the count passed below leaves it out.
    argv.push_back(nullptr);
    LauncherArguments read = ReadArguments(static_cast<int>(c.argv.size()), argv.data());
    EXPECT_EQ(read.action, c.action) << line;
    EXPECT_EQ(read.loginShell, c.loginShell) << line;
    EXPECT_EQ(read.accessible, c.accessible) << line;
    EXPECT_EQ(read.defaultScript, c.defaultScript) << line;
    EXPECT_EQ(read.words, c.words) << line;
    if (c.action == ACTION_CHECK) {
      EXPECT_EQ(read.checked, "main.mnu");
    }
  }
}

// Under ForceCommand a client's command (scp, sftp, ssh host command) is
// in SSH_ORIGINAL_COMMAND: refused.
TEST(LauncherArguments, AForcedMenuWithTheClientsCommandIsRefused) {
  // Writable arrays, because ReadArguments takes char* and a string literal is const. The one
  // "menu" serves as both argv[0] and argv[2].
  char menu[] = "menu", c[] = "-c";
  char* argv[] = {menu, c, menu, nullptr};
  setenv("SSH_ORIGINAL_COMMAND", "internal-sftp", 1);
  EXPECT_EQ(ReadArguments(3, argv).action, ACTION_NO_COMMANDS);
  // Set but empty still refuses: getenv gives a non-null pointer, and ReadArguments tests the
  // pointer, not the text.
  setenv("SSH_ORIGINAL_COMMAND", "", 1);
  EXPECT_EQ(ReadArguments(3, argv).action, ACTION_NO_COMMANDS);
  unsetenv("SSH_ORIGINAL_COMMAND");
  // The same three words now pass, so the variable alone made the difference above.
  EXPECT_EQ(ReadArguments(3, argv).action, ACTION_RUN);
}

// A word the menu program would split or misread is refused before it runs.
TEST(LauncherArguments, AWordWithABlankCannotGoToTheMenuProgram) {
  // The isScript flag changes only the wording of a refusal, so the empty word is refused under
  // both values. The last row holds the bytes 0xC3 0xA9, which are above a blank when read as
  // unsigned and so pass.
  struct Case {
    const char* word;
    bool isScript;
    bool refused;
  } cases[] = {{"main", true, false}, {"/S:5", false, false}, {"my menu", true, true},    {"tab\there", false, true},
               {"", true, true},      {"", false, true},      {"line\nfeed", true, true}, {"caf\xc3\xa9", true, false}};
  // An empty message means the word may go on; the wording itself is not compared.
  for (const Case& c : cases) EXPECT_EQ(!BadCommandWord(c.word, c.isScript).empty(), c.refused) << c.word;
}

}  // namespace
