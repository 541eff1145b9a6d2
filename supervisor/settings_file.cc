// The supervisor's settings file.
#include "supervisor/settings_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/file_io.h"
#include "common/settings_block.h"
#include "common/text.h"
#include "console/terminal.h"
#include "site/audit.h"
#include "supervisor/settings_text.h"

SettingsFile gFile = {"", 0, "", {}, "", nullptr};

namespace {

// Records a save: which settings changed, in which file (never a value).
void AuditSave(const std::string& before, const std::string& after, const std::string& file) {
  std::string names;
  for (const std::string& name : ChangedSettings(before, after)) names += (names.empty() ? "" : ",") + name;
  std::vector<AuditField> fields = SessionFields(getppid());
  fields.pop_back();  // the parent is not a menu session
  fields.push_back({"file", file});
  fields.push_back({"settings", names});
  Audit(AUDIT_INFO, "menusup", "settings-saved", fields);
}

// The largest file taken for the menu program: far above any build of it,
// and far below what reading a huge (or sparse) file in its place would
// cost before the gate.
constexpr off_t kLargestProgram = 256LL << 20;

// True when an open file is no menu program by its size alone, or is not
// a regular file at all.
bool TooLarge(int fd) {
  struct stat st;
  return fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kLargestProgram;
}

// The name of the menu program's file in the current directory.
bool FindName(std::string* name) {
  struct stat st;
  if (stat("MENUQX.EXE", &st) == 0) {
    *name = "MENUQX.EXE";
    return true;
  }
  std::string found;
  DIR* d = opendir(".");
  while (d) {
    struct dirent* e = readdir(d);
    if (!e) break;
    std::string entry = e->d_name;
    std::string upper = UpperCase(entry);
    if (upper != "MENUQX.EXE" && upper != "MENUQX") continue;
    // MENUQX.EXE in any case before MENUQX; the smallest name among equals.
    bool better = found.empty() || (upper == "MENUQX.EXE" && UpperCase(found) != "MENUQX.EXE") ||
                  (UpperCase(found) == upper && entry < found);
    if (better) found = entry;
  }
  if (d) closedir(d);
  if (found.empty()) return false;
  *name = found;
  return true;
}

// An errno as an error code of the error screen.
int CodeOf(int error) {
  switch (error) {
    case ENOENT: return ERR_NOT_FOUND;
    case EACCES:
    case EPERM: return ERR_DENIED;
    case EROFS: return ERR_READ_ONLY;
    case ENOSPC:
    case EFBIG:
    case EDQUOT: return ERR_DISK_FULL;
    default: return ERR_DEVICE;
  }
}

// The file a save writes: the target of the name when it is a symlink.
bool TargetOf(const std::string& path, std::string* target, int* error) {
  char resolved[PATH_MAX];
  if (!realpath(path.c_str(), resolved)) {
    *error = CodeOf(errno);
    return false;
  }
  *target = resolved;
  return true;
}

// The directory a file is in.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The settings block of a file's bytes; false with an error code.
bool BlockOf(const std::string& bytes, size_t* offset, int* error) {
  BlockSearch found = FindSettingsBlock(bytes);
  if (found.count != 1) {
    *error = ERR_BAD_FILE;
    return false;
  }
  *offset = found.offset;
  return true;
}

// The permission bits of a new lock file: read and write for each class of
// accounts that may write the program, nothing for the others (a read lock,
// which needs only the right to read, holds a save up as well).
mode_t LockModeFor(mode_t program) {
  mode_t write = program & 0222;
  return write | (write << 1);
}

// True when nobody may open a lock file who may not change the program: a
// plain file with no more bits than LockModeFor gives, in the program's
// group where its group may open it, and made by an account that may change
// the program (in a sticky directory others may make files but not replace
// the program; elsewhere whoever can make a file there can replace it).
bool Trusted(const struct stat& lock, const struct stat& program, const struct stat& directory) {
  if (!S_ISREG(lock.st_mode) || (lock.st_mode & 07777 & ~LockModeFor(program.st_mode)) != 0) return false;
  if ((lock.st_mode & 0060) != 0 && lock.st_gid != program.st_gid) return false;
  bool ownerMay = lock.st_uid == 0 || lock.st_uid == program.st_uid || lock.st_uid == directory.st_uid;
  return ownerMay || (directory.st_mode & S_ISVTX) == 0;
}

// Fails with an error code and the words that say more.
bool Fail(int code, const std::string& words, int* error) {
  *error = code;
  gFile.failure = words;
  return false;
}

// Opens the lock file of a program for writing, made when it is missing
// with the program's owner, group and writers; -1 on failure.
int OpenLockFile(const std::string& path, const struct stat& program, int* error) {
  for (int attempt = 0; attempt < 3; attempt++) {
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno == ENOENT) {
      fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        // Only root can give a file away; anyone may try the group.
        int given = geteuid() == 0 ? fchown(fd, program.st_uid, program.st_gid)
                                   : fchown(fd, static_cast<uid_t>(-1), program.st_gid);
        (void)given;  // the check of the lock file judges the outcome
        fchmod(fd, LockModeFor(program.st_mode));
        return fd;
      }
    }
    if (errno != EEXIST && errno != ENOENT) break;
  }
  Fail(CodeOf(errno), "cannot open the lock file " + path + ": " + strerror(errno), error);
  return -1;
}

