// The batches a run of the menu program leaves: RUNMEN.BAT after an
// ordinary hand-off, MENXXXX.BAT after a "!" one, judged and run.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "batch/batch.h"
#include "common/file_io.h"
#include "handoff/handoff_files.h"
#include "handoff/held_channel.h"
#include "launcher/launcher.h"
#include "launcher/session_audit.h"
#include "names/dos_files.h"
#include "names/resolve.h"

namespace {

// The path of a file of the menu directory, found without regard to case.
bool MenuFile(const LauncherState& state, const std::string& name, std::string* path) {
  return ResolveInDirectory(state.menuDirectory, name, path);
}

// True when a file is this user's own regular file.
bool Own(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
}

// A fresh interpreter state for the hand-off's batches, with the files the
// run holds.
BatchState BatchStateForHandOff(std::vector<HeldFile>* held) {
  BatchState state;
  state.checkBatch = BatchFileAllowed;
  state.held = held;
  return state;
}

// The held files of a run, and the first of a role.
HeldFile* HeldOfRole(std::vector<ReceivedFile>& received, const char* role) {
  for (ReceivedFile& r : received)
    if (r.role == role && r.held.fd >= 0) return &r.held;
  return nullptr;
}

// Takes the held files out of what the menu program handed on; its notes
// go to the launcher's own.
std::vector<HeldFile> TakeHeld(LauncherState& state, std::vector<ReceivedFile>* received) {
  std::vector<HeldFile> held;
  for (ReceivedFile& r : *received) {
    if (r.role == kRoleNote) {
      state.notes.push_back(r.note);
    } else if (r.held.fd >= 0) {
      held.push_back(r.held);
    }
  }
  received->clear();
  return held;
}

// Lets go of what the menu program handed on; its notes are kept.
void LetGo(LauncherState& state, std::vector<ReceivedFile>* received) {
  std::vector<HeldFile> held = TakeHeld(state, received);
  ReleaseAll(&held);
}

// The launcher's own notes about other sessions' files.
void TakeOwnNotes(LauncherState& state) {
  for (const std::string& note : TakeNotes()) state.notes.push_back(note);
  for (const std::string& note : TakeLookupNotes()) state.notes.push_back(note);
}

// What finding a hand-off batch of the menu directory gave.
enum Found { FOUND, MISSING, REFUSED };

// Finds a batch the menu program left and checks that it may run; one that
// is missing is told on the next menu.
Found FindHandOffBatch(LauncherState& state, const char* name, std::string* path) {
  if (!MenuFile(state, name, path)) {
    fprintf(stderr, "menu: the menu program handed off, but %s is missing\n", name);
    state.notes.push_back(std::string("nothing was run: ") + name + " was not there after the hand-off");
    return MISSING;
  }
  std::string why;
  if (!HandOffBatchAllowed(*path, &why)) {
    fprintf(stderr, "%s\n", why.c_str());
    AuditRefusedFile(why);
    return REFUSED;
  }
  return FOUND;
}

// Back in the menu directory after a batch; false when it is gone.
// A confined session stays confined whatever the batch set.
bool BackToMenuDirectory(const LauncherState& state) {
  if (Confined()) setenv("QXMENU_CONFINED", "1", 1);
  return chdir(state.menuDirectory.c_str()) == 0;
}

}  // namespace

