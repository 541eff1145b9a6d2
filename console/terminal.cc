// The terminal backend of the programs: a real terminal on standard input
// and output.
#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/keys.h"
#include "console/mouse_mode.h"
#include "console/term_caps.h"
#include "console/terminal_frame.h"
#include "console/terminfo.h"
#include "console/utf8_choice.h"

namespace {

// What only the signal handlers and the restore path share.
struct SignalState {
  int pipe[2] = {-1, -1};
  volatile sig_atomic_t resized = 0;
  volatile sig_atomic_t hangup = 0;
  volatile sig_atomic_t terminated = 0;
  struct termios saved;
  bool haveSaved = false;
  bool restored = true;
  bool interruptIgnored = false;  // SIGINT was ignored when the program started
  char emergency[128];            // bytes that put the terminal right after a crash
  size_t emergencyLength = 0;
};
SignalState gSignals;

// Records a signal and wakes the wait.
void OnSignal(int number) {
  int saved = errno;
  if (number == SIGWINCH) gSignals.resized = 1;
  if (number == SIGHUP) gSignals.hangup = 1;
  if (number == SIGTERM || number == SIGINT) gSignals.terminated = 1;
  if (gSignals.pipe[1] >= 0) {
    char byte = 0;
    ssize_t ignored = write(gSignals.pipe[1], &byte, 1);
    (void)ignored;
  }
  errno = saved;
}

// Puts the terminal right from a crash handler, then lets the crash go on.
void OnCrash(int number) {
  if (!gSignals.restored) {
    ssize_t ignored = write(gTerminal.outFd, gSignals.emergency, gSignals.emergencyLength);
    (void)ignored;
    if (gSignals.haveSaved) tcsetattr(gTerminal.inFd, TCSANOW, &gSignals.saved);
  }
  signal(number, SIG_DFL);
  raise(number);
}

// Adds the terminal's own key sequences to the decoder's table.
void LoadKeySequences(KeyTable& table) {
  struct Named {
    const char* cap;
    int scanCode;
  };
  const Named named[] = {
      {"kcuu1", KEY_SCAN_UP},     {"kcud1", KEY_SCAN_DOWN},   {"kcub1", KEY_SCAN_LEFT},  {"kcuf1", KEY_SCAN_RIGHT},
      {"khome", KEY_SCAN_HOME},   {"kend", KEY_SCAN_END},     {"kpp", KEY_SCAN_PAGE_UP}, {"knp", KEY_SCAN_PAGE_DOWN},
      {"kich1", KEY_SCAN_INSERT}, {"kdch1", KEY_SCAN_DELETE}, {"kf1", KEY_SCAN_F1},      {"kf2", KEY_SCAN_F2},
      {"kf3", KEY_SCAN_F3},       {"kf4", KEY_SCAN_F4},       {"kf5", KEY_SCAN_F5},      {"kf6", KEY_SCAN_F6},
      {"kf7", KEY_SCAN_F7},       {"kf8", KEY_SCAN_F8},       {"kf9", KEY_SCAN_F9},      {"kf10", KEY_SCAN_F10},
      {"kf11", KEY_SCAN_F11},     {"kf12", KEY_SCAN_F12},     {"kcbt", KEY_SCAN_BACKTAB}};
  for (const Named& n : named) AddKeySequence(table, TerminfoString(n.cap), n.scanCode);
}

// Reads the terminal size into the writer's state.
void ReadSize() {
  struct winsize ws;
  if (ioctl(gTerminal.outFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    gTerminal.render.terminalColumns = ws.ws_col;
    gTerminal.render.terminalRows = ws.ws_row;
  } else {
    gTerminal.render.terminalColumns = kScreenColumns;
    gTerminal.render.terminalRows = kScreenRows;
  }
}

// Writes all pending bytes; a dead terminal ends the program.
void WritePending() {
  std::string& out = gTerminal.pending;
  if (out.empty()) return;
  if (gTerminal.ending) {
    out.clear();
    return;
  }
  size_t done = 0;
  while (done < out.size()) {
    ssize_t n = write(gTerminal.outFd, out.data() + done, out.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      struct pollfd p = {gTerminal.outFd, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) break;
    } else {
      out.clear();
      EndUnasked(END_INPUT_CLOSED);
    }
  }
  out.clear();
}

// Reacts to signals that arrived since the last look.
void HandleSignals() {
  if (gSignals.pipe[0] >= 0) {
    char buffer[64];
    while (read(gSignals.pipe[0], buffer, sizeof buffer) > 0) {
    }
  }
  if (gSignals.hangup) EndUnasked(END_INPUT_CLOSED);
  if (gSignals.terminated) EndUnasked(END_TERMINATED);
  if (gSignals.resized) {
    gSignals.resized = 0;
    ReadSize();
    // Terminals reflow on a resize: draw everything again from a clear screen.
    ClearTerminal();
    gTerminal.tooSmall = false;  // a notice still needed is shown again, with the new size
    FlushScreen();
  }
}

// Reads what the terminal has sent; the end of input ends the program.
// Keys typed while the size notice hides the screen are dropped: they
// would act on a menu nobody sees.
void ReadInput() {
  char buffer[4096];
  for (;;) {
    ssize_t n = read(gTerminal.inFd, buffer, sizeof buffer);
    if (n > 0 && gTerminal.tooSmall) return;
    if (n > 0) {
      gTerminal.input.append(buffer, static_cast<size_t>(n));
      gTerminal.inputSince = NowSeconds();
      return;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    EndUnasked(END_INPUT_CLOSED);
  }
}

// A descriptor that ends a wait for keys when it can be read (-1: none),
// and whether it did.
int gWakeFd = -1;
bool gWoken = false;

// Polls the terminal (and the signal pipe) for at most timeoutMs.
void PollInput(int timeoutMs) {
  struct pollfd fds[3] = {{gTerminal.inFd, POLLIN, 0}, {gSignals.pipe[0], POLLIN, 0}, {gWakeFd, POLLIN, 0}};
  int n = poll(fds, gWakeFd >= 0 ? 3 : 2, timeoutMs);
  if (n < 0) return;  // EINTR: the signal pipe says why
  HandleSignals();    // first: a resize decides whether the keys count
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) ReadInput();
  if (gWakeFd >= 0 && (fds[2].revents & POLLIN)) gWoken = true;
}

// True for a decoded key that the program takes: a mouse report only while
// reports are on (one that was under way when they went off is dropped).
bool Taken(const DecodeResult& r) { return r.status == DECODE_KEY && (gTerminal.mouse || !IsMouseKey(r.key)); }

// Decodes the next key from the input bytes, dropping bytes that make none.
// With final, an incomplete sequence is decoded as Esc and what follows.
bool DecodeNext(bool final, std::string* key) {
  while (!gTerminal.input.empty()) {
    DecodeResult r = DecodeKey(gTerminal.keyTable, gTerminal.input.data(), gTerminal.input.size(), final);
    if (r.status == DECODE_NEED_MORE) return false;
    gTerminal.input.erase(0, r.length);
    if (Taken(r)) {
      *key = r.key;
      if (IsMouseKey(r.key)) gMouse = r.mouse;
      return true;
    }
  }
  return false;
}

// True when the input holds a whole key (dropping bytes that make none).
bool InputHasKey() {
  while (!gTerminal.input.empty()) {
    DecodeResult r = DecodeKey(gTerminal.keyTable, gTerminal.input.data(), gTerminal.input.size(), false);
    if (Taken(r)) return true;
    if (r.status == DECODE_NEED_MORE) return false;
    gTerminal.input.erase(0, r.length);
  }
  return false;
}

// Installs a signal handler.
void Catch(int number, void (*handler)(int), int flags) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(number, &action, nullptr);
}

// Keeps the keys typed ahead while the terminal was in normal mode (during
// the handed-off commands, say): the terminal turned their Enter into a line
// feed, which is put back.
void TakeTypeAhead() {
  int pending = 0;
  if (ioctl(gTerminal.inFd, FIONREAD, &pending) != 0 || pending <= 0) return;
  std::string bytes(static_cast<size_t>(std::min(pending, 4096)), '\0');
  ssize_t n = read(gTerminal.inFd, bytes.data(), bytes.size());
  if (n <= 0) return;
  bytes.resize(static_cast<size_t>(n));
  for (char& b : bytes)
    if (b == '\n') b = '\r';
  gTerminal.input += bytes;
  gTerminal.inputSince = NowSeconds();
}

// Sets up the terminal backend on standard input and output.
bool TakeOverTerminal(std::string* error);

}  // namespace