// Sleeps a little while a save waits for the lock. On the screen a hang-up
// or SIGTERM ends the utility meanwhile; on the command line the signals
// keep their default actions.
void PauseUntil(double deadline) {
  if (gTerminal.active) {
    SleepUntil(deadline);
    return;
  }
  double left = deadline - NowSeconds();
  if (left <= 0) return;
  time_t whole = static_cast<time_t>(left);
  struct timespec ts = {whole, static_cast<long>((left - static_cast<double>(whole)) * 1e9)};
  nanosleep(&ts, nullptr);
}

// Takes the write lock of an open lock file, waiting kLockWaitSeconds at
// most while another save holds it.
bool TakeLock(int fd, const std::string& path, int* error) {
  struct flock lock;
  memset(&lock, 0, sizeof lock);
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  double deadline = -1;
  for (;;) {
    if (fcntl(fd, F_SETLK, &lock) == 0) return true;
    if (errno != EACCES && errno != EAGAIN && errno != EINTR)
      return Fail(ERR_DEVICE, "cannot lock " + path + ": " + strerror(errno), error);
    double now = NowSeconds();
    if (deadline < 0) {
      deadline = now + kLockWaitSeconds;
      if (gFile.onLockWait) gFile.onLockWait(path);
    }
    if (now >= deadline) {
      struct flock holder = lock;
      std::string who;
      if (fcntl(fd, F_GETLK, &holder) == 0 && holder.l_type != F_UNLCK && holder.l_pid > 0)
        who = " (process " + std::to_string(holder.l_pid) + ")";
      return Fail(ERR_LOCKED,
                  "another save has held " + path + who + " for " + std::to_string(static_cast<int>(kLockWaitSeconds)) +
                      " seconds",
                  error);
    }
    PauseUntil(std::min(deadline, now + 0.05));
  }
}

// Opens and takes the lock of a program's file; the lock file's descriptor
// (the lock goes with it when it is closed), or -1 on failure.
int LockProgram(const std::string& target, int* error) {
  struct stat program, directory;
  struct stat lock = {};
  if (stat(target.c_str(), &program) != 0 || stat(DirectoryOf(target).c_str(), &directory) != 0) {
    *error = CodeOf(errno);
    return -1;
  }
  std::string path = LockFileOf(target);
  int fd = OpenLockFile(path, program, error);
  if (fd < 0) return -1;
  bool trusted = fstat(fd, &lock) == 0 && Trusted(lock, program, directory);
  if (!trusted && S_ISREG(lock.st_mode) && (geteuid() == 0 || lock.st_uid == geteuid())) {
    // The program's mode or group changed since the lock file was made.
    int given = geteuid() == 0 ? fchown(fd, program.st_uid, program.st_gid) : 0;
    (void)given;  // judged by the check below
    trusted =
        fchmod(fd, LockModeFor(program.st_mode)) == 0 && fstat(fd, &lock) == 0 && Trusted(lock, program, directory);
  }
  if (!trusted) {
    close(fd);
    Fail(ERR_DENIED,
         "the lock file " + path +
             (S_ISREG(lock.st_mode) ? " may be opened by an account that may not change the program"
                                    : " is no plain file") +
             "; remove it",
         error);
    return -1;
  }
  if (!TakeLock(fd, path, error)) {
    close(fd);
    return -1;
  }
  return fd;
}

// Whether the file at a name may be changed: not read-only, and its target
// (for a symlink) and the target's directory writable.
bool Changeable(const std::string& name, int* error) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) {
    *error = CodeOf(errno);
    return false;
  }
  if ((st.st_mode & 0222) == 0) {  // the read-only attribute
    *error = ERR_READ_ONLY;
    return false;
  }
  // A change replaces the file in its directory (the target's, for a
  // symlink): both must be writable, or no screen could be saved.
  std::string target;
  if (!TargetOf(name, &target, error)) return false;
  if (access(target.c_str(), W_OK) != 0 || access(DirectoryOf(target).c_str(), W_OK | X_OK) != 0) {
    *error = errno == EROFS ? ERR_READ_ONLY : ERR_DENIED;
    return false;
  }
  return true;
}

}  // namespace

bool FindSettingsFile(int* error) {
  std::string name;
  if (!FindName(&name)) {
    *error = ERR_NOT_FOUND;
    return false;
  }
  struct stat st;
  if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = ERR_NOT_FOUND;
    return false;
  }
  gFile.path = name;
  gFile.pending.clear();
  return ReloadSettings(error);
}

