// The supervisor's settings file.
#include "supervisor/settings_file.h"

#include "site/audit.h"
#include "supervisor/settings_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/file_io.h"
#include "common/settings_block.h"
#include "common/text.h"

SettingsFile gFile = {"", 0, "", {}};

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
    case EACCES: case EPERM: return ERR_DENIED;
    case EROFS: return ERR_READ_ONLY;
    case ENOSPC: case EFBIG: case EDQUOT: return ERR_DISK_FULL;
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

// Takes the lock that serialises saves: on the directory the file is in,
// which stays the same inode while files in it are replaced. -1 on failure.
int LockDirectoryOf(const std::string& target, int* error) {
  int fd = open(DirectoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = CodeOf(errno);
    return -1;
  }
  int locked;
  do {
    locked = flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  // Some network file systems lock only files open for writing: there the
  // save goes on without the lock, still changing only its own fields.
  if (locked != 0 && errno != EBADF && errno != ENOLCK && errno != EOPNOTSUPP && errno != EINVAL) {
    *error = ERR_DEVICE;
    close(fd);
    return -1;
  }
  return fd;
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

bool OpenSettingsFile(int* error) {
  if (!FindSettingsFile(error)) return false;
  const std::string& name = gFile.path;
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
  for (const FieldChange& c : changes) {
    if (c.offset + c.bytes.size() > kSettingsBlockSize) {
      *error = ERR_DEVICE;
      return false;
    }
  }
  std::string target;
  if (!TargetOf(gFile.path, &target, error)) return false;
  int lock = LockDirectoryOf(target, error);
  if (lock < 0) return false;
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
    FileReplacement how = {target + ".new.XXXXXX", &changed, -1, static_cast<mode_t>(old.st_mode & 07777), true,
                           old.st_uid, old.st_gid};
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
