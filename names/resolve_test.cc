/*
 * Checks the ownership rule first on hand-made stat records given to MayDecide, then on real
 * directory trees through OpenUnderRule and ReadScriptFile. The tree tests build their files as
 * root, hand them to the chosen accounts, and only then do the lookups as kMe through RunAs. Their
 * callbacks gather mismatches in a string that comes back as r.failure, where empty means that
 * each case held. Without root the tests are skipped, since they could neither change owners nor
 * switch user.
 */
#include "names/resolve.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "common/text.h"
#include "names/dos_files.h"
#include "script/script_file.h"
#include "tests/harness/run_as.h"
#include "tests/harness/temp_dir.h"

namespace {

// The accounts of these tests: the user, another member of the group, and
// the group of a shared (2770) directory.
constexpr uid_t kMe = 12345, kMember = 12346;
// The same number as kMe, but used as a group: Own puts it on each entry whose owner it sets.
constexpr gid_t kGroup = 12345;

// The rule for one entry, as the user kMe asks.
TEST(ResolveRule, WhoMayDecide) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to ask as another user (seteuid)";
  struct Case {
    const char* what;
    mode_t type;
    uid_t owner;
    mode_t mode;
    uid_t directoryOwner;
    NameUse use;
    bool confined;
    bool decides;
  };
  // The order of the checks matters. My confined source in my own directory fails although its
  // owner is the directory's, because confinement is tested before that match helps. My 0664 file
  // under root's directory fails because 0664 & 0022 leaves 0020, while root's 0664 file passes:
  // write bits count only for an owner who is neither root nor the directory's.
  const Case cases[] = {
      {"root's file", S_IFREG, 0, 0644, 0, NAME_SOURCE, true, true},
      {"root's group-writable file", S_IFREG, 0, 0664, 0, NAME_SOURCE, true, true},
      {"a member's file", S_IFREG, kMember, 0644, 0, NAME_DATA, false, false},
      {"the directory owner's file", S_IFREG, kMember, 0664, kMember, NAME_SOURCE, true, true},
      {"my file, for data", S_IFREG, kMe, 0644, 0, NAME_DATA, true, true},
      {"my file, a source, not confined", S_IFREG, kMe, 0644, 0, NAME_SOURCE, false, true},
      {"my file, a source, confined", S_IFREG, kMe, 0644, 0, NAME_SOURCE, true, false},
      {"my file in my directory, confined", S_IFREG, kMe, 0600, kMe, NAME_SOURCE, true, false},
      {"my group-writable file in a shared directory", S_IFREG, kMe, 0664, 0, NAME_DATA, false, false},
      {"my world-writable directory", S_IFDIR, kMe, 0777, 0, NAME_DATA, false, false},
      {"a member's directory", S_IFDIR, kMember, 0755, 0, NAME_DATA, false, false},
      {"root's sticky directory", S_IFDIR, 0, 01777, 0, NAME_SOURCE, true, true},
      {"a member's link", S_IFLNK, kMember, 0777, 0, NAME_DATA, false, false},
      {"root's link", S_IFLNK, 0, 0777, 0, NAME_SOURCE, true, true},
      {"my link, for data", S_IFLNK, kMe, 0777, 0, NAME_DATA, true, true},
      {"my link, a source, confined", S_IFLNK, kMe, 0777, 0, NAME_SOURCE, true, false},
      {"root's FIFO", S_IFIFO, 0, 0644, 0, NAME_DATA, false, false},
      {"root's device", S_IFCHR, 0, 0666, 0, NAME_DATA, false, false},
  };
  // MayDecide asks geteuid() itself, so the switch must come before the loop. Only the effective
  // user changes, which lets the test return to root afterwards.
  ASSERT_EQ(seteuid(kMe), 0);
  for (const Case& c : cases) {
    struct stat entry = {}, directory = {};
    entry.st_mode = c.type | c.mode;
    entry.st_uid = c.owner;
    directory.st_mode = S_IFDIR | 0755;
    directory.st_uid = c.directoryOwner;
    // False clears only the flag; Confined() still reads QXMENU_CONFINED, so the unconfined rows
    // need that variable unset, empty or "0".
    SetConfined(c.confined);
    EXPECT_EQ(MayDecide(entry, directory, c.use), c.decides) << c.what;
  }
  SetConfined(false);
  ASSERT_EQ(seteuid(0), 0);
}

class ResolveWalk : public ScratchDirTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users (chown)";
    ScratchDirTest::SetUp();
    // The lookups run as kMe, who needs search permission on this directory to reach anything
    // below it.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  }
  std::string At(const std::string& name) { return dir + "/" + name; }
  // lchown changes a link itself and not its target, as the rule judges a link by its own owner.
  void Own(const std::string& name, uid_t uid) { ASSERT_EQ(lchown(At(name).c_str(), uid, kGroup), 0); }
  // A shared directory of the group, root's, setgid (2770) or sticky (1777).
  void Shared(const std::string& name, mode_t mode) {
    ASSERT_EQ(mkdir(At(name).c_str(), 0755), 0);
    Own(name, 0);
    // Set separately because the umask cuts the mode given to mkdir.
    ASSERT_EQ(chmod(At(name).c_str(), mode), 0);
  }
};

