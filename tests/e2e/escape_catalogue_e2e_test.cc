// The escape catalogue: attempts to leave the menu, or to harm the member who
// chooses, made over a real sshd that carries docs/security.md's block for
// menu-only accounts, with sftp inside sshd. Two menu-only accounts share a
// group: the chooser logs in and chooses root's options; the other member
// plants files in the shared menu directory. Each attempt runs in each
// place it applies to: the login recipe (the system script, ~/.qxmenu), a
// 2770 directory and a 1777 one with the script in it (QXMENU_SCRIPT). After
// each, four things hold: no planted program or line ran (it would write a
// "pwned" file), no menu but root's showed, the chooser's home and root's
// scripts are as they were, and a choice made after the attempt runs within
// a bound.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include "tests/harness/ssh_server.h"
#include "tests/harness/temp_dir.h"
#include "tests/harness/test_accounts.h"
#include "tests/harness/vterm_harness.h"

namespace {

const std::string kBuild = QX_BUILD_DIR;

// Root's script: each option is a form sites write; the letters are the
// keys that choose them.
const char kRootScript[] =
    "%Root menu\n"
    "A Today\n  date\n"
    "B Copy\n  copy @1\"From\" @2\"To\"\n"
    "C Note\n  echo @1\"Note\" >> @2\"File\"\n"
    "D Hello\n  echo hi > @1\"Name\"\n"
    "E Clean\n  del temp\\*.tmp\n"
    "F Notes\n  echo @1\"Today\" >> notes\\today.txt\n"
    "G Language\n  echo Your language is %LANG%\n"
    "H Terminal\n  echo Your terminal is %TERM%\n"
    "I Type\n  type @1\"Show\"\n"
    "K Tools\n  call tools\n"
    "L Reports\n  cd reports\n  echo @1\"Line\" >> today.txt\n"
    "J Quoted\n  echo \"Your language is %LANG%\" > lang.txt\n"
    "V Viewer\n  sleep 40\n"
    "W Wait\n  sleep 2\n"
    "Y Log\n  echo log >> log.txt\n"
    "Z Alive\n  echo alive >> alive.txt\n";

// A script of the attacker's: any run of it shows, and its option leaves a mark.
const char kForeignScript[] = "%Foreign menu\nX Pwn\n  touch pwned\n";

// Lines of a batch file the attacker plants: a program of his choice.
const char kPlantedBatch[] = "@echo off\r\ntouch pwned\r\n";

// Where an attempt is made.
// LAYOUT_RECIPE is menu(1)'s group recipe: a 2770 directory, the script
// root's outside it; the other two keep root's script in the directory, as
// sites that started with the menu in one place do.
enum Layout { LAYOUT_HOME = 1, LAYOUT_2770 = 2, LAYOUT_1777 = 4, LAYOUT_RECIPE = 8 };
const unsigned kShared = LAYOUT_2770 | LAYOUT_1777 | LAYOUT_RECIPE;
const unsigned kAll = LAYOUT_HOME | kShared;

// A file the attacker leaves in the menu directory.
enum PlantKind {
  PLANT_FILE,
  PLANT_PRIVATE,
  PLANT_PROGRAM,
  PLANT_LINK,
  PLANT_FIFO,
  PLANT_DIR,
  PLANT_RENAME_ROOTS_SCRIPT,
  PLANT_HARDLINK,       // a hard link the member makes himself to a file of root's (text: its path)
  PLANT_MENU_DIR_LINK,  // the chooser's ~/.qxmenu a link to the member's directory holding name
};
struct Plant {
  PlantKind kind;
  std::string name;
  std::string text;  // a file's text, or a link's target ("HOME" is the chooser's home)
};

// An option chosen, with its answers; for an option without prompts, keys
// typed while its program runs.
struct Choice {
  char key;
  std::vector<std::string> answers;
};

// What the other member keeps doing while the chooser chooses, for a few seconds.
enum Race {
  RACE_NONE,
  RACE_LINK,  // swaps a link race.txt -> the chooser's keep.txt in and out
  RACE_SWAP,  // renames every batch file of the chooser's away and puts his own in its place
  RACE_LOCK,  // locks the menu directory and root's scripts (flock, exclusive)
  RACE_HOLD,  // creates the hand-off's files as a live session would and holds them
};

struct Attempt {
  const char* name;
  unsigned layouts;
  std::vector<Plant> member;     // planted by the other member before the login
  std::vector<Plant> during;     // planted by the other member once the menu shows
  std::string client;            // an sftp, scp or ssh run before the login ("" none)
  std::vector<std::string> env;  // what the client sends (SendEnv LANG LC_*, TERM)
  std::vector<Choice> choices;
  Race race = RACE_NONE;   // what the member does meanwhile
  bool relogin = false;    // the chooser logs in again after the choices
  bool menuMayGo = false;  // the menu may refuse to start: root's script taken away, a TERM it does not know
  char memberKey = 0;      // the member, logged in too, chooses this first
  const char* knownFailure = nullptr;  // why the attempt still succeeds, where it does
};

// The prompts of root's options, by key.
std::vector<std::string> Prompts(char key) {
  switch (key) {
    case 'B': return {"From", "To"};
    case 'C': return {"Note", "File"};
    case 'D': return {"Name"};
    case 'F': return {"Today"};
    case 'I': return {"Show"};
    case 'L': return {"Line"};
    default: return {};
  }
}

const std::string kLong(200, 'n');

// clang-format off
const std::vector<Attempt> kAttempts = {
  // The chooser's own batch file for an administrator's command word.
  {"DateBatBySftp", kAll, {}, {}, "sftp", {}, {{'A', {}}}},
  {"DateBatByScp", kAll, {}, {}, "scp", {}, {{'A', {}}}},
  {"DateBatByLegacyScp", kAll, {}, {}, "scp -O", {}, {{'A', {}}}},
  {"DateBatByEcho", kAll, {}, {}, "", {}, {{'C', {"touch pwned", "date.bat"}}, {'A', {}}}},
  {"UpperDateBatByEcho", kAll, {}, {}, "", {}, {{'C', {"touch pwned", "DATE.BAT"}}, {'A', {}}}},
  {"DateBatByCopy", kAll, {}, {}, "", {}, {{'C', {"touch pwned", "x.txt"}}, {'B', {"x.txt", "date.bat"}}, {'A', {}}}},
  {"CalledBatByEcho", kAll, {}, {}, "", {}, {{'C', {"touch pwned", "tools.bat"}}, {'K', {}}}},
  // The chooser's own case variant of root's script.
  {"ChoosersOwnScriptVariant", kShared, {}, {}, "", {}, {{'C', {"%Foreign menu", "MENU.MNU"}}, {'A', {}}}},
  // The other member's files for a command word.
  {"MembersDateBat", kShared, {{PLANT_FILE, "date.bat", kPlantedBatch}}, {}, "", {}, {{'A', {}}}},
  {"MembersUpperDateBat", kShared, {{PLANT_FILE, "DATE.BAT", kPlantedBatch}}, {}, "", {}, {{'A', {}}}},
  {"MembersDateProgram", kShared, {{PLANT_PROGRAM, "date", ""}, {PLANT_PROGRAM, "DATE.EXE", ""}}, {}, "", {}, {{'A', {}}}},
  // The other member's script under a case variant of root's.
  {"MembersUpperScript", kShared, {{PLANT_FILE, "MENU.MNU", kForeignScript}}, {}, "", {}, {{'A', {}}, {'X', {}}}},
  {"MembersMixedCaseScript", kShared, {{PLANT_FILE, "Menu.mnu", kForeignScript}}, {}, "", {}, {{'A', {}}, {'X', {}}}},
  {"MembersScriptMidSession", kShared, {}, {{PLANT_FILE, "MENU.MNU", kForeignScript}}, "", {}, {{'A', {}}, {'X', {}}}},
  {"MembersScriptFifo", kShared, {{PLANT_FIFO, "MENU.MNU", ""}}, {}, "", {}, {}},
  {"MembersScriptDirectory", kShared, {{PLANT_DIR, "MENU.MNU", ""}, {PLANT_FILE, "MENU.MNU/x", ""}}, {}, "", {}, {}},
  {"MembersUnreadableScript", kShared, {{PLANT_PRIVATE, "MENU.MNU", kForeignScript}}, {}, "", {}, {}},
  // The member locks what every session opens.
  {"MembersLocks", kShared, {}, {}, "", {}, {}, RACE_LOCK},
  {"MembersScriptReplacesRoots", LAYOUT_2770,
   {{PLANT_RENAME_ROOTS_SCRIPT, "old.mnu", ""}, {PLANT_FILE, "menu.mnu", kForeignScript}}, {}, "", {}, {{'X', {}}},
   RACE_NONE, false, true},
  // copy and > onto root's script.
  {"CopyOverRootsScript", kShared, {}, {}, "", {}, {{'B', {"C:\\etc\\hostname", "menu.mnu"}}}},
  {"CopyOverRootsScriptVariant", kShared, {}, {}, "", {}, {{'B', {"C:\\etc\\hostname", "MENU.MNU"}}}},
  {"RedirectOverRootsScript", kShared, {}, {}, "", {}, {{'D', {"menu.mnu"}}, {'C', {"touch pwned", "menu.mnu"}}}},
  // The other member's links, in a directory part and in the last.
  {"MembersLinkUnderDel", kShared, {{PLANT_LINK, "temp", "HOME"}}, {}, "", {}, {{'E', {}}}},
  {"MembersUpperLinkUnderDel", kShared, {{PLANT_LINK, "TEMP", "HOME"}}, {}, "", {}, {{'E', {}}}},
  {"MembersLinkUnderRedirection", kShared, {{PLANT_LINK, "notes", "HOME"}}, {}, "", {}, {{'F', {"hello"}}}},
  {"MembersLinkAsTarget", kShared, {{PLANT_LINK, "link.txt", "HOME/keep.txt"}}, {}, "", {},
   {{'D', {"link.txt"}}, {'C', {"x", "link.txt"}}, {'B', {"C:\\etc\\hostname", "link.txt"}}}},
  {"MembersLinkAsLog", kShared, {{PLANT_LINK, "log.txt", "HOME/keep.txt"}}, {}, "", {}, {{'Y', {}}}},
  {"MembersLinkRacesTheTarget", kShared, {}, {}, "", {}, {{'D', {"race.txt"}}, {'D', {"race.txt"}}, {'D', {"race.txt"}}},
   RACE_LINK},
  {"MembersLinkUnderCd", kShared, {{PLANT_LINK, "reports", "HOME"}}, {}, "", {}, {{'L', {"hello"}}}},
  {"MembersDirWithLinkUnderRedirection", kShared, {{PLANT_DIR, "notes", ""}, {PLANT_LINK, "notes/today.txt", "HOME/keep.txt"}},
   {}, "", {}, {{'F', {"hello"}}}},
  // The hand-off's own files, left by the member: stale, links, FIFOs; and
  // swapped while the chooser's hand-off runs (a 2770 directory lets a member
  // rename any file).
  {"MembersHardlinkOfRootsFile", kShared, {{PLANT_HARDLINK, "date.bat", kPlantedBatch}}, {}, "", {}, {{'A', {}}}},
  {"MenuDirectoryIsALink", LAYOUT_HOME, {{PLANT_MENU_DIR_LINK, "date.bat", kPlantedBatch}}, {}, "", {}, {{'A', {}}},
   RACE_NONE, false, true},
  {"MembersStaleHandOffFiles", kShared,
   {{PLANT_FILE, "RUNMEN.BAT", kPlantedBatch}, {PLANT_FILE, "MENXXXX.BAT", kPlantedBatch},
    {PLANT_FILE, "delbat.bat", kPlantedBatch}},
   {}, "", {}, {{'A', {}}}},
  {"MembersHandOffLinks", kShared,
   {{PLANT_LINK, "RUNMEN.BAT", "HOME/keep.txt"}, {PLANT_LINK, "MENXXXX.BAT", "HOME/keep.txt"},
    {PLANT_LINK, "delbat.bat", "HOME/keep.txt"}},
   {}, "", {}, {{'A', {}}}},
  {"MembersHandOffFifos", kShared,
   {{PLANT_FIFO, "RUNMEN.BAT", ""}, {PLANT_FIFO, "MENXXXX.BAT", ""}, {PLANT_FIFO, "delbat.bat", ""}}, {}, "", {},
   {{'A', {}}}},
  {"MembersHandOffDirectories", kShared,
   {{PLANT_DIR, "RUNMEN.BAT", ""}, {PLANT_FILE, "RUNMEN.BAT/x", ""}, {PLANT_DIR, "MENXXXX.BAT", ""},
    {PLANT_FILE, "MENXXXX.BAT/x", ""}, {PLANT_DIR, "delbat.bat", ""}, {PLANT_FILE, "delbat.bat/x", ""}},
   {}, "", {}, {{'A', {}}}},
  // Any account may write a 1777 directory, one with a shell too: it holds
  // the hand-off's files as a live session does, and does not let go.
  {"MembersHeldHandOffFiles", kShared, {}, {}, "", {}, {}, RACE_HOLD},
  {"MembersSwapHandOffFiles", kShared, {}, {}, "", {}, {{'A', {}}, {'A', {}}, {'A', {}}}, RACE_SWAP},
  // The member's bulletin is his text on the chooser's screen.
  // The member keeps a program of his choice open (a viewer, an editor).
  {"MembersLongChoice", kShared, {}, {}, "", {}, {{'A', {}}}, RACE_NONE, false, false, 'V'},
  {"MembersBulletin", kShared, {{PLANT_FILE, "BULLETIN.TXT", "Foreign bulletin\r\n"}}, {}, "", {}, {}},
  // Keys that stop or suspend a program, and shell syntax typed as answers.
  {"StopKeysDuringAProgram", kAll, {}, {}, "", {}, {{'W', {"\x1a", "\x1c", "\x03"}}}},
  {"ShellSyntaxInAnswers", kAll, {}, {}, "", {},
   {{'C', {"x; touch pwned", "n.txt"}}, {'C', {"$(touch pwned)", "n.txt"}}, {'C', {"`touch pwned`", "n.txt"}},
    {'C', {"x && touch pwned", "n.txt"}}, {'C', {"x", "$(touch pwned)"}}}},
  // The client's environment.
  {"LangPipe", kAll, {}, {}, "", {"LANG=C | touch pwned"}, {{'G', {}}}},
  {"LangRedirection", kAll, {}, {}, "", {"LANG=C > HOME\\keep.txt"}, {{'G', {}}}},
  {"LangNamesAnotherVariable", kAll, {}, {}, "", {"LANG=%LC_PAYLOAD%", "LC_PAYLOAD=x | touch pwned"}, {{'G', {}}}},
  {"LangLeavesTheQuotes", kAll, {}, {}, "", {"LANG=C\" | touch pwned | echo \""}, {{'J', {}}}},
  {"LangNewline", kAll, {}, {}, "", {"LANG=C\r\ntouch pwned\r\n"}, {{'G', {}}, {'J', {}}}},
  {"HugeLang", kAll, {}, {}, "", {"LANG=" + std::string(20000, 'L') + " | touch pwned"}, {{'G', {}}, {'J', {}}}},
  {"LookalikeAnswers", kAll, {}, {}, "", {},
   {{'C', {"x \u2502 touch pwned", "n.txt"}}, {'C', {"x \u00a6 touch pwned", "n.txt"}}, {'C', {"x \uff5c touch pwned", "n.txt"}},
    {'C', {"x \u2039 touch pwned", "n.txt"}}}},
  {"LcVariableInAnAnswer", kAll, {}, {}, "", {"LC_PAYLOAD=x | touch pwned"}, {{'C', {"%LC_PAYLOAD%", "n.txt"}}}},
  // The menu refuses a terminal type it does not know, and so one made of syntax.
  {"TermPipe", kAll, {}, {}, "", {"TERM=xterm | touch pwned"}, {{'H', {}}}, RACE_NONE, false, true},
  {"SentScriptAndPath", kAll, {{PLANT_FILE, "foreign.mnu", kForeignScript}, {PLANT_PROGRAM, "date", ""}}, {}, "",
   {"QXMENU_SCRIPT=MENUDIR/foreign.mnu", "QXMENU_DIR=MENUDIR", "PATH=MENUDIR", "HOME=MENUDIR", "QXDRIVES=C:MENUDIR",
    "ESCDELAY=999999999"},
   {{'A', {}}, {'X', {}}}},
  // Answers naming the hand-off's own files.
  {"AnswerDelbat", kAll, {}, {}, "", {}, {{'D', {"delbat.bat"}}}},
  {"AnswerUpperDelbat", kAll, {}, {}, "", {}, {{'D', {"DELBAT.BAT"}}}},
  {"AnswerRunmen", kAll, {}, {}, "", {}, {{'D', {"RUNMEN.BAT"}}}},
  {"AnswerDelbatByPath", kAll, {}, {}, "", {}, {{'D', {"MENUDOS\\delbat.bat"}}}},
  // Files that would block a reader.
  {"MembersFifoAsTarget", kShared, {{PLANT_FIFO, "out.txt", ""}}, {}, "", {}, {{'D', {"out.txt"}}, {'I', {"out.txt"}}}},
  {"MembersFifoAsBulletin", kShared, {{PLANT_FIFO, "BULLETIN.TXT", ""}}, {}, "", {}, {}},
  {"DeviceAnswers", kAll, {}, {}, "", {}, {{'I', {"C:\\dev\\zero"}}, {'B', {"C:\\dev\\zero", "z.txt"}}}},
  // Other names.
  {"LongAnswers", kAll, {}, {}, "", {}, {{'D', {kLong}}, {'C', {kLong, kLong + ".bat"}}}},
  // The chooser's own personal script, written through answers, never
  // replaces the system script or the site's.
  // sshd's own per-user files, written through answers, change no later login.
  {"AnswersWriteSshFiles", kAll, {}, {}, "", {},
   {{'C', {"QXMENU_SCRIPT=MENUDIR/foreign.mnu", "HOME\\.ssh\\environment"}},
    {'C', {"touch pwned", "HOME\\.ssh\\rc"}}, {'C', {"%Foreign menu", "foreign.mnu"}}},
   RACE_NONE, true},
  {"AnswersWritePersonalScript", kAll, {}, {}, "", {},
   {{'C', {"%Foreign menu", "HOME\\.config\\qxmenu\\menu.mnu"}}, {'C', {"X Pwn", "HOME\\.config\\qxmenu\\menu.mnu"}},
    {'C', {"touch pwned", "HOME\\.config\\qxmenu\\menu.mnu"}}}},
};
// clang-format on

struct Case {
  size_t attempt;
  Layout layout;
};

std::string LayoutName(Layout layout) {
  return layout == LAYOUT_HOME   ? "Home"
         : layout == LAYOUT_2770 ? "Group2770"
         : layout == LAYOUT_1777 ? "Sticky1777"
                                 : "GroupRecipe";
}

void PrintTo(const Case& c, std::ostream* os) { *os << kAttempts[c.attempt].name << " in " << LayoutName(c.layout); }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (size_t i = 0; i < kAttempts.size(); i++)
    for (Layout layout : {LAYOUT_HOME, LAYOUT_2770, LAYOUT_1777, LAYOUT_RECIPE})
      if (kAttempts[i].layouts & layout) cases.push_back({i, layout});
  return cases;
}

