// The command interpreter: lines, labels and jumps, conditions, the echo
// state, calls and chains, and the table of its own commands.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "batch/batch.h"
#include "batch/batch_parse.h"
#include "common/codepage.h"
#include "common/file_io.h"
#include "common/spawn.h"
#include "common/text.h"
#include "console/terminal_control.h"
#include "names/dos_files.h"
#include "names/resolve.h"

extern char** environ;

namespace {

constexpr int kDeepestCall = 16;

// Set by Ctrl+C or Ctrl+\ typed while the interpreter runs its own lines
// (not while a program runs: those keys are the program's).
volatile sig_atomic_t gInterrupted = 0;

// Notes a Ctrl+C or Ctrl+\.
void OnInterrupt(int) { gInterrupted = 1; }

// True, with a line on the terminal, when a Ctrl+C came since the last
// program ended: a batch that loops (a jump back, a chain) ends there.
bool StoppedByUser(BatchState& state) {
  if (!gInterrupted && !state.stopped) return false;
  if (!state.stopped) BatchError("^C - the batch was stopped");
  state.stopped = true;
  return true;
}

// Keeps Ctrl+C and Ctrl+\ from doing anything but ending a looping batch
// while a batch runs; the old handling comes back at the end.
struct InterruptCatch {
  struct sigaction oldInt, oldQuit;
  InterruptCatch() {
    struct sigaction note = {};
    note.sa_handler = OnInterrupt;
    sigemptyset(&note.sa_mask);
    note.sa_flags = SA_RESTART;
    gInterrupted = 0;
    sigaction(SIGINT, &note, &oldInt);
    sigaction(SIGQUIT, &note, &oldQuit);
  }
  ~InterruptCatch() {
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    gInterrupted = 0;
  }
};

// Writes text to a file descriptor, in UTF-8; a write that fails (a full
// disk, a file-size limit) says so on one line.
void Out(int fd, const std::string& cp437) {
  std::string text = Cp437TextToUtf8(cp437);
  for (size_t done = 0; done < text.size();) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (fd != 1 && fd != 2) BatchError(std::string("Write error - ") + strerror(n < 0 ? errno : ENOSPC));
      return;
    }
  }
}

// The first word of a command, upper-cased, and where the rest begins.
std::string FirstWord(const std::string& line, size_t* rest) {
  size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '>' && line[end] != '<' && line[end] != '|') end++;
  std::string upper = UpperCase(line.substr(0, end));
  // "echo." and "echo:" print an empty line; "cd\" and "cd.." need no blank.
  if (upper.size() > 4 && upper.compare(0, 4, "ECHO") == 0 && (upper[4] == '.' || upper[4] == ':')) end = 4;
  if (upper.size() > 2 && upper.compare(0, 2, "CD") == 0 && (upper[2] == '\\' || upper[2] == '.')) end = 2;
  // A switch may follow the interpreter's own file commands without a blank
  // ("copy/b A+B C").
  size_t slash = upper.find('/');
  if (slash != std::string::npos && slash < end) {
    for (const char* own : {"COPY", "DEL", "ERASE", "CD", "CHDIR"})
      if (upper.compare(0, slash, own) == 0) end = slash;
  }
  *rest = end;
  return upper.substr(0, end);
}

// A text without leading blanks.
std::string TrimLeft(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? "" : text.substr(start);
}

