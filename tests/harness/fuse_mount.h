// A directory seen through a FUSE passthrough mount (bindfs), as a second
// host sees a network file system's directory: its own caches, no other
// mount's inotify events, no O_TMPFILE, and locks that reach the other
// mounts only with lock forwarding. Unmounted when the value goes.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

// Why FUSE mounts cannot be made here, or "" when they can.
inline std::string FuseUnavailable() {
  if (geteuid() != 0) return "needs root to mount FUSE file systems";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse (the fuse kernel module is missing)";
  if (system("command -v bindfs >/dev/null 2>&1") != 0) return "bindfs is not installed";
  return "";
}

struct FuseMount {
  std::string point;
  bool mounted = false;

  // Mounts source at point (made when missing); forwardLocks gives a lock
  // manager shared with every other forwarding mount of source.
  bool Mount(const std::string& source, const std::string& where, bool forwardLocks) {
    point = where;
    mkdir(point.c_str(), 0755);
    std::string command = "bindfs ";
    if (forwardLocks) command += "--enable-lock-forwarding --multithreaded ";
    command += "'" + source + "' '" + point + "' 2>&1";
    mounted = system(command.c_str()) == 0;
    return mounted;
  }
  void Unmount() {
    if (!mounted) return;
    std::string command = "fusermount3 -u -z '" + point + "' 2>/dev/null || umount -l '" + point + "' 2>/dev/null";
    mounted = system(command.c_str()) != 0;
    rmdir(point.c_str());
  }
  ~FuseMount() { Unmount(); }
};
