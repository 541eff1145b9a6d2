// The interpreter's file commands: del, copy, cd, drive changes, and the
// opening of redirection targets.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "batch/batch.h"
#include "batch/batch_parse.h"
#include "common/codepage.h"
#include "common/file_io.h"
#include "common/text.h"
#include "console/dos_files.h"

namespace {

// True when a name ends in ".bat", in any case.
bool IsBatName(const std::string& path) {
  return path.size() >= 4 && UpperCase(path.substr(path.size() - 4)) == ".BAT";
}

// The directory part and the last part of a system path.
void SplitPath(const std::string& path, std::string* dir, std::string* last) {
  size_t cut = path.rfind('/');
  *dir = cut == std::string::npos ? "." : (cut == 0 ? "/" : path.substr(0, cut));
  *last = cut == std::string::npos ? path : path.substr(cut + 1);
}

// The letter index of the drive that holds the current directory.
int CurrentDriveIndex() { return CurrentDrive()[0] - 'A'; }

}  // namespace

void BatchError(const std::string& message) {
  std::string line = message + "\r\n";
  ssize_t ignored = write(2, line.data(), line.size());
  (void)ignored;
}

bool ResolveBatchName(const std::string& name, bool mustExist, std::string* path) {
  // A system path that names an existing file is taken as it stands.
  struct stat st;
  if (!name.empty() && name[0] == '/' && stat(name.c_str(), &st) == 0) {
    *path = name;
    return true;
  }
  return ResolveDosName(name, mustExist, path);
}

int OpenBatchOutput(const std::string& dosName, bool append, std::string* error) {
  if (IsNullDevice(dosName)) return open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::string path;
  if (!ResolveDosName(dosName, false, &path)) {
    *error = "Path not found - " + dosName;
    return -1;
  }
  int flags = O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  if (!IsBatName(path)) {
    int fd = open(path.c_str(), flags | O_CREAT, 0666);
    if (fd < 0) *error = "File creation error - " + dosName;
    return fd;
  }
  // A batch file: created exclusively, so that another user's file that
  // appeared meanwhile is never taken over, and readable by its owner only.
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && errno == EEXIST) {
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
      fd = open(path.c_str(), flags | O_NOFOLLOW);
    if (fd < 0) {
      *error = "Access denied - " + dosName;
      return -1;
    }
  }
  if (fd < 0) {
    *error = "File creation error - " + dosName;
    return -1;
  }
  fchmod(fd, 0600);
  return fd;
}

void DoDel(BatchState& state, const std::vector<std::string>& words, int out) {
  if (words.size() < 2) {
    BatchError("Required parameter missing");
    return;
  }
  for (size_t w = 1; w < words.size(); w++) {
    const std::string& name = words[w];
    if (state.dryRun) {
      state.trace.push_back("del " + name);
      continue;
    }
    size_t cut = name.find_last_of("\\/");
    if (cut == std::string::npos && name.size() >= 2 && name[1] == ':') cut = 1;
    std::string dirName = cut == std::string::npos ? "." : name.substr(0, cut + 1);
    std::string pattern = cut == std::string::npos ? name : name.substr(cut + 1);
    std::string dir;
    int deleted = 0;
    if (!pattern.empty() && ResolveDosName(dirName, true, &dir)) {
      bool wild = pattern.find_first_of("*?") != std::string::npos;
      // A name that exists as given is the only one deleted: no need to read
      // the directory for its other-case twins.
      std::string exactPath = (dir == "/" ? "/" : dir + "/") + Cp437ToUtf8(pattern);
      struct stat exactStat;
      bool exact = !wild && lstat(exactPath.c_str(), &exactStat) == 0;
      DIR* d = exact ? nullptr : opendir(dir.c_str());
      std::vector<std::string> matches;
      while (d && (errno = 0, true)) {
        struct dirent* e = readdir(d);
        if (!e) break;
        std::string entry = e->d_name;
        if (entry[0] == '.') continue;  // hidden, and . and ..
        std::string dosEntry = FileTextToCp437(entry);
        bool match = wild ? WildcardMatch(pattern, dosEntry) : UpperCase(dosEntry) == UpperCase(pattern);
        if (match) matches.push_back(entry);
      }
      if (d) closedir(d);
      // An exact match wins over its other-case twins, as everywhere else.
      if (!wild) {
        std::string found;
        if (ResolveInDirectory(dir, pattern, &found)) {
          matches.clear();
          matches.push_back(found.substr(found.rfind('/') + 1));
        }
      }
      for (const std::string& entry : matches) {
        std::string path = dir == "/" ? "/" + entry : dir + "/" + entry;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && unlink(path.c_str()) == 0) deleted++;
      }
    }
    if (deleted == 0) WriteAll(out, "File not found - " + Cp437ToUtf8(name) + "\r\n");
  }
}

void DoCopy(BatchState& state, const std::vector<std::string>& words, int out) {
  if (words.size() < 3) {
    BatchError("Required parameter missing");
    return;
  }
  if (state.dryRun) {
    state.trace.push_back("copy " + words[1] + " " + words[2]);
    return;
  }
  std::string from, to;
  struct stat st;
  if (!ResolveDosName(words[1], true, &from) || stat(from.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    WriteAll(out, "File not found - " + Cp437ToUtf8(words[1]) + "\r\n");
    return;
  }
  if (!ResolveDosName(words[2], false, &to)) {
    BatchError("Path not found - " + Cp437ToUtf8(words[2]));
    return;
  }
  struct stat target;
  if (stat(to.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) to += "/" + from.substr(from.rfind('/') + 1);
  // Written next to the target and renamed over it: the target is either
  // the old file or the whole new one, never half of it.
  std::string dir, last;
  SplitPath(to, &dir, &last);
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in >= 0) {
    FileReplacement how{dir + "/.qxcopy.XXXXXX", nullptr, in, IsBatName(to) ? 0600 : (st.st_mode & 0777), false,
                        static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
    ReplaceResult done = ReplaceFileSafely(to, how);
    close(in);
    if (done.step == REPLACE_DONE) {
      WriteAll(out, "        1 file(s) copied.\r\n");
      return;
    }
  }
  BatchError("File creation error - " + Cp437ToUtf8(words[2]));
}

void DoCd(BatchState& state, const std::vector<std::string>& words, int out) {
  if (words.size() < 2) {
    WriteAll(out, Cp437ToUtf8(CurrentDrive() + CurrentDirectory()) + "\r\n");
    return;
  }
  if (state.dryRun) {
    state.trace.push_back("cd " + words[1]);
    return;
  }
  std::string path;
  struct stat st;
  if (!ResolveDosName(words[1], true, &path) || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      chdir(path.c_str()) != 0) {
    BatchError("Invalid directory - " + Cp437ToUtf8(words[1]));
  }
}

bool DoDriveChange(BatchState& state, char letter) {
  int drive = UpperCaseChar(static_cast<unsigned char>(letter)) - 'A';
  DriveMap map = LoadDriveMap();
  if (drive < 0 || drive >= 26 || map.directory[drive].empty()) {
    BatchError("Invalid drive specification");
    return false;
  }
  if (state.dryRun) {
    state.trace.push_back(std::string(1, static_cast<char>('A' + drive)) + ":");
    return true;
  }
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) state.driveDirs[CurrentDriveIndex()] = cwd;
  std::string target = state.driveDirs[drive].empty() ? map.directory[drive] : state.driveDirs[drive];
  if (chdir(target.c_str()) != 0 && chdir(map.directory[drive].c_str()) != 0) {
    BatchError("Invalid drive specification");
    return false;
  }
  return true;
}
