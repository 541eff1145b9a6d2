// Programs of a batch line: found on PATH and started directly, with the
// redirections and pipes done here. No line ever reaches a shell.
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "batch/batch.h"
#include "batch/batch_parse.h"
#include "common/codepage.h"
#include "common/text.h"
#include "names/dos_files.h"

namespace {

// True when a path is an executable regular file.
bool Executable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Looks a program name up in each directory of PATH, without regard to case,
// under the rule for a source: a directory of PATH that another account may
// write, or in a confined session the user's own, supplies nothing. An empty
// entry of PATH names no directory.
std::string SearchPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    start = end + 1;
    if (dir.empty()) continue;
    // The exact name, when it is there, is what this finds.
    std::string found;
    if (ResolveInDirectory(dir, name, &found, NAME_SOURCE) && Executable(found)) return found;
  }
  return "";
}

}  // namespace

std::string FindProgram(const std::string& word) {
  if (word.empty()) return "";
  std::string found;
  if (word.find_first_of("\\/:") != std::string::npos) {
    if (ResolveDosName(word, true, &found, NAME_SOURCE) && Executable(found)) return found;
  } else {
    found = SearchPath(word);
    if (!found.empty()) return found;
  }
  // Names carried over from DOS: WP.EXE runs wp.
  std::string upper = UpperCase(word);
  if (upper.size() > 4 && (upper.substr(upper.size() - 4) == ".EXE" || upper.substr(upper.size() - 4) == ".COM"))
    return FindProgram(word.substr(0, word.size() - 4));
  return "";
}

int OpenBatchInput(const std::string& name, std::string* error) {
  if (IsNullDevice(name)) return open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::string path;
  std::string why;
  // A directory is no file to read, as in DOS: not found.
  int fd = ResolveDosName(name, true, &path) ? OpenOnlyRegular(path, O_RDONLY | O_CLOEXEC, &why) : -1;
  if (fd < 0) *error = (why.empty() ? "File not found - " : "Access denied - ") + Cp437ToUtf8(name) + why;
  return fd;
}

namespace {

// What the started program's first moments need, set up by the launcher.
struct ProgramStart {
  const char* path;        // the program
  char* const* argv;       // its words
  int in;                  // its standard input, or -1 to keep the launcher's
  int out;                 // its standard output, or -1 to keep the launcher's
  const sigset_t* defaults;  // signals it starts with their default action
  pid_t parent;            // the launcher that waits for it
};

// The started program's side, before it becomes the program. It shares the
// launcher's memory until the exec, so it changes nothing but its own
// descriptors and signal settings, and marks none of the launcher's stack
// for the address checker of a checked build.
__attribute__((no_sanitize_address)) int BecomeProgram(void* argument) {
  const ProgramStart& s = *static_cast<const ProgramStart*>(argument);
  // No handler of the launcher runs here: those signals and the ones the
  // program must see as they come start with their default action. The
  // launcher handles no real-time signal, and an ignored one stays ignored
  // as it would across exec, so only the classic ones are looked at.
  for (int number = 1; number < SIGRTMIN; number++) {
    struct sigaction action;
    if (sigaction(number, nullptr, &action) != 0) continue;
    bool function = (action.sa_flags & SA_SIGINFO) || (action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL);
    if (!function && (action.sa_handler == SIG_DFL || !sigismember(s.defaults, number))) continue;
    action = {};
    action.sa_handler = SIG_DFL;
    sigaction(number, &action, nullptr);
  }
  // A launcher killed from outside, with no hang-up of the session to end
  // the program, still takes the program with it, as the hang-up would.
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (getppid() != s.parent) raise(SIGHUP);
  if (s.in >= 0 && s.in != 0 && dup2(s.in, 0) < 0) _exit(127);
  if (s.out >= 0 && s.out != 1 && dup2(s.out, 1) < 0) _exit(127);
  execve(s.path, s.argv, environ);
  // A program that cannot be started ends as one whose start failed: 127.
  _exit(127);
}

}  // namespace

int StartProgram(const std::string& path, const std::vector<std::string>& words, int in, int out) {
  std::vector<std::string> args;
  for (const std::string& w : words) args.push_back(Cp437ToUtf8(w));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The program gets the terminal's keys: Ctrl+C stops it, not the launcher.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int number : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGTERM, SIGHUP, SIGXFSZ}) sigaddset(&defaults, number);
  ProgramStart start = {path.c_str(), argv.data(), in, out, &defaults, getpid()};
  // The program starts on the launcher's memory, as posix_spawn starts it,
  // without copying it first as fork would on every command; the launcher
  // waits until it has become the program. No signal reaches the launcher's
  // handlers on the way, in the launcher or in the program.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &before);
  alignas(16) char stack[32 * 1024];
  pid_t pid = clone(BecomeProgram, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (pid > 0) return pid;
  // A program that cannot be started ends as one whose start failed: 127.
  pid = fork();
  if (pid == 0) _exit(127);
  return pid;
}

int WaitPrograms(const std::vector<int>& pids, bool* killed) {
  int status = 0;
  if (killed) *killed = false;
  for (size_t i = 0; i < pids.size(); i++) {
    int wstatus = 0;
    for (;;) {
      pid_t r = waitpid(pids[i], &wstatus, WUNTRACED);
      if (r < 0 && errno == EINTR) continue;
      // A program stopped with Ctrl+Z would leave the user with nothing to
      // type at: it is carried on instead.
      if (r > 0 && WIFSTOPPED(wstatus)) {
        kill(pids[i], SIGCONT);
        continue;
      }
      break;
    }
    if (WIFEXITED(wstatus)) status = WEXITSTATUS(wstatus);
    else if (WIFSIGNALED(wstatus)) {
      status = 128 + WTERMSIG(wstatus);
      if (killed) *killed = true;
    }
  }
  return status;
}