bool StartTerminal(std::string* error) {
  if (!TakeOverTerminal(error)) {
    gTerminal.active = false;  // nothing may be drawn on a terminal we do not drive
    return false;
  }
  return true;
}

namespace {

// Sets up the terminal backend on standard input and output.
bool TakeOverTerminal(std::string* error) {
  ResetTerminalState(true);
  if (!isatty(gTerminal.inFd) || !isatty(gTerminal.outFd)) {
    *error = "QX Menu needs a terminal on its standard input and output.";
    return false;
  }
  const char* term = getenv("TERM");
  if (term == nullptr || *term == '\0' || !SetUpTerminfo(term, gTerminal.outFd)) {
    *error = std::string("QX Menu does not know the terminal type \"") + (term ? term : "") +
             "\"; set TERM to the terminal's type (for example xterm-256color).";
    return false;
  }
  if (gTerminal.capsTerm != term) {
    LoadTermCaps(gTerminal.caps);
    gTerminal.capsTerm = term;
  }
  if (gTerminal.caps.motion.cup.empty() || TerminfoFlag("hc") || TerminfoFlag("os")) {
    *error = std::string("QX Menu needs a terminal that can place the cursor; \"") + term + "\" cannot.";
    return false;
  }
  setlocale(LC_CTYPE, "");
  const char* noColor = getenv("NO_COLOR");
  gTerminal.colour = gTerminal.caps.colors >= 8 && !gTerminal.caps.setaf.empty() && !(noColor && *noColor);
  struct termios raw;
  if (tcgetattr(gTerminal.inFd, &gSignals.saved) != 0) {
    *error = std::string("QX Menu cannot set up the terminal: ") + strerror(errno);
    return false;
  }
  gSignals.haveSaved = true;
  raw = gSignals.saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  // A line feed goes out as itself, so that the writer may use it as "down one".
  raw.c_oflag &= ~static_cast<tcflag_t>(ONLCR | OCRNL | ONLRET);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // Now, not after what is written has gone out: output is processed as it
  // is written, so no byte already sent changes with the new modes.
  tcsetattr(gTerminal.inFd, TCSANOW, &raw);
  TakeTypeAhead();
  // UTF-8 or not: the locale, else (in the C locale) the environment or the
  // terminal's answer to a probe. Keys typed during the probe are kept.
  std::string typed = TakeTypedFromLauncher();
  TerminalAnswers answers = ChooseTerminal(gTerminal.inFd, gTerminal.outFd, !gTerminal.caps.rep.empty(), &typed);
  gTerminal.render.utf8 = answers.utf8;
  gTerminal.render.repeatsAny = answers.repeatsAny;
  for (char& b : typed) gTerminal.input += b == '\n' ? '\r' : b;
  InitKeyTable(gTerminal.keyTable, gTerminal.render.utf8);
  LoadKeySequences(gTerminal.keyTable);

  if (gSignals.pipe[0] < 0 && pipe2(gSignals.pipe, O_NONBLOCK | O_CLOEXEC) != 0)
    gSignals.pipe[0] = gSignals.pipe[1] = -1;
  Catch(SIGWINCH, OnSignal, SA_RESTART);
  Catch(SIGHUP, OnSignal, SA_RESTART);
  Catch(SIGTERM, OnSignal, SA_RESTART);
  // SIGINT ignored from the start (under the launcher) was ignored while the
  // terminal was in line mode, so a Ctrl+C typed before raw mode is not an
  // end. In raw mode no key makes one: a SIGINT now comes from outside and
  // ends the program; RestoreTerminal ignores it again with line mode.
  struct sigaction interrupt;
  sigaction(SIGINT, nullptr, &interrupt);
  gSignals.interruptIgnored = interrupt.sa_handler == SIG_IGN;
  Catch(SIGINT, OnSignal, SA_RESTART);
  Catch(SIGPIPE, SIG_IGN, 0);
  for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) Catch(number, OnCrash, SA_RESETHAND);

