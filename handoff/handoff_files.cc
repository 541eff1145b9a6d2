// The hand-off files as the launcher sees them.
#include "handoff/handoff_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "common/text.h"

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

bool HandOffBatchAllowed(const std::string& path, std::string* why) {
  std::string name = path.substr(path.rfind('/') + 1);
  if (!IsHandOffName(name)) return true;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    *why = "menu: refused to run " + path + ": it cannot be read";
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *why = "menu: refused to run " + path + ": it is not a regular file";
  } else if (st.st_uid != geteuid()) {
    *why = "menu: refused to run " + path + ": it belongs to another user";
  } else if (st.st_mode & (S_IWGRP | S_IWOTH)) {
    *why = "menu: refused to run " + path + ": others may write to it";
  } else {
    return true;
  }
  return false;
}

bool RemoveIfStale(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  if (time(nullptr) - st.st_mtime < kStaleSeconds) return false;
  return unlink(path.c_str()) == 0;
}

int HoldBatch(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void SweepLeftovers(const std::string& directory) {
  DIR* d = opendir(directory.c_str());
  if (!d) return;
  time_t now = time(nullptr);
  while (struct dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (!IsHandOffName(name)) continue;
    std::string upper = UpperCase(name);
    if (upper == "MENXXXX.BAT") continue;  // its run ended the launcher; the next start deletes it
    std::string path = directory + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < kStaleSeconds) continue;
    if (upper == "RUNMEN.BAT" || upper == "DELBAT.BAT") {
      unlink(path.c_str());
      continue;
    }
    // A temporary batch: gone only when no launcher holds it.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) unlink(path.c_str());
    close(fd);
  }
  closedir(d);
}