HandOffEnd RunHandOff(LauncherState& state) {
  std::vector<ReceivedFile> received = std::move(state.received);
  HeldFile runmen;
  if (HeldFile* r = HeldOfRole(received, kRoleRunmen)) runmen = *r;
  std::vector<HeldFile> held = TakeHeld(state, &received);
  // The menu program that made them has ended: the launcher's own lock
  // tells the other sessions of this host who holds them now.
  for (const HeldFile& h : held) MarkHolder(h);
  std::string why, startFailure;
  bool allowed = true;
  bool stopped = false;
  if (runmen.fd < 0) {
    // A menu program that handed nothing on: its RUNMEN.BAT by name.
    ReleaseAll(&held);
    std::string path;
    Found found = FindHandOffBatch(state, "RUNMEN.BAT", &path);
    if (found != FOUND) return found == MISSING ? HANDOFF_DONE : HANDOFF_REFUSED;
    BatchState batch = BatchStateForHandOff(&held);
    RunBatchFile(batch, path);
    startFailure = batch.startFailure;
    stopped = batch.stopped;
  } else {
    // This run's RUNMEN.BAT, its temporary batch and the delbat.bat its last
    // lines make are held by the launcher, read from what it holds, and go
    // when the batch is over, whatever the batch's own lines did.
    allowed = HeldBatchAllowed(runmen.fd, runmen.path, &why);
    if (!allowed) {
      fprintf(stderr, "%s\n", why.c_str());
      AuditRefusedFile(why);
    } else {
      BatchState batch = BatchStateForHandOff(&held);
      RunBatchText(batch, ReadHeld(runmen));
      startFailure = batch.startFailure;
      stopped = batch.stopped;
    }
  }
  // The menu that comes back says so: the line on the terminal is gone
  // with the next frame.
  if (!startFailure.empty()) state.notes.push_back(startFailure);
  bool back = !allowed || BackToMenuDirectory(state);
  // A batch ended by Ctrl+C never reached its line that sets HT: the menu
  // comes back at its top, not where an earlier choice left it.
  if (stopped) unsetenv("HT");
  ReleaseAll(&held);
  if (!back) return HANDOFF_DIRECTORY_GONE;
  SweepWhenDue(state);
  TakeOwnNotes(state);
  return allowed ? HANDOFF_DONE : HANDOFF_REFUSED;
}

FinalBatch RunFinalBatch(LauncherState& state) {
  std::vector<ReceivedFile> received = std::move(state.received);
  HeldFile* own = HeldOfRole(received, kRoleBatch);
  std::string text, path;
  if (own) {
    // The batch this run wrote, whatever MENXXXX.BAT holds by now: another
    // session's "!" hand-off may have replaced it meanwhile.
    std::string why;
    if (!HeldBatchAllowed(own->fd, own->path, &why)) {
      fprintf(stderr, "%s\n", why.c_str());
      AuditRefusedFile(why);
      LetGo(state, &received);
      return FINAL_REFUSED;
    }
    text = ReadHeld(*own);
    // The name goes when it still names this text (a copy of it).
    std::string named;
    if (MenuFile(state, "MENXXXX.BAT", &path) && Own(path) && ReadWholeFile(path, &named) && named == text)
      unlink(path.c_str());
  } else {
    Found found = FindHandOffBatch(state, "MENXXXX.BAT", &path);
    if (found != FOUND) {
      LetGo(state, &received);
      return found == MISSING ? FINAL_MISSING : FINAL_REFUSED;
    }
    // Opened without following a link, and judged again by what was
    // opened: a name swapped after the look cannot win.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    std::string why;
    if (fd < 0 || !HeldBatchAllowed(fd, path, &why)) {
      if (fd >= 0) close(fd);
      fprintf(stderr, "%s\n",
              why.empty() ? ("menu: refused to run " + path + ": it cannot be read").c_str() : why.c_str());
      if (!why.empty()) AuditRefusedFile(why);
      LetGo(state, &received);
      return FINAL_REFUSED;
    }
    // Read whole, however long; a read that fails runs nothing of it.
    bool read = ReadAll(fd, &text);
    int error = errno;
    close(fd);
    if (!read) {
      fprintf(stderr, "menu: refused to run %s: it cannot be read (%s)\n", path.c_str(), strerror(error));
      LetGo(state, &received);
      return FINAL_REFUSED;
    }
    if (Own(path)) unlink(path.c_str());
  }
  std::vector<HeldFile> held = TakeHeld(state, &received);
  ReleaseAll(&held);
  // The batch is read whole before it runs.
  BatchState batch = BatchStateForHandOff(&held);
  RunBatchText(batch, text);
  ReleaseAll(&held);
  return FINAL_RAN;
}

void DropReceived(LauncherState& state) { LetGo(state, &state.received); }
