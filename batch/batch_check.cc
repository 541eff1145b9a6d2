// What the interpreter would make of a batch line, asked without running it.
#include "batch/batch_check.h"

#include <sys/stat.h>

#include "batch/batch.h"
#include "batch/batch_parse.h"
#include "common/text.h"

namespace {

// The commands that the interpreter reads before it splits a line into a
// pipeline: they never start a program of that name.
const char* const kLineCommands[] = {"REM", "IF", "GOTO", "ECHO"};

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

}  // namespace

std::string WordThatWillNotRun(const std::string& lineIn) {
  size_t start = lineIn.find_first_not_of(" @");
  if (start == std::string::npos || lineIn[start] == ':') return "";
  std::string line = lineIn.substr(start);
  size_t end = line.find_first_of(" <>|");
  std::string first = UpperCase(line.substr(0, end));
  for (const char* command : kLineCommands)
    if (first == command || (first.rfind(command, 0) == 0 && std::string(command) == "ECHO" &&
                             (first[4] == '.' || first[4] == ':')))
      return "";
  if (first.size() == 2 && first[1] == ':' && end == std::string::npos) return "";  // a drive change
  if (first == "CALL") {
    std::vector<std::string> words = SplitWords(line.substr(4));
    return words.empty() || Runs(words[0]) ? "" : words[0];
  }
  Pipeline pipeline;
  std::string error;
  if (!ParsePipeline(line, &pipeline, &error)) return "";
  for (const BatchCommand& c : pipeline.commands) {
    if (c.words.empty()) continue;
    if (!IsOwnBatchCommand(c.text) && !Runs(c.words[0])) return c.words[0];
  }
  return "";
}
