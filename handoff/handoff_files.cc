// The hand-off files: their names, the check before one runs, the files a
// run holds, and the judgement of files other runs left.
#include "handoff/handoff_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "common/text.h"
#include "names/name_cache.h"

namespace {

// The one-line messages noted for the user, and the inodes already noted.
std::vector<std::string> gNotes;
std::set<std::pair<dev_t, ino_t>> gNoted;

// The directory part of a path ("." when it has none).
std::string DirectoryOf(const std::string& path) {
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

// The last part of a path.
std::string LastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The name of a user, or the number when it has none.
std::string UserName(uid_t uid) {
  struct passwd* pw = getpwuid(uid);
  return pw ? pw->pw_name : std::to_string(uid);
}

// The ownership and mode check on what stat gave; rootToo lets root's files
// pass as well as the user's own.
bool CheckStat(const struct stat& st, const std::string& path, std::string* why, bool rootToo = false) {
  if (!S_ISREG(st.st_mode)) {
    *why = "menu: refused to run " + path + ": it is not a regular file";
  } else if (st.st_uid != geteuid() && !(rootToo && st.st_uid == 0)) {
    *why = "menu: refused to run " + path + ": it belongs to another user (" + UserName(st.st_uid) + ")";
  } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    *why = "menu: refused to run " + path + ": others may write to it";
  } else {
    return true;
  }
  return false;
}

// Removes the name when it still names the pinned inode, with the other
// removers of the directory on this host kept out meanwhile; 0, ENOENT when
// the name no longer names it, or the errno of unlink.
int RemoveIfStill(const std::string& path, const struct stat& pinned) {
  int dirFd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) flock(dirFd, LOCK_EX);
  int error = 0;
  struct stat now;
  if (lstat(path.c_str(), &now) != 0 || now.st_dev != pinned.st_dev || now.st_ino != pinned.st_ino) {
    error = ENOENT;  // gone, or another file by now: not this judge's to remove
  } else if (unlink(path.c_str()) != 0) {
    error = errno;
  }
  if (dirFd >= 0) close(dirFd);
  return error;
}

}  // namespace

bool IsHandOffName(const std::string& name) {
  std::string upper = UpperCase(name);
  if (upper == "RUNMEN.BAT" || upper == "MENXXXX.BAT" || upper == "DELBAT.BAT") return true;
  // MEN, a letter, three or four digits, .BAT
  if (upper.size() < 11 || upper.size() > 12 || upper.compare(0, 3, "MEN") != 0) return false;
  if (upper[3] < 'A' || upper[3] > 'Z' || upper.substr(upper.size() - 4) != ".BAT") return false;
  for (size_t i = 4; i < upper.size() - 4; i++)
    if (upper[i] < '0' || upper[i] > '9') return false;
  return true;
}

bool IsHandOffPath(const std::string& path) { return IsHandOffName(LastPart(path)); }

bool HandOffBatchAllowed(const std::string& path, std::string* why) {
  if (!IsHandOffPath(path)) return true;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    *why = "menu: refused to run " + path + ": it cannot be read";
    return false;
  }
  return CheckStat(st, path, why);
}

bool HeldBatchAllowed(int fd, const std::string& path, std::string* why) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *why = "menu: refused to run " + path + ": it cannot be read";
    return false;
  }
  return CheckStat(st, path, why);
}

bool BatchFileAllowed(int fd, const std::string& path, std::string* why) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *why = "menu: refused to run " + path + ": it cannot be read";
    return false;
  }
  return CheckStat(st, path, why, !IsHandOffPath(path));
}

namespace {

// The mode a protocol file gets whatever the umask: private to its owner,
// save that RUNMEN.BAT and delbat.bat, which make every session of the
// directory wait while they stand, can be read by all, so that any session
// can test the lock its run holds. They hold nothing but batch names.
mode_t ModeFor(const std::string& path) {
  std::string upper = UpperCase(LastPart(path));
  return upper == "RUNMEN.BAT" || upper == "DELBAT.BAT" ? 0644 : 0600;
}

// Takes the run's shared lock on an open file: a lock of the open file
// itself, so that it goes with the descriptor to another process, and one
// that a network file system's lock manager sees on every host. It waits
// out a judge that holds the file a moment.
bool TakeHold(int fd) {
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0)
    if (errno != EINTR) return false;
  return true;
}

