#include "names/dos_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tests/harness/temp_dir.h"

namespace {

// A directory tree mapped to F:, with the current directory two levels below.
class DosNamesTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    mkdir((dir + "/Menus").c_str(), 0755);
    mkdir((dir + "/Menus/Sub").c_str(), 0755);
    mkdir((dir + "/Menus/Sub/Dir.Txt").c_str(), 0755);
    Touch("/Menus/Readme.Txt");
    Touch("/Menus/Sub/.hidden.txt");
    Touch("/Menus/Sub/abc.txt");
    Touch("/Menus/Sub/ABC.TXT");
    Touch("/Menus/Sub/NOEXT");
    setenv("QXDRIVES", ("F:" + dir + ";H:/nonexistent").c_str(), 1);
    ASSERT_EQ(chdir((dir + "/Menus/Sub").c_str()), 0);
  }
  void TearDown() override {
    unsetenv("QXDRIVES");
    TempDirTest::TearDown();
  }
  void Touch(const std::string& path) { std::ofstream(dir + path) << "x"; }
};

TEST_F(DosNamesTest, CurrentDriveAndDirectoryUseTheMap) {
  EXPECT_EQ(CurrentDrive(), "F:");
  EXPECT_EQ(CurrentDirectory(), "\\Menus\\Sub");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EQ(CurrentDirectory(), "\\");
  unsetenv("QXDRIVES");
  EXPECT_EQ(CurrentDrive(), "C:");
  EXPECT_EQ(CurrentDirectory(), "\\" + dir.substr(1, 3) + "\\" + dir.substr(5));
}

struct ExistsCase {
  const char* name;
  bool exists;
};

TEST_F(DosNamesTest, FileExistsIgnoresCaseAndHidesDotFilesAndDirectories) {
  const ExistsCase cases[] = {
      {"..\\README.TXT", true},
      {"..\\readme.txt", true},
      {"F:\\MENUS\\ReadMe.tXt", true},
      {"F:/menus/readme.txt", true},
      {"\\menus\\readme.txt", true},
      {".hidden.txt", false},
      {".HIDDEN.TXT", false},
      {"Dir.Txt", false},
      {"F:\\NOPE\\README.TXT", false},
      {"H:\\x.txt", false},
      {"Q:\\x.txt", false},
      {"abc.txt", true},
      {"missing.txt", false},
      {"F:abc.txt", true},
      // wildcards in the last part
      {"*.TXT", true},
      {"A?C.*", true},
      {"..\\REA*.T?T", true},
      {"*", true} /* NOEXT */,
      {"..\\*", false} /* only Readme.Txt there */,
      {"Z*.*", false},
      {"*.hidden", false},
  };
  for (const ExistsCase& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
}

TEST_F(DosNamesTest, ResolveFindsEachPartAndTheExactCaseWins) {
  std::string path;
  ASSERT_TRUE(ResolveDosName("abc.txt", true, &path));
  EXPECT_EQ(path, dir + "/Menus/Sub/abc.txt");
  ASSERT_TRUE(ResolveDosName("ABC.TXT", true, &path));
  EXPECT_EQ(path, dir + "/Menus/Sub/ABC.TXT");
  ASSERT_TRUE(ResolveDosName("Abc.Txt", true, &path));
  EXPECT_EQ(path, dir + "/Menus/Sub/ABC.TXT") << "no exact match: the smallest name";
  ASSERT_TRUE(ResolveDosName("F:\\MENUS\\SUB\\..\\readme.TXT", true, &path));
  EXPECT_EQ(path, dir + "/Menus/Readme.Txt");
  EXPECT_FALSE(ResolveDosName("F:\\MENUS\\NEW.TXT", true, &path));
  ASSERT_TRUE(ResolveDosName("F:\\MENUS\\NEW.TXT", false, &path));
  EXPECT_EQ(path, dir + "/Menus/NEW.TXT") << "a new file keeps the case it was given";
  EXPECT_FALSE(ResolveDosName("F:\\NOPE\\NEW.TXT", false, &path));
  ASSERT_TRUE(ResolveDosName("F:\\..\\..\\menus", true, &path));
  EXPECT_EQ(path, dir + "/Menus") << "no way above the drive's dir";
}

// The current directory removed under the program: nothing is relative to
// it any more, and names with a path from a drive's root still resolve.
TEST_F(DosNamesTest, ARemovedCurrentDirectoryMakesRelativeNamesFail) {
  mkdir((dir + "/Gone").c_str(), 0755);
  ASSERT_EQ(chdir((dir + "/Gone").c_str()), 0);
  ASSERT_EQ(rmdir((dir + "/Gone").c_str()), 0);
  std::string path;
  EXPECT_FALSE(ResolveDosName("NEW.TXT", false, &path));
  EXPECT_FALSE(ResolveDosName("..\\MENUS\\README.TXT", true, &path));
  EXPECT_FALSE(FileExists("README.TXT"));
  ASSERT_TRUE(ResolveDosName("F:\\MENUS\\README.TXT", true, &path));
  EXPECT_EQ(path, dir + "/Menus/Readme.Txt");
  ASSERT_EQ(chdir(dir.c_str()), 0);
}

TEST(WildcardMatch, DosRules) {
  EXPECT_TRUE(WildcardMatch("MEN*.BAT", "menk001.bat"));
  EXPECT_TRUE(WildcardMatch("MEN????.BAT", "MENK001.BAT"));
  EXPECT_TRUE(WildcardMatch("MEN?????.BAT", "MENK001.BAT")) << "? also matches nothing at the end";
  EXPECT_FALSE(WildcardMatch("MEN??.BAT", "MENK001.BAT"));
  EXPECT_TRUE(WildcardMatch("*.*", "README"));
  EXPECT_FALSE(WildcardMatch("*", "README.TXT")) << "no dot in the pattern: no extension";
  EXPECT_TRUE(WildcardMatch("*.bat", "x.BAT"));
}

TEST(BatchSafePath, RefusesBlanksAndBatchSyntax) {
  EXPECT_TRUE(BatchSafePath("\\MENUS\\Sub_1\\v1.0"));
  EXPECT_TRUE(BatchSafePath("\\M\x84NU"));
  for (const char* bad :
       {"\\MY MENUS", "\\a%b", "\\a>b", "\\a|b", "\\a\"b", "\\a;b", "\\a\tb", "\\a,b", "\\a=b", "\\a\xff"})
    EXPECT_FALSE(BatchSafePath(bad)) << bad;
}

}  // namespace

