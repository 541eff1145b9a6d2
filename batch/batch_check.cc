// What the interpreter would make of a batch line, asked without running it.
#include "batch/batch_check.h"

#include <sys/stat.h>

#include "batch/batch.h"
#include "batch/batch_parse.h"
#include "common/text.h"

namespace {

// The interpreter's own commands, in or out of a pipe: none of them starts
// a program of that name.
const char* const kOwnCommands[] = {"REM", "GOTO",  "ECHO", "SET", "PAUSE", "CLS",
                                    "DEL", "ERASE", "COPY", "CD",  "CHDIR"};

// True when a word names a batch file, as a call or a chain finds it.
bool IsBatchFile(const std::string& word) {
  std::string upper = UpperCase(word);
  std::string name = upper.size() > 4 && upper.substr(upper.size() - 4) == ".BAT" ? word : word + ".bat";
  std::string path;
  struct stat st;
  return ResolveBatchName(name, true, &path) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when a word is started as a program or batch file and would be found.
bool Runs(const std::string& word) {
  return word.find('%') != std::string::npos || IsBatchFile(word) || !FindProgram(word).empty();
}

// The command word as the interpreter reads it, upper-cased ("echo." and
// "echo:" are ECHO, "cd\" and "cd.." are CD).
std::string CommandWord(const std::string& first) {
  std::string word = UpperCase(first);
  if (word.rfind("ECHO", 0) == 0 && word.size() > 4 && (word[4] == '.' || word[4] == ':')) return "ECHO";
  if (word.rfind("CD", 0) == 0 && word.size() > 2 && (word[2] == '\\' || word[2] == '.')) return "CD";
  // "copy/b": a switch right after one of the file commands.
  size_t slash = word.find('/');
  if (slash != std::string::npos)
    for (const char* own : {"COPY", "DEL", "ERASE", "CD", "CHDIR"})
      if (word.compare(0, slash, own) == 0) return own;
  return word;
}

// The word of a command (its words from i on) that would not start, or "".
std::string Unrunnable(const std::vector<std::string>& words, size_t i) {
  if (i >= words.size()) return "";
  std::string word = CommandWord(words[i]);
  if (word == "IF") {
    // if [not] exist NAME command, if [not] errorlevel N command, if A==B command
    i++;
    if (i < words.size() && UpperCase(words[i]) == "NOT") i++;
    if (i < words.size() && (UpperCase(words[i]) == "EXIST" || UpperCase(words[i]) == "ERRORLEVEL")) i++;
    return Unrunnable(words, i + 1);
  }
  if (word == "CALL") return i + 1 < words.size() && !Runs(words[i + 1]) ? words[i + 1] : "";
  if (word.size() == 2 && word[1] == ':' && i + 1 == words.size()) return "";  // a drive change
  for (const char* command : kOwnCommands)
    if (word == command) return "";
  return Runs(words[i]) ? "" : words[i];
}

}  // namespace

std::string WordThatWillNotRun(const std::string& lineIn) {
  size_t start = lineIn.find_first_not_of(" @");
  if (start == std::string::npos || lineIn[start] == ':') return "";
  Pipeline pipeline;
  std::string error;
  if (!ParsePipeline(lineIn.substr(start), &pipeline, &error)) return "";
  for (const BatchCommand& c : pipeline.commands) {
    std::string word = Unrunnable(c.words, 0);
    if (!word.empty()) return word;
  }
  return "";
}