// The attribute of a held file that says whose session made it.
const char kHolderAttribute[] = "user.qxmenu.holder";

// The pid namespace this process sees (the number of /proc/self/ns/pid),
// or "" where it cannot be read.
std::string PidNamespace() {
  char link[64];
  ssize_t n = readlink("/proc/self/ns/pid", link, sizeof link - 1);
  if (n <= 0) return "";
  link[n] = '\0';
  const char* open = strchr(link, '[');
  return open ? std::string(open + 1, strcspn(open + 1, "]")) : "";
}

// Whose session this is, for the attribute: user@host, the terminal, the
// session's number, which an administrator finds the session by, the
// process that made the file (where the session's leader is not to be
// seen: the first process of a container, one of a parent pid namespace)
// and the pid namespace both numbers belong to, as containers of one host
// give the same numbers to other processes.
std::string ThisSession() {
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  const char* tty = ttyname(0);
  std::string text = UserName(geteuid()) + "@" + host;
  if (tty) text += std::string(" on ") + (strncmp(tty, "/dev/", 5) == 0 ? tty + 5 : tty);
  text += ", session " + std::to_string(getsid(0)) + ", process " + std::to_string(getpid());
  std::string space = PidNamespace();
  return space.empty() ? text : text + ", pid namespace " + space;
}

// The directory's lock file, which every session may open for reading: a
// file being made under a hidden name has a byte of it locked from before
// the file exists until the hidden name is gone, and the byte's offset is
// in the hidden name. It is never removed. -1 where it is not a regular
// file this user can read (the hidden file is then judged by its own lock).
int OpenLockFile(const std::string& dir, bool create) {
  std::string path = dir + "/" + kLockFileName;
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = open(path.c_str(), O_RDONLY | flags);
  if (fd < 0 && errno == ENOENT && create) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | flags, 0644);
    if (fd >= 0) {
      fchmod(fd, 0644);
    } else if (errno == EEXIST) {
      fd = open(path.c_str(), O_RDONLY | flags);
    }
  }
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    fd = -1;
  }
  return fd;
}

// A byte of the lock file at offset: locked shared, or tested for a lock.
bool LockByte(int fd, off_t offset) {
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  while (fcntl(fd, F_OFD_SETLKW, &lock) != 0)
    if (errno != EINTR) return false;
  return true;
}
bool ByteLocked(int fd, off_t offset) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

const char kHiddenPrefix[] = ".qxnew.";

// The offset of the lock file's byte that a hidden name tells, or 0.
off_t HiddenKey(const std::string& name) {
  if (name.rfind(kHiddenPrefix, 0) != 0 || name.size() < sizeof kHiddenPrefix - 1 + 16) return 0;
  uint64_t key = 0;
  for (size_t i = sizeof kHiddenPrefix - 1, end = i + 16; i < end; i++) {
    char c = name[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return 0;
    key = key * 16 + static_cast<uint64_t>(digit);
  }
  return key < (uint64_t{1} << 62) ? static_cast<off_t>(key) : 0;  // the keys made are below 2^62
}

// Creates a held file without a name, private to its owner until its mode
// is set; *hidden gets the hidden name it has where the file system makes
// files with a name only, and *keyFd the lock file whose byte stands for
// the hidden file until that name is gone. False with errno.
bool MakeHeld(const std::string& path, HeldFile* held, std::string* hidden, int* keyFd) {
  *held = HeldFile{};
  held->path = path;
  held->unnamed = true;
  hidden->clear();
  *keyFd = -1;
  std::string dir = DirectoryOf(path);
  // A file without a name gets one through /proc; without /proc, or on a
  // file system without such files, it has a hidden name until then.
  bool proc = access("/proc/self/fd", X_OK) == 0;
  int fd = proc ? open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
  if (!proc) errno = EOPNOTSUPP;
  if (fd < 0 && errno != EACCES && errno != ENOENT && errno != ENOTDIR && errno != EROFS) {
    std::string name = dir + "/" + kHiddenPrefix;
    *keyFd = OpenLockFile(dir, true);
    uint64_t random = 0;
    if (*keyFd >= 0 && getrandom(&random, sizeof random, 0) == sizeof random) {
      off_t key = static_cast<off_t>((random >> 2) | 1);
      char digits[17];
      snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(key));
      if (LockByte(*keyFd, key)) name += digits;
    }
    name += "XXXXXX";
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) *hidden = name;
  }
  struct stat st;
  if (fd < 0 || !TakeHold(fd) || fchmod(fd, ModeFor(path)) != 0 || fstat(fd, &st) != 0) {
    int error = errno;
    if (!hidden->empty()) unlink(hidden->c_str());
    if (fd >= 0) close(fd);
    if (*keyFd >= 0) close(*keyFd);
    *keyFd = -1;
    errno = error;
    return false;
  }
  // Where the file system keeps attributes, whose session holds the file
  // goes with it (a user's waiting session shows it).
  std::string session = ThisSession();
  fsetxattr(fd, kHolderAttribute, session.data(), session.size(), 0);
  held->fd = fd;
  held->dev = st.st_dev;
  held->ino = st.st_ino;
  return true;
}

