// menusup --export and --import.
#include "supervisor/settings_commands.h"

#include <sys/types.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/file_io.h"
#include "supervisor/exit_status.h"
#include "supervisor/settings_file.h"
#include "supervisor/settings_text.h"

namespace {

// An error code of the error screen in words, for the command line.
const char* ErrorText(int code) {
  switch (code) {
    case ERR_NOT_FOUND: return "no MENUQX.EXE or MENUQX in the current directory";
    case ERR_DISK_FULL: return "no room to write the changed file (disk full or file-size limit)";
    case ERR_BAD_FILE: return "the file does not hold the settings block exactly once";
    case ERR_DENIED: return "no permission to change the file or its directory";
    case ERR_READ_ONLY: return "the file is read-only";
    default: return "a read or write failed";
  }
}

}  // namespace

int ExportSettings(const std::string& file) {
  int code;
  if (!FindSettingsFile(&code)) {
    fprintf(stderr, "menusup: %s\n", ErrorText(code));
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
  std::string text;
  bool read = file == "-" ? ReadAll(0, &text) : ReadWholeFile(file, &text);
  if (!read) {
    fprintf(stderr, "menusup: cannot read %s: %s\n", file.c_str(), strerror(errno));
    return SUP_FAILED;
  }
  std::vector<FieldChange> changes;
  SettingsTextError wrong;
  if (!ParseSettingsText(text, &changes, &wrong)) {
    fprintf(stderr, "menusup: %s:%d: %s; nothing changed\n", file.c_str(), wrong.line, wrong.message.c_str());
    return SUP_BAD_IMPORT;
  }
  int code;
  if (!OpenSettingsFile(&code)) {
    fprintf(stderr, "menusup: %s; nothing changed\n", ErrorText(code));
    return SUP_FAILED;
  }
  for (const FieldChange& c : changes) {
    if (c.offset + c.bytes.size() > gFile.block.size()) {
      fprintf(stderr, "menusup: %s: this MENUQX is from before the mouse and has no MOUSEOFF; nothing changed\n",
              file.c_str());
      return SUP_BAD_IMPORT;
    }
  }
  if (!SaveFieldChanges(changes, &code)) {
    fprintf(stderr, "menusup: %s; nothing changed\n", ErrorText(code));
    return SUP_FAILED;
  }
  return SUP_DONE;
}