// Reads a batch file whole, after the check; false when it cannot be run.
bool LoadBatch(BatchState& state, const std::string& name, std::vector<std::string>* lines) {
  std::string path;
  std::string dosName = name;
  if (!ResolveBatchName(dosName, true, &path) && !(ResolveBatchName(dosName, false, &path) && HeldBatch(state, path))) {
    BatchError("Batch file missing - " + Cp437ToUtf8(name));
    return false;
  }
  std::string why;
  if (HeldFile* held = HeldBatch(state, path)) {
    // This run's own file: read from what it holds, whatever the name
    // holds now.
    if (!HeldBatchAllowed(held->fd, path, &why)) {
      BatchError(why);
      return false;
    }
    *lines = SplitLines(ReadHeld(*held));
    return true;
  }
  // Opened first, then judged by what was opened: a name swapped for a
  // link or another file after a check cannot win. A link is never
  // followed, and a FIFO or device never holds the launcher up. Any batch
  // file but the hand-off's own is judged as a source once more on what
  // was opened: in a 2770 directory a member may rename the user's own
  // file into the place of root's between the lookup and the opening.
  bool handOff = IsHandOffPath(path);
  int fd = handOff ? open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)
                   : OpenUnderRule(path, NAME_SOURCE, O_RDONLY, &why);
  if (fd < 0) {
    if (!why.empty()) BatchError("menu: refused to run " + Cp437ToUtf8(why));
    else if (errno == ELOOP) BatchError("Batch file is a symbolic link, not run - " + Cp437ToUtf8(name));
    else BatchError("Batch file missing - " + Cp437ToUtf8(name));
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    BatchError("Batch file is not a regular file, not run - " + Cp437ToUtf8(name));
    return false;
  }
  if (state.checkBatch && !state.checkBatch(fd, path, &why)) {
    close(fd);
    BatchError(why);
    return false;
  }
  // A file that cannot be read to its end runs none of its lines.
  std::string text;
  bool read = ReadAll(fd, &text);
  int error = errno;
  close(fd);
  if (!read) {
    BatchError("Read error - " + Cp437ToUtf8(name) + ": " + strerror(error));
    return false;
  }
  *lines = SplitLines(text);
  return true;
}

// The batch file a command word names (with or without .bat), or ""; tell
// puts the reason for a refused one on the terminal.
std::string BatchFileFor(BatchState& state, const std::string& word, bool tell = true) {
  std::string upper = UpperCase(word);
  std::string name = upper.size() > 4 && upper.substr(upper.size() - 4) == ".BAT" ? word : word + ".bat";
  std::string path;
  struct stat st;
  if (ResolveBatchName(name, false, &path) && HeldBatch(state, path)) return name;
  if (!ResolveBatchName(name, true, &path)) {
    // A file there that may not supply commands is passed over with a line
    // that says why: the word is then a program's.
    std::string why;
    if (tell && ResolveDosName(name, true, &path) && !PathMayDecide(path, NAME_SOURCE, false, &why) && !why.empty())
      BatchError("menu: refused to run " + Cp437ToUtf8(why));
    return "";
  }
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  // One that may not run is passed over, with a line that says why: the
  // word is then a program's.
  std::string why;
  if (state.checkBatch) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    bool allowed = fd >= 0 && state.checkBatch(fd, path, &why);
    if (fd < 0) why = "menu: refused to run " + path + ": it is a symbolic link or cannot be read";
    if (fd >= 0) close(fd);
    if (!allowed) {
      if (tell) BatchError(why);
      return "";
    }
  }
  return name;
}

// What a line asks the runner to do next.
enum Flow { FLOW_NEXT, FLOW_JUMP, FLOW_CHAIN };

struct Frame {
  std::vector<std::string> lines;
  size_t pc = 0;
  std::vector<std::string> params;  // %0 to %9
  std::string jumpLabel;
  std::string chainName;
  std::vector<std::string> chainParams;
};

int RunFrame(BatchState& state, std::vector<std::string> lines, std::vector<std::string> params);

// A line's variables are put in after it is read: the pipes, redirections,
// quotes and words are the ones the administrator wrote, and a value is
// text inside the word (or the echoed text) where it stands, never syntax.
std::string Expanded(const Frame& frame, const std::string& text) { return ExpandVariables(text, frame.params); }

// The words of a command's text, each with its variables put in.
std::vector<std::string> ExpandedWords(const Frame& frame, const std::string& text) {
  std::vector<std::string> words = SplitWords(text);
  for (std::string& w : words) w = Expanded(frame, w);
  return words;
}

// The programs of a line started so far and not yet waited for.
struct Started {
  std::vector<int> pids;
  // The command words the line's check found as programs, with their
  // paths: a start looks each up on PATH once. Forgotten once one of the interpreter's own commands has
  // run, as it may change the current directory or PATH.
  std::vector<std::pair<std::string, std::string>> found;
  // The terminal's settings before the first of the programs started.
  SavedTerminal before{};
  // The errorlevel of a program of the line that could not be started, 0
  // when all started.
  int failed = 0;
};

