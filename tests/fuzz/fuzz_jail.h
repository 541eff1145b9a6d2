// A directory of its own for a fuzz target's batch lines: drive C: is
// mapped to it, it is emptied before every run, and the environment that
// "set" lines change is put back.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "common/text.h"

extern char** environ;

// The directory and the environment as they were at the first run.
struct FuzzJail {
  std::string root;
  std::string home;  // the directory the fuzzer was started in
  std::vector<std::string> environment;
  int lines = 0;
};

inline FuzzJail gJail;

// Empties a directory tree below its root.
inline void EmptyDirectory(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      EmptyDirectory(path);
      rmdir(path.c_str());
    } else {
      unlink(path.c_str());
    }
  }
}

// Makes the directory once; before every run, empties it, goes into it and
// puts the environment back.
inline void EnterJail() {
  if (gJail.root.empty()) {
    char dir[] = "/tmp/qxfuzz.XXXXXX";
    if (!mkdtemp(dir)) abort();
    gJail.root = dir;
    char cwd[4096];
    gJail.home = getcwd(cwd, sizeof cwd) ? cwd : "/";
    setenv("QXDRIVES", ("C:" + gJail.root).c_str(), 1);
    for (char** e = environ; *e; e++) gJail.environment.push_back(*e);
    // What the batches print is of no interest.
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1);
  }
  clearenv();
  for (std::string& entry : gJail.environment) putenv(entry.data());
  if (chdir(gJail.root.c_str()) != 0) abort();
  EmptyDirectory(gJail.root);
  gJail.lines = 0;
}

// Goes back to the fuzzer's own directory, where its corpus paths lead.
inline void LeaveJail() {
  if (chdir(gJail.home.c_str()) != 0) abort();
}

// The line hook of the jail: a line that would move the drive map or the
// place of temporary files, or wait for a key, ends the run, and so does
// the 200th line.
inline bool JailLine(const std::string& line) {
  std::string upper = UpperCase(line);
  for (const char* word : {"QXDRIVES", "TMPDIR", "PAUSE"})
    if (upper.find(word) != std::string::npos) return false;
  return ++gJail.lines <= 200;
}

// Stands in for every program: runs nothing.
inline int NoProgram(const std::vector<std::string>&, int, int) { return 0; }

// Runs a batch text in the jail with echo off, the jail's line hook and no
// program started.
inline void RunInJail(const std::string& text) {
  BatchState state;
  state.echoOn = false;
  state.onLine = JailLine;
  state.runProgram = NoProgram;
  RunBatchText(state, text);
}
