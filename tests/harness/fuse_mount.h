// A directory seen through a FUSE passthrough mount (bindfs), as a second
// host sees a network file system's directory: its own caches, no other
// mount's inotify events, no O_TMPFILE, and locks that reach the other
// mounts only with lock forwarding. Unmounted when the value goes.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
  pid_t daemon = -1;  // bindfs, in the foreground: it ends with this process

  // Mounts source at point (made when missing); forwardLocks gives a lock
  // manager shared with every other forwarding mount of source. bindfs
  // runs as a child that gets SIGTERM (and unmounts) when this process
  // ends, also when a test is killed at its time limit, and keeps none of
  // its descriptors.
  bool Mount(const std::string& source, const std::string& where, bool forwardLocks) {
    point = where;
    mkdir(point.c_str(), 0755);
    struct stat above;
    if (stat((point + "/..").c_str(), &above) != 0) return false;
    pid_t parent = getpid();
    daemon = fork();
    if (daemon == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(1);
      close_range(3, ~0U, 0);
      if (forwardLocks)
        execlp("bindfs", "bindfs", "-f", "--enable-lock-forwarding", "--multithreaded", source.c_str(), point.c_str(),
               static_cast<char*>(nullptr));
      else
        execlp("bindfs", "bindfs", "-f", source.c_str(), point.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (daemon < 0) return false;
    // Mounted once the point is a file system of its own.
    for (int i = 0; i < 1000; i++) {
      struct stat st;
      if (stat(point.c_str(), &st) == 0 && st.st_dev != above.st_dev) return mounted = true;
      if (waitpid(daemon, nullptr, WNOHANG) == daemon) {
        daemon = -1;
        return false;
      }
      usleep(5000);
    }
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    daemon = -1;
    return false;
  }
  void Unmount() {
    if (!mounted) return;
    std::string command = "fusermount3 -u -z '" + point + "' 2>/dev/null || umount -l '" + point + "' 2>/dev/null";
    mounted = system(command.c_str()) != 0;
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    daemon = -1;
    rmdir(point.c_str());
  }
  ~FuseMount() { Unmount(); }
};