// The path the line's check found for a command word; "" when it did not.
std::string FoundProgram(const Started& started, const std::string& word) {
  for (const auto& [checked, path] : started.found)
    if (checked == word) return path;
  return "";
}

// Waits for the programs started so far; their status becomes the batch's.
void WaitStarted(BatchState& state, Started& started) {
  if (started.failed != 0) state.status = started.failed;
  if (started.pids.empty()) return;
  bool killed = false;
  int status = WaitPrograms(started.pids, &killed);
  state.status = started.failed != 0 ? started.failed : status;
  started.pids.clear();
  // A program ended by a signal (a crash, kill -9) could not put the
  // terminal back from its raw mode: its settings from before it started
  // come back, so that the programs after it get a working terminal.
  if (killed) RestoreTerminalModes(started.before);
  // A Ctrl+C while the programs ran was theirs, and the batch goes on; a
  // jump back over this line ends it, so that a loop that runs a program
  // still ends at Ctrl+C.
  if (gInterrupted) state.programInterrupted = true;
  gInterrupted = 0;
}

// "cls": clears the terminal.
void DoCls(BatchState&, const std::vector<std::string>&, int out) { ClearTerminal(out); }

// "pause": waits for one key on the terminal.
void DoPause(BatchState&, const std::vector<std::string>&, int out) {
  Out(out, "Press any key to continue . . .");
  WaitForOneKey();
  Out(out, "\r\n");
}

// The interpreter's own commands that take words and an output.
struct BuiltIn {
  const char* name;
  void (*run)(BatchState& state, const std::vector<std::string>& words, int out);
};
const BuiltIn kBuiltIns[] = {
    {"DEL", DoDel},  {"ERASE", DoDel},   {"COPY", DoCopy}, {"CD", DoCd},
    {"CHDIR", DoCd}, {"PAUSE", DoPause}, {"CLS", DoCls},
};

}  // namespace

bool IsOwnBatchCommand(const std::string& text) {
  static const char* const kOwn[] = {"REM", "IF", "GOTO", "ECHO", "SET", "CALL"};
  size_t rest;
  std::string word = FirstWord(text, &rest);
  if (word.size() == 2 && word[1] == ':') return true;
  for (const char* own : kOwn)
    if (word == own) return true;
  for (const BuiltIn& b : kBuiltIns)
    if (word == b.name) return true;
  return false;
}

