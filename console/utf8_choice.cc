// Whether the terminal's text is UTF-8.
#include "console/utf8_choice.h"

#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/file_io.h"
#include "common/text.h"

namespace {

// How long a terminal may take to answer the probe.
constexpr int kProbeMs = 250;

// Milliseconds of the monotonic clock.
long NowMs() {
  struct timespec ts;
  // Setting the system's time does not move this clock, so a deadline taken from it holds.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

}  // namespace

bool NamesUtf8(const char* name) {
  if (name == nullptr) return false;
  std::string upper = UpperCase(name);
  return upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
}

bool EnvironmentNamesUtf8() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = getenv(variable);
    // An empty value counts as unset. The first one with text decides even when it says no:
    // LC_ALL=C beside LANG=en_US.UTF-8 gives false.
    if (value && *value) return NamesUtf8(value);
  }
  return false;
}

int ReportedColumn(const std::string& bytes, std::string* other) {
  // An arrow key such as ESC [ A has no digits after the bracket, so the search goes on past it.
  for (size_t start = bytes.find("\x1b["); start != std::string::npos; start = bytes.find("\x1b[", start + 1)) {
    size_t i = start + 2;
    size_t rowStart = i;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') i++;
    if (i == rowStart || i >= bytes.size() || bytes[i] != ';') continue;
    size_t columnStart = ++i;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') i++;
    // At most four digits, which keeps atoi in range; a longer column is passed over.
    if (i == columnStart || i >= bytes.size() || bytes[i] != 'R' || i - columnStart > 4) continue;
    *other = bytes.substr(0, start) + bytes.substr(i + 1);
    return atoi(bytes.substr(columnStart, i - columnStart).c_str());
  }
  *other = bytes;
  return 0;
}

bool TerminalAnswersUtf8(int inFd, int outFd, int timeoutMs, std::string* typed) {
  // From column 1, a UTF-8 terminal draws the two bytes as one character and reports column 2; one
  // that draws each byte reports 3.
  WriteAll(outFd, "\r\xc3\xa9\x1b[6n");
  std::string bytes;
  long end = NowMs() + timeoutMs;
  int column = 0;
  std::string other;
  for (;;) {
    long left = end - NowMs();
    if (left <= 0) break;
    struct pollfd p = {inFd, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[256];
    ssize_t n = read(inFd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
    // The answer may arrive in pieces, so everything read so far is parsed again.
    column = ReportedColumn(bytes, &other);
    if (column > 0) break;
  }
  if (column == 0) ReportedColumn(bytes, &other);
  *typed += other;
  WriteAll(outFd, "\r   \r");
  return column == 2;
}

bool ChooseUtf8(int inFd, int outFd, std::string* typed) {
  if (NamesUtf8(nl_langinfo(CODESET))) return true;
  const char* locale = setlocale(LC_CTYPE, nullptr);
  bool plain = locale == nullptr || strcmp(locale, "C") == 0 || strcmp(locale, "POSIX") == 0;
  // Any other locale has settled the character set, so neither the environment nor the terminal is
  // asked.
  if (!plain) return false;
  // The probe comes last because it writes to the terminal and may wait 250 ms.
  return EnvironmentNamesUtf8() || TerminalAnswersUtf8(inFd, outFd, kProbeMs, typed);
}
