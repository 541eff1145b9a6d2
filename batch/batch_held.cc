// The hand-off's own files as the interpreter of a run treats them: created
// held and exclusively, tested and deleted by what their runs hold, and the
// wait loops that sleep until something changes.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "batch/batch.h"
#include "batch/batch_parse.h"
#include "common/codepage.h"
#include "names/dos_files.h"

namespace {

// Set by Ctrl+C or Ctrl+\ during a wait.
volatile sig_atomic_t gWaitInterrupted = 0;

void OnWaitSignal(int) { gWaitInterrupted = 1; }

// The directory part of a system path.
std::string DirectoryPart(const std::string& path) {
  size_t cut = path.rfind('/');
  if (cut == std::string::npos) return ".";
  return cut == 0 ? "/" : path.substr(0, cut);
}

// A descriptor of a held file for one command's output. An empty file is
// not cut to nothing again: on ext4 a file cut to nothing is written out to
// disk when it is closed, which the held files, removed moments later,
// never need.
int OutputOf(HeldFile* held, bool append) {
  int fd = dup(held->fd);
  if (fd < 0) return -1;
  struct stat st;
  bool empty = fstat(fd, &st) == 0 && st.st_size == 0;
  if (!append && !empty && ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  lseek(fd, 0, SEEK_END);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

// True when a protocol file's wait was given up by the user.
bool PassedOver(BatchState& state, const std::string& path) {
  return !state.passedOver.empty() && SameProtocolName(state.passedOver, path);
}

}  // namespace

HeldFile* HeldBatch(BatchState& state, const std::string& path) {
  if (!state.held || !IsHandOffPath(path)) return nullptr;
  HeldFile* held = FindHeld(state.held, path);
  if (held && !held->unnamed && !StillNamed(*held)) return nullptr;
  return held;
}

bool ProtocolFileExists(BatchState& state, const std::string& path) {
  // A wait the user gave up is over, even one on a file of this run's own.
  if (PassedOver(state, path)) return false;
  if (HeldBatch(state, path)) return true;
  if (JudgeProtocolFile(path) != FILE_LIVE) return false;
  // Another session's file, held by a session of this host that is
  // stopped: after a few seconds this run goes on without it, with a file
  // of its own that has no name. The stopped one keeps its file.
  Holder holder = DescribeHolder(path);
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  double seconds = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  // One file kept held for long by another account's process (or a hung
  // session) is gone past as a stopped one is.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && (st.st_ino != state.heldInode || state.heldSince < 0)) {
    state.heldInode = st.st_ino;
    state.heldSince = seconds;
  }
  if (!holder.stopped && state.heldSince >= 0 && seconds - state.heldSince >= kHeldTooLongSeconds) {
    state.heldSince = -1;
    state.passedOver = path;
    AddNote("went on past " + path.substr(path.rfind('/') + 1) + " of " + holder.user +
            "'s session, which kept it for " + std::to_string(static_cast<int>(kHeldTooLongSeconds)) + " s");
    return false;
  }
  if (!holder.stopped) {
    state.stoppedSince = -1;
    return true;
  }
  if (state.stoppedSince < 0) state.stoppedSince = seconds;
  if (seconds - state.stoppedSince < kStoppedHolderSeconds) return true;
  state.stoppedSince = -1;
  state.passedOver = path;
  AddNote("went on past " + path.substr(path.rfind('/') + 1) + " of " + holder.user + "'s session, which is stopped");
  return false;
}

bool DeleteProtocolFile(BatchState& state, const std::string& path) {
  if (HeldFile* held = FindHeld(state.held, path)) {
    RemoveHeld(held);
    return true;
  }
  return JudgeProtocolFile(path) == FILE_REMOVED;
}

int OpenRunOutput(BatchState& state, const std::string& dosName, bool append, std::string* error) {
  std::string path;
  if (!state.held || IsNullDevice(dosName) || !ResolveDosName(dosName, false, &path) || !IsHandOffPath(path))
    return OpenBatchOutput(dosName, append, error);
  // Only the protocol's own step writes its files: the creation right after
  // the test that waits for the same file. Any other redirection into one
  // (an answer "delbat.bat", say) would leave a file that every batch of the
  // directory waits on: it is refused, and nothing is made.
  if (state.waitLabel.empty() || !SameProtocolName(state.waitPath, path)) {
    *error = "Access denied - " + Cp437ToUtf8(dosName) + " is one of the menu's own files";
    return -1;
  }
  if (HeldFile* own = HeldBatch(state, path)) {
    int fd = OutputOf(own, append);
    if (fd < 0) *error = "File creation error - " + Cp437ToUtf8(dosName);
    return fd;
  }
  for (int attempt = 0; attempt < 8; attempt++) {
    HeldFile held;
    if (CreateHeld(path, &held)) {
      state.held->push_back(held);
      return OutputOf(&state.held->back(), append);
    }
    if (errno != EEXIST) break;
    Judgement judgement = PassedOver(state, path) ? FILE_PASSED_OVER : JudgeProtocolFile(path);
    if (judgement == FILE_LIVE) {
      // Another live run's file: right after the test that waits for it,
      // the creation goes back to that wait; it is never written.
      if (!state.waitLabel.empty() && SameProtocolName(state.waitPath, path)) {
        state.retryLabel = state.waitLabel;
        return -1;
      }
      *error = "Access denied - " + Cp437ToUtf8(dosName) + " belongs to another session";
      return -1;
    }
    if (judgement == FILE_PASSED_OVER || judgement == FILE_UNTOLD) {
      // A dead run's file that stays, or one nothing tells of: this run
      // goes on with a file of its own that has no name in the directory.
      if (!CreateUnnamed(path, &held)) break;
      state.held->push_back(held);
      return OutputOf(&state.held->back(), append);
    }
  }
  *error = "File creation error - " + Cp437ToUtf8(dosName);
  return -1;
}

bool WaitAtJumpBack(BatchState& state) {
  if (state.waitPath.empty()) {
    // Not a wait for a file: the processor is given away a moment (a
    // Ctrl+C meanwhile is the interpreter's own to see).
    struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    return false;
  }
  // The watch stays in place between the looks, so that a change right
  // after a look still wakes the next wait; the first wait is short.
  bool armed = state.watch.armed && state.watch.directory == DirectoryPart(state.waitPath);
  bool watched = WatchDirectory(&state.watch, DirectoryPart(state.waitPath));
  state.watch.armed = watched;
  struct sigaction wake = {}, oldInt, oldQuit;
  wake.sa_handler = OnWaitSignal;
  sigemptyset(&wake.sa_mask);
  gWaitInterrupted = 0;
  sigaction(SIGINT, &wake, &oldInt);
  sigaction(SIGQUIT, &wake, &oldQuit);
  WaitForChange(&state.watch, armed ? 0.25 : 0.02, -1);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  bool interrupted = gWaitInterrupted;
  if (interrupted && IsHandOffPath(state.waitPath)) PassOverWait(state);
  state.waitPath.clear();
  return interrupted;
}

void PassOverWait(BatchState& state) {
  if (state.waitPath.empty()) return;
  state.passedOver = state.waitPath;
  std::string name = state.waitPath.substr(state.waitPath.rfind('/') + 1);
  AddNote("stopped waiting for " + name + " of another session, and went on without it");
}