// True when a hidden file was taken from under its creator: another
// session judged it in the moment before its lock and removed it.
bool LostHidden(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && st.st_nlink == 0;
}

// Gives a held file its name, exclusively: false with errno EEXIST when
// the name is taken.
bool NameHeld(HeldFile* held, const std::string& hidden) {
  int result;
  if (!hidden.empty()) {
    result = link(hidden.c_str(), held->path.c_str());
  } else {
    std::string self = "/proc/self/fd/" + std::to_string(held->fd);
    result = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, held->path.c_str(), AT_SYMLINK_FOLLOW);
  }
  if (result != 0) return false;
  held->unnamed = false;
  return true;
}

// Takes the run's lock again through the name a file was linked to, and
// holds the file by that descriptor from now on: on some file systems (FUSE
// passthroughs, SMB without server inode numbers) each name of a file is an
// inode of its own, and a lock taken through one name is not seen through
// another. Meanwhile the hidden name still stands, and a file with two
// names is being made, which every judge leaves alone. False when the name
// no longer names the file, and the making starts again.
bool HoldThroughName(HeldFile* held) {
  int fd = open(held->path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st;
  if (fd < 0 || !TakeHold(fd) || fstat(fd, &st) != 0 || st.st_ino != held->ino || st.st_dev != held->dev ||
      !StillNamed(*held) || dup3(fd, held->fd, O_CLOEXEC) < 0) {
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  return true;
}

// Ends the making of a file: its hidden name and the lock file's byte go.
void EndMaking(const std::string& hidden, int keyFd) {
  int error = errno;
  if (!hidden.empty()) unlink(hidden.c_str());
  if (keyFd >= 0) close(keyFd);
  errno = error;
}

// How often a creation starts again when its hidden file or its name was
// taken away before its lock was seen there (where the lock file cannot be
// used, or on a file system whose names are inodes of their own).
constexpr int kMakeAttempts = 20;

}  // namespace

bool CreateUnnamed(const std::string& path, HeldFile* held) {
  std::string hidden;
  int keyFd;
  if (!MakeHeld(path, held, &hidden, &keyFd)) return false;
  // A stand-in keeps no name at all: its hidden name goes at once, so that
  // nothing of it stays in the directory whichever process ends it.
  EndMaking(hidden, keyFd);
  return true;
}

bool CreateHeld(const std::string& path, HeldFile* held) {
  for (int attempt = 0;; attempt++) {
    std::string hidden;
    int keyFd;
    if (!MakeHeld(path, held, &hidden, &keyFd)) return false;
    bool named = NameHeld(held, hidden);
    bool lost = !named && errno == ENOENT && !hidden.empty() && LostHidden(held->fd);
    if (named && !hidden.empty() && !HoldThroughName(held)) {
      named = false;
      lost = true;
      errno = ENOENT;
    }
    EndMaking(hidden, keyFd);
    if (named) return true;
    int error = errno;
    close(held->fd);
    held->fd = -1;
    errno = error;
    if (!lost || attempt + 1 >= kMakeAttempts) return false;
  }
}

HeldFile AdoptHeld(const std::string& path, int fd) {
  HeldFile held;
  held.path = path;
  held.fd = fd;
  struct stat st;
  if (fstat(fd, &st) == 0) {
    held.dev = st.st_dev;
    held.ino = st.st_ino;
  }
  held.unnamed = !StillNamed(held);
  return held;
}

bool StillNamed(const HeldFile& held) {
  struct stat st;
  return held.fd >= 0 && lstat(held.path.c_str(), &st) == 0 && st.st_dev == held.dev && st.st_ino == held.ino;
}

void RemoveHeld(HeldFile* held) {
  if (StillNamed(*held)) unlink(held->path.c_str());
  held->unnamed = true;
  held->removed = true;
}

void ReleaseHeld(HeldFile* held) {
  if (held->fd < 0) return;
  RemoveHeld(held);
  close(held->fd);
  held->fd = -1;
}

void ReleaseAll(std::vector<HeldFile>* held) {
  for (HeldFile& h : *held) ReleaseHeld(&h);
  held->clear();
}

std::string ReadHeld(const HeldFile& held) {
  std::string text;
  char buffer[65536];
  off_t offset = 0;
  for (;;) {
    ssize_t n = pread(held.fd, buffer, sizeof buffer, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    offset += n;
  }
  return text;
}

bool SameProtocolName(const std::string& a, const std::string& b) {
  if (UpperCase(LastPart(a)) != UpperCase(LastPart(b))) return false;
  std::string da = DirectoryOf(a), db = DirectoryOf(b);
  if (da == db) return true;
  struct stat sa, sb;
  return stat(da.c_str(), &sa) == 0 && stat(db.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

HeldFile* FindHeld(std::vector<HeldFile>* held, const std::string& path) {
  if (!held) return nullptr;
  for (HeldFile& h : *held)
    if (h.fd >= 0 && !h.removed && SameProtocolName(h.path, path)) return &h;
  return nullptr;
}

namespace {

// What a test of a run's lock told.
enum LockTest { LOCK_HELD, LOCK_FREE, LOCK_UNTOLD };

// Tests the lock of the run that made a file, through the lock manager of
// the file's own file system (which on a network file system sees every
// host's locks). The lock is asked for first, without taking anything:
// that is all another account's judge may do, and some lock managers
// (FUSE ones forwarding locks) grant an exclusive lock over another
// process's shared one. Where the judge may write a file nobody holds it
// then takes the lock itself, exclusively, and keeps it while the file is
// removed: a second judge meanwhile finds the file held and looks again.
LockTest TestLock(int probe, bool writable) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(probe, F_OFD_GETLK, &lock) != 0) return LOCK_UNTOLD;
  if (lock.l_type != F_UNLCK) return LOCK_HELD;
  if (!writable) return LOCK_FREE;
  lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(probe, F_OFD_SETLK, &lock) == 0) return LOCK_FREE;
  return errno == EAGAIN || errno == EACCES ? LOCK_HELD : LOCK_UNTOLD;
}

// Opens a protocol file to test its lock, for writing where this user may;
// -1 when it cannot be opened at all.
int OpenProbe(const std::string& path, bool* writable) {
  const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  int fd = open(path.c_str(), O_RDWR | flags);
  *writable = fd >= 0;
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) fd = open(path.c_str(), O_RDONLY | flags);
  return fd;
}

// True for a file whose standing keeps other sessions waiting.
bool MakesOthersWait(const std::string& path) {
  std::string upper = UpperCase(LastPart(path));
  return upper == "RUNMEN.BAT" || upper == "DELBAT.BAT";
}

// Notes a protocol file passed over, once for each inode.
void NotePassedOver(const struct stat& st, const std::string& note) {
  if (gNoted.insert({st.st_dev, st.st_ino}).second) gNotes.push_back(note);
}

}  // namespace