namespace {

// True when "if exist" finds a name: a normal file, or the null device in a
// directory that exists ("nul", "SUB\nul").
bool IfExists(BatchState& state, const std::string& nameIn) {
  std::string name = OnItsDrive(state, nameIn);
  std::string path;
  if (state.held && name.find_first_of("*?") == std::string::npos && ResolveDosName(name, false, &path) &&
      IsHandOffPath(path))
    return ProtocolFileExists(state, path);
  if (!IsNullDevice(name)) return FileExists(name);
  size_t cut = name.find_last_of("\\/");
  if (cut == std::string::npos && name.size() >= 2 && name[1] == ':') cut = 1;
  if (cut == std::string::npos) return true;
  std::string dir;
  struct stat st;
  return ResolveDosName(name.substr(0, cut + 1), true, &dir) && stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

Flow RunCommand(BatchState& state, Frame& frame, const std::string& text, const std::string& raw, bool alone, int in,
                int out, Started& started);

// "if [not] exist NAME command": the command runs with the redirections
// of the whole, which are made whether it runs or not.
Flow DoIf(BatchState& state, Frame& frame, const std::string& rest, bool alone, int in, int out, Started& started) {
  std::vector<std::string> words = ExpandedWords(frame, rest);
  size_t i = 0;
  bool negate = false;
  if (i < words.size() && UpperCase(words[i]) == "NOT") {
    negate = true;
    i++;
  }
  if (i + 2 > words.size() || UpperCase(words[i]) != "EXIST") {
    BatchError("Syntax error");
    return FLOW_NEXT;
  }
  bool exists = IfExists(state, words[i + 1]);
  // A test that jumps is a wait for the file: the creation right after it
  // goes back here when another run made the file meanwhile.
  if (i + 3 < words.size() && UpperCase(words[i + 2]) == "GOTO") {
    std::string path;
    bool found = ResolveDosName(OnItsDrive(state, words[i + 1]), false, &path);
    state.waitPath = found ? path : "";
    state.waitLabel = found && state.held && IsHandOffPath(path) ? UpperCase(words[i + 3]) : "";
    if (!state.waitLabel.empty() && state.waitLabel[0] == ':') state.waitLabel.erase(0, 1);
  }
  // The command is the text after the name, as it stands.
  std::string tail = TrimLeft(rest);
  for (size_t skip = 0; skip < i + 2; skip++) {
    bool quoted = false;
    size_t j = 0;
    while (j < tail.size() && (quoted || tail[j] != ' ')) {
      if (tail[j] == '"') quoted = !quoted;
      j++;
    }
    tail = TrimLeft(tail.substr(j));
  }
  if (tail.empty()) {
    BatchError("Syntax error");
    return FLOW_NEXT;
  }
  if (exists == negate) return FLOW_NEXT;
  return RunCommand(state, frame, tail, tail, alone, in, out, started);
}

// "echo", "echo on", "echo off", "echo TEXT", "echo."; "echo on" and "echo
// off" write nothing, even when redirected.
void DoEcho(BatchState& state, const std::string& text, size_t rest, int out) {
  bool dotted = rest < text.size() && (text[rest] == '.' || text[rest] == ':');
  std::string said = text.size() > rest ? text.substr(rest + 1) : "";
  bool bare = !dotted && TrimLeft(said).empty();
  std::string word = UpperCase(TrimLeft(said));
  if (!dotted && (word == "OFF" || word == "ON")) {
    state.echoOn = word == "ON";
    return;
  }
  Out(out, (bare ? std::string(state.echoOn ? "ECHO is on." : "ECHO is off.") : said) + "\r\n");
}

// "set", "set NAME=value"; an empty value removes the variable.
void DoSet(const std::string& rest, int out) {
  std::string assignment = TrimLeft(rest);
  size_t eq = assignment.find('=');
  if (assignment.empty() || eq == std::string::npos) {
    for (char** e = environ; *e; e++) Out(out, FileTextToCp437(*e) + "\r\n");
    return;
  }
  std::string name = UpperCase(assignment.substr(0, eq));
  std::string value = assignment.substr(eq + 1);
  if (name.empty()) {
    BatchError("Syntax error");
    return;
  }
  if (value.empty()) {
    unsetenv(Cp437ToUtf8(name).c_str());
  } else {
    setenv(Cp437ToUtf8(name).c_str(), Cp437ToUtf8(value).c_str(), 1);
  }
}

// "call NAME [parameters]": runs a batch file and comes back, with the
// caller's echo state; a program is simply run.
Flow DoCall(BatchState& state, Frame& frame, const std::string& rest, int in, int out, Started& started) {
  std::vector<std::string> words = ExpandedWords(frame, rest);
  if (words.empty()) return FLOW_NEXT;
  std::string name = BatchFileFor(state, words[0]);
  if (name.empty()) return RunCommand(state, frame, TrimLeft(rest), TrimLeft(rest), false, in, out, started);
  std::vector<std::string> lines;
  if (state.callDepth >= kDeepestCall) {
    BatchError("Calls nested too deeply - " + Cp437ToUtf8(words[0]));
  } else if (LoadBatch(state, name, &lines)) {
    bool echoOn = state.echoOn;
    state.callDepth++;
    RunFrame(state, lines, words);
    state.callDepth--;
    state.echoOn = echoOn;
  }
  return FLOW_NEXT;
}

// Runs one command of a line with its input and output (-1: the
// launcher's own). Programs are started and left running; the caller waits.
Flow RunCommand(BatchState& state, Frame& frame, const std::string& text, const std::string& raw, bool alone, int in,
                int out, Started& started) {
  size_t rest;
  std::string word = FirstWord(text, &rest);
  int output = out >= 0 ? out : 1;
  std::vector<std::string> words = ExpandedWords(frame, text.substr(rest));
  std::string first = Expanded(frame, text.substr(0, rest));
  words.insert(words.begin(), first);
  if (word.empty() || word == "REM") return FLOW_NEXT;
  // A line that is only a variable without a value runs nothing, as in DOS.
  if (first.empty() && words.size() == 1) return FLOW_NEXT;
  // A command word that a variable gives is read as that word.
  if (first != text.substr(0, rest)) {
    size_t ignored;
    word = FirstWord(first, &ignored);
  }
  if (word == "IF") return DoIf(state, frame, text.substr(rest), alone, in, out, started);
  if (word == "CALL") return DoCall(state, frame, text.substr(rest), in, out, started);
  if (word == "GOTO") {
    frame.jumpLabel = words.size() < 2 ? "" : UpperCase(words[1]);
    if (!frame.jumpLabel.empty() && frame.jumpLabel[0] == ':') frame.jumpLabel.erase(0, 1);
    return FLOW_JUMP;
  }
  if (word == "ECHO") {
    std::string said = Expanded(frame, text);
    size_t from;
    FirstWord(said, &from);
    DoEcho(state, said, from, output);
    return FLOW_NEXT;
  }
  if (word.size() == 2 && word[1] == ':' && words.size() == 1) {
    DoDriveChange(state, word[0]);
    return FLOW_NEXT;
  }
  if (word == "SET") {
    DoSet(Expanded(frame, raw.substr(std::min(rest, raw.size()))), output);
    return FLOW_NEXT;
  }
  for (const BuiltIn& b : kBuiltIns) {
    if (word == b.name) {
      b.run(state, words, output);
      return FLOW_NEXT;
    }
  }
  words = ExpandedWords(frame, text);
  if (words.empty()) return FLOW_NEXT;
  if (alone) {
    std::string name = BatchFileFor(state, words[0]);
    if (!name.empty()) {
      frame.chainName = name;
      frame.chainParams = words;
      return FLOW_CHAIN;
    }
  }
  if (state.runProgram) {
    state.status = state.runProgram(words, in, out);
    return FLOW_NEXT;
  }
  std::string path = FoundProgram(started, words[0]);
  if (path.empty()) path = FindProgram(words[0]);
  if (path.empty()) {
    BatchError("Bad command or file name - " + Cp437ToUtf8(words[0]));
    state.status = 127;
    return FLOW_NEXT;
  }
  if (started.pids.empty()) started.before = SaveTerminal(STDIN_FILENO);
  pid_t pid = -1;
  int failed = StartProgram(path, words, in, out, &pid);
  if (failed != 0) {
    // Said at once, and the line's errorlevel says so whatever its other
    // programs give.
    state.startFailure = "Cannot start " + Cp437ToUtf8(words[0]) + ": " + SpawnFailure(failed);
    BatchError(state.startFailure);
    started.failed = failed == ENOENT ? 127 : 126;
    return FLOW_NEXT;
  }
  started.pids.push_back(pid);
  return FLOW_NEXT;
}

// A file with nothing in it and no name, that takes one command's output
// for the next command of a pipe.
int PipeFile() {
  const char* dir = getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/.qxpipe.XXXXXX";
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd >= 0) unlink(path.c_str());
  return fd;
}

// Runs a line's commands, joined by pipes, each with its redirections. The
// redirections are made before a command runs, whatever it does. Programs
// next to each other in a pipe run together; a pipe into or out of one of
// the interpreter's own commands goes through a file, as DOS does it.
Flow RunLine(BatchState& state, Frame& frame, const Pipeline& pipeline) {
  const std::vector<BatchCommand>& commands = pipeline.commands;
  size_t n = commands.size();
  // Every program of the line is found before any of them starts.
  Started started;
  if (!state.runProgram) {
    for (const BatchCommand& c : commands) {
      if (c.words.empty()) continue;  // redirections alone start nothing
      std::string word = Expanded(frame, c.words[0]);
      if (IsOwnBatchCommand(Expanded(frame, c.text)) || word.empty() ||
          (n == 1 && !BatchFileFor(state, word, false).empty()))
        continue;
      std::string path = FindProgram(word);
      if (!path.empty()) started.found.emplace_back(word, path);
      if (path.empty()) {
        // The line's output files are made all the same, as DOS makes them.
        for (const BatchCommand& r : commands) {
          std::string ignored;
          int fd = r.output.empty()
                       ? -1
                       : OpenRunOutput(state, OnItsDrive(state, Expanded(frame, r.output)), r.append, &ignored);
          if (fd >= 0) close(fd);
        }
        BatchError("Bad command or file name - " + Cp437ToUtf8(word));
        state.status = 127;
        return FLOW_NEXT;
      }
    }
  }
  Flow flow = FLOW_NEXT;
  int previous = -1;
  for (size_t i = 0; i < n; i++) {
    const BatchCommand& c = commands[i];
    bool own = IsOwnBatchCommand(Expanded(frame, c.text));
    std::string error;
    int in = previous;
    previous = -1;
    if (!c.input.empty()) {
      if (in >= 0) close(in);
      in = OpenBatchInput(OnItsDrive(state, Expanded(frame, c.input)), &error);
    }
    int out = -1;
    bool toFile = false;
    if (!c.output.empty()) {
      out = OpenRunOutput(state, OnItsDrive(state, Expanded(frame, c.output)), c.append, &error);
    } else if (i + 1 < n) {
      if (!own && !IsOwnBatchCommand(Expanded(frame, commands[i + 1].text)) && !state.runProgram) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) == 0) {
          out = fds[1];
          previous = fds[0];
        }
      } else {
        out = PipeFile();
        toFile = true;
      }
    }
    if ((!c.input.empty() && in < 0) || (!c.output.empty() && out < 0)) {
      if (!error.empty()) BatchError(error);
      if (in >= 0) close(in);
      if (out >= 0) close(out);
      if (previous >= 0) close(previous);
      WaitStarted(state, started);
      state.status = 1;
      return FLOW_NEXT;
    }
    // What runs in the interpreter comes after the programs before it.
    if (own) {
      WaitStarted(state, started);
      started.found.clear();
    }
    if (c.words.empty()) {
      // A line of redirections alone makes them and runs nothing.
    } else {
      Flow f = RunCommand(state, frame, c.text, c.raw, n == 1, in, out, started);
      if (f != FLOW_NEXT) flow = f;
    }
    if (toFile) WaitStarted(state, started);
    if (in >= 0) close(in);
    if (toFile) {
      lseek(out, 0, SEEK_SET);
      previous = out;
    } else if (out >= 0) {
      close(out);
    }
    if (!c.output.empty() && i + 1 < n) previous = open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  if (previous >= 0) close(previous);
  WaitStarted(state, started);
  return flow;
}

