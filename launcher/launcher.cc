// The launcher `menu`.
#include "launcher/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "batch/batch.h"
#include "batch/batch_check.h"
#include "batch/batch_parse.h"
#include "common/codepage.h"
#include "common/file_io.h"
#include "common/text.h"
#include "console/dos_files.h"
#include "console/terminal_control.h"
#include "handoff/exit_status.h"
#include "handoff/handoff_files.h"
#include "handoff/held_channel.h"
#include "script/check.h"
#include "script/script_file.h"

#ifndef QX_SYSTEM_SCRIPT
#define QX_SYSTEM_SCRIPT "/etc/qxmenu/menu.mnu"
#endif
#ifndef QX_INSTALL_PREFIX
#define QX_INSTALL_PREFIX "/usr/local"
#endif

namespace {

// When the menu directory was last swept, on the monotonic clock.
struct timespec gLastSweep;

// Seconds between two sweeps of the menu directory.
constexpr int kSweepSeconds = 2;

// Sweeps the menu directory for leftovers of ended runs, at most once in
// kSweepSeconds: reading a large shared directory after every command would
// cost each round trip its time.
void SweepWhenDue(const std::string& directory) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (gLastSweep.tv_sec != 0 && now.tv_sec - gLastSweep.tv_sec < kSweepSeconds) return;
  gLastSweep = now;
  SweepLeftovers(directory);
}

const char kUsage[] =
    "Usage: menu [--accessible] SCRIPT [/M] [/W] [/B] [/S:n]\n"
    "       menu --check SCRIPT\n"
    "       menu                (as a login shell: the default script)\n"
    "Shows the menus of SCRIPT (a Novell-style menu script) in this directory,\n"
    "runs the commands of the option chosen, and comes back to the menu.\n"
    "\n"
    "  /M      monochrome colours\n"
    "  /W      the selection does not wrap at the ends of a menu\n"
    "  /B      show BULLETIN.TXT each time the menu comes up (also after every command)\n"
    "  /S:n    screen saver on, after n minutes\n"
    "  --accessible  keep the terminal's cursor on the highlighted option\n"
    "  --check       report what in SCRIPT would surprise at run time\n"
    "  --help        show this text\n"
    "  --version     show the version\n"
    "\n"
    "Without SCRIPT the script is $QXMENU_SCRIPT, else %s, else\n"
    "~/.config/qxmenu/menu.mnu; the menu directory $QXMENU_DIR or ~/.qxmenu.\n"
    "\n"
    "Exit status: 0 after the exit password or a \"!\" option; MENUQX's status for\n"
    "its other ends (see MENUQX(1)); 64 usage or a bad script name, 65 MENUQX not\n"
    "found, 66 a hand-off batch file refused, 67 started with -c, 68 no script,\n"
    "69 the menu directory refused. --check: 0 clean, 1 findings, 2 unreadable.\n";

// The path of a file of the menu directory, found without regard to case.
bool MenuFile(const LauncherState& state, const std::string& name, std::string* path) {
  return ResolveInDirectory(state.menuDirectory, name, path);
}

// Reads a small file whole.
std::string ReadSmall(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  ReadAll(fd, &text, 65536);
  close(fd);
  return text;
}