namespace {

// A process's state letter and parent from /proc/PID/stat, when the process
// is the account's own (a number reused by another account's process tells
// nothing); false when it is gone or not the account's.
bool ProcessState(pid_t pid, uid_t uid, char* state, pid_t* parent) {
  std::string dir = "/proc/" + std::to_string(pid);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || st.st_uid != uid) return false;
  FILE* f = fopen((dir + "/stat").c_str(), "re");
  if (!f) return false;
  char text[1024];
  size_t n = fread(text, 1, sizeof text - 1, f);
  fclose(f);
  text[n] = '\0';
  // "PID (NAME) S PPID ...": the name may hold blanks and parentheses.
  char* close = strrchr(text, ')');
  int ppid = 0;
  if (!close || sscanf(close + 1, " %c %d", state, &ppid) != 2) return false;
  *parent = ppid;
  return true;
}

// True when a process is stopped (by SIGSTOP, or by a tracer).
bool IsStopped(char state) { return state == 'T' || state == 't'; }

}  // namespace

Holder DescribeHolder(const std::string& path) {
  Holder holder;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return holder;
  holder.user = UserName(st.st_uid);
  FILE* locks = fopen("/proc/locks", "re");
  if (!locks) return holder;
  char line[512];
  bool allStopped = true;
  while (fgets(line, sizeof line, locks)) {
    if (strstr(line, "->")) continue;  // a waiter, not a holder
    // "1: FLOCK  ADVISORY  READ  1234 08:01:5678 0 EOF"
    char kind[16], mode[16], access_[16], inode[64];
    long pid = 0;
    if (sscanf(line, "%*s %15s %15s %15s %ld %63s", kind, mode, access_, &pid, inode) != 5) continue;
    unsigned major_ = 0, minor_ = 0;
    unsigned long long number = 0;
    if (sscanf(inode, "%x:%x:%llu", &major_, &minor_, &number) != 3 || number != st.st_ino ||
        major_ != major(st.st_dev) || minor_ != minor(st.st_dev) || pid <= 0)
      continue;
    char state = 0;
    pid_t parent = 0;
    // The process that took a lock may have ended since (a menu program
    // whose launcher holds the file now): it tells nothing.
    if (!ProcessState(static_cast<pid_t>(pid), st.st_uid, &state, &parent)) continue;
    // A menu program that ended and was not reaped: its launcher holds what
    // it handed on.
    if (state == 'Z' && !ProcessState(parent, st.st_uid, &state, &parent)) continue;
    holder.known = true;
    allStopped = allStopped && IsStopped(state);
  }
  fclose(locks);
  holder.stopped = holder.known && allStopped;
  if (holder.known) return holder;
  // A run's own locks (per open file, so that a lock manager forwards
  // them) name no process: the file's attribute names the session that made
  // it, and where that is a session of this host its leader (the launcher
  // of a login) tells whether it is stopped.
  std::string made = HolderOf(path);
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  size_t at = made.find('@'), session = made.rfind(", session "), process = made.rfind(", process ");
  if (at == std::string::npos || session == std::string::npos) return holder;
  std::string madeOn = made.substr(at + 1, made.find_first_of(" ,", at + 1) - at - 1);
  if (madeOn != host) return holder;
  // Its numbers count only in the pid namespace that wrote them (a file of
  // an older build names none).
  const std::string spaceField = ", pid namespace ";
  size_t space = made.rfind(spaceField);
  if (space != std::string::npos && made.substr(space + spaceField.size()) != PidNamespace()) return holder;
  pid_t leader = static_cast<pid_t>(atol(made.c_str() + session + 10));
  pid_t maker = process == std::string::npos ? 0 : static_cast<pid_t>(atol(made.c_str() + process + 10));
  char state = 0;
  pid_t parent = 0;
  // The leader where it is seen; the maker where it is not (the first
  // process of a container leads every session in it).
  if ((leader <= 1 || !ProcessState(leader, st.st_uid, &state, &parent)) &&
      (maker <= 1 || !ProcessState(maker, st.st_uid, &state, &parent)))
    return holder;
  holder.known = true;
  holder.stopped = IsStopped(state);
  return holder;
}

