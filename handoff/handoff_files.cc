// The hand-off files: their names, the check before one runs, the files a
// run holds, and the judgement of files other runs left.
#include "handoff/handoff_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
// removers of the directory kept out meanwhile; 0 or the errno of unlink.
int RemoveIfStill(const std::string& path, const struct stat& pinned) {
  int dirFd = open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) flock(dirFd, LOCK_EX);
  int error = 0;
  struct stat now;
  if (lstat(path.c_str(), &now) == 0 && now.st_dev == pinned.st_dev && now.st_ino == pinned.st_ino) {
    if (unlink(path.c_str()) != 0) error = errno;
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

bool CreateUnnamed(const std::string& path, HeldFile* held) {
  *held = HeldFile{};
  held->path = path;
  held->unnamed = true;
  std::string dir = DirectoryOf(path);
  // A file without a name gets one through /proc; without /proc, or on a
  // file system without such files, it has a hidden name until then.
  bool proc = access("/proc/self/fd", X_OK) == 0;
  int fd = proc ? open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
  if (!proc) errno = EOPNOTSUPP;
  if (fd < 0 && errno != EACCES && errno != ENOENT && errno != ENOTDIR && errno != EROFS) {
    std::string hidden = dir + "/.qxnew.XXXXXX";
    fd = mkostemp(hidden.data(), O_CLOEXEC);
    if (fd >= 0) held->hidden = hidden;
  }
  if (fd < 0) return false;
  struct stat st;
  if (fchmod(fd, 0600) != 0 || flock(fd, LOCK_SH) != 0 || fstat(fd, &st) != 0) {
    int error = errno;
    if (!held->hidden.empty()) unlink(held->hidden.c_str());
    close(fd);
    errno = error;
    return false;
  }
  held->fd = fd;
  held->dev = st.st_dev;
  held->ino = st.st_ino;
  return true;
}

bool NameHeld(HeldFile* held) {
  int result;
  if (!held->hidden.empty()) {
    result = link(held->hidden.c_str(), held->path.c_str());
  } else {
    std::string self = "/proc/self/fd/" + std::to_string(held->fd);
    result = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, held->path.c_str(), AT_SYMLINK_FOLLOW);
  }
  if (result != 0) return false;
  if (!held->hidden.empty()) {
    unlink(held->hidden.c_str());
    held->hidden.clear();
  }
  held->unnamed = false;
  return true;
}

bool CreateHeld(const std::string& path, HeldFile* held) {
  if (!CreateUnnamed(path, held)) return false;
  if (NameHeld(held)) return true;
  int error = errno;
  ReleaseHeld(held);
  errno = error;
  return false;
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
  if (!held->hidden.empty()) unlink(held->hidden.c_str());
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

bool InodeIsLocked(dev_t dev, ino_t ino) {
  FILE* locks = fopen("/proc/locks", "re");
  if (!locks) return true;  // nothing tells: taken as alive, never removed
  char line[512];
  bool locked = false;
  while (!locked && fgets(line, sizeof line, locks)) {
    if (strstr(line, "->")) continue;  // a waiter, not a holder
    // "1: FLOCK  ADVISORY  READ  1234 08:01:5678 0 EOF"
    char* field = strtok(line, " ");
    for (int i = 0; field && i < 5; i++) field = strtok(nullptr, " ");
    unsigned major_ = 0, minor_ = 0;
    unsigned long long number = 0;
    if (field && sscanf(field, "%x:%x:%llu", &major_, &minor_, &number) == 3)
      locked = number == ino && major_ == major(dev) && minor_ == minor(dev);
  }
  fclose(locks);
  return locked;
}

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
  bool live;
  int probe = -1;
  if (S_ISREG(st.st_mode)) {
    probe = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat ps;
    if (probe >= 0 && (fstat(probe, &ps) != 0 || ps.st_ino != st.st_ino || ps.st_dev != st.st_dev)) {
      close(probe);
      close(pin);
      return FILE_LIVE;  // replaced meanwhile: judged again at the next look
    }
    // Held exclusively while it is judged and removed: a second judge
    // meanwhile sees it taken and looks again later.
    live = probe >= 0 ? flock(probe, LOCK_EX | LOCK_NB) != 0 : InodeIsLocked(st.st_dev, st.st_ino);
  } else {
    live = false;  // a link or anything else at a protocol name holds nothing
  }
  Judgement judgement = FILE_LIVE;
  if (!live) {
    int error = RemoveIfStill(path, st);
    if (error == 0) {
      judgement = FILE_REMOVED;
    } else {
      judgement = FILE_PASSED_OVER;
      if (gNoted.insert({st.st_dev, st.st_ino}).second)
        gNotes.push_back("passed over " + LastPart(path) + ", left by an ended session of " + UserName(st.st_uid));
    }
  }
  if (probe >= 0) close(probe);
  close(pin);
  return judgement;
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
    for (size_t i = 0; i < names.size(); i++)
      list += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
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
  return IsHandOffName(name) || name.rfind(".qxnew.", 0) == 0;
}

}  // namespace

void SweepLeftovers(const std::string& directory) {
  // From the launcher's remembered listing, which follows the directory's
  // changes: a sweep of a large directory reads it only when it changed in
  // ways its events do not tell.
  for (const std::string& name : EntriesWhere(directory, SweptName)) JudgeProtocolFile(directory + "/" + name);
}
