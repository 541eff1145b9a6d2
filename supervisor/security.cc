// The security password.
#include "supervisor/security.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/file_io.h"
#include "common/text.h"

#ifndef QX_SECURITY_PASSWORD_FILE
#define QX_SECURITY_PASSWORD_FILE "/etc/qxmenu/menusup.pass"
#endif

namespace {

// The hash the utility is built with: the password SUPER.
const char kBuiltInHash[] =
    "$6$3DiR.uXNuhf.ugRy$0JdaK9VGwYexjDXeGW/roSCODAZO7sQr7Mj15U0SGdbEp0Fep0CkOlFyMXWY/mqdS0uuLLcNrvwMDvgjcTtok/";

// Compares two texts in time that does not depend on where they differ.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); i++) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Reads a line from the terminal without echo.
std::string ReadHidden(const char* prompt) {
  fputs(prompt, stderr);
  fflush(stderr);
  struct termios saved, quiet;
  bool tty = tcgetattr(0, &saved) == 0;
  if (tty) {
    quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(0, TCSANOW, &quiet);
  }
  std::string line;
  char c;
  while (read(0, &c, 1) == 1 && c != '\n' && c != '\r') line += c;
  if (tty) tcsetattr(0, TCSANOW, &saved);
  fputs("\n", stderr);
  return line;
}

}  // namespace

const char* SecurityPasswordFile() { return QX_SECURITY_PASSWORD_FILE; }

std::string SecurityPasswordHash() {
  int fd = open(SecurityPasswordFile(), O_RDONLY | O_CLOEXEC);
  // Only a missing file means the password as built; a file that is there
  // but cannot be read lets nobody in.
  if (fd < 0) return errno == ENOENT ? kBuiltInHash : "";
  std::string hash;
  if (!ReadAll(fd, &hash, 511)) hash.clear();
  close(fd);
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r' || hash.back() == ' ')) hash.pop_back();
  return hash;
}

std::string GateForm(const std::string& entry) {
  std::string filled = entry;
  while (filled.size() < 8) filled += '#';
  return UpperCase(filled);
}

bool CheckSecurityPassword(const std::string& entry) {
  std::string hash = SecurityPasswordHash();
  if (hash.empty()) return false;
  struct crypt_data data;
  memset(&data, 0, sizeof data);
  std::string form = GateForm(entry);
  const char* result = crypt_r(form.c_str(), hash.c_str(), &data);
  bool ok = result && result[0] != '*' && SameText(result, hash);
  memset(form.data(), 0, form.size());
  return ok;
}

std::string HashSecurityPassword(const std::string& entry) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt)) return "";
  struct crypt_data data;
  memset(&data, 0, sizeof data);
  std::string form = GateForm(entry);
  const char* result = crypt_r(form.c_str(), salt, &data);
  memset(form.data(), 0, form.size());
  if (!result || result[0] == '*') return "";
  return result;
}

int SetSecurityPassword() {
  std::string old = ReadHidden("Current security password: ");
  if (!CheckSecurityPassword(old)) {
    fprintf(stderr, "menusup: that is not the security password\n");
    return 1;
  }
  std::string first = ReadHidden("New security password (1 to 8 characters): ");
  std::string second = ReadHidden("Type it again: ");
  if (first.empty() || first.size() > 8 || first != second) {
    fprintf(stderr, "menusup: the two entries differ or are not 1 to 8 characters; nothing changed\n");
    return 1;
  }
  std::string hash = HashSecurityPassword(first);
  if (hash.empty()) {
    fprintf(stderr, "menusup: cannot hash the password\n");
    return 1;
  }
  // Written next to the file and renamed over it, readable by its owner only.
  std::string path = SecurityPasswordFile();
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    fprintf(stderr, "menusup: cannot write %s: %s\n", path.c_str(), strerror(errno));
    return 1;
  }
  std::string line = hash + "\n";
  bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fchmod(fd, 0600) == 0 &&
            fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    fprintf(stderr, "menusup: cannot write %s: %s\n", path.c_str(), strerror(errno));
    return 1;
  }
  fprintf(stderr, "menusup: the security password is changed\n");
  return 0;
}
