// The launcher `menu`.
#include "launcher/launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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
#include "handoff/exit_status.h"
#include "handoff/handoff_files.h"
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

// Sweeps the menu directory for leftovers of dead runs, at most once in
// kStaleSeconds: nothing younger is ever swept, and reading a large shared
// directory after every command would cost each round trip its time.
void SweepWhenDue(const std::string& directory) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (gLastSweep.tv_sec != 0 && now.tv_sec - gLastSweep.tv_sec < kStaleSeconds) return;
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
    "Without SCRIPT the script is $QXMENU_SCRIPT, ~/.config/qxmenu/menu.mnu or\n"
    "%s, and the menu directory $QXMENU_DIR or ~/.qxmenu.\n"
    "\n"
    "Exit status: 0 after the exit password or a \"!\" option; MENUQX's status for\n"
    "its other ends (see MENUQX(1)); 64 usage or a bad script name, 65 MENUQX not\n"
    "found, 66 a hand-off batch file refused, 67 started with -c, 68 no script,\n"
    "69 the menu directory refused. --check: 0 clean, 1 findings, 2 unreadable.\n";

// The menu directory, for the stale-file check inside wait loops.
std::string gMenuDirectory;

// Inside a batch's wait loop: a delbat.bat left by a run that died must not
// keep this user waiting.
void OnBatchWait() { RemoveIfStale(gMenuDirectory + "/delbat.bat"); }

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

// True when a path still names the very file seen before: inode numbers are
// reused at once, so the time of its last change must match too.
bool SameFile(const struct stat& before, const std::string& path) {
  struct stat now;
  return lstat(path.c_str(), &now) == 0 && now.st_dev == before.st_dev && now.st_ino == before.st_ino &&
         now.st_mtim.tv_sec == before.st_mtim.tv_sec && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
         now.st_size == before.st_size;
}

// A fresh interpreter state for the hand-off's batches.
BatchState HandOffState() {
  BatchState state;
  state.checkBatch = HandOffBatchAllowed;
  state.onWait = OnBatchWait;
  return state;
}

// True when QXDRIVES (or the default C:) gives a drive letter a directory.
bool DriveMapped(char letter) { return !LoadDriveMap().directory[letter - 'A'].empty(); }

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