bool OpenSettingsFile(int* error) { return FindSettingsFile(error) && Changeable(gFile.path, error); }

std::string LockFileOf(const std::string& target) {
  size_t slash = target.rfind('/');
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  return DirectoryOf(target) + "/." + name + ".lock";
}

std::string FailureText(int error) {
  if (!gFile.failure.empty()) return gFile.failure;
  switch (error) {
    case ERR_ILLEGAL: return "a character of the password cannot be stored";
    case ERR_NOT_FOUND: return "no MENUQX.EXE or MENUQX in the current directory";
    case ERR_LOCKED: return "another save holds the lock";
    case ERR_DISK_FULL: return "no room to write the changed file (disk full or file-size limit)";
    case ERR_BAD_FILE: return "the file does not hold the settings block exactly once";
    case ERR_DENIED: return "no permission to change the file or its directory";
    case ERR_READ_ONLY: return "the file is read-only";
    default: return "a read or write failed";
  }
}

bool ReloadSettings(int* error) {
  int fd = open(gFile.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = CodeOf(errno);
    return false;
  }
  if (TooLarge(fd)) {
    close(fd);
    *error = ERR_BAD_FILE;
    return false;
  }
  std::string bytes;
  bool read = ReadAll(fd, &bytes);
  close(fd);
  if (!read) {
    *error = ERR_DEVICE;
    return false;
  }
  size_t offset;
  if (!BlockOf(bytes, &offset, error)) return false;
  gFile.blockOffset = offset;
  gFile.block = bytes.substr(offset, kSettingsBlockSize);
  return true;
}

std::string ReadSetting(size_t offset, size_t width) {
  return offset < gFile.block.size() ? gFile.block.substr(offset, width) : "";
}

bool WriteSetting(size_t offset, const std::string& text, int* error) {
  if (offset + text.size() > kSettingsBlockSize) {
    *error = ERR_DEVICE;
    return false;
  }
  gFile.pending.push_back({offset, text});
  return true;
}

bool FinishWrites(int* error) {
  std::vector<FieldChange> changes;
  changes.swap(gFile.pending);
  return SaveFieldChanges(changes, error);
}

bool SaveFieldChanges(const std::vector<FieldChange>& changes, int* error) {
  gFile.failure.clear();
  if (changes.empty()) return true;
  for (const FieldChange& c : changes) {
    if (c.offset + c.bytes.size() > kSettingsBlockSize) {
      *error = ERR_DEVICE;
      return false;
    }
  }
  std::string target;
  if (!TargetOf(gFile.path, &target, error) || !Changeable(gFile.path, error)) return false;
  int lock = LockProgram(target, error);
  if (lock < 0) return false;
  // Made read-only (or taken out of reach) since the utility started, or
  // while this save waited.
  if (!Changeable(gFile.path, error)) {
    close(lock);
    return false;
  }
  int fd = open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  std::string bytes;
  struct stat old;
  size_t offset = 0;
  bool large = fd >= 0 && TooLarge(fd);
  bool ok = fd >= 0 && !large && ReadAll(fd, &bytes) && fstat(fd, &old) == 0;
  if (!ok) *error = fd < 0 ? CodeOf(errno) : large ? ERR_BAD_FILE : ERR_DEVICE;
  if (fd >= 0) close(fd);
  ok = ok && BlockOf(bytes, &offset, error);
  std::string changed = bytes;
  if (ok)
    for (const FieldChange& c : changes) changed.replace(offset + c.offset, c.bytes.size(), c.bytes);
  if (ok && changed != bytes) {
    FileReplacement how = {
        target + ".new.XXXXXX", &changed, -1, static_cast<mode_t>(old.st_mode & 07777), true, old.st_uid, old.st_gid};
    ReplaceResult done = ReplaceFileSafely(target, how);
    if (done.step != REPLACE_DONE) {
      // A short write without an errno is a full disk as well.
      *error = done.error == 0 ? ERR_DISK_FULL : CodeOf(done.error);
      ok = false;
    }
  }
  if (ok) {
    int dir = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  // What the file at the name holds now, read while the lock still keeps
  // other saves out: a save that did not reach it (the name stands for
  // another file by now) is reported, never taken for done.
  std::string expected = ok ? changed.substr(offset, kSettingsBlockSize) : "";
  if (ok) {
    std::string now(kSettingsBlockSize, '\0');
    int check = open(gFile.path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t n = check >= 0 ? pread(check, now.data(), now.size(), static_cast<off_t>(offset)) : -1;
    if (check >= 0) close(check);
    if (n != static_cast<ssize_t>(now.size()) || now != expected) {
      *error = ERR_DEVICE;
      ok = false;
    }
  }
  close(lock);  // the lock goes with the descriptor
  if (!ok) return false;
  AuditSave(bytes.substr(offset, kSettingsBlockSize), expected, target);
  gFile.blockOffset = offset;
  gFile.block = expected;
  return true;
}
