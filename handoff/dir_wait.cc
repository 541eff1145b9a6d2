// Directory watches with inotify, and the wait on them.
#include "handoff/dir_wait.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

bool WatchDirectory(DirWatch* watch, const std::string& directory) {
  // After a failure fd is -1, so the next call tries again even for the same directory.
  if (watch->fd >= 0 && watch->directory == directory) return true;
  CloseWatch(watch);
  watch->directory = directory;
  watch->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch->fd < 0) return false;
  if (inotify_add_watch(watch->fd, directory.c_str(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE) < 0) {
    close(watch->fd);
    watch->fd = -1;
    return false;
  }
  return true;
}

WaitEnd WaitForChange(DirWatch* watch, double seconds, int input) {
  struct pollfd fds[2];
  int count = 0;
  if (watch->fd >= 0) fds[count++] = {watch->fd, POLLIN, 0};
  int inputAt = count;
  if (input >= 0) fds[count++] = {input, POLLIN, 0};
  // Rounded to the nearest millisecond, so 0.25 gives 250; zero or less makes poll look once
  // without sleeping.
  int timeout = seconds <= 0 ? 0 : static_cast<int>(seconds * 1000 + 0.5);
  int n = poll(fds, static_cast<nfds_t>(count), timeout);
  if (n < 0) return errno == EINTR ? WAIT_SIGNAL : WAIT_DEADLINE;
  if (n == 0) return WAIT_DEADLINE;
  // Input goes first: when both are ready, the directory's events stay queued and end the next
  // wait at once.
  if (input >= 0 && (fds[inputAt].revents & (POLLIN | POLLHUP | POLLERR))) return WAIT_INPUT;
  // Every event waiting is taken: one look at the directory answers them all.
  char buffer[4096];
  // The descriptor is non-blocking, so the read that finds the queue empty fails and ends the loop
  // instead of sleeping.
  while (read(watch->fd, buffer, sizeof buffer) > 0) {
  }
  return WAIT_CHANGED;
}

// Can be called again on a closed watch, as fd is then -1.
void CloseWatch(DirWatch* watch) {
  if (watch->fd >= 0) close(watch->fd);
  watch->fd = -1;
  watch->armed = false;
}