void MarkHolder(const HeldFile& held) {
  if (held.fd < 0) return;
  struct flock lock = {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  fcntl(held.fd, F_SETLK, &lock);
}

Judgement JudgeProtocolFile(const std::string& path) {
  // Pinned by a descriptor that needs no read permission, so that its inode
  // number cannot go to a new file while it is judged.
  int pin = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (pin < 0) return errno == ENOENT || errno == ENOTDIR ? FILE_GONE : FILE_LIVE;
  struct stat st;
  if (fstat(pin, &st) != 0) {
    close(pin);
    return FILE_LIVE;
  }
  if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
    // Still linked to the hidden name it was made under: being made.
    close(pin);
    return FILE_LIVE;
  }
  LockTest test = LOCK_FREE;  // a link or anything else at a protocol name holds nothing
  int probe = -1;
  if (off_t key = HiddenKey(LastPart(path))) {
    // A file being made: its byte of the lock file is locked until its
    // hidden name is gone.
    int keyFd = OpenLockFile(DirectoryOf(path), false);
    bool making = keyFd >= 0 && ByteLocked(keyFd, key);
    if (keyFd >= 0) close(keyFd);
    if (making) {
      close(pin);
      return FILE_LIVE;
    }
  }
  if (S_ISREG(st.st_mode)) {
    bool writable = false;
    probe = OpenProbe(path, &writable);
    if (probe < 0 && (errno == ENOENT || errno == ENOTDIR)) {
      close(pin);
      return FILE_GONE;  // removed since it was pinned
    }
    struct stat ps;
    if (probe >= 0 && (fstat(probe, &ps) != 0 || ps.st_ino != st.st_ino || ps.st_dev != st.st_dev)) {
      close(probe);
      close(pin);
      return FILE_LIVE;  // replaced meanwhile: judged again at the next look
    }
    test = probe >= 0 ? TestLock(probe, writable) : LOCK_UNTOLD;
  }
  Judgement judgement = FILE_LIVE;
  if (test == LOCK_UNTOLD) {
    // Nothing this user may open tells whether its run lives: it is never
    // touched; a file that would keep this session waiting is passed over.
    judgement = FILE_UNTOLD;
    if (MakesOthersWait(path))
      NotePassedOver(st, "passed over " + LastPart(path) + " of " + UserName(st.st_uid) +
                             ", whose session cannot be checked from here");
  } else if (test == LOCK_FREE) {
    int error = RemoveIfStill(path, st);
    if (error == 0) {
      judgement = FILE_REMOVED;
    } else if (error == ENOENT) {
      judgement = FILE_GONE;  // another session removed it first
    } else {
      judgement = FILE_PASSED_OVER;
      NotePassedOver(st, "passed over " + LastPart(path) + ", left by an ended session of " + UserName(st.st_uid));
    }
  }
  if (probe >= 0) close(probe);
  close(pin);
  return judgement;
}