int RunMenuQx(const LauncherState& state) {
  std::vector<std::string> args = {state.menuQx};
  if (!state.menuArgs.empty()) args.push_back(state.menuArgs[0]);
  args.push_back("CALLCHILD");
  for (size_t i = 1; i < state.menuArgs.size(); i++) args.push_back(state.menuArgs[i]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // posix_spawn starts it without copying the launcher's memory first.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int number : {SIGINT, SIGQUIT, SIGTSTP, SIGPIPE, SIGTERM, SIGHUP}) sigaddset(&defaults, number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  int failed = posix_spawn(&pid, state.menuQx.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) return 127;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

// What finding a hand-off batch of the menu directory gave.
enum Found { FOUND, MISSING, REFUSED };

// Finds a batch the menu program left and checks that it may run.
Found FindHandOffBatch(const LauncherState& state, const char* name, std::string* path) {
  if (!MenuFile(state, name, path)) {
    fprintf(stderr, "menu: the menu program handed off, but %s is missing\n", name);
    return MISSING;
  }
  std::string why;
  if (!HandOffBatchAllowed(*path, &why)) {
    fprintf(stderr, "%s\n", why.c_str());
    return REFUSED;
  }
  return FOUND;
}

bool RunHandOff(const LauncherState& state) {
  std::string runmen;
  Found found = FindHandOffBatch(state, "RUNMEN.BAT", &runmen);
  if (found != FOUND) return found == MISSING;
  // Line 2 names the temporary batch; it is cleaned up below if its own
  // last lines did not get that far.
  std::vector<std::string> lines = SplitLines(ReadSmall(runmen));
  std::string tempBatch;
  if (lines.size() >= 2) ResolveDosName(lines[1], true, &tempBatch);
  struct stat ran, temp;
  bool haveRan = lstat(runmen.c_str(), &ran) == 0;
  bool haveTemp = !tempBatch.empty() && lstat(tempBatch.c_str(), &temp) == 0;
  int held = haveTemp ? HoldBatch(tempBatch) : -1;
  BatchState batch = HandOffState();
  bool started = RunBatchFile(batch, runmen) != kBatchNotRun;
  if (held >= 0) close(held);
  if (chdir(state.menuDirectory.c_str()) != 0) {
    fprintf(stderr, "menu: the menu directory %s is gone\n", state.menuDirectory.c_str());
    exit(LAUNCHER_NO_MENUQX);
  }
  // A RUNMEN.BAT whose batch never started would keep every user waiting,
  // and a temporary batch whose last lines did not run would stay: this
  // run's own files go, and only those (another user's may have the name now).
  if (!started && haveRan && SameFile(ran, runmen)) unlink(runmen.c_str());
  if (haveTemp && Own(tempBatch) && SameFile(temp, tempBatch)) unlink(tempBatch.c_str());
  std::string delbat;
  if (MenuFile(state, "delbat.bat", &delbat) && Own(delbat) && !tempBatch.empty()) {
    std::string name = tempBatch.substr(tempBatch.rfind('/') + 1);
    std::string text = ReadSmall(delbat);
    if (text.find(name) != std::string::npos || text.find(name.substr(0, name.size() - 4)) != std::string::npos)
      unlink(delbat.c_str());
  }
  SweepWhenDue(state.menuDirectory);
  return true;
}

bool RunFinalBatch(const LauncherState& state) {
  std::string final;
  Found found = FindHandOffBatch(state, "MENXXXX.BAT", &final);
  if (found != FOUND) return found == MISSING;
  BatchState batch = HandOffState();
  // The batch is read whole before it runs, so it can go at once.
  RunBatchFile(batch, final);
  if (chdir(state.menuDirectory.c_str()) == 0 && Own(final)) unlink(final.c_str());
  return true;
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
  std::vector<Finding> findings = CheckScriptBytes(bytes, context);
  for (const Finding& f : findings)
    printf("%s:%d: %s\n", path.c_str(), f.line, Cp437TextToUtf8(f.message).c_str());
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

bool DefaultScript(std::string* script, std::string* directory, std::string* error, int* status) {
  *status = LAUNCHER_NO_SCRIPT;
  const char* home = getenv("HOME");
  const char* fromEnvironment = getenv("QXMENU_SCRIPT");
  std::vector<std::string> candidates;
  if (fromEnvironment && *fromEnvironment) {
    candidates.push_back(fromEnvironment);
  } else {
    if (home && *home) candidates.push_back(std::string(home) + "/.config/qxmenu/menu.mnu");
    candidates.push_back(SystemScript());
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
  if (lstat(directory->c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
    *error = "menu: the menu directory " + *directory + " is not a directory of your own";
    return false;
  }
  return true;
}

int LauncherMain(int argc, char** argv) {
  if (argc >= 2 && strcmp(argv[1], "-c") == 0) {
    fprintf(stderr, "menu: this account runs the QX Menu system and does not run commands (-c)\n");
    return LAUNCHER_NO_COMMANDS;
  }
  if (argc >= 3 && strcmp(argv[1], "--check") == 0) return CheckMain(argv[2]);
  bool loginShell = argv[0] && argv[0][0] == '-';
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
  gMenuDirectory = cwd;
  // Keys typed at a handed-off program are for that program: the launcher
  // itself never stops for them.
  for (int number : {SIGINT, SIGQUIT, SIGTSTP}) signal(number, SIG_IGN);
  SweepWhenDue(state.menuDirectory);
  struct stat home;
  if (stat(".", &home) != 0) return LAUNCHER_NO_MENUQX;
  for (;;) {
    // A menu directory removed or replaced under the launcher ends it: its
    // files would go to a directory nobody looks at any more.
    struct stat now;
    if (stat(state.menuDirectory.c_str(), &now) != 0 || now.st_ino != home.st_ino || now.st_dev != home.st_dev) {
      fprintf(stderr, "menu: the menu directory %s was removed or replaced; the menu ends\n",
              state.menuDirectory.c_str());
      return LAUNCHER_NO_MENUQX;
    }
    int status = RunMenuQx(state);
    if (status == EXIT_HANDOFF) {
      if (!RunHandOff(state)) return LAUNCHER_REFUSED;
      continue;
    }
    if (status == EXIT_HANDOFF_BANG) return RunFinalBatch(state) ? 0 : LAUNCHER_REFUSED;
    if (status == 127 || status < 0) {
      fprintf(stderr, "menu: cannot start %s\n", state.menuQx.c_str());
      return LAUNCHER_NO_MENUQX;
    }
    return status;
  }
}
