// The command interpreter: lines, labels and jumps, conditions, the echo
// state, calls and chains, and the table of its own commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "batch/batch.h"
#include "batch/batch_parse.h"
#include "common/codepage.h"
#include "common/file_io.h"
#include "common/text.h"
#include "console/dos_files.h"
#include "console/terminfo.h"

extern char** environ;

namespace {

constexpr int kDeepestCall = 16;

// Writes text to a file descriptor, in UTF-8.
void Out(int fd, const std::string& cp437) {
  std::string text = Cp437TextToUtf8(cp437);
  ssize_t ignored = write(fd, text.data(), text.size());
  (void)ignored;
}

// The first word of a line, upper-cased, and where the rest begins.
std::string FirstWord(const std::string& line, size_t* rest) {
  size_t end = 0;
  while (end < line.size() && line[end] != ' ' && line[end] != '>' && line[end] != '<' && line[end] != '|') end++;
  // "echo." and "echo:" print an empty line in DOS.
  size_t wordEnd = end;
  if (UpperCase(line.substr(0, 5)) == "ECHO." || UpperCase(line.substr(0, 5)) == "ECHO:") wordEnd = end = 4;
  *rest = end;
  return UpperCase(line.substr(0, wordEnd));
}

// A text without leading blanks.
std::string TrimLeft(const std::string& text) {
  size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? "" : text.substr(start);
}

// Runs the output of a command into its redirection target (or the terminal).
struct Output {
  int fd = 1;
  bool ok = true;
  Output(const BatchCommand& c, bool dryRun) {
    if (c.output.empty() || dryRun) return;
    std::string error;
    fd = OpenBatchOutput(c.output, c.append, &error);
    if (fd < 0) {
      BatchError(error);
      ok = false;
    }
  }
  ~Output() {
    if (fd > 1) close(fd);
  }
};

// Reads a batch file whole, after the check; false when it cannot be run.
bool LoadBatch(BatchState& state, const std::string& name, std::vector<std::string>* lines) {
  std::string path;
  std::string dosName = name;
  if (!ResolveBatchName(dosName, true, &path)) {
    BatchError("Batch file missing - " + Cp437ToUtf8(name));
    return false;
  }
  std::string why;
  if (state.checkBatch && !state.checkBatch(path, &why)) {
    BatchError(why);
    return false;
  }
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    BatchError("Batch file missing - " + Cp437ToUtf8(name));
    return false;
  }
  // A read error ends the file where it happened.
  std::string text;
  ReadAll(fd, &text);
  close(fd);
  *lines = SplitLines(text);
  return true;
}

