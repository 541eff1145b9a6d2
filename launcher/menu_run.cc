// A run of the menu program: started in the foreground with the channel
// for the files it holds, and waited for.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "batch/batch.h"
#include "common/spawn.h"
#include "handoff/exit_status.h"
#include "handoff/held_channel.h"
#include "launcher/launcher.h"

extern char** environ;

namespace {

// The launcher's environment without the variables it sets for each run.
std::vector<std::string> PassedEnvironment() {
  std::vector<std::string> env;
  const std::string prefixes[] = {std::string(kHeldChannelVariable) + "=", std::string(kNoteVariable) + "="};
  for (char** e = environ; *e; e++) {
    std::string entry = *e;
    bool ours = false;
    for (const std::string& prefix : prefixes) ours = ours || entry.rfind(prefix, 0) == 0;
    if (!ours) env.push_back(entry);
  }
  return env;
}

// SIGTERM to the launcher while the menu shows: the run shown is ended
// too, and the launcher ends once the terminal is put right.
volatile sig_atomic_t gShownRun = 0;
volatile sig_atomic_t gTerminated = 0;

void OnTerminate(int) {
  int saved = errno;
  gTerminated = 1;
  if (gShownRun > 0) kill(static_cast<pid_t>(gShownRun), SIGTERM);
  errno = saved;
}

}  // namespace

bool TerminatedAtMenu() { return gTerminated != 0; }

int RunMenuQx(LauncherState& state) {
  std::vector<std::string> args = {state.menuQx};
  if (!state.menuArgs.empty()) args.push_back(state.menuArgs[0]);
  args.push_back("CALLCHILD");
  for (size_t i = 1; i < state.menuArgs.size(); i++) args.push_back(state.menuArgs[i]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The notes of the last run for the menu program to show.
  std::string note = JoinNotes(state.notes);
  state.notes.clear();
  // The menu program puts the terminal back itself, unless it is killed.
  state.terminalBefore = SaveTerminal(0);
  state.killedBy = 0;
  int own = -1, child = -1;
  bool channel = OpenHeldChannel(&own, &child);
  std::vector<std::string> env = PassedEnvironment();
  if (channel) {
    fcntl(child, F_SETFD, 0);  // the run inherits its end
    env.push_back(std::string(kHeldChannelVariable) + "=" + std::to_string(child));
  }
  if (!note.empty()) env.push_back(std::string(kNoteVariable) + "=" + note);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // The keyboard's signals stay ignored: a Ctrl+C or Ctrl+\ typed before
  // the menu program puts the terminal in raw mode must not end it.
  SpawnRequest request;
  request.path = state.menuQx;
  request.argv = argv.data();
  request.envp = envp.data();
  request.defaultSignals = {SIGPIPE, SIGTERM, SIGHUP};
  pid_t pid = -1;
  int failed = SpawnProgram(request, &pid);
  if (channel) fcntl(child, F_SETFD, FD_CLOEXEC);
  if (failed != 0) {
    if (channel) {
      close(own);
      close(child);
    }
    return 127;
  }
  gShownRun = pid;
  struct sigaction terminate = {}, before;
  terminate.sa_handler = OnTerminate;
  sigemptyset(&terminate.sa_mask);
  sigaction(SIGTERM, &terminate, &before);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  sigaction(SIGTERM, &before, nullptr);
  gShownRun = 0;
  state.received.clear();
  if (channel) {
    state.received = ReceiveAllHeld(own);
    close(own);
    close(child);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  state.killedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return 128 + state.killedBy;
}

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
