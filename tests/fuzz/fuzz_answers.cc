// Fuzz target: answers typed at command prompts can only ever be argument
// text. The first line of the input is an administrator's command line, the
// rest is typed at its prompts. The line goes through ExpandPrompts and the
// interpreter twice, each time in an empty directory that is drive C:, with
// programs recorded by the program hook instead of started and the lines
// recorded by the line hook: once with every answer "QXANSWER", once with
// the answers typed. The run fails when the typed answers start a program,
// redirect to or from a file, or leave a file, that neither the first run
// nor a word of the administrator's line names (a name the first run made
// from QXANSWER stands for any name from there on).
#include <fnmatch.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "batch/batch_parse.h"
#include "common/codepage.h"
#include "common/text.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "menu/palette.h"
#include "menu/screen/prompts.h"
#include "tests/fuzz/fuzz_jail.h"
#include "tests/fuzz/fuzz_typed_answers.h"
#include "tests/harness/headless_terminal.h"

namespace {

const char kNeutral[] = "QXANSWER";

std::vector<std::string> gStarted;
std::vector<std::string> gLines;

// Records each line as it runs, its variables replaced, before the jail's
// own line hook.
bool RecordLine(const std::string& line) {
  gLines.push_back(line);
  return JailLine(line);
}

// Records a program's first word instead of starting it.
int RecordProgram(const std::vector<std::string>& words, int, int) {
  gStarted.push_back(UpperCase(words[0]));
  return 0;
}

// The last part of a DOS or system name, upper-cased; separators at its
// end are not a part ("A//" names A).
std::string LastPart(const std::string& nameIn) {
  std::string name = nameIn;
  while (name.size() > 1 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  size_t cut = name.find_last_of("\\/:");
  return UpperCase(cut == std::string::npos ? name : name.substr(cut + 1));
}

// The names of the files and directories below a directory, last parts
// only, in code page 437 as the batch line names them.
void Names(const std::string& dir, std::set<std::string>* names) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names->insert(UpperCase(FileTextToCp437(name)));
    Names(dir + "/" + name, names);
  }
  closedir(d);
}

// What one run of the line did.
struct Effects {
  std::string line;
  std::vector<std::string> programs;
  std::set<std::string> files;
  std::set<std::string> redirections;  // every "<", ">" and ">>" target of the lines run
};

// Expands the line with the keys given and runs it in the empty directory.
Effects Run(const std::string& command, const std::string& typed) {
  Effects effects;
  effects.line = ExpandTyped(command, typed);
  EnterJail();
  gStarted.clear();
  gLines.clear();
  BatchState state;
  state.echoOn = false;
  state.onLine = RecordLine;
  state.runProgram = RecordProgram;
  // Only the one line runs: the batch file holds it alone.
  RunBatchText(state, effects.line);
  effects.programs = gStarted;
  for (const std::string& line : gLines) {
    Pipeline pipeline;
    std::string error;
    if (!ParsePipeline(line, &pipeline, &error)) continue;
    for (const BatchCommand& c : pipeline.commands)
      for (const std::string& target : {c.input, c.output})
        if (!target.empty()) effects.redirections.insert(UpperCase(target));
  }
  Names(gJail.root, &effects.files);
  LeaveJail();
  return effects;
}

// A name of the first run as a pattern: from QXANSWER on (and the blanks
// before it), anything, for an answer may end the word there.
std::string AsPattern(const std::string& name) {
  std::string pattern;
  for (size_t i = 0; i < name.size(); i++) {
    if (name.compare(i, sizeof kNeutral - 1, kNeutral) == 0) {
      while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
      return pattern + '*';
    }
    if (name[i] == '*' || name[i] == '?' || name[i] == '[' || name[i] == '\\') pattern += '\\';
    pattern += name[i];
  }
  return pattern;
}

// A file's name (a last part) of the first run as a pattern: anything when
// an answer stood in its name, for the answer may hold a separator and name
// a file of any name.
std::string AsFilePattern(const std::string& lastPart) {
  return lastPart.find(kNeutral) != std::string::npos ? "*" : AsPattern(lastPart);
}

// True when a name is one the administrator's line gives it.
bool Named(const std::string& name, const std::set<std::string>& patterns, const std::set<std::string>& words) {
  if (words.count(name)) return true;
  for (const std::string& p : patterns)
    if (fnmatch(p.c_str(), name.c_str(), 0) == 0) return true;
  return false;
}

// Reports a fault and stops.
[[noreturn]] void Fault(const char* what, const std::string& name, const Effects& neutral, const Effects& typed) {
  fprintf(stderr, "%s: %s\n  neutral line: %s\n  typed line:   %s\n", what, name.c_str(), neutral.line.c_str(),
          typed.line.c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Variables whose values would pipe and redirect if an answer's
  // reference to one were ever read.
  static bool once = setenv("QXV", "x | touch PWN > PWN.TXT", 1) == 0 && setenv("QXR", "x < /etc/passwd", 1) == 0;
  (void)once;
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string command = input.substr(0, newline);
  std::string typed = newline == std::string::npos ? "" : input.substr(newline + 1);
  if (command.find('\r') != std::string::npos || command.find('\0') != std::string::npos) return 0;
  // The administrator's own variable references are the administrator's:
  // a "%" of the line left open before an answer would pair with the
  // answer's doubled "%", as in DOS.
  if (command.find('%') != std::string::npos) return 0;
  std::string neutralKeys;
  for (int i = 0; i < 9; i++) neutralKeys += std::string(kNeutral) + "\r";
  Effects neutral = Run(command, neutralKeys);
  Effects answered = Run(command, typed);
  // The words of the administrator's line, as programs and as file names.
  std::set<std::string> words;
  std::vector<std::string> given = SplitWords(neutral.line);
  Pipeline pipeline;
  std::string error;
  std::set<std::string> programs, files;
  if (ParsePipeline(neutral.line, &pipeline, &error)) {
    for (const BatchCommand& c : pipeline.commands) {
      // An answer in a command word names the program: the administrator's choice.
      if (!c.words.empty() && c.words[0].find(kNeutral) != std::string::npos) return 0;
      given.insert(given.end(), c.words.begin(), c.words.end());
      given.push_back(c.input);
      given.push_back(c.output);
      files.insert(AsFilePattern(LastPart(c.output)));
      // A copy makes files of the names it is given.
      bool copy = false;
      for (const std::string& w : c.words) {
        if (copy) files.insert(AsFilePattern(LastPart(w)));
        copy = copy || UpperCase(w) == "COPY";
      }
    }
  }
  for (const std::string& w : given) {
    if (w.find(kNeutral) != std::string::npos) continue;
    words.insert(UpperCase(w));
    words.insert(LastPart(w));
  }
  for (const std::string& p : neutral.programs) {
    if (p.find(kNeutral) != std::string::npos) return 0;
    programs.insert(AsPattern(p));
  }
  for (const std::string& f : neutral.files) files.insert(AsFilePattern(f));
  std::set<std::string> redirections;
  for (const std::string& r : neutral.redirections) redirections.insert(AsPattern(r));
  if (answered.line.find_first_of("\r\n") != std::string::npos)
    Fault("an answer ended the line", "", neutral, answered);
  for (const std::string& p : answered.programs)
    if (!Named(p, programs, words)) Fault("a program the line does not name", p, neutral, answered);
  for (const std::string& r : answered.redirections)
    if (!Named(r, redirections, words)) Fault("a redirection the line does not name", r, neutral, answered);
  for (const std::string& f : answered.files)
    if (!Named(f, files, words)) Fault("a file the line does not name", f, neutral, answered);
  return 0;
}
