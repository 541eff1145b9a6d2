// Runs a piece of a test as another account, in a child process: the rules
// on owners bite only for a user that is not root. The piece returns ""
// when all went as it should, else what went wrong; what it writes on its
// standard error is kept for the test to read.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

struct RunAsResult {
  std::string failure;  // "" when the piece found nothing wrong
  std::string said;     // its standard error
};

template <typename Piece>
RunAsResult RunAs(uid_t uid, gid_t gid, Piece piece) {
  int report[2], err[2];
  if (pipe(report) != 0 || pipe(err) != 0) return {"no pipe", ""};
  pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    close(err[0]);
    dup2(err[1], 2);
    gid_t groups[] = {gid};
    std::string failure;
    if (setgroups(1, groups) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
      failure = "cannot become the account";
    } else {
      failure = piece();
    }
    ssize_t ignored = write(report[1], failure.data(), failure.size());
    (void)ignored;
    _exit(0);
  }
  close(report[1]);
  close(err[1]);
  RunAsResult result;
  char buffer[4096];
  for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
    result.failure.append(buffer, static_cast<size_t>(n));
  for (ssize_t n; (n = read(err[0], buffer, sizeof buffer)) > 0;) result.said.append(buffer, static_cast<size_t>(n));
  close(report[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) result.failure += " (the child was ended by a signal)";
  return result;
}
