// Terminal control without a drawn screen.
#include "console/terminal_control.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "common/file_io.h"
#include "console/key_decoder.h"
#include "console/mouse_mode.h"
#include "console/terminfo.h"

namespace {

// How long the rest of a key's sequence may take to arrive: the Esc delay.
constexpr int kRestOfKeyMs = 25;

// The signals that end a program unless it says otherwise.
const int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int kEndingCount = sizeof kEndingSignals / sizeof kEndingSignals[0];

// A terminal mode set for a moment, and the way back to the settings before.
struct ModeChange {
  bool active = false;
  int fd = -1;
  struct termios saved;
  bool caught[kEndingCount] = {};
};
ModeChange gChange;

// A signal that ends the program while the mode is changed: the settings
// go back first, then the signal does what it would have done.
void PutBackAndEnd(int number) {
  tcsetattr(gChange.fd, TCSANOW, &gChange.saved);
  signal(number, SIG_DFL);
  raise(number);
}

// Changes the terminal's local modes (clearing the flags off) for a moment;
// signals left at their default are caught meanwhile. False without a terminal.
bool ChangeMode(int fd, tcflag_t off) {
  if (tcgetattr(fd, &gChange.saved) != 0) return false;
  gChange.fd = fd;
  gChange.active = true;
  for (int i = 0; i < kEndingCount; i++) {
    struct sigaction now;
    sigaction(kEndingSignals[i], nullptr, &now);
    gChange.caught[i] = now.sa_handler == SIG_DFL;
    if (gChange.caught[i]) signal(kEndingSignals[i], PutBackAndEnd);
  }
  struct termios changed = gChange.saved;
  changed.c_lflag &= ~off;
  if (off & ICANON) {
    changed.c_cc[VMIN] = 1;  // each byte as it comes
    changed.c_cc[VTIME] = 0;
  }
  tcsetattr(fd, TCSANOW, &changed);
  return true;
}

// Puts the settings from before ChangeMode back.
void PutModeBack() {
  if (!gChange.active) return;
  tcsetattr(gChange.fd, TCSANOW, &gChange.saved);
  for (int i = 0; i < kEndingCount; i++)
    if (gChange.caught[i]) signal(kEndingSignals[i], SIG_DFL);
  gChange.active = false;
}

// Reads one byte; false at the end of input or on an error.
bool ReadByte(int fd, char* byte) {
  for (;;) {
    ssize_t n = read(fd, byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

bool LoadTerminalType(int fd) {
  const char* term = getenv("TERM");
  if (term == nullptr || *term == '\0') return false;
  return SetUpTerminfo(term, fd);
}

void ClearTerminal(int fd) {
  if (!isatty(fd)) return;
  std::string clear = LoadTerminalType(fd) ? TerminfoOutput("clear") : "";
  if (clear.empty()) clear = "\x1b[H\x1b[2J";
  WriteAll(fd, clear);
}

bool WaitForOneKey() {
  int tty = open("/dev/tty", O_RDWR | O_CLOEXEC);
  if (tty < 0) return false;
  if (!ChangeMode(tty, ICANON | ECHO)) {
    close(tty);
    return false;
  }
  KeyTable table;
  InitKeyTable(table, true);
  std::string key;
  char byte;
  bool got = ReadByte(tty, &byte);
  if (got) key += byte;
  // The rest of an escape sequence or of a UTF-8 character belongs to the
  // same key; a lone Esc is decided by the delay.
  while (got && DecodeKey(table, key.data(), key.size(), false).status == DECODE_NEED_MORE) {
    struct pollfd p = {tty, POLLIN, 0};
    if (poll(&p, 1, kRestOfKeyMs) <= 0 || !ReadByte(tty, &byte)) break;
    key += byte;
  }
  PutModeBack();
  close(tty);
  return got;
}

std::string ReadLineWithoutEcho(int fd) {
  // Only echo goes off: the line is still edited and ended as usual.
  bool quiet = ChangeMode(fd, ECHO);
  std::string line;
  char c;
  while (ReadByte(fd, &c) && c != '\n' && c != '\r') line += c;
  if (quiet) PutModeBack();
  return line;
}

SavedTerminal SaveTerminal(int fd) {
  SavedTerminal saved;
  saved.fd = fd;
  saved.valid = tcgetattr(fd, &saved.modes) == 0;
  return saved;
}

void RestoreTerminalModes(const SavedTerminal& saved) {
  if (saved.valid) tcsetattr(saved.fd, TCSADRAIN, &saved.modes);
}

void RepairTerminal(const SavedTerminal& saved, int outFd, bool clear) {
  if (saved.valid) tcsetattr(saved.fd, TCSANOW, &saved.modes);
  if (!isatty(outFd) || !LoadTerminalType(outFd)) return;
  std::string bytes;
  for (const char* cap : {"rmacs", "sgr0", "smam", "cnorm"}) bytes += TerminfoOutput(cap);
  // The menu program may have left the mouse reports on.
  if (TerminalReportsMouse(getenv("TERM"))) bytes += kMouseReportsOff;
  WriteAll(outFd, bytes);
  if (clear) ClearTerminal(outFd);
}
