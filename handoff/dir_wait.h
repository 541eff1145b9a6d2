// Sleeping until a directory changes: the wait loops of the hand-off wake
// the moment a file there goes, and use no processor time meanwhile.
#pragma once

#include <string>

// A watch on one directory's entries.
struct DirWatch {
  int fd = -1;  // the inotify descriptor, -1 where there is none
  std::string directory;
  bool armed = false;  // true once the watch was in place before the last look
};

// Places the watch (again, when the directory differs); false where the
// system has none (the wait then ends at its deadline).
bool WatchDirectory(DirWatch* watch, const std::string& directory);

// What ended a wait.
enum WaitEnd { WAIT_DEADLINE, WAIT_CHANGED, WAIT_INPUT, WAIT_SIGNAL };

// Sleeps until an entry of the directory is removed, renamed or made, the
// descriptor input (when >= 0) can be read, a signal arrives, or seconds pass.
WaitEnd WaitForChange(DirWatch* watch, double seconds, int input);

// Closes the watch.
void CloseWatch(DirWatch* watch);
