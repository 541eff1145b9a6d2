// Whole-file reads and writes.
#include "common/file_io.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// One write may take only part of the text, so the loop resumes at done. An empty text succeeds
// without a write.
bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure; otherwise the loop could spin without progress.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Appends to *bytes, and limit counts what it already holds, so a later call with a higher limit
// continues where this one stopped.
bool ReadAll(int fd, std::string* bytes, size_t limit) {
  char buffer[65536];
  while (bytes->size() < limit) {
    ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - bytes->size()));
    if (n > 0) {
      bytes->append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, size_t limit) {
  // A FIFO or a device in the file's place never holds the open up.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  // Checks the opened descriptor, not the path, so the file tested is the one that is read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string data;
  // The size is only a hint for the reservation; reading still goes on to the end or the limit.
  data.reserve(std::min(static_cast<size_t>(st.st_size), limit));
  bool ok = ReadAll(fd, &data, limit);
  close(fd);
  if (ok) bytes->swap(data);
  return ok;
}

namespace {

// Copies a descriptor to its end into another one.
bool CopyAll(int from, int to) {
  char buffer[65536];
  for (;;) {
    ssize_t n = read(from, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || !WriteAll(to, std::string(buffer, static_cast<size_t>(n)))) return false;
  }
}

// The step that failed and its errno, the new file closed and removed.
ReplaceResult Fail(ReplaceStep step, int fd, const std::string& temp) {
  // Saved first because close and unlink may change errno.
  int error = errno;
  if (fd >= 0) close(fd);
  unlink(temp.c_str());
  errno = error;
  return ReplaceResult{step, error};
}

}  // namespace

ReplaceResult ReplaceFileSafely(const std::string& path, const FileReplacement& how) {
  std::string temp = how.tempName;
  // mkstemp writes the final name into temp, which the later steps need. The pattern must lie on
  // the same file system as path, or the rename fails.
  int fd = mkstemp(temp.data());
  if (fd < 0) return ReplaceResult{REPLACE_CREATE, errno};
  bool written = how.text ? WriteAll(fd, *how.text) : CopyAll(how.sourceFd, fd);
  if (!written) return Fail(REPLACE_WRITE, fd, temp);
  if (fchmod(fd, how.mode) != 0) return Fail(REPLACE_MODE, fd, temp);
  if (how.sync && fsync(fd) != 0) return Fail(REPLACE_SYNC, fd, temp);
  // A refused change of owner is an error only for root; other users keep the file as their own.
  if (how.owner != static_cast<uid_t>(-1) && fchown(fd, how.owner, how.group) != 0 && geteuid() == 0)
    return Fail(REPLACE_OWNER, fd, temp);
  // Passes -1 because the descriptor must not be closed a second time after close has been called
  // on it.
  if (close(fd) != 0) return Fail(REPLACE_CLOSE, -1, temp);
  if (rename(temp.c_str(), path.c_str()) != 0) return Fail(REPLACE_RENAME, -1, temp);
  return ReplaceResult{REPLACE_DONE, 0};
}
