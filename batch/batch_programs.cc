// Programs of a batch line: found on PATH and started directly, with the
// redirections and pipes done here. No line ever reaches a shell.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "batch/batch.h"
#include "batch/batch_parse.h"
#include "common/codepage.h"
#include "common/spawn.h"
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

// A directory on the way to a program that others may write and that has
// no sticky bit (a 2770 one): any account that may write it can rename
// entries in it, and so swap another program into the judged one's place
// between the lookup and the start, which goes by the name. "" when there
// is none.
std::string SwappableDirectoryOf(const std::string& path) {
  for (size_t cut = path.rfind('/'); cut != std::string::npos && cut > 0; cut = path.rfind('/', cut - 1)) {
    std::string dir = path.substr(0, cut);
    struct stat st;
    if (stat(dir.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) return dir;
  }
  return "";
}

// The program found, unless a directory on its way lets others swap it:
// then "" and a line that says so.
std::string Startable(const std::string& found) {
  std::string dir = SwappableDirectoryOf(found);
  if (dir.empty()) return found;
  BatchError("menu: refused to run " + Cp437ToUtf8(found) + ": others may rename files in " + Cp437ToUtf8(dir));
  return "";
}

}  // namespace

std::string FindProgram(const std::string& word) {
  if (word.empty()) return "";
  std::string found;
  if (word.find_first_of("\\/:") != std::string::npos) {
    if (ResolveDosName(word, true, &found, NAME_SOURCE) && Executable(found)) return Startable(found);
  } else {
    found = SearchPath(word);
    if (!found.empty()) return Startable(found);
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

int StartProgram(const std::string& path, const std::vector<std::string>& words, int in, int out, pid_t* pid) {
  std::vector<std::string> args;
  for (const std::string& w : words) args.push_back(Cp437ToUtf8(w));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  SpawnRequest request;
  request.path = path;
  request.argv = argv.data();
  request.in = in;
  request.out = out;
  // The program gets the terminal's keys: Ctrl+C stops it, not the launcher.
  request.defaultSignals = {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGTERM, SIGHUP, SIGXFSZ};
  // A launcher killed from outside, with no hang-up of the session to end
  // the program, still takes the program with it, as the hang-up would.
  request.hangUpWithCaller = true;
  return SpawnProgram(request, pid);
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
