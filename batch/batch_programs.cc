// Programs of a batch line: found on PATH and started directly, with the
// redirections and pipes done here. No line ever reaches a shell.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "batch/batch.h"
#include "batch/batch_parse.h"
#include "common/codepage.h"
#include "common/text.h"
#include "console/dos_files.h"

namespace {

// True when a path is an executable regular file.
bool Executable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// Looks a program name up in each directory of PATH, without regard to case.
std::string SearchPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string list = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    std::string dir = list.substr(start, end - start);
    if (dir.empty()) dir = ".";
    std::string exact = dir + "/" + Cp437ToUtf8(name);
    if (Executable(exact)) return exact;
    std::string found;
    if (ResolveInDirectory(dir, name, &found) && Executable(found)) return found;
    start = end + 1;
  }
  return "";
}

// Opens the input of a redirection.
int OpenInput(const std::string& name, std::string* error) {
  if (IsNullDevice(name)) return open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::string path;
  int fd = ResolveDosName(name, true, &path) ? open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) *error = "File not found - " + Cp437ToUtf8(name);
  return fd;
}

// Starts one program with its standard input and output; -1 on failure.
// posix_spawn starts it without copying the launcher's memory first.
pid_t Start(const std::string& path, const std::vector<std::string>& words, int in, int out) {
  std::vector<std::string> args;
  for (const std::string& w : words) args.push_back(Cp437ToUtf8(w));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0 && in != 0) posix_spawn_file_actions_adddup2(&actions, in, 0);
  if (out >= 0 && out != 1) posix_spawn_file_actions_adddup2(&actions, out, 1);
  // The program gets the terminal's keys: Ctrl+C stops it, not the launcher.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int number : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGTERM, SIGHUP}) sigaddset(&defaults, number);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  if (posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

}  // namespace

std::string FindProgram(const std::string& word) {
  if (word.empty()) return "";
  std::string found;
  if (word.find_first_of("\\/:") != std::string::npos) {
    if (ResolveDosName(word, true, &found) && Executable(found)) return found;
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

int RunPipeline(BatchState& state, const Pipeline& pipeline) {
  if (state.dryRun) {
    for (const BatchCommand& c : pipeline.commands) state.trace.push_back("run " + c.text);
    return 0;
  }
  std::vector<std::string> paths;
  for (const BatchCommand& c : pipeline.commands) {
    std::string path = FindProgram(c.words[0]);
    if (path.empty()) {
      BatchError("Bad command or file name - " + Cp437ToUtf8(c.words[0]));
      return 127;
    }
    paths.push_back(path);
  }
  std::vector<pid_t> pids;
  int previous = -1;
  bool failed = false;
  bool notStarted = false;
  for (size_t i = 0; i < pipeline.commands.size() && !failed; i++) {
    const BatchCommand& c = pipeline.commands[i];
    std::string error;
    int in = previous;
    if (!c.input.empty()) {
      if (in >= 0) close(in);
      in = OpenInput(c.input, &error);
    }
    int pipeFds[2] = {-1, -1};
    int out = -1;
    if (!c.output.empty()) {
      out = OpenBatchOutput(c.output, c.append, &error);
    } else if (i + 1 < pipeline.commands.size()) {
      if (pipe2(pipeFds, O_CLOEXEC) == 0) out = pipeFds[1];
    }
    if ((!c.input.empty() && in < 0) || (!c.output.empty() && out < 0)) {
      BatchError(error);
      failed = true;
    } else {
      pid_t pid = Start(paths[i], c.words, in, out);
      if (pid > 0) pids.push_back(pid);
      // A program that cannot be started ends as one that could not run.
      if (pid <= 0 && i + 1 == pipeline.commands.size()) notStarted = true;
    }
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    previous = pipeFds[0];
    if (!c.output.empty() && pipeFds[0] < 0 && i + 1 < pipeline.commands.size()) previous = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  if (previous >= 0) close(previous);
  int status = failed ? 1 : 0;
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
    if (i + 1 == pids.size()) {
      if (WIFEXITED(wstatus)) status = WEXITSTATUS(wstatus);
      else if (WIFSIGNALED(wstatus)) status = 128 + WTERMSIG(wstatus);
    }
  }
  return notStarted ? 127 : status;
}
