// Starting a program with posix_spawn.
#include "common/spawn.h"

#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// The first word of a start through the caller's own file: the program
// starter, with the caller's process id and the program's path after it.
constexpr const char* kStarterWord = "qxmenu-start";

// True once the caller's main has looked for the starter's word: only then
// may its own file start programs.
bool gCanStart = false;

int Spawn(const SpawnRequest& request, const char* path, char* const* argv, pid_t* pid) {
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) return ENOMEM;
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int number : request.defaultSignals) sigaddset(&defaults, number);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (request.in >= 0 && request.in != 0) posix_spawn_file_actions_adddup2(&actions, request.in, 0);
  if (request.out >= 0 && request.out != 1) posix_spawn_file_actions_adddup2(&actions, request.out, 1);
  *pid = -1;
  int failed = posix_spawn(pid, path, &actions, &attributes, argv, request.envp ? request.envp : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) *pid = -1;
  return failed;
}

}  // namespace

int SpawnProgram(const SpawnRequest& request, pid_t* pid) {
  // The leader of the terminal's session takes its foreground programs
  // along by itself: the kernel hangs them up when it ends. Any other
  // caller starts the program through its own file, which sets the
  // program's parent-death signal (posix_spawn has no such setting).
  if (request.hangUpWithCaller && gCanStart && getsid(0) != getpid()) {
    std::string parent = std::to_string(getpid());
    std::vector<char*> argv = {const_cast<char*>(kStarterWord), parent.data(), const_cast<char*>(request.path.c_str())};
    for (char* const* a = request.argv; *a; a++) argv.push_back(*a);
    argv.push_back(nullptr);
    int failed = Spawn(request, "/proc/self/exe", argv.data(), pid);
    // Without /proc the program starts as it is.
    if (failed != ENOENT) return failed;
  }
  return Spawn(request, request.path.c_str(), request.argv, pid);
}

std::string SpawnFailure(int error) {
  if (error == EAGAIN) return "too many processes for this account (ulimit -u)";
  if (error == ENOEXEC) return "not a program this system can run";
  return strerror(error);
}

void RunAsProgramStarter(int argc, char** argv) {
  gCanStart = true;
  if (argc < 4 || strcmp(argv[0], kStarterWord) != 0) return;
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  // A caller already gone by now is hung up on all the same.
  if (getppid() != static_cast<pid_t>(atol(argv[1]))) raise(SIGHUP);
  execve(argv[2], argv + 3, environ);
  int error = errno;
  std::string line = std::string("Cannot start ") + argv[3] + ": " + SpawnFailure(error) + "\r\n";
  ssize_t ignored = write(2, line.data(), line.size());
  (void)ignored;
  _exit(error == ENOENT ? 127 : 126);
}
