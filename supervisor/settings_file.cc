// The supervisor's settings file.
#include "supervisor/settings_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/settings_block.h"
#include "common/text.h"

SettingsFile gFile = {"", -1, 0, false, "", false};

namespace {

// The name of the menu program's file in the current directory.
bool FindName(std::string* name) {
  struct stat st;
  if (stat("MENUQX.EXE", &st) == 0) {
    *name = "MENUQX.EXE";
    return true;
  }
  std::string found;
  DIR* d = opendir(".");
  while (d) {
    struct dirent* e = readdir(d);
    if (!e) break;
    std::string entry = e->d_name;
    std::string upper = UpperCase(entry);
    if (upper != "MENUQX.EXE" && upper != "MENUQX") continue;
    // MENUQX.EXE in any case before MENUQX; the smallest name among equals.
    bool better = found.empty() || (upper == "MENUQX.EXE" && UpperCase(found) != "MENUQX.EXE") ||
                  (UpperCase(found) == upper && entry < found);
    if (better) found = entry;
  }
  if (d) closedir(d);
  if (found.empty()) return false;
  *name = found;
  return true;
}

// Reads a whole file from a descriptor.
bool ReadAll(int fd, std::string* bytes) {
  bytes->clear();
  char buffer[65536];
  off_t at = 0;
  for (;;) {
    ssize_t n = pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes->append(buffer, static_cast<size_t>(n));
    at += n;
  }
}

// An errno as an error code of the error screen.
int CodeOf(int error) {
  switch (error) {
    case ENOENT: return ERR_NOT_FOUND;
    case EACCES: case EPERM: return ERR_DENIED;
    case EROFS: return ERR_READ_ONLY;
    case ENOSPC: case EFBIG: case EDQUOT: return ERR_DISK_FULL;
    default: return ERR_DEVICE;
  }
}

}  // namespace

bool OpenSettingsFile(int* error) {
  std::string name;
  if (!FindName(&name)) {
    *error = ERR_NOT_FOUND;
    return false;
  }
  struct stat st;
  if (stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = ERR_NOT_FOUND;
    return false;
  }
  if ((st.st_mode & 0222) == 0) {  // the read-only attribute
    *error = ERR_READ_ONLY;
    return false;
  }
  gFile.path = name;
  gFile.busy = false;
  gFile.fd = open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (gFile.fd < 0 && errno == ETXTBSY) {
    // A menu program runs from the file: Linux refuses to write it in
    // place, so each confirmed screen will write a new file instead.
    gFile.busy = true;
    gFile.fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (gFile.fd >= 0 && access(name.c_str(), W_OK) != 0) {
      *error = ERR_DENIED;
      return false;
    }
  }
  if (gFile.fd < 0) {
    *error = CodeOf(errno);
    return false;
  }
  std::string bytes;
  if (!ReadAll(gFile.fd, &bytes)) {
    *error = ERR_DEVICE;
    return false;
  }
  BlockSearch found = FindSettingsBlock(bytes);
  if (found.count != 1) {
    *error = ERR_BAD_FILE;
    return false;
  }
  gFile.blockOffset = found.offset;
  if (gFile.busy) gFile.image = bytes;
  gFile.dirty = false;
  return true;
}

std::string ReadSetting(size_t offset, size_t width) {
  size_t at = gFile.blockOffset + offset;
  if (gFile.busy) return at < gFile.image.size() ? gFile.image.substr(at, width) : "";
  std::string bytes(width, '\0');
  ssize_t n = pread(gFile.fd, bytes.data(), width, static_cast<off_t>(at));
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

bool WriteSetting(size_t offset, const std::string& text, int* error) {
  size_t at = gFile.blockOffset + offset;
  if (gFile.busy) {
    if (at + text.size() > gFile.image.size()) {
      *error = ERR_DEVICE;
      return false;
    }
    gFile.image.replace(at, text.size(), text);
    gFile.dirty = true;
    return true;
  }
  ssize_t n = pwrite(gFile.fd, text.data(), text.size(), static_cast<off_t>(at));
  if (n != static_cast<ssize_t>(text.size())) {
    *error = n < 0 ? CodeOf(errno) : ERR_DISK_FULL;
    return false;
  }
  return true;
}

bool FinishWrites(int* error) {
  if (!gFile.busy) {
    if (fsync(gFile.fd) != 0) {
      *error = ERR_DEVICE;
      return false;
    }
    return true;
  }
  if (!gFile.dirty) return true;
  struct stat st;
  if (fstat(gFile.fd, &st) != 0) {
    *error = ERR_DEVICE;
    return false;
  }
  // The whole changed file next to the old one, then renamed over it: the
  // running programs keep the old file, the next start reads the new one,
  // and a failure leaves the old file as it was.
  std::string temp = gFile.path + ".new.XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    *error = CodeOf(errno);
    return false;
  }
  bool ok = true;
  size_t done = 0;
  while (ok && done < gFile.image.size()) {
    ssize_t n = write(fd, gFile.image.data() + done, gFile.image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = n < 0 ? CodeOf(errno) : ERR_DISK_FULL;
      ok = false;
    } else {
      done += static_cast<size_t>(n);
    }
  }
  if (ok && (fchmod(fd, st.st_mode & 07777) != 0 || fsync(fd) != 0)) {
    *error = ERR_DEVICE;
    ok = false;
  }
  if (ok && fchown(fd, st.st_uid, st.st_gid) != 0 && geteuid() == 0) {
    *error = ERR_DEVICE;
    ok = false;
  }
  if (close(fd) != 0 && ok) {
    *error = ERR_DISK_FULL;
    ok = false;
  }
  if (ok && rename(temp.c_str(), gFile.path.c_str()) != 0) {
    *error = CodeOf(errno);
    ok = false;
  }
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  // From now on the new file is the one held open.
  int reopened = open(gFile.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (reopened >= 0) {
    close(gFile.fd);
    gFile.fd = reopened;
  }
  gFile.dirty = false;
  return true;
}