std::string HolderOf(const std::string& path) {
  char text[256];
  ssize_t n = lgetxattr(path.c_str(), kHolderAttribute, text, sizeof text);
  std::string holder;
  for (ssize_t i = 0; i < n; i++)
    if (text[i] >= ' ' && text[i] < 127) holder += text[i];
  if (!holder.empty()) return holder;
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? "a session of " + UserName(st.st_uid) : "";
}

void AddNote(const std::string& note) { gNotes.push_back(note); }

std::vector<std::string> TakeNotes() {
  std::vector<std::string> notes;
  notes.swap(gNotes);
  return notes;
}

std::string JoinNotes(const std::vector<std::string>& notes) {
  const std::string passed = "passed over ", left = ", left by an ended session of ";
  std::vector<std::pair<std::string, std::vector<std::string>>> byUser;  // names per account
  std::vector<std::string> others;
  for (const std::string& note : notes) {
    size_t cut = note.find(left);
    if (note.rfind(passed, 0) != 0 || cut == std::string::npos) {
      if (std::find(others.begin(), others.end(), note) == others.end()) others.push_back(note);
      continue;
    }
    std::string name = note.substr(passed.size(), cut - passed.size()), user = note.substr(cut + left.size());
    auto entry = std::find_if(byUser.begin(), byUser.end(), [&](const auto& e) { return e.first == user; });
    if (entry == byUser.end()) entry = byUser.insert(byUser.end(), {user, {}});
    if (std::find(entry->second.begin(), entry->second.end(), name) == entry->second.end())
      entry->second.push_back(name);
  }
  std::string line;
  auto add = [&](const std::string& part) { line += (line.empty() ? "" : " / ") + part; };
  for (const auto& [user, names] : byUser) {
    std::string list;
    for (size_t i = 0; i < names.size(); i++) list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    add(passed + list + (names.size() == 1 ? left : ", left by ended sessions of ") + user);
  }
  for (const std::string& note : others) add(note);
  return line;
}

namespace {

// The names a sweep judges: the hand-off's files and their hidden stand-ins.
// MENXXXX.BAT is the launcher's that asked for it, which runs it from what
// it holds; the menu program's next start deletes it.
bool SweptName(const std::string& name) {
  if (UpperCase(name) == "MENXXXX.BAT") return false;
  return IsHandOffName(name) || name.rfind(kHiddenPrefix, 0) == 0;
}

}  // namespace

void SweepLeftovers(const std::string& directory) {
  // From the launcher's remembered listing, which follows the directory's
  // changes: a sweep of a large directory reads it only when it changed in
  // ways its events do not tell.
  for (const std::string& name : EntriesWhere(directory, SweptName)) JudgeProtocolFile(directory + "/" + name);
}
