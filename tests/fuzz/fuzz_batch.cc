// Fuzz target: the command interpreter over a batch file. Programs are not
// started (the interpreter's program hook records nothing and returns), the
// files it touches live in a directory of their own that is drive C:, and a
// line count ends every run.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "common/text.h"

namespace {

std::string gRoot;
int gLines;

// Empties a directory tree below its root.
void Empty(const std::string& dir) {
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
      Empty(path);
      rmdir(path.c_str());
    } else {
      unlink(path.c_str());
    }
  }
}

// A line that would move the drive map or wait for a key ends the run.
bool OnLine(const std::string& line) {
  std::string upper = UpperCase(line);
  if (upper.find("QXDRIVES") != std::string::npos || upper.find("PAUSE") != std::string::npos) return false;
  return ++gLines <= 200;
}

int NoProgram(const std::vector<std::string>&, int, int) { return 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (gRoot.empty()) {
    char dir[] = "/tmp/qxfuzz-batch.XXXXXX";
    if (!mkdtemp(dir)) abort();
    gRoot = dir;
    setenv("QXDRIVES", ("C:" + gRoot).c_str(), 1);
  }
  if (chdir(gRoot.c_str()) != 0) abort();
  Empty(gRoot);
  gLines = 0;
  BatchState state;
  state.echoOn = false;
  state.onLine = OnLine;
  state.runProgram = NoProgram;
  RunBatchText(state, std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
