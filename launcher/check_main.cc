// menu --check: a script checked as the menu program and the interpreter
// would meet it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

#include "batch/batch.h"
#include "batch/batch_check.h"
#include "batch/batch_parse.h"
#include "common/codepage.h"
#include "common/file_io.h"
#include "common/text.h"
#include "launcher/launcher.h"
#include "names/dos_files.h"
#include "script/check.h"
#include "script/script_file.h"

namespace {

// True when QXDRIVES (or the default C:) gives a drive letter a directory
// that exists.
bool DriveMapped(char letter) {
  const std::string& directory = LoadDriveMap().directory[letter - 'A'];
  struct stat st;
  return !directory.empty() && stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Where an option's commands start while a script is checked, and the
// drives' directories of the option checked.
struct CheckFollow {
  std::string start;
  BatchState batch;
};
CheckFollow gCheckFollow;

// Back to the directory that each option's commands start in.
void StartCheckedCommands() {
  if (chdir(gCheckFollow.start.c_str()) != 0) return;
  for (std::string& directory : gCheckFollow.batch.driveDirs) directory.clear();
}

// Makes a checked line's drive change or cd, as the interpreter makes it
// (its messages left out: the checker names what fails).
void FollowCheckedLine(const std::string& line) {
  size_t start = line.find_first_not_of(" @");
  Pipeline pipeline;
  std::string error;
  if (start == std::string::npos || !ParsePipeline(line.substr(start), &pipeline, &error) ||
      pipeline.commands.size() != 1 || pipeline.commands[0].words.empty())
    return;
  std::vector<std::string> words = pipeline.commands[0].words;
  std::string first = UpperCase(words[0]);
  bool drive = first.size() == 2 && first[1] == ':' && words.size() == 1;
  bool cd = first == "CD" || first == "CHDIR";
  if (!cd && first.size() > 2 && first.starts_with("CD") && (first[2] == '\\' || first[2] == '.')) {
    words[0] = words[0].substr(2);
    words.insert(words.begin(), "cd");
    cd = true;
  }
  if (!drive && !(cd && words.size() > 1)) return;
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  int saved = dup(2);
  if (null >= 0) dup2(null, 2);
  if (drive) {
    DoDriveChange(gCheckFollow.batch, first[0]);
  } else {
    DoCd(gCheckFollow.batch, words, null);
  }
  if (saved >= 0) {
    dup2(saved, 2);
    close(saved);
  }
  if (null >= 0) close(null);
}

}  // namespace

int CheckMain(const std::string& path) {
  // The script as the menu program finds it: the name as given, else with
  // ".mnu" added when it has no "." and searched along PATH.
  std::string bytes;
  struct stat st;
  bool read = stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ReadWholeFile(path, &bytes);
  if (!read) {
    std::string name = ScriptNameFromWord(path);
    read = ReadScriptFile(&name, &bytes);
  }
  if (!read) {
    fprintf(stderr, "menu: cannot read the script %s\n", path.c_str());
    return 2;
  }
  CheckContext context;
  context.wordThatWillNotRun = WordThatWillNotRun;
  context.driveMapped = DriveMapped;
  char cwd[PATH_MAX];
  gCheckFollow.start = getcwd(cwd, sizeof cwd) ? cwd : ".";
  context.startCommands = StartCheckedCommands;
  context.followLine = FollowCheckedLine;
  std::vector<Finding> findings = CheckScriptBytes(bytes, context);
  StartCheckedCommands();
  for (const Finding& f : findings) printf("%s:%d: %s\n", path.c_str(), f.line, Cp437ToUtf8(f.message).c_str());
  if (findings.empty()) {
    printf("%s: no findings\n", path.c_str());
    return 0;
  }
  printf("%s: %zu finding%s\n", path.c_str(), findings.size(), findings.size() == 1 ? "" : "s");
  return 1;
}
