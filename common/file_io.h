// Whole-file reads and writes on descriptors, retried until done, and the
// safe replacement of a file by a new one.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Writes all of a text; false on a short or failed write (errno tells why).
bool WriteAll(int fd, const std::string& text);

// Reads from a descriptor to its end, or until limit bytes are read; false
// on a read error (errno tells why).
bool ReadAll(int fd, std::string* bytes, size_t limit = SIZE_MAX);

// Reads a whole regular file by its system path (at most limit bytes);
// false when it cannot (a FIFO or device there is not waited on), and
// *bytes is left as it was.
bool ReadWholeFile(const std::string& path, std::string* bytes, size_t limit = SIZE_MAX);

// How a new file replaces an old one.
struct FileReplacement {
  std::string tempName;     // mkstemp pattern of the new file, next to the old one
  const std::string* text;  // the new contents, or null to copy sourceFd to its end
  int sourceFd;             // read for the contents when text is null
  mode_t mode;              // permission bits of the new file
  bool sync;                // flushed to the disk before the rename
  uid_t owner;              // given to the new file unless -1; a failure counts
  gid_t group;              // only for root, the one who can give files away
};

// The step at which a replacement failed.
enum ReplaceStep {
  REPLACE_DONE,
  REPLACE_CREATE,  // the new file could not be made
  REPLACE_WRITE,   // writing (or reading the source) failed
  REPLACE_MODE,    // the permission bits could not be set
  REPLACE_SYNC,    // the flush to the disk failed
  REPLACE_OWNER,   // the owner could not be set
  REPLACE_CLOSE,   // closing the new file failed
  REPLACE_RENAME,  // the new file could not take the old one's name
};

// The outcome of ReplaceFileSafely: the failed step and its errno.
struct ReplaceResult {
  ReplaceStep step;
  int error;
};

// Writes a whole new file next to path and renames it over path, so that
// path is always either the old file or the whole new one. On failure the
// new file is removed, path is untouched and errno is the step's error.
ReplaceResult ReplaceFileSafely(const std::string& path, const FileReplacement& how);