// True when a file is this user's own regular file.
bool Own(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

// A fresh interpreter state for the hand-off's batches, with the files the
// run holds.
BatchState HandOffState(std::vector<HeldFile>* held) {
  BatchState state;
  state.checkBatch = BatchFileAllowed;
  state.held = held;
  return state;
}

// The held files of a run, and the first of a role.
HeldFile* HeldOfRole(std::vector<ReceivedFile>& received, const char* role) {
  for (ReceivedFile& r : received)
    if (r.role == role && r.held.fd >= 0) return &r.held;
  return nullptr;
}

// Takes the held files out of what the menu program handed on; its notes
// go to the launcher's own.
std::vector<HeldFile> TakeHeld(LauncherState& state, std::vector<ReceivedFile>* received) {
  std::vector<HeldFile> held;
  for (ReceivedFile& r : *received) {
    if (r.role == kRoleNote) {
      state.notes.push_back(r.note);
    } else if (r.held.fd >= 0) {
      held.push_back(r.held);
    }
  }
  received->clear();
  return held;
}

// The launcher's own notes about other sessions' files.
void TakeOwnNotes(LauncherState& state) {
  for (const std::string& note : TakeNotes()) state.notes.push_back(note);
  for (const std::string& note : TakeLookupNotes()) state.notes.push_back(note);
}

// True when QXDRIVES (or the default C:) gives a drive letter a directory
// that exists.
bool DriveMapped(char letter) {
  const std::string& directory = LoadDriveMap().directory[letter - 'A'];
  struct stat st;
  return !directory.empty() && stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where an option's commands start while a script is checked, and the
// drives' directories of the option checked.
struct CheckFollow {
  std::string start;
  BatchState batch;
};
CheckFollow gCheckFollow;

// Back to the directory that each option's commands start in.
void StartCheckedCommands() {
  if (chdir(gCheckFollow.start.c_str()) != 0) return;
  for (std::string& directory : gCheckFollow.batch.driveDirs) directory.clear();
}

// Makes a checked line's drive change or cd, as the interpreter makes it
// (its messages left out: the checker names what fails).
void FollowCheckedLine(const std::string& line) {
  size_t start = line.find_first_not_of(" @");
  Pipeline pipeline;
  std::string error;
  if (start == std::string::npos || !ParsePipeline(line.substr(start), &pipeline, &error) ||
      pipeline.commands.size() != 1 || pipeline.commands[0].words.empty())
    return;
  std::vector<std::string> words = pipeline.commands[0].words;
  std::string first = UpperCase(words[0]);
  bool drive = first.size() == 2 && first[1] == ':' && words.size() == 1;
  bool cd = first == "CD" || first == "CHDIR";
  if (!cd && first.size() > 2 && first.starts_with("CD") && (first[2] == '\\' || first[2] == '.')) {
    words[0] = words[0].substr(2);
    words.insert(words.begin(), "cd");
    cd = true;
  }
  if (!drive && !(cd && words.size() > 1)) return;
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  int saved = dup(2);
  if (null >= 0) dup2(null, 2);
  if (drive) {
    DoDriveChange(gCheckFollow.batch, first[0]);
  } else {
    DoCd(gCheckFollow.batch, words, null);
  }
  if (saved >= 0) {
    dup2(saved, 2);
    close(saved);
  }
  if (null >= 0) close(null);
}

}  // namespace

std::string FindMenuQx() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    std::string beside = dir + "/MENUQX";
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return FindProgram("MENUQX");
}

void RepairAfterRun(const LauncherState& state, int status) {
  int number = state.killedBy;
  if (number == 0) {
    // Ended from outside: the menu is not left standing under the prompt.
    if (status == EXIT_TERMINATED) RepairTerminal(state.terminalBefore, 1, true);
    return;
  }
  // Killed from outside, the screen is cleared; after a crash what it printed stays.
  bool fromOutside = number == SIGKILL || number == SIGTERM || number == SIGINT || number == SIGHUP;
  RepairTerminal(state.terminalBefore, 1, fromOutside);
  fprintf(stderr, "menu: the menu program was ended by signal %d (%s)\n", number, strsignal(number));
}

// What finding a hand-off batch of the menu directory gave.
enum Found { FOUND, MISSING, REFUSED };

// Finds a batch the menu program left and checks that it may run; one that
// is missing is told on the next menu.
Found FindHandOffBatch(LauncherState& state, const char* name, std::string* path) {
  if (!MenuFile(state, name, path)) {
    fprintf(stderr, "menu: the menu program handed off, but %s is missing\n", name);
    state.notes.push_back(std::string("nothing was run: ") + name + " was not there after the hand-off");
    return MISSING;
  }
  std::string why;
  if (!HandOffBatchAllowed(*path, &why)) {
    fprintf(stderr, "%s\n", why.c_str());
    return REFUSED;
  }
  return FOUND;
}