// The batch file a command word names (with or without .bat), or "".
std::string BatchFileFor(const std::string& word) {
  std::string upper = UpperCase(word);
  std::string name = upper.size() > 4 && upper.substr(upper.size() - 4) == ".BAT" ? word : word + ".bat";
  std::string path;
  struct stat st;
  if (ResolveBatchName(name, true, &path) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return name;
  return "";
}

// What a line asks the runner to do next.
enum Flow { FLOW_NEXT, FLOW_JUMP, FLOW_CHAIN, FLOW_END };

struct Frame {
  std::vector<std::string> lines;
  size_t pc = 0;
  std::string jumpLabel;
  std::string chainName;
};

Flow Execute(BatchState& state, Frame& frame, const std::string& line);
int RunFrame(BatchState& state, std::vector<std::string> lines);

// "if [not] exist NAME command".
Flow DoIf(BatchState& state, Frame& frame, const std::string& rest) {
  std::vector<std::string> words = SplitWords(rest);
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
  bool exists = state.dryRun ? false : FileExists(words[i + 1]);
  if (exists == negate) return FLOW_NEXT;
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
  return Execute(state, frame, tail);
}

// "echo", "echo on", "echo off", "echo TEXT".
void DoEcho(BatchState& state, const std::string& line, size_t rest) {
  Pipeline pipeline;
  std::string error;
  if (!ParsePipeline(line, &pipeline, &error)) {
    BatchError(error);
    return;
  }
  const BatchCommand& c = pipeline.commands[0];
  std::string text = c.text.size() > rest ? c.text.substr(rest + 1) : "";
  bool bare = c.text.size() <= rest && UpperCase(line.substr(0, 5)) != "ECHO." && UpperCase(line.substr(0, 5)) != "ECHO:";
  std::string word = UpperCase(TrimLeft(text));
  if (!bare && (word == "OFF" || word == "ON") && c.output.empty()) {
    state.echoOn = word == "ON";
    return;
  }
  if (state.dryRun) {
    state.trace.push_back(c.output.empty() ? "echo " + text : "echo " + text + " > " + c.output);
    return;
  }
  Output out(c, state.dryRun);
  if (!out.ok) return;
  Out(out.fd, (bare ? std::string(state.echoOn ? "ECHO is on" : "ECHO is off") : text) + "\r\n");
}

// "set", "set NAME=value"; an empty value removes the variable.
void DoSet(BatchState& state, const std::string& rest, int out) {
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
  if (state.dryRun) {
    state.trace.push_back("set " + name + "=" + value);
    return;
  }
  if (value.empty()) {
    unsetenv(Cp437ToUtf8(name).c_str());
  } else {
    setenv(Cp437ToUtf8(name).c_str(), Cp437ToUtf8(value).c_str(), 1);
  }
}

// "cls": clears the terminal.
void DoCls(BatchState& state, int out) {
  if (state.dryRun || !isatty(out)) return;
  // The terminal description is read once for each terminal type.
  static std::string clearFor, clearTerm = "\n";
  const char* term = getenv("TERM");
  std::string type = term ? term : "";
  if (type != clearTerm) {
    clearTerm = type;
    clearFor = "\x1b[H\x1b[2J";
    if (!type.empty() && SetUpTerminfo(type.c_str(), out)) {
      std::string cap = TerminfoString("clear");
      if (!cap.empty()) clearFor = cap;
    }
  }
  const std::string& clear = clearFor;
  ssize_t ignored = write(out, clear.data(), clear.size());
  (void)ignored;
}

// "pause": waits for one key on the terminal.
void DoPause(BatchState& state, int out) {
  if (state.dryRun) return;
  Out(out, "Press any key to continue . . .");
  int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  struct termios saved, raw;
  if (tty >= 0 && tcgetattr(tty, &saved) == 0) {
    raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(tty, TCSANOW, &raw);
    char key;
    while (read(tty, &key, 1) < 0 && errno == EINTR) {
    }
    tcsetattr(tty, TCSANOW, &saved);
  }
  if (tty >= 0) close(tty);
  Out(out, "\r\n");
}

// The interpreter's own commands that take words and an output.
struct BuiltIn {
  const char* name;
  void (*run)(BatchState& state, const std::vector<std::string>& words, int out);
};
const BuiltIn kBuiltIns[] = {
    {"DEL", DoDel}, {"ERASE", DoDel}, {"COPY", DoCopy}, {"CD", DoCd}, {"CHDIR", DoCd},
};

Flow Execute(BatchState& state, Frame& frame, const std::string& lineIn) {
  std::string line = TrimLeft(lineIn);
  if (line.empty()) return FLOW_NEXT;
  size_t rest;
  std::string word = FirstWord(line, &rest);
  if (word == "REM") return FLOW_NEXT;
  if (word == "IF") return DoIf(state, frame, line.substr(rest));
  if (word == "GOTO") {
    std::vector<std::string> words = SplitWords(line.substr(rest));
    frame.jumpLabel = words.empty() ? "" : UpperCase(words[0]);
    if (!frame.jumpLabel.empty() && frame.jumpLabel[0] == ':') frame.jumpLabel.erase(0, 1);
    return FLOW_JUMP;
  }
  if (word == "ECHO") {
    DoEcho(state, line, rest);
    return FLOW_NEXT;
  }
  if (word.size() == 2 && word[1] == ':' && rest == line.size()) {
    DoDriveChange(state, word[0]);
    return FLOW_NEXT;
  }
  if (word == "CALL") {
    std::vector<std::string> words = SplitWords(line.substr(rest));
    if (words.empty()) return FLOW_NEXT;
    if (state.dryRun) {
      state.trace.push_back("call " + words[0]);
      return FLOW_NEXT;
    }
    std::string name = BatchFileFor(words[0]);
    if (name.empty()) {
      // "call" of a program runs the program.
      return Execute(state, frame, line.substr(rest));
    }
    std::vector<std::string> lines;
    if (state.callDepth >= kDeepestCall) {
      BatchError("Calls nested too deeply - " + Cp437ToUtf8(words[0]));
    } else if (LoadBatch(state, name, &lines)) {
      state.callDepth++;
      RunFrame(state, lines);
      state.callDepth--;
    }
    return FLOW_NEXT;
  }
  Pipeline pipeline;
  std::string error;
  if (!ParsePipeline(line, &pipeline, &error)) {
    BatchError(error);
    return FLOW_NEXT;
  }
  const BatchCommand& first = pipeline.commands[0];
  if (first.words.empty()) return FLOW_NEXT;
  if (word == "SET" && pipeline.commands.size() == 1) {
    Output out(first, state.dryRun);
    if (out.ok) DoSet(state, line.substr(rest), out.fd);
    return FLOW_NEXT;
  }
  if (word == "PAUSE" && pipeline.commands.size() == 1) {
    Output out(first, state.dryRun);
    if (out.ok) DoPause(state, out.fd);
    return FLOW_NEXT;
  }
  if (word == "CLS" && pipeline.commands.size() == 1) {
    Output out(first, state.dryRun);
    if (out.ok) DoCls(state, out.fd);
    return FLOW_NEXT;
  }
  for (const BuiltIn& b : kBuiltIns) {
    if (word == b.name && pipeline.commands.size() == 1) {
      Output out(first, state.dryRun);
      if (out.ok) b.run(state, first.words, out.fd);
      return FLOW_NEXT;
    }
  }
  if (pipeline.commands.size() == 1 && !state.dryRun) {
    std::string name = BatchFileFor(first.words[0]);
    if (!name.empty()) {
      frame.chainName = name;
      return FLOW_CHAIN;
    }
  }
  state.status = RunPipeline(state, pipeline);
  return FLOW_NEXT;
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

int RunFrame(BatchState& state, std::vector<std::string> lines) {
  Frame frame;
  frame.lines = std::move(lines);
  while (frame.pc < frame.lines.size()) {
    if (state.maxSteps > 0 && ++state.steps > state.maxSteps) return state.status;
    std::string line = TrimLeft(frame.lines[frame.pc++]);
    if (line.empty() || line[0] == ':') continue;
    bool silent = line[0] == '@';
    if (silent) line = TrimLeft(line.substr(1));
    line = ExpandVariables(line);
    if (state.echoOn && !silent && !state.dryRun)
      Out(1, CurrentDrive() + CurrentDirectory() + ">" + line + "\r\n");
    Flow flow = Execute(state, frame, line);
    if (flow == FLOW_JUMP) {
      size_t target = FindLabel(frame.lines, frame.jumpLabel);
      if (target == std::string::npos) {
        BatchError("Label not found - " + Cp437ToUtf8(frame.jumpLabel));
        return state.status;
      }
      if (target < frame.pc) {
        // A jump back is a wait loop: give the processor away a moment.
        if (state.onWait) state.onWait();
        if (!state.dryRun) {
          struct timespec pause = {0, 5 * 1000 * 1000};
          nanosleep(&pause, nullptr);
        }
      }
      frame.pc = target + 1;
    } else if (flow == FLOW_CHAIN) {
      std::vector<std::string> next;
      if (!LoadBatch(state, frame.chainName, &next)) return state.status;
      frame.lines = std::move(next);
      frame.pc = 0;
    }
  }
  return state.status;
}

}  // namespace

int RunBatchFile(BatchState& state, const std::string& name) {
  std::vector<std::string> lines;
  if (!LoadBatch(state, name, &lines)) return kBatchNotRun;
  return RunFrame(state, std::move(lines));
}

int RunBatchText(BatchState& state, const std::string& text) { return RunFrame(state, SplitLines(text)); }
