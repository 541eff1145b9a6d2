// The interpreter's file commands: del, copy, cd, drive changes, and the
// opening of redirection targets.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "batch/batch.h"
#include "batch/batch_parse.h"
#include "common/codepage.h"
#include "common/file_io.h"
#include "common/text.h"
#include "names/dos_files.h"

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
  // A batch file supplies commands: found under the rule for a source. A
  // protocol file of the hand-off is the programs' own, judged by the
  // launcher's check of its owner and mode instead.
  std::string why;
  struct stat st;
  if (!name.empty() && name[0] == '/' && lstat(name.c_str(), &st) == 0) {
    // A system path that names an existing file is taken as it stands.
    if (!PathMayDecide(name, IsHandOffPath(name) ? NAME_DATA : NAME_SOURCE, false, &why)) return false;
    *path = name;
    return true;
  }
  std::string found;
  if (ResolveDosName(name, mustExist, &found) && IsHandOffPath(found)) {
    *path = found;
    return true;
  }
  return ResolveDosName(name, mustExist, path, NAME_SOURCE);
}

int OpenOnlyRegular(const std::string& path, int flags, std::string* why) {
  // Every part of the path under the rule, never blocking on a FIFO or a
  // device; a refusal of the file itself is told without its path again.
  int fd = OpenUnderRule(path, NAME_DATA, flags, why);
  if (!why->empty()) *why = why->compare(0, path.size() + 1, path + ":") == 0 ? why->substr(path.size()) : ": " + *why;
  return fd;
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
    std::string why;
    int fd = OpenOnlyRegular(path, flags | O_CREAT, &why);
    if (fd < 0) *error = (why.empty() ? "File creation error - " : "Access denied - ") + dosName + why;
    return fd;
  }
  // A batch file: created exclusively, so that another user's file that
  // appeared meanwhile is never taken over, and readable by its owner only;
  // its directory reached under the rule.
  std::string last, why;
  int dirFd = OpenParentOf(path, NAME_DATA, false, &last, &why);
  if (dirFd < 0) {
    *error = (why.empty() ? "File creation error - " : "Access denied - ") + dosName + (why.empty() ? "" : ": " + why);
    return -1;
  }
  int fd = openat(dirFd, last.c_str(), O_WRONLY | O_CLOEXEC | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && errno == EEXIST) {
    struct stat st;
    if (fstatat(dirFd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid())
      fd = openat(dirFd, last.c_str(), flags | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      close(dirFd);
      *error = "Access denied - " + dosName;
      return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  close(dirFd);
  if (fd < 0) {
    *error = "File creation error - " + dosName;
    return -1;
  }
  fchmod(fd, 0600);
  return fd;
}

std::string OnItsDrive(const BatchState& state, const std::string& name) {
  if (name.size() < 2 || name[1] != ':') return name;
  int drive = UpperCaseChar(static_cast<unsigned char>(name[0])) - 'A';
  if (drive < 0 || drive >= 26 || drive == CurrentDriveIndex() || state.driveDirs[drive].empty()) return name;
  std::string rest = name.substr(2);
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) return name;
  std::string dos;
  if (!DosFormOfPath(state.driveDirs[drive], &dos)) return name;
  return dos + (dos.back() == '\\' ? "" : "\\") + rest;
}

namespace {

// The directory part of a DOS name (with its drive, ending in a separator)
// and its last part.
void SplitDosName(const std::string& name, std::string* dirName, std::string* last) {
  size_t cut = name.find_last_of("\\/");
  if (cut == std::string::npos && name.size() >= 2 && name[1] == ':') cut = 1;
  *dirName = cut == std::string::npos ? "" : name.substr(0, cut + 1);
  *last = cut == std::string::npos ? name : name.substr(cut + 1);
}

// The entries of a directory that a DOS name stands for: every normal file
// a wildcard matches, in name order, or the one file named. False when the
// directory is missing.
bool MatchFiles(const std::string& name, std::string* dir, std::vector<std::string>* entries) {
  std::string dirName, pattern;
  SplitDosName(name, &dirName, &pattern);
  entries->clear();
  std::string why;
  // The directory is gone into: it must decide, a link to it too.
  if (pattern.empty() || !ResolveDosName(dirName.empty() ? "." : dirName, true, dir) ||
      !PathMayDecide(*dir, NAME_DATA, false, &why))
    return false;
  if (pattern.find_first_of("*?") == std::string::npos) {
    std::string exact;
    if (ResolveInDirectory(*dir, pattern, &exact)) entries->push_back(exact.substr(exact.rfind('/') + 1));
    return true;
  }
  DIR* d = opendir(dir->c_str());
  while (d) {
    struct dirent* e = readdir(d);
    if (!e) break;
    std::string entry = e->d_name;
    if (entry[0] == '.') continue;  // hidden, and . and ..
    if (WildcardMatch(pattern, FileTextToCp437(entry))) entries->push_back(entry);
  }
  if (d) closedir(d);
  std::sort(entries->begin(), entries->end());
  return true;
}

// A system directory and one of its entries as one path.
std::string InDirectory(const std::string& dir, const std::string& entry) {
  return dir == "/" ? "/" + entry : dir + "/" + entry;
}

// Deletes a file (never a directory) whose directory is reached under the
// rule: a link of another user's on the way leads nowhere.
bool DeleteUnderRule(const std::string& path) {
  std::string last, why;
  int dirFd = OpenParentOf(path, NAME_DATA, false, &last, &why);
  if (dirFd < 0) {
    if (!why.empty()) BatchError("Access denied - " + Cp437ToUtf8(why));
    return false;
  }
  struct stat st;
  bool deleted = fstatat(dirFd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode) &&
                 unlinkat(dirFd, last.c_str(), 0) == 0;
  close(dirFd);
  return deleted;
}

}  // namespace

void DoDel(BatchState& state, const std::vector<std::string>& words, int out) {
  if (words.size() < 2) {
    BatchError("Required parameter missing");
    return;
  }
  for (size_t w = 1; w < words.size(); w++) {
    const std::string& name = words[w];
    // A device is never deleted, nor a file that bears its name.
    if (IsNullDevice(name)) {
      WriteAll(out, "Access denied - " + Cp437ToUtf8(name) + "\r\n");
      continue;
    }
    std::string dir;
    std::vector<std::string> matches;
    int deleted = 0;
    if (MatchFiles(OnItsDrive(state, name), &dir, &matches)) {
      for (const std::string& entry : matches) {
        std::string path = InDirectory(dir, entry);
        if (state.held && IsHandOffPath(path)) {
          // The run's own file, or a dead run's; never another live run's.
          deleted += DeleteProtocolFile(state, path);
        } else if (DeleteUnderRule(path)) {
          deleted++;
        }
      }
    }
    if (deleted == 0) WriteAll(out, "File not found - " + Cp437ToUtf8(name) + "\r\n");
  }
}

namespace {

// The words of a copy without its switches, with the parts that "+" joins
// ("A + B", "A+ B") made one.
std::vector<std::string> CopyNames(const std::vector<std::string>& words) {
  std::vector<std::string> names;
  bool join = false;
  for (size_t i = 1; i < words.size(); i++) {
    const std::string& w = words[i];
    if (w.size() == 2 && w[0] == '/') continue;  // /A, /B, /V, /Y
    if (!names.empty() && (join || w[0] == '+')) {
      names.back() += w;
    } else {
      names.push_back(w);
    }
    join = !names.back().empty() && names.back().back() == '+';
  }
  return names;
}

// How a copy into one file ended.
enum CopyEnd { COPY_DONE, COPY_FAILED, COPY_DENIED };

CopyEnd WriteCopyInto(const std::vector<std::string>& sources, const std::string& dir, const std::string& to,
                      mode_t mode);

// Writes the bytes of the sources one after the other into a new file
// beside the target, and renames it over the target: the target is either
// the old file or the whole new one, never half of it.
//
// The target's directory is reached under the rule and then named through
// the descriptor that holds it, so that no part of the way can be swapped
// for another's link meanwhile. A file there that the user may not write is
// refused as DOS refuses it: the rename would otherwise replace it.
CopyEnd WriteCopy(const std::vector<std::string>& sources, const std::string& to, mode_t mode) {
  std::string last, why;
  int dirFd = OpenParentOf(to, NAME_DATA, false, &last, &why);
  if (dirFd < 0) return why.empty() ? COPY_FAILED : COPY_DENIED;
  struct stat st;
  if (fstatat(dirFd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode) &&
      faccessat(dirFd, last.c_str(), W_OK, AT_EACCESS) != 0) {
    close(dirFd);
    return COPY_DENIED;
  }
  std::string dir = "/proc/self/fd/" + std::to_string(dirFd);
  if (access(dir.c_str(), X_OK) != 0) {
    std::string ignored;
    SplitPath(to, &dir, &ignored);
  }
  std::string target = dir + "/" + last;
  CopyEnd end = WriteCopyInto(sources, dir, target, mode);
  close(dirFd);
  return end;
}

// The copy itself, into a directory named dir.
CopyEnd WriteCopyInto(const std::vector<std::string>& sources, const std::string& dir, const std::string& to,
                      mode_t mode) {
  bool one = sources.size() == 1;
  std::string text;
  std::string why;
  for (size_t i = 0; i < sources.size() && !one; i++) {
    // Each source as one source is read: never through another user's link.
    int fd = OpenOnlyRegular(sources[i], O_RDONLY | O_CLOEXEC, &why);
    std::string bytes;
    bool read = fd >= 0 && ReadAll(fd, &bytes);
    if (fd >= 0) close(fd);
    if (!read) return COPY_FAILED;
    text += bytes;
  }
  int in = one ? OpenOnlyRegular(sources[0], O_RDONLY | O_CLOEXEC, &why) : -1;
  if (one && in < 0) return COPY_FAILED;
  FileReplacement how{dir + "/.qxcopy.XXXXXX", one ? nullptr : &text, in, IsBatName(to) ? 0600 : mode, false,
                      static_cast<uid_t>(-1),  static_cast<gid_t>(-1)};
  ReplaceResult done = ReplaceFileSafely(to, how);
  if (in >= 0) close(in);
  return done.step == REPLACE_DONE ? COPY_DONE : COPY_FAILED;
}

}  // namespace

void DoCopy(BatchState& state, const std::vector<std::string>& words, int out) {
  std::vector<std::string> names = CopyNames(words);
  if (names.size() < 2) {
    BatchError("Required parameter missing");
    return;
  }
  // The sources: each part joined by "+", a wildcard standing for every
  // file it matches.
  std::vector<std::string> sources;
  bool several = false;
  std::string joinedNames = names[0];
  size_t start = 0;
  while (start <= joinedNames.size()) {
    size_t end = joinedNames.find('+', start);
    if (end == std::string::npos) end = joinedNames.size();
    std::string part = joinedNames.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    several = several || part.find_first_of("*?") != std::string::npos || !sources.empty() || end < joinedNames.size();
    std::string dir;
    std::vector<std::string> matches;
    MatchFiles(OnItsDrive(state, part), &dir, &matches);
    for (const std::string& entry : matches) {
      std::string path = InDirectory(dir, entry);
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) sources.push_back(path);
    }
  }
  if (sources.empty()) {
    WriteAll(out, "File not found - " + Cp437ToUtf8(names[0]) + "\r\n");
    return;
  }
  const std::string& targetName = names[1];
  if (targetName.find_first_of("*?") != std::string::npos) {
    BatchError("Invalid target - " + Cp437ToUtf8(targetName));
    return;
  }
  // Copied into the null device: read and thrown away.
  if (IsNullDevice(targetName)) {
    if (several)
      for (const std::string& f : sources) WriteAll(out, f.substr(f.rfind('/') + 1) + "\r\n");
    WriteAll(out, "        1 file(s) copied.\r\n");
    return;
  }
  std::string to;
  if (!ResolveDosName(OnItsDrive(state, targetName), false, &to)) {
    BatchError("Path not found - " + Cp437ToUtf8(targetName));
    return;
  }
  struct stat target, first;
  stat(sources[0].c_str(), &first);
  bool intoDirectory = stat(to.c_str(), &target) == 0 && S_ISDIR(target.st_mode);
  // A target that ends in a backslash names a directory, never a file.
  if (!intoDirectory && (targetName.back() == '\\' || targetName.back() == '/')) {
    BatchError("Path not found - " + Cp437ToUtf8(targetName));
    return;
  }
  bool joined = joinedNames.find('+') != std::string::npos;
  // Each file copied on its own into a directory, or all of them one after
  // the other into one file (a wildcard and a file name join too).
  std::vector<std::pair<std::vector<std::string>, std::string>> copies;
  if (intoDirectory && !joined) {
    for (const std::string& from : sources)
      copies.push_back({{from}, InDirectory(to, from.substr(from.rfind('/') + 1))});
  } else {
    copies.push_back({sources, intoDirectory ? InDirectory(to, sources[0].substr(sources[0].rfind('/') + 1)) : to});
  }
  int copied = 0;
  for (const auto& [from, into] : copies) {
    if (several)
      for (const std::string& f : from) WriteAll(out, f.substr(f.rfind('/') + 1) + "\r\n");
    // A run's copy never makes one of the hand-off's files, as no
    // redirection of it does.
    if (state.held && IsHandOffPath(into)) {
      BatchError("Access denied - " + into.substr(into.rfind('/') + 1) + " is one of the menu's own files");
      continue;
    }
    if (from.size() == 1 && from[0] == into) {
      WriteAll(out, "File cannot be copied onto itself\r\n");
      continue;
    }
    CopyEnd end = WriteCopy(from, into, first.st_mode & 0777);
    if (end != COPY_DONE) {
      BatchError((end == COPY_DENIED ? "Access denied - " : "File creation error - ") + Cp437ToUtf8(targetName));
      continue;
    }
    copied++;
  }
  WriteAll(out, "        " + std::to_string(copied) + " file(s) copied.\r\n");
}

