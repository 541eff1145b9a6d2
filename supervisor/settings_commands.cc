// menusup --export and --import.
#include "supervisor/settings_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/file_io.h"
#include "supervisor/exit_status.h"
#include "supervisor/settings_file.h"
#include "supervisor/settings_text.h"

namespace {

// The largest settings file taken: a few hundred bytes is the usual size.
constexpr size_t kLargestSettingsText = 1 << 20;

// What a file that is not a plain file is, in words.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a plain file";
}

// Reads the settings text of --import: a plain file (never waited on) or
// the standard input, 1 MiB at most; false with the message.
bool ReadSettingsText(const std::string& file, std::string* text, std::string* message) {
  int fd = 0;
  if (file != "-") {
    // Looked at before it is opened: a device is not even opened.
    struct stat st;
    if (stat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      *message = "cannot read " + file + ": it is " + KindOf(st.st_mode);
      return false;
    }
    fd = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
      *message = "cannot read " + file + ": " + strerror(errno);
      return false;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // replaced meanwhile
      *message = "cannot read " + file + ": it is " + KindOf(st.st_mode);
      close(fd);
      return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  bool read = ReadAll(fd, text, kLargestSettingsText + 1);
  int error = errno;
  if (fd != 0) close(fd);
  const std::string name = file == "-" ? "the standard input" : file;
  if (!read) {
    *message = "cannot read " + name + ": " + strerror(error);
  } else if (text->size() > kLargestSettingsText) {
    *message = name + " is larger than 1 MiB: no settings file";
  } else {
    return true;
  }
  return false;
}

// Tells on the command line that a save waits for another one.
void SayWaiting(const std::string& lockFile) {
  fprintf(stderr, "menusup: waiting for another save to finish (%s)\n", lockFile.c_str());
}

}  // namespace

int ExportSettings(const std::string& file) {
  int code;
  if (!FindSettingsFile(&code)) {
    fprintf(stderr, "menusup: %s\n", FailureText(code).c_str());
    return SUP_FAILED;
  }
  std::string text = SettingsText(gFile.block);
  if (file == "-") {
    if (WriteAll(1, text)) return SUP_DONE;
    fprintf(stderr, "menusup: cannot write the standard output: %s\n", strerror(errno));
    return SUP_FAILED;
  }
  FileReplacement how = {file + ".XXXXXX", &text, -1, 0600, true, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  ReplaceResult done = ReplaceFileSafely(file, how);
  if (done.step == REPLACE_DONE) return SUP_DONE;
  fprintf(stderr, "menusup: cannot write %s: %s\n", file.c_str(), strerror(done.error ? done.error : ENOSPC));
  return SUP_FAILED;
}

int ImportSettings(const std::string& file) {
  std::string text, message;
  if (!ReadSettingsText(file, &text, &message)) {
    fprintf(stderr, "menusup: %s; nothing changed\n", message.c_str());
    return SUP_FAILED;
  }
  std::vector<FieldChange> changes;
  SettingsTextError wrong;
  if (!ParseSettingsText(text, &changes, &wrong)) {
    fprintf(stderr, "menusup: %s:%d: %s; nothing changed\n", file.c_str(), wrong.line, wrong.message.c_str());
    return SUP_BAD_IMPORT;
  }
  int code;
  gFile.onLockWait = SayWaiting;
  if (!OpenSettingsFile(&code) || !SaveFieldChanges(changes, &code)) {
    fprintf(stderr, "menusup: %s; nothing changed\n", FailureText(code).c_str());
    return SUP_FAILED;
  }
  return SUP_DONE;
}
