// Which file may answer a name.
#include "names/resolve.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "site/audit.h"

namespace {

bool gConfined = false;

// Symbolic links followed on one walk at most, as the kernel allows.
constexpr int kMostLinks = 40;

// The parts of a path between its "/".
std::deque<std::string> Parts(const std::string& path) {
  std::deque<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// A directory walked through, open without being readable.
struct Walked {
  int fd;
  struct stat st;
  std::string path;
};

void CloseAll(std::vector<Walked>* walked) {
  for (Walked& w : *walked) close(w.fd);
  walked->clear();
}

// Back at "/": false when it cannot be opened.
bool AtRoot(std::vector<Walked>* walked) {
  CloseAll(walked);
  int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    return false;
  }
  walked->push_back({fd, st, "/"});
  return true;
}

std::string Join(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

// An account's name, or its number.
std::string AccountName(uid_t uid) {
  struct passwd* pw = getpwuid(uid);
  return pw ? pw->pw_name : std::to_string(uid);
}

// Why an entry decides nothing, for the message that names it.
std::string RefusalText(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return path + ": a link of another user (" + AccountName(st.st_uid) + ")";
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return path + ": not a regular file";
  if (st.st_uid == geteuid() && geteuid() != 0)
    return path + ": your own, and this session runs only the administrator's";
  if (st.st_uid != geteuid() && st.st_uid != 0)
    return path + ": it belongs to another user (" + AccountName(st.st_uid) + ")";
  return path + ": others may write to it";
}

// The same, and an audit record of it, once a process for each message (a
// batch's loop may meet the same file again and again).
std::string Refusal(const std::string& path, const struct stat& st) {
  static std::set<std::string> recorded;
  std::string why = RefusalText(path, st);
  if (recorded.size() < 64 && recorded.insert(why).second)
    Audit(AUDIT_NOTICE, program_invocation_short_name, "file-refused", {{"reason", why}});
  return why;
}

}  // namespace

void SetConfined(bool confined) { gConfined = confined; }

bool Confined() {
  if (gConfined) return true;
  const char* value = getenv("QXMENU_CONFINED");
  return value && *value && strcmp(value, "0") != 0;
}

bool MayDecide(const struct stat& entry, const struct stat& directory, NameUse use) {
  bool link = S_ISLNK(entry.st_mode);
  if (!link && !S_ISREG(entry.st_mode) && !S_ISDIR(entry.st_mode)) return false;
  uid_t me = geteuid();
  bool trusted = entry.st_uid == 0 || entry.st_uid == directory.st_uid;
  bool own = entry.st_uid == me;
  if (own && me != 0 && use == NAME_SOURCE && Confined()) return false;
  if (!trusted && !own) return false;
  if (link) return true;
  return trusted || !(entry.st_mode & (S_IWGRP | S_IWOTH));
}

int OpenParentOf(const std::string& pathIn, NameUse use, bool followLast, std::string* last, std::string* why) {
  why->clear();
  std::string path = pathIn;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return -1;
    path = Join(cwd, path);
  }
  std::deque<std::string> todo = Parts(path);
  std::vector<Walked> walked;
  if (!AtRoot(&walked)) return -1;
  int links = 0;
  while (!todo.empty()) {
    std::string part = todo.front();
    todo.pop_front();
    bool isLast = todo.empty();
    if (part == ".") continue;
    if (part == "..") {
      if (walked.size() > 1) {
        close(walked.back().fd);
        walked.pop_back();
      }
      continue;
    }
    const Walked& dir = walked.back();
    std::string at = Join(dir.path, part);
    int fd = openat(dir.fd, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
      int error = errno;
      if (fd >= 0) close(fd);
      if (isLast && error == ENOENT) {
        *last = part;
        int result = dup(dir.fd);
        CloseAll(&walked);
        return result;
      }
      CloseAll(&walked);
      errno = error;
      return -1;
    }
    if (isLast && !(followLast && S_ISLNK(st.st_mode))) {
      close(fd);
      *last = part;
      int result = dup(dir.fd);
      CloseAll(&walked);
      return result;
    }
    if (!MayDecide(st, dir.st, use)) {
      *why = Refusal(at, st);
      close(fd);
      CloseAll(&walked);
      errno = EACCES;
      return -1;
    }
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      ssize_t n = readlinkat(fd, "", target, sizeof target - 1);
      close(fd);
      if (n <= 0 || ++links > kMostLinks) {
        CloseAll(&walked);
        errno = n <= 0 ? EINVAL : ELOOP;
        return -1;
      }
      target[n] = '\0';
      std::deque<std::string> more = Parts(target);
      todo.insert(todo.begin(), more.begin(), more.end());
      if (target[0] == '/' && !AtRoot(&walked)) return -1;
      // A link whose target ends the path names its last part.
      if (todo.empty()) todo.push_back(".");
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      close(fd);
      CloseAll(&walked);
      errno = ENOTDIR;
      return -1;
    }
    walked.push_back({fd, st, at});
  }
  // The path ends in a directory ("/", ".", ".."): its last part is itself.
  *last = ".";
  int result = dup(walked.back().fd);
  CloseAll(&walked);
  return result;
}

bool PathMayDecide(const std::string& path, NameUse use, bool missingOk, std::string* why) {
  std::string last;
  int dirFd = OpenParentOf(path, use, true, &last, why);
  if (dirFd < 0) return false;
  struct stat dir, st;
  bool ok;
  if (last == ".") {
    ok = true;  // a directory, judged on the way
  } else if (fstatat(dirFd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    ok = missingOk && errno == ENOENT;
  } else {
    ok = fstat(dirFd, &dir) == 0 && ((use == NAME_DATA && S_ISREG(st.st_mode)) || MayDecide(st, dir, use));
    if (!ok) *why = Refusal(path, st);
  }
  close(dirFd);
  return ok;
}

int OpenUnderRule(const std::string& path, NameUse use, int flags, std::string* why) {
  std::string last;
  int dirFd = OpenParentOf(path, use, true, &last, why);
  if (dirFd < 0) return -1;
  int fd = openat(dirFd, last.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  int error = errno;
  struct stat st, dir;
  if (fd < 0) {
    // A link put there after the walk is never followed; a FIFO or device
    // (which the system may refuse first in a sticky directory) is no file.
    if (fstatat(dirFd, last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      *why = S_ISLNK(st.st_mode) ? Refusal(path, st) : path + ": not a regular file";
      error = EACCES;
    }
  } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
    if (!S_ISDIR(st.st_mode)) *why = path + ": not a regular file";
    close(fd);
    fd = -1;
  } else if (use == NAME_SOURCE && (fstat(dirFd, &dir) != 0 || !MayDecide(st, dir, use))) {
    *why = Refusal(path, st);
    error = EACCES;
    close(fd);
    fd = -1;
  } else {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  close(dirFd);
  errno = error;
  return fd;
}