void DoCd(BatchState& state, const std::vector<std::string>& words, int out) {
  int current = CurrentDriveIndex();
  if (words.size() < 2) {
    WriteAll(out, Cp437ToUtf8(CurrentDrive() + CurrentDirectory()) + "\r\n");
    return;
  }
  const std::string& name = words[1];
  int drive = name.size() >= 2 && name[1] == ':' ? UpperCaseChar(static_cast<unsigned char>(name[0])) - 'A' : current;
  bool other = drive != current;
  if (drive < 0 || drive >= 26 || LoadDriveMap().directory[drive].empty()) {
    BatchError("Invalid drive specification");
    return;
  }
  if (name.size() == 2 && other) {
    // "cd G:" tells G:'s current directory.
    std::string dos = name.substr(0, 1) + ":\\";
    if (!state.driveDirs[drive].empty()) DosFormOfPath(state.driveDirs[drive], &dos);
    WriteAll(out, Cp437ToUtf8(UpperCase(dos.substr(0, 1)) + dos.substr(1)) + "\r\n");
    return;
  }
  std::string path;
  struct stat st;
  std::string why;
  if (!ResolveDosName(OnItsDrive(state, name), true, &path) || !PathMayDecide(path, NAME_DATA, false, &why) ||
      stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (!other && chdir(path.c_str()) != 0)) {
    BatchError("Invalid directory - " + Cp437ToUtf8(name));
    return;
  }
  // Another drive's directory changes; the current drive stays.
  if (other) state.driveDirs[drive] = path;
}

bool DoDriveChange(BatchState& state, char letter) {
  int drive = UpperCaseChar(static_cast<unsigned char>(letter)) - 'A';
  DriveMap map = LoadDriveMap();
  if (drive < 0 || drive >= 26 || map.directory[drive].empty()) {
    BatchError("Invalid drive specification");
    return false;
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