// Runs one line of a batch file.
Flow Execute(BatchState& state, Frame& frame, const std::string& lineIn) {
  std::string line = TrimLeft(lineIn);
  if (line.empty()) return FLOW_NEXT;
  size_t rest;
  std::string word = FirstWord(line, &rest);
  Pipeline pipeline;
  std::string error;
  if (!ParsePipeline(line, &pipeline, &error)) {
    // A remark that cannot be read as a command is still a remark.
    if (word != "REM") BatchError(error);
    return FLOW_NEXT;
  }
  return RunLine(state, frame, pipeline);
}

// A line, and the jump back to its wait when its creation found the file
// there.
Flow ExecuteLine(BatchState& state, Frame& frame, const std::string& line) {
  Flow flow = Execute(state, frame, line);
  if (!state.retryLabel.empty()) {
    frame.jumpLabel = state.retryLabel;
    state.retryLabel.clear();
    return FLOW_JUMP;
  }
  return flow;
}

// Finds a label's line; npos when missing.
size_t FindLabel(const std::vector<std::string>& lines, const std::string& label) {
  for (size_t i = 0; i < lines.size(); i++) {
    std::string line = TrimLeft(lines[i]);
    if (line.empty() || line[0] != ':') continue;
    std::vector<std::string> words = SplitWords(line.substr(1));
    if (!words.empty() && UpperCase(words[0]) == label) return i;
  }
  return std::string::npos;
}

