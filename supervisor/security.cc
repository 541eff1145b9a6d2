// The security password.
#include "supervisor/security.h"

#include <crypt.h>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#include "common/file_io.h"
#include "common/text.h"
#include "console/key_decoder.h"
#include "console/terminal_control.h"
#include "supervisor/exit_status.h"

#ifndef QX_SECURITY_PASSWORD_FILE
#define QX_SECURITY_PASSWORD_FILE "/etc/qxmenu/menusup.pass"
#endif

namespace {

// The hash the utility is built with: the password SUPER.
const char kBuiltInHash[] =
    "$6$3DiR.uXNuhf.ugRy$0JdaK9VGwYexjDXeGW/roSCODAZO7sQr7Mj15U0SGdbEp0Fep0CkOlFyMXWY/mqdS0uuLLcNrvwMDvgjcTtok/";

// Compares two texts in time that does not depend on where they differ.
bool SameText(const std::string& a, const std::string& b) {
  // Only a length difference ends the comparison early. Past this point every byte pair is folded
  // into diff, so a single differing bit anywhere leaves it nonzero.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); i++) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Reads a line from the terminal without echo.
std::string ReadHidden(const char* prompt) {
  fputs(prompt, stderr);
  fflush(stderr);
  std::string line = ReadLineWithoutEcho(0);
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
  // A failed read drops whatever was read, so the caller gets "" and refuses every entry instead
  // of falling back to the built-in hash.
  if (!ReadAll(fd, &hash, 511)) hash.clear();
  close(fd);
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r' || hash.back() == ' ')) hash.pop_back();
  // A file that is empty or holds only line ends and spaces also gives "" here, which
  // CheckSecurityPassword refuses.
  return hash;
}

// Filling makes trailing "#" characters meaningless: "secret" and "secret#" both become
// "SECRET##". An entry longer than 8 characters is not cut, so its extra characters still count in
// the hash.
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
  // The stored hash doubles as the setting: crypt_r takes the method and salt from its start, so
  // the right password reproduces the whole stored string.
  const char* result = crypt_r(form.c_str(), hash.c_str(), &data);
  // crypt_r reports failure as null or as a string starting with "*", depending on the library;
  // neither may count as a match.
  bool ok = result && result[0] != '*' && SameText(result, hash);
  memset(form.data(), 0, form.size());
  return ok;
}

// Tests the hash in force, not whether the file exists, so a file holding a newly salted hash of
// the same password counts too.
bool PublishedPasswordInForce() { return CheckSecurityPassword("SUPER"); }

std::string HashSecurityPassword(const std::string& entry) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  // The "$6$" prefix selects SHA-512 crypt, the count 0 its default cost, and the null random
  // bytes let the library draw its own. Two hashes of one password therefore differ.
  if (!crypt_gensalt_rn("$6$", 0, nullptr, 0, salt, sizeof salt)) return "";
  struct crypt_data data;
  memset(&data, 0, sizeof data);
  std::string form = GateForm(entry);
  const char* result = crypt_r(form.c_str(), salt, &data);
  memset(form.data(), 0, form.size());
  if (!result || result[0] == '*') return "";
  // The result points into the local data; the conversion to std::string copies it before data
  // goes out of scope.
  return result;
}

bool GateEntryOfLine(const std::string& line, bool utf8, std::string* entry) {
  KeyTable table;
  InitKeyTable(table, utf8);
  std::string out;
  size_t at = 0;
  while (at < line.size()) {
    unsigned char b = static_cast<unsigned char>(line[at]);
    // Esc ends the gate's entry, and DEL reads as Backspace there: neither
    // can be part of a password.
    if (b == 0x1b || b == 0x7f) return false;
    DecodeResult key = DecodeKey(table, line.data() + at, line.size() - at, true);
    // A character the gate cannot take reads as an extended key there.
    if (key.status != DECODE_KEY || key.length == 0 || key.key.size() != 1) return false;
    out += key.key;
    // Moves on by the bytes the key used: in UTF-8 the two bytes c3 a4 add the single character 84
    // to the entry. A key of length 0 is refused above, as it would keep this loop running
    // forever.
    at += key.length;
  }
  *entry = out;
  return true;
}

// The raw lines are compared before conversion, so a mismatch is reported ahead of any other
// fault. Only success writes *entry, and only a refusal writes *message.
bool NewSecurityPassword(const std::string& first, const std::string& second, bool utf8, std::string* entry,
                         std::string* message) {
  std::string converted;
  if (first != second) {
    *message = "the two entries differ";
  } else if (!GateEntryOfLine(first, utf8, &converted)) {
    *message = "it holds a character that cannot be typed at the security password prompt";
  } else if (converted.empty() || converted.size() > 8) {
    *message = "it must be 1 to 8 characters";
  } else {
    *entry = converted;
    return true;
  }
  return false;
}

int SetSecurityPassword() {
  // Without this call the program stays in the "C" locale, and nl_langinfo would not report the
  // terminal user's character set.
  setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  bool utf8 = codeset && strcmp(codeset, "UTF-8") == 0;
  std::string old = ReadHidden("Current security password: ");
  std::string oldEntry;
  // The old password takes the same conversion as a new one, so an umlaut typed here matches the
  // hash made from its converted form.
  if (!GateEntryOfLine(old, utf8, &oldEntry) || !CheckSecurityPassword(oldEntry)) {
    fprintf(stderr, "menusup: that is not the security password\n");
    return SUP_WRONG_PASSWORD;
  }
  std::string first = ReadHidden("New security password (1 to 8 characters): ");
  std::string second = ReadHidden("Type it again: ");
  std::string entry, message;
  if (!NewSecurityPassword(first, second, utf8, &entry, &message)) {
    fprintf(stderr, "menusup: %s; nothing changed\n", message.c_str());
    return SUP_FAILED;
  }
  std::string hash = HashSecurityPassword(entry);
  if (hash.empty()) {
    fprintf(stderr, "menusup: cannot hash the password\n");
    return SUP_FAILED;
  }
  // Written next to the file and renamed over it, readable by its owner only.
  std::string path = SecurityPasswordFile();
  // SecurityPasswordHash strips this line end again when it reads the file.
  std::string line = hash + "\n";
  FileReplacement how{path + ".XXXXXX", &line, -1, 0600, true, static_cast<uid_t>(-1), static_cast<gid_t>(-1)};
  ReplaceResult done = ReplaceFileSafely(path, how);
  if (done.step != REPLACE_DONE) {
    // A failed replacement can carry no errno; it is then reported as a full disk, since the text
    // for error 0 would read like success.
    fprintf(stderr, "menusup: cannot write %s: %s\n", path.c_str(), strerror(done.error ? done.error : ENOSPC));
    return SUP_FAILED;
  }
  fprintf(stderr, "menusup: the security password is changed\n");
  return SUP_DONE;
}
