// Starting a program with posix_spawn.
#include "common/spawn.h"

#include <signal.h>
#include <spawn.h>

#include <cerrno>
#include <cstring>

extern char** environ;

int SpawnProgram(const SpawnRequest& request, pid_t* pid) {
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
  int failed = posix_spawn(pid, request.path.c_str(), &actions, &attributes, request.argv,
                           request.envp ? request.envp : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) *pid = -1;
  return failed;
}

std::string SpawnFailure(int error) {
  if (error == EAGAIN) return "too many processes for this account (ulimit -u)";
  if (error == ENOEXEC) return "not a program this system can run";
  return strerror(error);
}
