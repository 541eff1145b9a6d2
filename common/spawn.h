// Starting a program: every process the programs start goes through here,
// with posix_spawn, which neither copies the caller's memory nor runs any
// of its code in the new process.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// What a program starts with.
struct SpawnRequest {
  std::string path;                 // the program's file
  char* const* argv = nullptr;      // its words, ended by a null
  char* const* envp = nullptr;      // its environment; null for the caller's
  int in = -1;                      // its standard input, or -1 for the caller's
  int out = -1;                     // its standard output, or -1 for the caller's
  std::vector<int> defaultSignals;  // signals it starts with their default action
  // It gets SIGHUP when the caller ends, as a hang-up of the terminal would
  // send it: a caller killed from outside takes it along.
  bool hangUpWithCaller = false;
};

// Starts the program with no signal blocked; 0 and its process id, or the
// error number of the failed start (EAGAIN under a process limit, ENOENT,
// EACCES, ENOEXEC...), with nothing started.
int SpawnProgram(const SpawnRequest& request, pid_t* pid);

// The reason a start failed, in words for a user.
std::string SpawnFailure(int error);

// A caller that starts programs with hangUpWithCaller calls this first
// thing in main: started as the program starter (by SpawnProgram, from the
// caller's own file), the process sets the hang-up and becomes the
// program, and this does not return. A caller that never calls it starts
// its programs without the hang-up, unless it leads the terminal's session.
void RunAsProgramStarter(int argc, char** argv);