// Every part of a path is judged: a link or a directory of another
// account's on the way leads nowhere, root's and the user's own do; a FIFO
// in a file's place is refused without a wait.
TEST_F(ResolveWalk, EveryPartOfThePathIsJudged) {
  Shared("shared", 02770);
  ASSERT_EQ(mkdir(At("victim").c_str(), 0700), 0);
  Own("victim", kMe);
  Write("victim/a.txt", "mine");
  Own("victim/a.txt", kMe);
  // The target is kMe's own, so ordinary permissions would let kMe read through this link; only
  // the link's owner makes the walk stop.
  ASSERT_EQ(symlink(At("victim").c_str(), At("shared/theirs").c_str()), 0);
  Own("shared/theirs", kMember);
  ASSERT_EQ(symlink(At("victim").c_str(), At("shared/mine").c_str()), 0);
  Own("shared/mine", kMe);
  ASSERT_EQ(mkdir(At("shared/open").c_str(), 0777), 0);
  Own("shared/open", kMember);
  ASSERT_EQ(chmod(At("shared/open").c_str(), 0777), 0);
  // With no writer, a plain read-only open of this FIFO would wait; OpenUnderRule adds O_NONBLOCK
  // and then refuses it by its type.
  ASSERT_EQ(mkfifo(At("shared/pipe.txt").c_str(), 0666), 0);
  Own("shared/pipe.txt", kMe);
  RunAsResult r = RunAs(kMe, kGroup, [&]() -> std::string {
    struct Case {
      const char* path;
      bool opens;
      const char* why;  // in the refusal, "" for an ordinary failure
    };
    // The refusals show 12346 because AccountName falls back to the number when the uid has no
    // account entry. x.txt is never created: the walk already stops at open.
    const Case cases[] = {
        {"shared/theirs/a.txt", false, "theirs: a link of another user (12346)"},
        {"shared/mine/a.txt", true, ""},
        {"shared/open/x.txt", false, "open: it belongs to another user (12346)"},
        {"shared/pipe.txt", false, "pipe.txt: not a regular file"},
        {"victim/a.txt", true, ""},
    };
    std::string failures;
    for (const Case& c : cases) {
      std::string why;
      int fd = OpenUnderRule(At(c.path), NAME_DATA, O_RDONLY, &why);
      if ((fd >= 0) != c.opens) failures += std::string(c.path) + (c.opens ? " did not open; " : " opened; ");
      if (why.find(c.why) == std::string::npos) failures += std::string(c.path) + " said \"" + why + "\"; ";
      if (fd >= 0) close(fd);
    }
    return failures;
  });
  EXPECT_EQ(r.failure, "");
}

// The menu script that MENUQX looks up (upper-cased) in a shared directory
// is root's, never another member's case variant of it, and a FIFO under
// the name denies nobody the menu: in 2770 and in 1777 directories.
TEST_F(ResolveWalk, AMembersCaseVariantNeverReplacesRootsScript) {
  for (mode_t mode : {02770, 01777}) {
    std::string shared = mode == 02770 ? "setgid" : "sticky";
    Shared(shared, mode);
    Write(shared + "/t.mnu", "%Root\n");
    Own(shared + "/t.mnu", 0);
    // This is the exact spelling looked up, and it sorts before t.mnu, so neither an exact match
    // nor the smallest name would give root's script.
    Write(shared + "/T.MNU", "%Member\n");
    Own(shared + "/T.MNU", kMember);
    Write(shared + "/menu.mnu", "%Root menu\n");
    Own(shared + "/menu.mnu", 0);
    ASSERT_EQ(mkfifo(At(shared + "/MENU.MNU").c_str(), 0666), 0);
    Own(shared + "/MENU.MNU", kMember);
    // Root owns this one, so its type alone must rule it out.
    ASSERT_EQ(mkfifo(At(shared + "/ONLY.MNU").c_str(), 0644), 0);
    Own(shared + "/ONLY.MNU", 0);
    std::string dos = "C:" + At(shared);
    for (char& c : dos)
      if (c == '/') c = '\\';
    RunAsResult r = RunAs(kMe, kGroup, [&]() -> std::string {
      std::string failures;
      for (const char* name : {"T.MNU", "t.mnu", "T.mnu"}) {
        // The whole path is upper-cased, so the directories too must be found without regard to
        // case, and all three spellings ask for T.MNU.
        std::string script = UpperCase(dos + "\\" + name), bytes;
        if (!ReadScriptFile(&script, &bytes) || bytes != "%Root\n")
          failures += std::string(name) + " gave " + bytes + "; ";
      }
      std::string script = UpperCase(dos + "\\MENU.MNU"), bytes;
      if (!ReadScriptFile(&script, &bytes) || bytes != "%Root menu\n") failures += "MENU.MNU gave " + bytes + "; ";
      script = UpperCase(dos + "\\ONLY.MNU");
      if (ReadScriptFile(&script, &bytes)) failures += "a FIFO was read as a script; ";
      return failures;
    });
    EXPECT_EQ(r.failure, "") << shared;
  }
}

}  // namespace
