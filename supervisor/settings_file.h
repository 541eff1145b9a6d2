// The menu program's executable as the supervisor holds it: found in the
// current directory, its settings block located, fields read and written.
#pragma once

#include <string>

// The open settings file.
struct SettingsFile {
  std::string path;
  int fd;
  size_t blockOffset;  // where the settings block starts in the file
  bool busy;           // a running program uses it: changes replace the file
  std::string image;   // busy: the whole file, with the changes made so far
  bool dirty;
};

extern SettingsFile gFile;

// Error codes of the error screen (numbered as the BASIC runtime numbers
// its errors) and where in the utility a failure happened.
enum SupervisorError {
  ERR_ILLEGAL = 5,        // a password character that cannot be stored
  ERR_NOT_FOUND = 53,     // no MENUQX.EXE or MENUQX in the current directory
  ERR_DEVICE = 57,        // a read or write failed
  ERR_DISK_FULL = 61,     // no room to write the changed file
  ERR_BAD_FILE = 64,      // the file holds the settings block not exactly once
  ERR_DENIED = 70,        // no permission to open the file
  ERR_READ_ONLY = 75,     // the file is read-only
};
enum SupervisorPlace {
  AT_OPEN = 10,
  AT_FIND_BLOCK = 20,
  AT_READ = 30,
  AT_WRITE = 40,
  AT_PASSWORD = 50,
  AT_REPLACE = 60,
};

// Opens MENUQX.EXE (or MENUQX, any case; MENUQX.EXE exactly wins) in the
// current directory; never creates it. False with an error code.
bool OpenSettingsFile(int* error);

// The bytes of a field (offset inside the block), fewer where the file ends.
std::string ReadSetting(size_t offset, size_t width);

// Writes a prepared field; false on failure.
bool WriteSetting(size_t offset, const std::string& text, int* error);

// Makes the writes of a screen last: in place, or, while the program runs,
// by a whole new file renamed over the old one.
bool FinishWrites(int* error);