namespace {

class CaseVariants : public TempDirTest {};

// Where several names differ only in case, only those that may decide
// (root's or the directory owner's here, the directory being root's)
// compete, and the exact name wins among them. For data a lone variant or
// the exact name still answers as a regular file; a source never comes
// from another account's file; without an answer a note names the rivals.
TEST_F(CaseVariants, OnlyFilesThatMayDecideCountAmongRivals) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users (chown)";
  setenv("QXDRIVES", ("F:" + dir).c_str(), 1);
  const uid_t kOther = 54321, kThird = 54322;
  struct Case {
    std::vector<std::pair<std::string, uid_t>> files;
    const char* asked;
    NameUse use;
    const char* found;  // "" for none
    bool noted;
  };
  const Case cases[] = {
      {{{"T.MNU", kOther}}, "t.mnu", NAME_DATA, "T.MNU", false},                     // data: the one there
      {{{"T.MNU", kOther}}, "t.mnu", NAME_SOURCE, "", true},                         // a source: never another's
      {{{"T.MNU", kOther}, {"t.Mnu", 0}}, "t.mnu", NAME_DATA, "t.Mnu", false},       // root's, though it sorts later
      {{{"T.MNU", kOther}, {"t.mnu", 0}}, "T.MNU", NAME_SOURCE, "t.mnu", false},     // the exact name is another's
      {{{"T.MNU", kOther}, {"t.mnu", kThird}}, "t.mnu", NAME_DATA, "t.mnu", false},  // data: the exact name
      {{{"T.MNU", kOther}, {"t.mnu", kThird}}, "t.mnu", NAME_SOURCE, "", true},      // none may decide
      {{{"T.MNU", kOther}, {"t.MNU", kThird}}, "t.mnu", NAME_DATA, "", true},        // none to trust
      {{{"T.MNU", 0}, {"t.Mnu", 0}}, "t.mnu", NAME_SOURCE, "T.MNU", true},  // two qualify: the one taken is said
  };
  for (const Case& c : cases) {
    std::string what = std::string(c.asked) + (c.use == NAME_SOURCE ? " (source)" : " (data)");
    for (const auto& [name, uid] : c.files) {
      std::ofstream(dir + "/" + name) << "x";
      ASSERT_EQ(chown((dir + "/" + name).c_str(), uid, 0), 0);
      what += " " + name;
    }
    std::string path;
    TakeLookupNotes();
    bool found = ResolveDosName(std::string("F:\\") + c.asked, true, &path, c.use);
    EXPECT_EQ(found ? path.substr(path.rfind('/') + 1) : "", c.found) << what;
    std::vector<std::string> notes = TakeLookupNotes();
    EXPECT_EQ(!notes.empty(), c.noted) << what;
    if (found && !notes.empty()) {
      EXPECT_NE(notes[0].find(std::string("took ") + c.found), std::string::npos) << notes[0];
    }
    for (const auto& file : c.files) unlink((dir + "/" + file.first).c_str());
  }
  unsetenv("QXDRIVES");
}

}  // namespace
