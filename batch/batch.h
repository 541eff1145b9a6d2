// The command interpreter for the batch files of the hand-off: it runs them
// the way the DOS command interpreter runs their lines, and never hands a
// line to a shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "handoff/dir_wait.h"
#include "handoff/handoff_files.h"

// The interpreter's state across the lines and files it runs.
struct BatchState {
  bool echoOn = true;
  int status = 0;  // exit status of the last program
  int callDepth = 0;
  std::string driveDirs[26];  // each drive's current directory (a system path), once set
  // Called with a batch file opened (never through a link) before it is
  // read: false (with a reason) refuses it.
  bool (*checkBatch)(int fd, const std::string& path, std::string* why) = nullptr;
  // Called at every jump back to an earlier label (a wait loop).
  void (*onWait)() = nullptr;
  // Called with each line, its variables replaced, before it runs: false
  // ends the batch there. Unset, every line runs.
  bool (*onLine)(const std::string& line) = nullptr;
  // Runs one program of a line in place of starting it, with its words (the
  // first as written) and its input and output; returns its exit status.
  // Unset, programs are found on PATH and started.
  int (*runProgram)(const std::vector<std::string>& words, int in, int out) = nullptr;
  // The hand-off files this run holds. With a list, the protocol's files are
  // created held and exclusively, and judged by what their runs hold.
  std::vector<HeldFile>* held = nullptr;
  std::string waitPath;      // the file of the last "if exist NAME goto LABEL"
  std::string waitLabel;     // and its label
  std::string retryLabel;    // set when a creation found the file there: back to the wait
  std::string passedOver;    // a file the user stopped waiting for (Ctrl+C), or whose holder is stopped
  double stoppedSince = -1;  // when the holder of the file waited for was first seen stopped
  double heldSince = -1;     // when the file waited for (heldInode) was first seen held
  ino_t heldInode = 0;
  bool stopped = false;             // a looping batch ended by Ctrl+C
  std::string startFailure;         // the message of the last program that could not be started
  bool programInterrupted = false;  // a Ctrl+C came while the last line's programs ran
  DirWatch watch;                   // the directory of the file waited for
};

// What RunBatchFile returns when the file could not be read or was refused.
constexpr int kBatchNotRun = -1;

// Runs a batch file named in DOS form (or as a system path); returns the
// status of the last program it ran, or kBatchNotRun.
int RunBatchFile(BatchState& state, const std::string& name);

// Runs the lines of a batch text as if it were a file.
int RunBatchText(BatchState& state, const std::string& text);

// Reports an interpreter error on the terminal, one line.
void BatchError(const std::string& message);

// Opens a file of a redirection or a copy by its system path with open's
// flags, under the rule of names/resolve.h for data: never blocking, no
// part of the path through another user's link or directory, and only a
// regular file. -1 when refused or failed; *why then says why it was refused ("" for
// an ordinary failure, a directory among them, in errno).
int OpenOnlyRegular(const std::string& path, int flags, std::string* why);

// Opens a file for a redirection or a copy; .bat files are created
// exclusively and private to their owner. -1 when it cannot be written.
int OpenBatchOutput(const std::string& dosName, bool append, std::string* error);

// The same, for a command of a run: a protocol file of a run that holds its
// files is created held; one of another live run is never written, and a
// clash just after an existence test goes back to the wait.
int OpenRunOutput(BatchState& state, const std::string& dosName, bool append, std::string* error);

// "if exist" on a system path that names a protocol file of a holding run:
// true for this run's own, and for another run's while that run lives.
bool ProtocolFileExists(BatchState& state, const std::string& path);

// Deletes a protocol file for a holding run: its own, or a dead run's that
// it may remove; false when nothing went.
bool DeleteProtocolFile(BatchState& state, const std::string& path);

// The held file that a batch name stands for, or nullptr.
HeldFile* HeldBatch(BatchState& state, const std::string& path);

// A jump back to an earlier label: sleeps until the file waited for may have
// gone (a change in its directory, or a short deadline). True when Ctrl+C or
// Ctrl+Backslash came meanwhile: a wait for another session's hand-off file
// then goes on without it; any other loop is the caller's to end.
bool WaitAtJumpBack(BatchState& state);

// Gives up the wait for the hand-off file of the last existence test: the
// run goes on without it, and the next menu says so.
void PassOverWait(BatchState& state);

// Resolves a DOS name (or a system path) for reading; false when missing.
bool ResolveBatchName(const std::string& name, bool mustExist, std::string* path);

// The interpreter's own commands that work on files and directories.
void DoDel(BatchState& state, const std::vector<std::string>& words, int out);
void DoCopy(BatchState& state, const std::vector<std::string>& words, int out);
void DoCd(BatchState& state, const std::vector<std::string>& words, int out);
bool DoDriveChange(BatchState& state, char letter);

// True when a command (a line, or one command of a pipe) begins with one of
// the interpreter's own command words, which starts no program.
bool IsOwnBatchCommand(const std::string& command);

// Finds a program on PATH (or by its path); "" when there is none.
std::string FindProgram(const std::string& word);

// Opens the input of a redirection; -1 (with a message) when it is missing.
int OpenBatchInput(const std::string& dosName, std::string* error);

// Starts one program with its standard input and output (-1: the
// launcher's own); 0 and *pid, or the error number of a failed start.
int StartProgram(const std::string& path, const std::vector<std::string>& words, int in, int out, pid_t* pid);

// Waits for programs started together; the exit status of the last one.
// *killed (when given) tells whether any of them was ended by a signal.
int WaitPrograms(const std::vector<int>& pids, bool* killed = nullptr);

// A DOS name as the current directory of its drive reads it: "G:FILE" on a
// drive that is not the current one is found below that drive's directory.
std::string OnItsDrive(const BatchState& state, const std::string& name);
