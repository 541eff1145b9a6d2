// What the menu program, the launcher and the interpreter know of the
// hand-off files: which names belong to the protocol, the check before one
// runs, and how a run's own files are told from those of other runs.
//
// A run holds every protocol file it creates: the file appears at its name
// already carrying a shared lock of the run, and the run (the menu program,
// then its launcher) keeps that lock until it has removed the file again. A
// protocol file nobody holds was left by a run that ended; it is removed by
// whoever may remove it, and passed over by everyone else. Age plays no part.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The lock file of a menu directory (see CreateHeld); never removed.
constexpr const char kLockFileName[] = ".qxlocks";

// True when a file name (without directory) is one of the hand-off's batch
// files: RUNMEN.BAT, MENXXXX.BAT, delbat.bat or a temporary MEN batch.
bool IsHandOffName(const std::string& name);

// True when a path's last part is one of the hand-off's batch files.
bool IsHandOffPath(const std::string& path);

// The check before a hand-off batch runs: a regular file of this user's own
// and not writable by group or others. Other batch files pass.
bool HandOffBatchAllowed(const std::string& path, std::string* why);

// The same check on an open descriptor of a file named path.
bool HeldBatchAllowed(int fd, const std::string& path, std::string* why);

// The check on any batch file opened to run (a command word's, a call's, a
// chain's): a hand-off batch as HeldBatchAllowed; any other a regular file
// of this user's own or root's, not writable by group or others.
bool BatchFileAllowed(int fd, const std::string& path, std::string* why);

// A protocol file this run created and holds open with its lock.
struct HeldFile {
  std::string path;  // where it was created (may have been removed since)
  int fd = -1;       // open for reading and writing, locked
  dev_t dev = 0;     // the inode it created
  ino_t ino = 0;
  bool unnamed = false;  // not (yet) given its name: a stand-in for one passed over
  bool removed = false;  // its name was deleted by the run: it stands for no file now
};

// Creates a held file that has no name in the directory, a stand-in for
// path, private to its owner. False with errno.
bool CreateUnnamed(const std::string& path, HeldFile* held);

// Creates path exclusively, private to its owner and already locked: the
// file appears at its name held, or not at all. Where the file system has
// no files without a name, it is made under a hidden name first, and
// every judge leaves that alone while its maker lives. False with errno
// (EEXIST when the name is taken).
bool CreateHeld(const std::string& path, HeldFile* held);

// Takes over a descriptor another process of the run handed on.
HeldFile AdoptHeld(const std::string& path, int fd);

// True while the held file's path still names the very inode it created.
bool StillNamed(const HeldFile& held);

// Removes the held file's name when it still names the held inode.
void RemoveHeld(HeldFile* held);

// Removes the name if it still names the held inode, and closes it.
void ReleaseHeld(HeldFile* held);

// Releases every held file of a list and empties it.
void ReleaseAll(std::vector<HeldFile>* held);

// Reads a held file whole from its start.
std::string ReadHeld(const HeldFile& held);

// True when two paths name the same file name (without regard to case) in
// the same directory.
bool SameProtocolName(const std::string& a, const std::string& b);

// The held file of a list that stands for path (by name) and was not
// removed by the run, or nullptr.
HeldFile* FindHeld(std::vector<HeldFile>* held, const std::string& path);

// What a protocol file found at a name turned out to be.
enum Judgement {
  FILE_GONE,         // no file there (any more)
  FILE_LIVE,         // held by a live run: wait for it, never touch it
  FILE_REMOVED,      // left by a run that ended, and removed now
  FILE_PASSED_OVER,  // left by a run that ended, and this user may not remove it
  FILE_UNTOLD        // nothing this user may open tells whether its run lives:
                     // never touched, and passed over where it would keep one waiting
};

// Judges the protocol file at path by the lock its run holds, as the lock
// manager of the file's file system tells it (every host's, on a network
// file system whose locks reach the server); a left-over this user may
// remove is removed. A file passed over is noted for the user.
Judgement JudgeProtocolFile(const std::string& path);

// Whose session holds a protocol file: user@host, terminal and session
// number where its file system keeps them with the file, else the owner's
// user name; "" when it is gone.
std::string HolderOf(const std::string& path);

// Who holds a protocol file of a live run, as far as this host can tell.
struct Holder {
  std::string user;      // the account whose session it is (the file's owner)
  bool known = false;    // a process of this host holds it
  bool stopped = false;  // every process of this host that holds it is stopped
                         // (SIGSTOP), or is a menu program that ended under a
                         // stopped launcher
};

// Looks up who holds the file at path: the locks of /proc/locks on its
// inode, their processes' states in /proc. A holder on another host (a
// network file system) is not known.
Holder DescribeHolder(const std::string& path);

// Takes a lock of this process on a held file besides the run's own, so
// that the others of this host can tell which process holds it now that
// the process that made it has ended.
void MarkHolder(const HeldFile& held);

// How long a holder is seen stopped before the others go on without it.
constexpr double kStoppedHolderSeconds = 5;

// How long one RUNMEN.BAT or delbat.bat (the same inode) may stand, held,
// before the others go on without it: a live run keeps either for moments
// only, so one kept longer is an account's that holds it on purpose (or a
// session that hangs), and waiting for it would hold every member up.
constexpr double kHeldTooLongSeconds = 10;

// Notes a one-line message about another run's files for the user.
void AddNote(const std::string& note);

// The one-line messages about other runs' files noted since the last call.
std::vector<std::string> TakeNotes();

// Notes made one line for the menu's bottom row: the files passed over that
// one account's ended sessions left are named together, a note said twice
// is said once, and the rest follow with " / " between.
std::string JoinNotes(const std::vector<std::string>& notes);

// Removes what ended runs left in a menu directory, where this user may.
void SweepLeftovers(const std::string& directory);
