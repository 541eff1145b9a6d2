// Runs of the menu program: each started with a start gate, the next one
// ahead of time while the menu shows and held at its gate until the
// hand-off batch is over.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "handoff/handoff_files.h"
#include "handoff/held_channel.h"
#include "handoff/start_gate.h"
#include "launcher/launcher.h"

extern char** environ;

namespace {

// How long a run has gone on before the next one is started ahead: its
// start is over by then, so the two do not share the processor.
constexpr int kAheadAfterMs = 50;

// A run started ahead and the reaper thread hold descriptors of the
// launcher's while a batch runs; under a tight limit of open files the
// descriptors stay the batch's, and runs start and end as they did before.
constexpr rlim_t kFilesForAhead = 64;

bool RoomForMoreFiles() {
  struct rlimit files;
  return getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= kFilesForAhead;
}

// The launcher's environment without the variables it sets for each run.
std::vector<std::string> PassedEnvironment() {
  std::vector<std::string> env;
  const std::string prefixes[] = {std::string(kHeldChannelVariable) + "=", std::string(kNoteVariable) + "=",
                                  std::string(kStartGateVariable) + "="};
  for (char** e = environ; *e; e++) {
    std::string entry = *e;
    bool ours = false;
    for (const std::string& prefix : prefixes) ours = ours || entry.rfind(prefix, 0) == 0;
    if (!ours) env.push_back(entry);
  }
  return env;
}

double NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string WorkingDirectory() {
  char cwd[PATH_MAX];
  return getcwd(cwd, sizeof cwd) ? cwd : "";
}

// The variables that a run waiting at its start gate takes from the gate:
// the menu program reads them only after the gate, and every hand-off
// batch sets HT, the way back to the option that ran.
const char* const kGateVariables[] = {"HT"};

// Whether an environment entry sets a variable the gate passes.
bool GatePasses(const std::string& entry) {
  for (const char* variable : kGateVariables)
    if (entry.rfind(std::string(variable) + "=", 0) == 0) return true;
  return false;
}

// The changes from the environment a run was started with to NOW, as the
// gate passes them; false when another variable changed, which the run may
// have read already (the loader's, the terminal type, the locale).
bool GateChanges(const std::vector<std::string>& then, const std::vector<std::string>& now,
                 std::vector<std::string>* changes) {
  std::vector<std::string> thenRest, nowRest;
  for (const std::string& entry : then)
    if (!GatePasses(entry)) thenRest.push_back(entry);
  for (const std::string& entry : now)
    if (!GatePasses(entry)) nowRest.push_back(entry);
  if (thenRest != nowRest) return false;
  for (const char* variable : kGateVariables) {
    std::string prefix = std::string(variable) + "=";
    auto value = [&](const std::vector<std::string>& env) -> const std::string* {
      for (const std::string& entry : env)
        if (entry.rfind(prefix, 0) == 0) return &entry;
      return nullptr;
    };
    const std::string* before = value(then);
    const std::string* after = value(now);
    if (before && after && *before == *after) continue;
    if (before || after) changes->push_back(after ? *after : variable);
  }
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Starts MENUQX with the launcher's environment, the channel, its gate and
// the note ("" for none); the run waits at the gate until it is opened.
bool StartMenuQx(const LauncherState& state, const std::string& note, MenuRun* run) {
  std::vector<std::string> args = {state.menuQx};
  if (!state.menuArgs.empty()) args.push_back(state.menuArgs[0]);
  args.push_back("CALLCHILD");
  for (size_t i = 1; i < state.menuArgs.size(); i++) args.push_back(state.menuArgs[i]);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  run->channel = OpenHeldChannel(&run->own, &run->child);
  int gate = -1;
  if (!OpenStartGate(&run->gate, &gate)) run->gate = gate = -1;
  std::vector<std::string> env = PassedEnvironment();
  // The run inherits its ends of the channel and of the gate.
  if (run->channel) {
    fcntl(run->child, F_SETFD, 0);
    env.push_back(std::string(kHeldChannelVariable) + "=" + std::to_string(run->child));
  }
  if (gate >= 0) {
    fcntl(gate, F_SETFD, 0);
    env.push_back(std::string(kStartGateVariable) + "=" + std::to_string(gate));
  }
  if (!note.empty()) env.push_back(std::string(kNoteVariable) + "=" + note);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  // posix_spawn starts it without copying the launcher's memory first.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // The keyboard's signals stay ignored: a Ctrl+C or Ctrl+\ typed before
  // the menu program puts the terminal in raw mode must not end it.
  for (int number : {SIGPIPE, SIGTERM, SIGHUP}) sigaddset(&defaults, number);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  run->pid = -1;
  int failed = posix_spawn(&run->pid, state.menuQx.c_str(), nullptr, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  // The programs of a batch that runs meanwhile get neither.
  if (gate >= 0) close(gate);
  if (run->channel) fcntl(run->child, F_SETFD, FD_CLOEXEC);
  if (failed == 0) return true;
  if (run->channel) {
    close(run->own);
    close(run->child);
  }
  if (run->gate >= 0) close(run->gate);
  *run = MenuRun{};
  return false;
}

// The reaper thread and the pipe on which it gets the runs to reap; feed
// is -1 while there is no thread.
struct ReaperThread {
  int feed = -1;
  pthread_t thread;
};
ReaperThread gReaper;

void* Reap(void* arg) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
  pid_t pid;
  while (read(fd, &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid)) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  close(fd);
  return nullptr;
}

// Has a run that said it was over reaped the moment its process ends, by a
// thread of the launcher that does nothing else: no run stays a zombie
// while the batch runs. The thread takes no signal: they stay the main
// thread's, whose waits they end. False when the thread cannot be had.
bool ReapWhenEnded(pid_t pid) {
  if (gReaper.feed < 0) {
    if (!RoomForMoreFiles()) return false;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return false;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    int failed = pthread_create(&gReaper.thread, nullptr, Reap, reinterpret_cast<void*>(static_cast<intptr_t>(ends[0])));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (failed != 0) {
      close(ends[0]);
      close(ends[1]);
      return false;
    }
    gReaper.feed = ends[1];
  }
  return write(gReaper.feed, &pid, sizeof pid) == static_cast<ssize_t>(sizeof pid);
}

// Waits until the thread has reaped every run it was given, and ends it.
void FinishReaping() {
  if (gReaper.feed < 0) return;
  close(gReaper.feed);
  pthread_join(gReaper.thread, nullptr);
  gReaper.feed = -1;
}

// Gives up the run started ahead, if any: closed, its gate ends it by
// itself; killed, it is gone before the next run starts.
void DropMenuQxAhead(LauncherState& state) {
  MenuAhead& ahead = state.ahead;
  if (ahead.run.gate >= 0) close(ahead.run.gate);
  if (ahead.run.pid > 0) {
    kill(ahead.run.pid, SIGKILL);
    while (waitpid(ahead.run.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (ahead.run.channel) {
    close(ahead.run.own);
    close(ahead.run.child);
  }
  ahead = MenuAhead{};
}

// Waits for the run to end and takes what it handed on. A run that goes
// on for a moment (it shows the menu) has the next run started ahead
// meanwhile: loaded and waiting at its gate by the time a choice hands off.
// A run that says it is over is not waited for while its process ends
// (closing its files and freeing its memory takes a while): it is reaped
// later.
int WaitForMenuQx(LauncherState& state, MenuRun& run) {
  int said = -1;  // the status the run said it ends with
  if (run.gate >= 0) {
    bool aheadDue = state.ahead.run.pid <= 0;
    double due = NowMs() + kAheadAfterMs;
    for (;;) {
      struct pollfd gate = {run.gate, POLLIN, 0};
      int timeout = aheadDue ? std::max(0, static_cast<int>(due - NowMs())) : -1;
      int ready = poll(&gate, 1, timeout);
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) break;
      if (ready == 0) {
        aheadDue = false;
        StartMenuQxAhead(state);
        continue;
      }
      if (ReadGateWord(run.gate, &said) != GATE_NOTHING) break;
    }
    close(run.gate);
  }
  int status = 0;
  if (said >= 0) {
    // Reaped by the thread, or else at the next run.
    if (!ReapWhenEnded(run.pid)) state.ending.push_back(run.pid);
  } else {
    while (waitpid(run.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  state.received.clear();
  if (run.channel) {
    state.received = ReceiveAllHeld(run.own);
    close(run.own);
    close(run.child);
  }
  run = MenuRun{};
  if (said >= 0) return said;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  state.killedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return 128 + state.killedBy;
}

// Reaps the runs that said they were over and have ended since; with
// WAIT, waits for those still ending.
void ReapEndedRuns(LauncherState& state, bool wait) {
  std::vector<pid_t> left;
  for (pid_t pid : state.ending) {
    pid_t r;
    do {
      r = waitpid(pid, nullptr, wait ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) left.push_back(pid);
  }
  state.ending = left;
}

// Opens the gate of the run started ahead, when nothing it was started
// with has changed since but what the gate passes: the launcher's
// environment and working directory, and MENUQX itself (the supervisor
// replaces the file when it saves the settings the program carries).
// Otherwise the run is given up.
bool OpenMenuQxAhead(LauncherState& state, const std::string& note, MenuRun* run) {
  MenuAhead& ahead = state.ahead;
  if (ahead.run.pid <= 0) return false;
  struct stat now;
  std::vector<std::string> changes;
  bool same = stat(state.menuQx.c_str(), &now) == 0 && SameFile(now, ahead.program) &&
              WorkingDirectory() == ahead.directory && GateChanges(ahead.environment, PassedEnvironment(), &changes);
  if (!note.empty()) changes.push_back(std::string(kNoteVariable) + "=" + note);
  if (!same || !PassStartGate(ahead.run.gate, changes)) {
    DropMenuQxAhead(state);
    return false;
  }
  *run = ahead.run;
  ahead = MenuAhead{};
  return true;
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

int RunMenuQx(LauncherState& state) {
  ReapEndedRuns(state, false);
  // The notes of the last run for the menu program to show.
  std::string note = JoinNotes(state.notes);
  state.notes.clear();
  // The menu program puts the terminal back itself, unless it is killed.
  state.terminalBefore = SaveTerminal(0);
  state.killedBy = 0;
  MenuRun run;
  if (!OpenMenuQxAhead(state, note, &run)) {
    if (!StartMenuQx(state, note, &run)) return 127;
    if (run.gate >= 0) PassStartGate(run.gate, {});
  }
  gShownRun = run.pid;
  struct sigaction terminate = {}, before;
  terminate.sa_handler = OnTerminate;
  sigemptyset(&terminate.sa_mask);
  sigaction(SIGTERM, &terminate, &before);
  int status = WaitForMenuQx(state, run);
  sigaction(SIGTERM, &before, nullptr);
  gShownRun = 0;
  return status;
}

bool TerminatedAtMenu() { return gTerminated != 0; }

void StartMenuQxAhead(LauncherState& state) {
  MenuAhead& ahead = state.ahead;
  if (ahead.run.pid > 0 || !RoomForMoreFiles()) return;
  ahead.environment = PassedEnvironment();
  ahead.directory = WorkingDirectory();
  // Without a gate it could not wait.
  if (stat(state.menuQx.c_str(), &ahead.program) != 0 || !StartMenuQx(state, "", &ahead.run) ||
      ahead.run.gate < 0) {
    DropMenuQxAhead(state);
  }
}

void EndMenuRuns(LauncherState& state) {
  DropMenuQxAhead(state);
  // The launcher outlives every run: a run still ending when its launcher
  // went would be sent SIGTERM on its way out.
  FinishReaping();
  ReapEndedRuns(state, true);
}