  std::string emergency =
      gTerminal.caps.rmacs + gTerminal.caps.sgr0 + gTerminal.caps.smam + gTerminal.caps.cnorm + "\r\n";
  gSignals.emergencyLength = std::min(emergency.size(), sizeof gSignals.emergency);
  memcpy(gSignals.emergency, emergency.data(), gSignals.emergencyLength);
  gSignals.restored = false;

  ReadSize();
  gTerminal.pending += gTerminal.caps.enacs + gTerminal.caps.rmam;
  return true;
}

}  // namespace

bool StartMouse() {
  if (!gTerminal.active || gTerminal.mouse) return gTerminal.mouse;
  const char* term = getenv("TERM");
  if (term == nullptr || !TerminalReportsMouse(term)) return false;
  gTerminal.pending += kMouseReportsOn;
  gTerminal.mouse = true;
  // A crash turns them off too.
  std::string emergency = std::string(gSignals.emergency, gSignals.emergencyLength) + kMouseReportsOff;
  gSignals.emergencyLength = std::min(emergency.size(), sizeof gSignals.emergency);
  memcpy(gSignals.emergency, emergency.data(), gSignals.emergencyLength);
  return true;
}

void RestoreTerminal() {
  if (!gTerminal.active || gSignals.restored) return;
  StopMouse();
  RenderRestore(gTerminal.caps, gTerminal.render, gScreen.outputRow - 1, gScreen.outputColumn - 1, gTerminal.pending);
  WritePending();
  if (gSignals.interruptIgnored) signal(SIGINT, SIG_IGN);
  if (gSignals.haveSaved) tcsetattr(gTerminal.inFd, TCSANOW, &gSignals.saved);
  gSignals.restored = true;
}

double NowSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

bool WaitForKeyOrTime(double deadline) {
  FlushScreen();
  if (!gTerminal.active) return false;
  for (;;) {
    HandleSignals();
    if (InputHasKey()) return true;
    double now = NowSeconds();
    double until = deadline;
    if (!gTerminal.input.empty()) {
      double escDeadline = gTerminal.inputSince + gTerminal.escDelay;
      if (now >= escDeadline) return true;  // an Esc, decided by the delay
      if (until < 0 || escDeadline < until) until = escDeadline;
    }
    if (deadline >= 0 && now >= deadline) return false;
    int timeoutMs = -1;
    if (until >= 0) timeoutMs = static_cast<int>(std::ceil((until - now) * 1000.0));
    if (timeoutMs < 0 && until >= 0) timeoutMs = 0;
    gWoken = false;
    PollInput(timeoutMs);
    if (gWoken && !InputHasKey()) return false;
  }
}

void SetWakeDescriptor(int fd) { gWakeFd = fd; }

void SleepUntil(double deadline) {
  FlushScreen();
  if (!gTerminal.active) return;
  for (;;) {
    HandleSignals();
    double now = NowSeconds();
    if (now >= deadline) return;
    // Events 0: only a hang-up or an error of the terminal wakes the poll.
    struct pollfd fds[2] = {{gTerminal.inFd, 0, 0}, {gSignals.pipe[0], POLLIN, 0}};
    int n = poll(fds, 2, static_cast<int>(std::ceil((deadline - now) * 1000.0)));
    if (n > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) EndUnasked(END_INPUT_CLOSED);
  }
}

std::string NextKeyString() {
  if (!gTerminal.active) return "";
  HandleSignals();
  PollInput(0);
  bool final = !gTerminal.input.empty() && NowSeconds() - gTerminal.inputSince >= gTerminal.escDelay;
  std::string key;
  if (DecodeNext(final, &key)) return key;
  return "";
}

void FlushScreen() {
  if (!gTerminal.active) return;
  ComposeFrame();
  WritePending();
}