// Back in the menu directory after a batch; a directory gone ends the launcher.
void BackToMenuDirectory(const LauncherState& state) {
  if (chdir(state.menuDirectory.c_str()) != 0) {
    fprintf(stderr, "menu: the menu directory %s is gone\n", state.menuDirectory.c_str());
    exit(LAUNCHER_NO_MENUQX);
  }
}

bool RunHandOff(LauncherState& state) {
  std::vector<ReceivedFile> received = std::move(state.received);
  HeldFile runmen;
  if (HeldFile* r = HeldOfRole(received, kRoleRunmen)) runmen = *r;
  std::vector<HeldFile> held = TakeHeld(state, &received);
  if (runmen.fd < 0) {
    // A menu program that handed nothing on: its RUNMEN.BAT by name.
    ReleaseAll(&held);
    std::string runmen;
    Found found = FindHandOffBatch(state, "RUNMEN.BAT", &runmen);
    if (found != FOUND) return found == MISSING;
    BatchState batch = HandOffState(&held);
    RunBatchFile(batch, runmen);
    BackToMenuDirectory(state);
    ReleaseAll(&held);
    SweepWhenDue(state.menuDirectory);
    TakeOwnNotes(state);
    return true;
  }
  // This run's RUNMEN.BAT, its temporary batch and the delbat.bat its last
  // lines make are held by the launcher, read from what it holds, and go
  // when the batch is over, whatever the batch's own lines did.
  std::string why;
  bool allowed = HeldBatchAllowed(runmen.fd, runmen.path, &why);
  if (!allowed) {
    fprintf(stderr, "%s\n", why.c_str());
  } else {
    BatchState batch = HandOffState(&held);
    RunBatchText(batch, ReadHeld(runmen));
    BackToMenuDirectory(state);
  }
  ReleaseAll(&held);
  SweepWhenDue(state.menuDirectory);
  TakeOwnNotes(state);
  return allowed;
}

FinalBatch RunFinalBatch(LauncherState& state) {
  std::vector<ReceivedFile> received = std::move(state.received);
  HeldFile* own = HeldOfRole(received, kRoleBatch);
  std::string text, path;
  if (own) {
    // The batch this run wrote, whatever MENXXXX.BAT holds by now: another
    // session's "!" hand-off may have replaced it meanwhile.
    std::string why;
    if (!HeldBatchAllowed(own->fd, own->path, &why)) {
      fprintf(stderr, "%s\n", why.c_str());
      std::vector<HeldFile> held = TakeHeld(state, &received);
      ReleaseAll(&held);
      return FINAL_REFUSED;
    }
    text = ReadHeld(*own);
    if (MenuFile(state, "MENXXXX.BAT", &path) && Own(path) && ReadSmall(path) == text) unlink(path.c_str());
  } else {
    Found found = FindHandOffBatch(state, "MENXXXX.BAT", &path);
    if (found != FOUND) {
      std::vector<HeldFile> held = TakeHeld(state, &received);
      ReleaseAll(&held);
      return found == MISSING ? FINAL_MISSING : FINAL_REFUSED;
    }
    // Opened without following a link, and judged again by what was
    // opened: a name swapped after the look cannot win.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    std::string why;
    if (fd < 0 || !HeldBatchAllowed(fd, path, &why)) {
      if (fd >= 0) close(fd);
      fprintf(stderr, "%s\n", why.empty() ? ("menu: refused to run " + path + ": it cannot be read").c_str()
                                           : why.c_str());
      std::vector<HeldFile> held = TakeHeld(state, &received);
      ReleaseAll(&held);
      return FINAL_REFUSED;
    }
    ReadAll(fd, &text, 65536);
    close(fd);
    if (Own(path)) unlink(path.c_str());
  }
  std::vector<HeldFile> held = TakeHeld(state, &received);
  ReleaseAll(&held);
  // The batch is read whole before it runs.
  BatchState batch = HandOffState(&held);
  RunBatchText(batch, text);
  ReleaseAll(&held);
  return FINAL_RAN;
}

