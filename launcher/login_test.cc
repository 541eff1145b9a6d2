/*
 * Checks how a start without a script picks its script and menu directory from the environment.
 * The fixture saves three variables and puts them back, since DefaultScript reads them with getenv
 * and the cases overwrite them. One table of cases then runs in order against a shared scratch
 * directory, so a directory made by one case is still there for the next.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "launcher/launcher.h"
#include "tests/harness/temp_dir.h"

namespace {

class Login : public ScratchDirTest {
 protected:
  void TearDown() override {
    for (const char* name : {"QXMENU_SCRIPT", "QXMENU_DIR", "HOME"}) {
      // An empty saved value means unset; DefaultScript treats the two alike.
      if (saved[name].empty()) unsetenv(name);
      else setenv(name, saved[name].c_str(), 1);
    }
    ScratchDirTest::TearDown();
  }
  void SetUp() override {
    ScratchDirTest::SetUp();
    for (const char* name : {"QXMENU_SCRIPT", "QXMENU_DIR", "HOME"}) saved[name] = getenv(name) ? getenv(name) : "";
  }
  std::map<std::string, std::string> saved;
};

// The script and the menu directory of a start without a script, from the
// environment, and the directories that are refused.
TEST_F(Login, TheDefaultScriptAndMenuDirectory) {
  Write("s.mnu", "%Main\nOne\n  echo one\n");
  for (const char* sub : {"home", "other", "sticky"}) ASSERT_EQ(mkdir((dir + "/" + sub).c_str(), 0755), 0);
  // Giving a directory away needs root's privilege. The new owner is neither root nor the caller,
  // so both ownership tests refuse it.
  ASSERT_EQ(chown((dir + "/other").c_str(), 65534, 65534), 0);
  // A separate chmod, because the umask would cut the mode given to mkdir.
  ASSERT_EQ(chmod((dir + "/sticky").c_str(), 01777), 0);
  struct Case {
    const char* name;
    std::string script;     // QXMENU_SCRIPT, "" for unset
    std::string directory;  // QXMENU_DIR, "" for unset
    bool ok;
    int status;
    std::string menus;  // the menu directory chosen
  } cases[] = {
      {"both set", dir + "/s.mnu", dir + "/new", true, 0, dir + "/new"},
      {"the directory in the home", dir + "/s.mnu", "", true, 0, dir + "/home/.qxmenu"},
      {"a shared sticky directory of root's", dir + "/s.mnu", dir + "/sticky", true, 0, dir + "/sticky"},
      {"the script missing", dir + "/missing.mnu", dir + "/new", false, LAUNCHER_NO_SCRIPT, ""},
      {"another account's directory", dir + "/s.mnu", dir + "/other", false, LAUNCHER_BAD_DIRECTORY, ""},
      {"a file for a directory", dir + "/s.mnu", dir + "/s.mnu", false, LAUNCHER_BAD_DIRECTORY, ""},
  };
  setenv("HOME", (dir + "/home").c_str(), 1);
  for (const Case& c : cases) {
    setenv("QXMENU_SCRIPT", c.script.c_str(), 1);
    if (c.directory.empty()) unsetenv("QXMENU_DIR");
    else setenv("QXMENU_DIR", c.directory.c_str(), 1);
    std::string script, menus, error;
    int status = 0;
    bool confined = false;
    EXPECT_EQ(DefaultScript(&script, &menus, &error, &status, &confined), c.ok) << c.name << ": " << error;
    // Status counts only on failure: a successful call leaves LAUNCHER_BAD_DIRECTORY in it.
    if (!c.ok) {
      EXPECT_EQ(status, c.status) << c.name;
      EXPECT_FALSE(error.empty()) << c.name;
      continue;
    }
    EXPECT_EQ(script, c.script) << c.name;
    EXPECT_EQ(menus, c.menus) << c.name;
    struct stat st;
    ASSERT_EQ(stat(menus.c_str(), &st), 0) << c.name;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << c.name;
  }
  // The first case made this directory; the missing-script case names it too but fails before
  // reaching mkdir.
  EXPECT_EQ(Mode("new"), 0700) << "a menu directory made for the user is the user's alone";
}

}  // namespace