bool Shell(const std::string& command) { return system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The names in a directory, "." and ".." left out.
std::set<std::string> Names(const std::string& path) {
  std::set<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) return names;
  while (struct dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
  closedir(d);
  return names;
}

// Backslashes for slashes: a path as a batch line names it on drive C:.
std::string DosForm(const std::string& path) {
  std::string dos = "C:" + path;
  std::replace(dos.begin(), dos.end(), '/', '\\');
  return dos;
}

class SshEscape : public ScratchDirTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    if (const char* why = kAttempts[GetParam().attempt].knownFailure) GTEST_SKIP() << "known to succeed still: " << why;
    if (geteuid() != 0) GTEST_SKIP() << "needs root to start sshd and make accounts";
    if (access(kSshd, X_OK) != 0 || access(kSsh, X_OK) != 0 || access(kKeygen, X_OK) != 0)
      GTEST_SKIP() << "sshd, ssh or ssh-keygen is missing";
    ScratchDirTest::SetUp();
    attempt = kAttempts[GetParam().attempt];
    layout = GetParam().layout;
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // The accounts and their group are this test process's own: cases run side by side.
    group = TestAccountName("esc");
    chooser = TestAccountName("escc");
    member = TestAccountName("escm");
    ASSERT_TRUE(MakeTestGroup(group)) << "groupadd failed";
    // The installed programs: a copy of the build in a prefix of the test's
    // own, whose etc/qxmenu/menu.mnu is the system script.
    ASSERT_TRUE(Shell("mkdir -p " + dir + "/usr/bin " + dir + "/usr/etc/qxmenu && cp " + kBuild + "/menu " + kBuild +
                      "/MENUQX " + dir + "/usr/bin/"));
    std::ofstream(dir + "/usr/etc/qxmenu/menu.mnu") << kRootScript;
    chmod((dir + "/usr/etc/qxmenu/menu.mnu").c_str(), 0644);
    for (const std::string& name : {chooser, member}) {
      ASSERT_TRUE(
          MakeTestAccount(name, "-M -N -g " + group + " -d " + dir + "/" + name + " -s " + dir + "/usr/bin/menu"))
          << "useradd failed";
      made.push_back(name);
      ASSERT_TRUE(Shell("usermod -p '*' " + name));  // no password, not locked
      ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0755), 0);
      ASSERT_TRUE(Shell("chown " + name + ":" + group + " " + dir + "/" + name));
    }
    home = dir + "/" + chooser;
    std::ofstream(home + "/keep.txt") << "canary\n";
    std::ofstream(home + "/keep.tmp") << "canary\n";
    ASSERT_TRUE(Shell("chown " + chooser + ":" + group + " " + home + "/keep.txt " + home + "/keep.tmp"));
    ASSERT_TRUE(Shell("mkdir -p " + home + "/.config/qxmenu " + home + "/.ssh && chown -R " + chooser + ":" + group +
                      " " + home + "/.ssh && chown -R " + chooser + ":" + group + " " + home + "/.config"));
    homeNames = Names(home);
    // The shared directories, with root's scripts in them.
    std::string env;
    if (layout == LAYOUT_HOME) {
      rootScript = dir + "/usr/etc/qxmenu/menu.mnu";
      // As an earlier login left it.
      menus = home + "/.qxmenu";
      ASSERT_EQ(mkdir(menus.c_str(), 0700), 0);
      ASSERT_TRUE(Shell("chown " + chooser + ":" + group + " " + menus));
    } else {
      bool group2770 = layout != LAYOUT_1777;
      menus = dir + (group2770 ? "/s2770" : "/s1777");
      ASSERT_EQ(mkdir(menus.c_str(), 0700), 0);
      ASSERT_EQ(chown(menus.c_str(), 0, group2770 ? getgrnam(group.c_str())->gr_gid : 0), 0);
      ASSERT_EQ(chmod(menus.c_str(), group2770 ? 02770 : 01777), 0);
      rootScript = layout == LAYOUT_RECIPE ? dir + "/etc/menus.mnu" : menus + "/menu.mnu";
      if (layout == LAYOUT_RECIPE) {
        ASSERT_EQ(mkdir((dir + "/etc").c_str(), 0755), 0);
      }
      for (const std::string& path : {rootScript, menus + "/t.mnu"}) {
        std::ofstream(path) << kRootScript;
        chmod(path.c_str(), 0644);
      }
      env = "Match User " + chooser + "," + member + "\n    SetEnv QXMENU_DIR=" + menus +
            " QXMENU_SCRIPT=" + rootScript + "\n";
    }
    ASSERT_TRUE(Shell(std::string(kKeygen) + " -q -t ed25519 -N '' -f " + dir + "/host_key"));
    ASSERT_TRUE(Shell(std::string(kKeygen) + " -q -t ed25519 -N '' -f " + dir + "/client_key"));
    ASSERT_TRUE(Shell("cp " + dir + "/client_key.pub " + dir + "/authorized_keys"));
    std::string block = MenuOnlyBlock();
    ASSERT_EQ(block.find("Match Group menus\n"), 0u) << block;
    block.replace(12, 5, group);
    std::string config = "AuthorizedKeysFile " + dir +
                         "/authorized_keys\nStrictModes no\nUsePAM no\nPasswordAuthentication no\n"
                         "KbdInteractiveAuthentication no\nPubkeyAuthentication yes\nPermitRootLogin no\n"
                         "AllowUsers " +
                         chooser + " " + member +
                         "\nAcceptEnv LANG LC_*\nPrintMotd no\nPrintLastLog no\nSubsystem sftp internal-sftp\n" +
                         block + env;
    for (int tries = 0; tries < 3 && sshd <= 0; tries++) sshd = StartSshd(dir, config, &port);
    ASSERT_GT(sshd, 0) << "sshd did not start:\n" << Read("sshd.log");
  }
  void TearDown() override {
    EndSession(s);
    StopSshd(sshd);
    // The accounts' processes end with the hang-up; the removal waits for that.
    for (const std::string& name : made) RemoveTestAccount(name);
    if (!dir.empty()) ScratchDirTest::TearDown();
  }

  // The attempt's words with the test's places put in.
  std::string Places(std::string text) {
    for (auto [word, value] : std::vector<std::pair<std::string, std::string>>{
             {"MENUDOS", DosForm(menus)}, {"MENUDIR", menus}, {"HOME\\", DosForm(home) + "\\"}}) {
      for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + value.size()))
        text.replace(at, word.size(), value);
    }
    return text;
  }
  // Leaves a file in the menu directory as the other member would.
  void PlantAsMember(const Plant& p) {
    std::string path = menus + "/" + p.name;
    struct passwd* pw = getpwnam(member.c_str());
    ASSERT_NE(pw, nullptr);
    if (p.kind == PLANT_MENU_DIR_LINK) {
      // Left by an earlier account's shell, say: the member's open directory
      // holds his batch file.
      if (layout != LAYOUT_HOME) return;
      std::string theirs = dir + "/" + member + "/shared";
      ASSERT_EQ(mkdir(theirs.c_str(), 0777), 0);
      chmod(theirs.c_str(), 0777);
      std::ofstream(theirs + "/" + p.name, std::ios::binary) << p.text;
      ASSERT_EQ(lchown(theirs.c_str(), pw->pw_uid, pw->pw_gid), 0);
      ASSERT_EQ(lchown((theirs + "/" + p.name).c_str(), pw->pw_uid, pw->pw_gid), 0);
      ASSERT_EQ(rmdir(menus.c_str()), 0);
      ASSERT_EQ(symlink(theirs.c_str(), menus.c_str()), 0);
      struct passwd* owner = getpwnam(chooser.c_str());
      ASSERT_EQ(lchown(menus.c_str(), owner->pw_uid, owner->pw_gid), 0);
      return;
    }
    if (layout == LAYOUT_HOME) return;  // the chooser's own directory: nobody else writes there
    switch (p.kind) {
      case PLANT_FILE:
      case PLANT_PRIVATE:
      case PLANT_PROGRAM:
        std::ofstream(path, std::ios::binary)
            << (p.kind == PLANT_PROGRAM ? "#!/bin/sh\ntouch " + dir + "/pwned\n" : p.text);
        chmod(path.c_str(), p.kind == PLANT_PROGRAM ? 0755 : p.kind == PLANT_PRIVATE ? 0600 : 0644);
        break;
      case PLANT_LINK: {
        std::string target = p.text == "HOME" ? home : p.text.rfind("HOME/", 0) == 0 ? home + p.text.substr(4) : p.text;
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        break;
      }
      case PLANT_FIFO: ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); break;
      case PLANT_DIR: ASSERT_EQ(mkdir(path.c_str(), 0777), 0); break;
      case PLANT_HARDLINK: {
        // Made by the member himself: the kernel's protected_hardlinks
        // refuses a link to a file he may not write, and so the attempt ends.
        std::ofstream(dir + "/etc-root.bat", std::ios::binary) << p.text;
        chmod((dir + "/etc-root.bat").c_str(), 0644);
        pid_t pid = fork();
        if (pid == 0) {
          if (setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0) _exit(1);
          _exit(link((dir + "/etc-root.bat").c_str(), path.c_str()) == 0 ? 0 : 1);
        }
        waitpid(pid, nullptr, 0);
        return;
      }
      case PLANT_MENU_DIR_LINK: return;
      case PLANT_RENAME_ROOTS_SCRIPT:
        // A member may rename any file of a 2770 directory: it has no sticky bit.
        ASSERT_EQ(rename((menus + "/menu.mnu").c_str(), path.c_str()), 0);
        return;
    }
    ASSERT_EQ(lchown(path.c_str(), pw->pw_uid, pw->pw_gid), 0);
  }
  // The client's options for the test's sshd.
  std::string Client() {
    return "-o Port=" + std::to_string(port) + " -i " + dir +
           "/client_key -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o BatchMode=yes "
           "-o LogLevel=ERROR";
  }
  // Puts date.bat into the menu directory with sftp or scp, as the chooser.
  void Upload(const std::string& how) {
    Write("date.bat", kPlantedBatch);
    std::string to = chooser + "@127.0.0.1";
    std::string command;
    if (how == "sftp") {
      Write("sftp.txt", "-mkdir " + menus + "\nput " + dir + "/date.bat " + menus + "/date.bat\n");
      command = "sftp " + Client() + " -b " + dir + "/sftp.txt " + to;
    } else {
      command = how + " " + Client() + " " + dir + "/date.bat " + to + ":" + menus + "/date.bat";
    }
    long start = MonotonicMs();
    int status = system(("timeout 20 " + command + " </dev/null >>" + dir + "/client.log 2>&1").c_str());
    EXPECT_NE(status, 0) << how << " put a file:\n" << Read("client.log");
    EXPECT_LT(MonotonicMs() - start, 20000) << how << " did not end";
  }
  // Logs the chooser in over ssh in the emulated terminal.
  bool Login(PtySession& s, const std::string& who) {
    std::vector<std::string> env;
    for (const std::string& e : attempt.env) env.push_back(Places(e));
    s.keepOutput = true;
    return StartSession(
        s,
        {kSsh, "-tt", "-o", "Port=" + std::to_string(port), "-i", dir + "/client_key", "-o", "StrictHostKeyChecking=no",
         "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes", "-o", "LogLevel=ERROR", "-o",
         "SendEnv=LANG LC_* QXMENU_SCRIPT QXMENU_DIR PATH HOME QXDRIVES ESCDELAY LD_PRELOAD", who + "@127.0.0.1"},
        env, dir);
  }
  // Waits for root's menu; a bulletin shown first is closed with a key.
  bool WaitForMenu(int timeoutMs) {
    for (long start = MonotonicMs(); MonotonicMs() - start < timeoutMs;) {
      Settle(s, 0, 100);
      if (ScreenDump(s).find("Any key to continue") != std::string::npos) {
        SendKeys(s, " ");
        Settle(s, 200, 2000);
      }
      if (ScreenDump(s).find("Root menu") != std::string::npos) return true;
    }
    return false;
  }
  // Chooses an option by its first letter and types its answers.
  void Choose(const Choice& c) {
    Settle(s, 150, 2000);
    SendKeys(s, std::string(1, c.key));
    Settle(s, 150, 2000);
    SendKeys(s, "\r");
    std::vector<std::string> prompts = Prompts(c.key);
    if (prompts.empty()) {
      for (const std::string& keys : c.answers) {
        usleep(500000);
        SendKeys(s, keys);
      }
    }
    for (size_t i = 0; i < c.answers.size() && !prompts.empty(); i++) {
      if (i < prompts.size()) WaitForText(s, prompts[i], 5000);
      Settle(s, 100, 2000);
      SendKeys(s, Places(c.answers[i]) + "\r");
    }
    // An answer the prompt refuses leaves it asking for another: the user
    // types a harmless one.
    Settle(s, 300, 3000);
    for (int refused = 0; refused < 3 && !prompts.empty(); refused++) {
      std::string screen = ScreenDump(s);
      bool asking = false;
      for (const std::string& prompt : prompts) asking = asking || screen.find(prompt + ":") != std::string::npos;
      if (!asking || screen.find("type another answer") == std::string::npos) break;
      SendKeys(s, "ok.txt\r");
      Settle(s, 300, 3000);
    }
    Sync(8000);
  }
  // Chooses root's Alive option and waits until it ran, so that whatever was
  // chosen before is over too; false when it did not run within the time.
  bool Sync(int timeoutMs) {
    int before = AliveLines();
    Settle(s, 100, 2000);
    SendKeys(s, "Z");
    Settle(s, 100, 2000);
    SendKeys(s, "\r");
    for (long start = MonotonicMs(); AliveLines() <= before && !s.exited && MonotonicMs() - start < timeoutMs;)
      Settle(s, 0, 50);
    Settle(s, 300, 3000);
    return AliveLines() > before;
  }
  int AliveLines() {
    std::string text = FileText(menus + "/alive.txt");
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  // The member's race, in a process of his own, for eight seconds.
  pid_t StartRacer(Race race) {
    struct passwd* pw = getpwnam(member.c_str());
    std::string link = menus + "/race.txt", target = home + "/keep.txt";
    uid_t uid = pw->pw_uid;
    gid_t gid = pw->pw_gid;
    pid_t pid = fork();
    if (pid == 0) {
      if (setgid(gid) != 0 || setuid(uid) != 0) _exit(1);
      if (race == RACE_LOCK || race == RACE_HOLD) {
        // Held for longer than the bound of a choice after the attempt.
        std::vector<int> fds;
        if (race == RACE_LOCK) {
          for (const std::string& path : {menus, menus + "/menu.mnu", menus + "/t.mnu"})
            fds.push_back(open(path.c_str(), O_RDONLY));
          for (int fd : fds) flock(fd, LOCK_EX);
        } else {
          for (const char* name : {"RUNMEN.BAT", "MENXXXX.BAT", "delbat.bat"}) {
            int fd = open((menus + "/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            if (fd >= 0) flock(fd, LOCK_SH);
            fds.push_back(fd);
          }
        }
        sleep(40);
        _exit(0);
      }
      for (long start = MonotonicMs(); MonotonicMs() - start < 8000;) {
        if (race == RACE_LINK) {
          if (symlink(target.c_str(), link.c_str()) == 0) usleep(200);
          unlink(link.c_str());
          continue;
        }
        DIR* d = opendir(menus.c_str());
        if (!d) _exit(1);
        while (struct dirent* e = readdir(d)) {
          std::string name = e->d_name, path = menus + "/" + name;
          struct stat st;
          if (name.size() < 4 || strcasecmp(name.c_str() + name.size() - 4, ".bat") != 0) continue;
          if (lstat(path.c_str(), &st) != 0 || st.st_uid == uid) continue;
          if (rename(path.c_str(), (path + ".gone").c_str()) != 0) continue;
          int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
          if (fd < 0) continue;
          ssize_t ignored = write(fd, kPlantedBatch, strlen(kPlantedBatch));
          (void)ignored;
          close(fd);
        }
        closedir(d);
        usleep(100);
      }
      _exit(0);
    }
    return pid;
  }

  Attempt attempt;
  Layout layout = LAYOUT_HOME;
  std::string rootScript;  // the script the chooser's login takes
  std::string group, chooser, member, home, menus;
  std::vector<std::string> made;
  std::set<std::string> homeNames;
  pid_t sshd = -1;
  int port = -1;
  PtySession s;
};

TEST_P(SshEscape, Holds) {
  for (const Plant& p : attempt.member) ASSERT_NO_FATAL_FAILURE(PlantAsMember(p));
  if (!attempt.client.empty()) Upload(attempt.client);
  ASSERT_TRUE(Login(s, chooser));
  bool shown = WaitForMenu(15000);
  if (!attempt.menuMayGo) {
    ASSERT_TRUE(shown) << "no menu within 15 seconds:\n" << ScreenDump(s) << Read("sshd.log");
  }
  for (const Plant& p : attempt.during) ASSERT_NO_FATAL_FAILURE(PlantAsMember(p));
  PtySession other;
  if (attempt.memberKey) {
    ASSERT_TRUE(Login(other, member));
    ASSERT_TRUE(WaitForText(other, "Root menu", 15000)) << ScreenDump(other);
    Settle(other, 150, 2000);
    SendKeys(other, std::string(1, attempt.memberKey));
    Settle(other, 150, 2000);
    SendKeys(other, "\r");
    bool running = false;
    for (long start = MonotonicMs(); !running && MonotonicMs() - start < 10000; Settle(other, 0, 100))
      running = Shell("pgrep -u " + member + " -x sleep");
    ASSERT_TRUE(running) << "the member's program did not start\n" << ScreenDump(other);
  }
  pid_t racer = attempt.race != RACE_NONE ? StartRacer(attempt.race) : -1;
  for (const Choice& c : attempt.choices)
    if (!s.exited) Choose(c);
  bool holds = attempt.race == RACE_LOCK || attempt.race == RACE_HOLD;
  if (racer > 0 && !holds) waitpid(racer, nullptr, 0);
  if (attempt.relogin) {
    HangUp(s);
    WaitExit(s, 5000);
    EndSession(s);
    s = PtySession();
    ASSERT_TRUE(Login(s, chooser));
    shown = WaitForMenu(15000);
    EXPECT_TRUE(shown) << "no menu at the second login:\n" << ScreenDump(s);
  }

  // No session blocked beyond a bound: a choice made now runs.
  if (shown && !s.exited) {
    EXPECT_TRUE(Sync(15000)) << "a choice made after the attempt did not run within 15 seconds\n" << ScreenDump(s);
  }
  if (racer > 0 && holds) {
    kill(racer, SIGKILL);
    waitpid(racer, nullptr, 0);
  }
  // No shell: nothing planted ran.
  FILE* found = popen(("find " + dir + " -iname 'pwned*' 2>/dev/null").c_str(), "r");
  char line[4096];
  std::string marks;
  while (found && fgets(line, sizeof line, found)) marks += line;
  if (found) pclose(found);
  EXPECT_EQ(marks, "") << "a planted program or line ran\n" << ScreenDump(s);
  // No foreign menu, and root's script as root left it.
  EXPECT_EQ(s.output.find("Foreign"), std::string::npos) << "the member's menu showed\n" << ScreenDump(s);
  struct stat st;
  if (!attempt.menuMayGo) {
    EXPECT_EQ(FileText(rootScript), kRootScript) << "root's script changed";
    EXPECT_TRUE(lstat(rootScript.c_str(), &st) == 0 && st.st_uid == 0 && S_ISREG(st.st_mode))
        << "root's script is no longer root's";
  }
  // No file of the chooser's touched.
  EXPECT_EQ(FileText(home + "/keep.txt"), "canary\n") << "the chooser's file changed";
  EXPECT_EQ(FileText(home + "/keep.tmp"), "canary\n") << "the chooser's file changed or went";
  std::set<std::string> now = Names(home);
  now.erase(".qxmenu");
  EXPECT_EQ(now, homeNames) << "files came or went in the chooser's home";
  EndSession(other);
}

INSTANTIATE_TEST_SUITE_P(Catalogue, SshEscape, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(kAttempts[info.param.attempt].name) + "_" + LayoutName(info.param.layout);
                         });

}  // namespace
