// The menu program's executable as the supervisor holds it: found in the
// current directory, its settings block read, and the changes of a screen
// saved. The file is only ever opened for reading, so that menu programs
// start from it at any time; a save writes a whole new file beside it and
// renames it over the old one (ReplaceFileSafely), under a lock that
// serialises administrators, and changes only the fields that were changed,
// on the file as it is then.
//
// The lock is an fcntl write lock on a lock file beside the program
// (".MENUQX.lock" for MENUQX), which the lock manager of a network file
// system sees from every host. Only the accounts that may write the program
// may open that file at all, so nobody else can hold a save up; a save waits
// for it a few seconds at most.
#pragma once

#include <string>
#include <vector>

// One field's new bytes, at an offset inside the settings block.
struct FieldChange {
  size_t offset;
  std::string bytes;
};

// The settings file.
struct SettingsFile {
  std::string path;                                 // the name found in the current directory
  size_t blockOffset;                               // where the settings block starts in the file
  std::string block;                                // the settings block as last read or saved
  std::vector<FieldChange> pending;                 // the changes of the screen being confirmed
  std::string failure;                              // the last failure in words, when the code says too little
  void (*onLockWait)(const std::string& lockFile);  // told once when a save has to wait; may be null
};

extern SettingsFile gFile;

// Error codes of the error screen (numbered as the BASIC runtime numbers
// its errors) and where in the utility a failure happened.
enum SupervisorError {
  ERR_ILLEGAL = 5,     // a password character that cannot be stored
  ERR_NOT_FOUND = 53,  // no MENUQX.EXE or MENUQX in the current directory
  ERR_LOCKED = 55,     // another save held the lock for the whole wait
  ERR_DEVICE = 57,     // a read or write failed
  ERR_DISK_FULL = 61,  // no room to write the changed file
  ERR_BAD_FILE = 64,   // the file holds the settings block not exactly once
  ERR_DENIED = 70,     // no permission to change the file
  ERR_READ_ONLY = 75,  // the file is read-only
};
enum SupervisorPlace {
  AT_OPEN = 10,
  AT_FIND_BLOCK = 20,
  AT_READ = 30,
  AT_WRITE = 40,
  AT_PASSWORD = 50,
  AT_REPLACE = 60,
};

// How long a save waits for another one to finish, in seconds.
constexpr double kLockWaitSeconds = 10;

// The lock file of a menu program's file (its path, a symlink's target).
std::string LockFileOf(const std::string& target);

// A failure in words: gFile.failure when it says more, otherwise what the
// error code means.
std::string FailureText(int error);

// Finds MENUQX.EXE (or MENUQX, any case; MENUQX.EXE exactly wins) in the
// current directory and reads its settings block; never creates it. False
// with an error code.
bool FindSettingsFile(int* error);

// FindSettingsFile, then checks that the file could be changed (each save
// checks it again).
bool OpenSettingsFile(int* error);

// Reads the settings block from the file as it is now (each screen does as
// it opens). False with an error code.
bool ReloadSettings(int* error);

// The bytes of a field (offset inside the block), fewer where the block ends.
std::string ReadSetting(size_t offset, size_t width);

// Takes a prepared field for the next FinishWrites.
bool WriteSetting(size_t offset, const std::string& text, int* error);

// Saves the fields taken since the last save (see SaveFieldChanges).
bool FinishWrites(int* error);

// Under the lock, checks that the file may still be changed, applies the
// changes to the file as it is now and replaces it (through a symlink, its
// target) by a new file with the mode and owner of the old one; then reads
// it back to make sure that it holds them. A failure leaves the old file as
// it was and nothing beside it but the lock file. A hang-up or SIGTERM while
// it waits for the lock ends the utility (129, 143).
bool SaveFieldChanges(const std::vector<FieldChange>& changes, int* error);