int CheckMain(const std::string& path) {
  // The script as the menu program finds it: the name as given, else with
  // ".mnu" added when it has no "." and searched along PATH.
  std::string bytes;
  struct stat st;
  bool read = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ReadWholeFile(path, &bytes);
  if (!read) {
    std::string name = ScriptNameFromWord(path);
    read = ReadScriptFile(&name, &bytes);
  }
  if (!read) {
    fprintf(stderr, "menu: cannot read the script %s\n", path.c_str());
    return 2;
  }
  CheckContext context;
  context.wordThatWillNotRun = WordThatWillNotRun;
  context.driveMapped = DriveMapped;
  char cwd[PATH_MAX];
  gCheckFollow.start = getcwd(cwd, sizeof cwd) ? cwd : ".";
  context.startCommands = StartCheckedCommands;
  context.followLine = FollowCheckedLine;
  std::vector<Finding> findings = CheckScriptBytes(bytes, context);
  StartCheckedCommands();
  for (const Finding& f : findings)
    printf("%s:%d: %s\n", path.c_str(), f.line, Cp437ToUtf8(f.message).c_str());
  if (findings.empty()) {
    printf("%s: no findings\n", path.c_str());
    return 0;
  }
  printf("%s: %zu finding%s\n", path.c_str(), findings.size(), findings.size() == 1 ? "" : "s");
  return 1;
}

std::string SystemScript() {
  std::string configured = QX_SYSTEM_SCRIPT;
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return configured;
  self[n] = '\0';
  std::string dir(self);
  dir = dir.substr(0, dir.rfind('/'));
  // A copy in the bin directory of another prefix (cmake --install --prefix)
  // looks under that prefix's etc; a program outside any bin (the build
  // tree) keeps the configured place.
  if (dir.size() < 4 || dir.substr(dir.size() - 4) != "/bin") return configured;
  std::string prefix = dir.substr(0, dir.size() - 4);
  if (prefix == QX_INSTALL_PREFIX) return configured;
  return prefix == "/usr" || prefix.empty() ? "/etc/qxmenu/menu.mnu" : prefix + "/etc/qxmenu/menu.mnu";
}

std::string BadCommandWord(const std::string& word, bool isScript) {
  if (word.empty()) return isScript ? "the script name is empty" : "an empty word cannot go to the menu program";
  for (char c : word) {
    if (static_cast<unsigned char>(c) > ' ') continue;
    return "\"" + word + "\" holds a blank or a control character; the menu program reads its command line as " +
           "words between blanks" + (isScript ? ", so name the script without one (a link will do)" : "");
  }
  return "";
}

// True when the user belongs to a group.
bool InGroup(gid_t gid) {
  if (getegid() == gid) return true;
  gid_t groups[256];
  int n = getgroups(256, groups);
  for (int i = 0; i < n; i++)
    if (groups[i] == gid) return true;
  return false;
}

// True when a path and the directories above it only root may change (a
// sticky directory of root's above lets nobody else rename what is root's).
bool OnlyRootWrites(const std::string& path) {
  std::string at = path;
  for (bool leaf = true;; leaf = false) {
    struct stat st;
    if (lstat(at.c_str(), &st) != 0 || st.st_uid != 0) return false;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && (leaf || !(st.st_mode & S_ISVTX))) return false;
    if (at == "/" || at.empty()) return true;
    size_t cut = at.rfind('/');
    if (cut == std::string::npos) return false;
    at = cut == 0 ? "/" : at.substr(0, cut);
  }
}

bool PersonalScriptsAllowed(const std::string& systemScript) {
  std::string setting = systemScript.substr(0, systemScript.rfind('/') + 1) + kPersonalScripts;
  struct stat st;
  return lstat(setting.c_str(), &st) == 0 && S_ISREG(st.st_mode) && OnlyRootWrites(setting);
}