// A batch file's lines with each TAB made a blank: the DOS interpreter
// separates words at either ("copy<TAB>A B"), and so does a menu script.
std::vector<std::string> TabsAsBlanks(std::vector<std::string> lines) {
  for (std::string& line : lines) std::replace(line.begin(), line.end(), '\t', ' ');
  return lines;
}

int RunFrame(BatchState& state, std::vector<std::string> lines, std::vector<std::string> params) {
  Frame frame;
  frame.lines = TabsAsBlanks(std::move(lines));
  frame.params = std::move(params);
  std::vector<std::string> ran;                // the files chained to, upper-cased
  size_t interruptedLine = std::string::npos;  // a line whose programs had a Ctrl+C
  while (frame.pc < frame.lines.size()) {
    std::string line = TrimLeft(frame.lines[frame.pc++]);
    if (line.empty() || line[0] == ':') continue;
    bool silent = line[0] == '@';
    if (silent) line = TrimLeft(line.substr(1));
    // Shown and told with its variables put in; read as it was written.
    std::string shown = ExpandVariables(line, frame.params);
    if (state.onLine && !state.onLine(shown)) return state.status;
    if (state.echoOn && !silent) Out(1, CurrentDrive() + CurrentDirectory() + ">" + shown + "\r\n");
    Flow flow = ExecuteLine(state, frame, line);
    if (state.stopped) return state.status;
    if (state.programInterrupted) interruptedLine = frame.pc - 1;
    state.programInterrupted = false;
    if (flow == FLOW_JUMP) {
      size_t target = FindLabel(frame.lines, frame.jumpLabel);
      if (target == std::string::npos) {
        BatchError("Label not found - " + Cp437ToUtf8(frame.jumpLabel));
        return state.status;
      }
      if (target < frame.pc) {
        // A Ctrl+C at the wait for another session's hand-off file is the
        // wait's own: it goes on without waiting. At any other jump back
        // (a wait for an ordinary file among them) it ends the batch.
        bool protocolWait = !state.waitPath.empty() && IsHandOffPath(state.waitPath);
        if (interruptedLine != std::string::npos && interruptedLine >= target && !protocolWait) gInterrupted = 1;
        interruptedLine = std::string::npos;
        if (protocolWait && gInterrupted) {
          gInterrupted = 0;
          PassOverWait(state);
        } else if (StoppedByUser(state)) {
          return state.status;
        }
        // A jump back is a wait loop: give the processor away a moment.
        if (state.onWait) state.onWait();
        if (WaitAtJumpBack(state) && !protocolWait) gInterrupted = 1;
        if (StoppedByUser(state)) return state.status;
      }
      frame.pc = target + 1;
    } else if (flow == FLOW_CHAIN) {
      // A chain back to a file this frame ran before is a loop.
      std::string chained = UpperCase(frame.chainName);
      bool again = std::find(ran.begin(), ran.end(), chained) != ran.end();
      if (!again) ran.push_back(chained);
      if (again && interruptedLine != std::string::npos) gInterrupted = 1;
      if (again && StoppedByUser(state)) return state.status;
      if (again) {
        // Round and round: the processor is given away a moment each time.
        struct timespec pause = {0, 5 * 1000 * 1000};
        nanosleep(&pause, nullptr);
      }
      std::vector<std::string> next;
      interruptedLine = std::string::npos;
      if (!LoadBatch(state, frame.chainName, &next)) return state.status;
      frame.lines = TabsAsBlanks(std::move(next));
      frame.params = frame.chainParams;
      frame.pc = 0;
    }
  }
  return state.status;
}

}  // namespace

int RunBatchFile(BatchState& state, const std::string& name) {
  InterruptCatch interrupts;
  std::vector<std::string> lines;
  if (!LoadBatch(state, name, &lines)) return kBatchNotRun;
  int status = RunFrame(state, std::move(lines), {name});
  CloseWatch(&state.watch);
  return status;
}

int RunBatchText(BatchState& state, const std::string& text) {
  InterruptCatch interrupts;
  int status = RunFrame(state, SplitLines(text), {});
  CloseWatch(&state.watch);
  return status;
}