bool DefaultScript(std::string* script, std::string* directory, std::string* error, int* status) {
  *status = LAUNCHER_NO_SCRIPT;
  const char* home = getenv("HOME");
  const char* fromEnvironment = getenv("QXMENU_SCRIPT");
  std::vector<std::string> candidates;
  if (fromEnvironment && *fromEnvironment) {
    candidates.push_back(fromEnvironment);
  } else {
    // The system script, where it is installed, wins over a file in the
    // home directory unless the site allows personal scripts: anyone who
    // can write one file there would otherwise give the user commands.
    std::string system = SystemScript();
    bool personal = access(system.c_str(), F_OK) != 0 || PersonalScriptsAllowed(system);
    if (home && *home && personal) candidates.push_back(std::string(home) + "/.config/qxmenu/menu.mnu");
    candidates.push_back(system);
  }
  script->clear();
  for (const std::string& c : candidates) {
    if (access(c.c_str(), R_OK) == 0) {
      *script = c;
      break;
    }
  }
  if (script->empty()) {
    *error = "menu: no menu script: set QXMENU_SCRIPT, or put one in ~/.config/qxmenu/menu.mnu or " + SystemScript();
    return false;
  }
  if (script->at(0) != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) *script = std::string(cwd) + "/" + *script;
  }
  const char* dirFromEnvironment = getenv("QXMENU_DIR");
  if (dirFromEnvironment && *dirFromEnvironment) {
    *directory = dirFromEnvironment;
  } else if (home && *home) {
    *directory = std::string(home) + "/.qxmenu";
  } else {
    *error = "menu: no menu directory: set QXMENU_DIR or HOME";
    return false;
  }
  // The menu directory holds this user's batch files: it must be theirs.
  *status = LAUNCHER_BAD_DIRECTORY;
  if (mkdir(directory->c_str(), 0700) != 0 && errno != EEXIST) {
    *error = "menu: cannot make the menu directory " + *directory + ": " + strerror(errno);
    return false;
  }
  struct stat st;
  // Or a shared one that root set up: sticky (1777), or setgid to a group
  // of the user's that others cannot write (2770).
  bool shared = lstat(directory->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
                ((st.st_mode & S_ISVTX) || ((st.st_mode & S_ISGID) && !(st.st_mode & S_IWOTH) && InGroup(st.st_gid)));
  if (!shared && (lstat(directory->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())) {
    *error = "menu: the menu directory " + *directory +
             " is not a directory of your own, nor a shared one of root's (sticky, or setgid to your group)";
    return false;
  }
  return true;
}

// The fewest open files the launcher, the menu program and a command
// line's redirections and pipe need at once.
constexpr rlim_t kFewestFiles = 16;

int LauncherMain(int argc, char** argv) {
  // No key typed at any moment ends the launcher: keys typed at a handed-off
  // program are for that program.
  for (int number : {SIGINT, SIGQUIT, SIGTSTP}) signal(number, SIG_IGN);
  // A file-size limit fails the write in hand instead of ending the session.
  signal(SIGXFSZ, SIG_IGN);
  bool loginShell = argv[0] && argv[0][0] == '-';
  if (argc >= 2 && strcmp(argv[1], "-c") == 0) {
    // sshd's "ForceCommand menu" runs "menu -c menu" for every session, the
    // sftp subsystem too: a login when the client asked for no command
    // (sshd then sets no SSH_ORIGINAL_COMMAND); anything else is refused.
    if (argc != 3 || strcmp(argv[2], "menu") != 0 || getenv("SSH_ORIGINAL_COMMAND")) {
      fprintf(stderr, "menu: this account runs the QX Menu system and does not run commands (-c)\n");
      return LAUNCHER_NO_COMMANDS;
    }
    loginShell = true;
    argc = 1;
  }
  if (argc >= 3 && strcmp(argv[1], "--check") == 0) return CheckMain(argv[2]);
  // Too few descriptors would fail some open deep inside as "not found" or
  // drop a command without a word: said once, at the start.
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < kFewestFiles) {
    fprintf(stderr, "menu: only %llu files may be open at once (ulimit -n); the menu needs %llu\n",
            static_cast<unsigned long long>(files.rlim_cur), static_cast<unsigned long long>(kFewestFiles));
    return LAUNCHER_NO_MENUQX;
  }
  if (argc >= 2 && strcmp(argv[1], "--accessible") == 0) {
    setenv("QXMENU_ACCESSIBLE", "1", 1);
    argv++;
    argc--;
  }
  if (argc >= 2 && strcmp(argv[1], "--help") == 0) {
    printf(kUsage, SystemScript().c_str());
    return 0;
  }
  if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
    puts("menu (QX Menu) 1.0.0");
    return 0;
  }
  if (argc >= 2 && argv[1][0] == '-') {
    fprintf(stderr, kUsage, SystemScript().c_str());
    return LAUNCHER_USAGE;
  }
  LauncherState state;
  state.menuQx = FindMenuQx();
  if (state.menuQx.empty()) {
    fprintf(stderr, "menu: cannot find MENUQX beside the launcher or on PATH\n");
    return LAUNCHER_NO_MENUQX;
  }
  if (loginShell || argc < 2) {
    // A login shell, or no script given: the default script, in a menu
    // directory of the user's own. MENUQX gets the script in DOS form.
    std::string script, directory, error;
    int status;
    if (!DefaultScript(&script, &directory, &error, &status)) {
      fprintf(stderr, "%s\n", error.c_str());
      return status;
    }
    std::string dos;
    if (!DosFormOfPath(script, &dos) || dos.find(' ') != std::string::npos) {
      fprintf(stderr, "menu: the script %s cannot be named in DOS form (a blank, or no drive holds it)\n",
              script.c_str());
      return LAUNCHER_NO_SCRIPT;
    }
    if (chdir(directory.c_str()) != 0) {
      fprintf(stderr, "menu: cannot enter %s\n", directory.c_str());
      return LAUNCHER_NO_SCRIPT;
    }
    state.menuArgs.push_back(dos);
    for (int i = loginShell ? 1 : 2; i < argc; i++) state.menuArgs.push_back(argv[i]);
  } else {
    for (int i = 1; i < argc; i++) state.menuArgs.push_back(argv[i]);
  }
  for (size_t i = loginShell || argc < 2 ? 1 : 0; i < state.menuArgs.size(); i++) {
    std::string why = BadCommandWord(state.menuArgs[i], i == 0);
    if (!why.empty()) {
      fprintf(stderr, "menu: %s\n", why.c_str());
      return LAUNCHER_USAGE;
    }
  }
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) {
    fprintf(stderr, "menu: cannot read the current directory\n");
    return LAUNCHER_NO_MENUQX;
  }
  state.menuDirectory = cwd;
  // The terminal's description, loaded once for every cls and repair to come.
  LoadTerminalType(1);
  SweepWhenDue(state.menuDirectory);
  struct stat home;
  if (stat(".", &home) != 0) return LAUNCHER_NO_MENUQX;
  for (;;) {
    // A menu directory removed or replaced under the launcher ends it: its
    // files would go to a directory nobody looks at any more.
    struct stat now;
    if (stat(state.menuDirectory.c_str(), &now) != 0 || now.st_ino != home.st_ino || now.st_dev != home.st_dev) {
      EndMenuRuns(state);
      fprintf(stderr, "menu: the menu directory %s was removed or replaced; the menu ends\n",
              state.menuDirectory.c_str());
      return LAUNCHER_NO_MENUQX;
    }
    int status = RunMenuQx(state);
    // The next run, started ahead meanwhile, waits for a hand-off batch.
    if (status != EXIT_HANDOFF) EndMenuRuns(state);
    if (status == EXIT_HANDOFF) {
      StartMenuQxAhead(state);
      if (!RunHandOff(state)) {
        EndMenuRuns(state);
        return LAUNCHER_REFUSED;
      }
      continue;
    }
    if (status == EXIT_HANDOFF_BANG) {
      // A "!" batch that is not there ran nothing: the user is back on the
      // menu, which says so.
      FinalBatch finalBatch = RunFinalBatch(state);
      if (finalBatch == FINAL_MISSING) continue;
      return finalBatch == FINAL_RAN ? 0 : LAUNCHER_REFUSED;
    }
    // Any other end: what the run held goes.
    std::vector<HeldFile> held = TakeHeld(state, &state.received);
    ReleaseAll(&held);
    RepairAfterRun(state, status);
    if (status == 127 || status < 0) {
      fprintf(stderr, "menu: cannot start %s\n", state.menuQx.c_str());
      return LAUNCHER_NO_MENUQX;
    }
    return status;
  }
}
