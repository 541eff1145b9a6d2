// The pseudo-terminal harness.
#include "tests/harness/vterm_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/codepage.h"

extern char** environ;

namespace {

// ANSI colour numbers back to PC colour numbers.
const int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Milliseconds on a monotonic clock, with their fraction.
double NowMsExact() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The same in whole milliseconds.
long NowMs() { return static_cast<long>(NowMsExact()); }

int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<PtySession*>(user)->cursorVisible = value->boolean;
  if (prop == VTERM_PROP_TITLE || prop == VTERM_PROP_ICONNAME) static_cast<PtySession*>(user)->titleChanges++;
  if (prop == VTERM_PROP_MOUSE) static_cast<PtySession*>(user)->mouseMode = value->number;
  return 1;
}

int OnPushLine(int /*cols*/, const VTermScreenCell* /*cells*/, void* user) {
  static_cast<PtySession*>(user)->scrolledLines++;
  return 1;
}

int OnBell(void* user) {
  static_cast<PtySession*>(user)->bells++;
  return 1;
}

// Sends the terminal's answers (cursor reports) back to the program.
void OnOutput(const char* bytes, size_t length, void* user) {
  PtySession* s = static_cast<PtySession*>(user);
  if (s->master >= 0 && s->answers) {
    ssize_t ignored = write(s->master, bytes, length);
    (void)ignored;
  }
}

const VTermScreenCallbacks kCallbacks = {nullptr, nullptr, nullptr, OnTermProp, OnBell, nullptr, OnPushLine, nullptr};

// Reads what is there, waiting at most waitMs; false when nothing came.
bool Pump(PtySession& s, int waitMs) {
  if (s.master < 0) return false;
  struct pollfd p = {s.master, POLLIN, 0};
  if (poll(&p, 1, waitMs) <= 0) return false;
  char buffer[8192];
  ssize_t n = read(s.master, buffer, sizeof buffer);
  if (n <= 0) {
    if (!s.exited) {
      int status;
      if (waitpid(s.pid, &status, WNOHANG) == s.pid) {
        s.exited = true;
        s.status = status;
      }
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) usleep(10000);
    return false;
  }
  s.bytesReceived += static_cast<size_t>(n);
  if (s.keepOutput) s.output.append(buffer, static_cast<size_t>(n));
  s.lastOutputMs = NowMsExact();
  vterm_input_write(s.vt, buffer, static_cast<size_t>(n));
  return true;
}

// Whether keys sent to the program wait unread in its terminal's input.
// Keys of a line not yet ended do not count in canonical mode: a program
// reading lines is not waiting for them.
bool KeysUnread(PtySession& s) {
  if (s.slave.empty() || s.exited) return false;
  int fd = open(s.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int unread = 0;
  if (ioctl(fd, FIONREAD, &unread) != 0) unread = 0;
  close(fd);
  return unread > 0;
}

// The cell at a 1-based position.
VTermScreenCell Cell(PtySession& s, int row, int column) {
  VTermScreenCell cell;
  memset(&cell, 0, sizeof cell);
  VTermPos pos = {row - 1, column - 1};
  vterm_screen_get_cell(s.screen, pos, &cell);
  return cell;
}

// A libvterm colour as a PC colour, or -1 for the default.
int PcColour(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
  if (!VTERM_COLOR_IS_INDEXED(&colour)) return -2;
  int index = colour.indexed.idx;
  if (index >= 16) return -2;
  return kPc[index & 7] + (index & 8);
}

}  // namespace

bool StartSession(PtySession& s, const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& cwd) {
  return StartSessionAs(s, argv[0], argv, env, cwd);
}

bool StartSessionAs(PtySession& s, const std::string& program, const std::vector<std::string>& argv,
                    const std::vector<std::string>& env, const std::string& cwd) {
  // Everything the child needs is made before the fork: in a process with
  // threads, the child may not allocate (another thread may hold the lock).
  std::vector<std::string> vars;
  std::vector<std::string> changes = {
      "TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "NO_COLOR", "LINES", "COLUMNS"};
#if defined(__SANITIZE_ADDRESS__)
  // An instrumented menu program stops itself under a tracer for the leak
  // check at exit; when the launcher above it dies at that moment (a hang-up,
  // a kill), the kernel continues the orphaned group, the stop is lost and
  // the check waits for ever, spinning. Sessions of the launcher go without it.
  // The launcher may come as an argument of another program (setpriv).
  std::vector<std::string> named = argv;
  named.push_back(program);
  for (const std::string& a : named) {
    if (a.size() >= 5 && a.compare(a.size() - 5, 5, "/menu") == 0) {
      changes.push_back(kNoExitLeakCheck);
      break;
    }
  }
#endif
  changes.insert(changes.end(), env.begin(), env.end());
  for (char** e = environ; *e; e++) vars.push_back(*e);
  for (const std::string& change : changes) {
    std::string name = change.substr(0, change.find('='));
    for (size_t i = 0; i < vars.size();) {
      if (vars[i].compare(0, name.size() + 1, name + "=") == 0) {
        vars.erase(vars.begin() + static_cast<long>(i));
      } else {
        i++;
      }
    }
    if (change.find('=') != std::string::npos) vars.push_back(change);
  }
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);
  struct winsize ws = {static_cast<unsigned short>(s.rows), static_cast<unsigned short>(s.columns), 0, 0};
  int master;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return false;
  if (pid == 0) {
    // Nothing the test holds goes with the program: another session's
    // terminal master, inherited here, would keep that terminal from hanging
    // up when its test closes it.
    if (close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
      for (int fd = 3; fd < 4096; fd++) fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argp.data(), envp.data());
    _exit(127);
  }
  s.pid = pid;
  s.master = master;
  char slave[128];
  if (ptsname_r(master, slave, sizeof slave) == 0) s.slave = slave;
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  StartEmulator(s);
  return true;
}

void StartEmulator(PtySession& s) {
  s.vt = vterm_new(s.rows, s.columns);
  vterm_set_utf8(s.vt, s.utf8 ? 1 : 0);
  vterm_output_set_callback(s.vt, OnOutput, &s);
  s.screen = vterm_obtain_screen(s.vt);
  vterm_screen_set_callbacks(s.screen, &kCallbacks, &s);
  vterm_screen_reset(s.screen, 1);
}

void FeedEmulator(PtySession& s, const std::string& bytes) {
  s.bytesReceived += bytes.size();
  vterm_input_write(s.vt, bytes.data(), bytes.size());
}

void SendCursorKey(PtySession& s, char direction) {
  VTermKey key = direction == 'A'   ? VTERM_KEY_UP
                 : direction == 'B' ? VTERM_KEY_DOWN
                 : direction == 'C' ? VTERM_KEY_RIGHT
                                    : VTERM_KEY_LEFT;
  vterm_keyboard_key(s.vt, key, VTERM_MOD_NONE);  // goes out through OnOutput
}

void SendMouse(PtySession& s, int row, int column, int button, bool pressed) {
  vterm_mouse_move(s.vt, row - 1, column - 1, VTERM_MOD_NONE);
  vterm_mouse_button(s.vt, button, pressed, VTERM_MOD_NONE);  // goes out through OnOutput
}

void SendClick(PtySession& s, int row, int column, int button) {
  SendMouse(s, row, column, button, true);
  SendMouse(s, row, column, button, false);
}

void SendKeys(PtySession& s, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size() && s.master >= 0) {
    ssize_t n = write(s.master, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else {
      Pump(s, 10);
    }
  }
}

bool Settle(PtySession& s, int quietMs, int timeoutMs) {
  long start = NowMs();
  long lastOutput = start;
  while (NowMs() - start < timeoutMs) {
    if (Pump(s, 10) || KeysUnread(s)) {
      lastOutput = NowMs();
    } else if (NowMs() - lastOutput >= quietMs && (s.bytesReceived > 0 || s.exited || s.master < 0)) {
      return true;
    }
  }
  return false;
}

bool WaitForText(PtySession& s, const std::string& text, int timeoutMs) {
  long start = NowMs();
  do {
    for (int row = 1; row <= 25; row++)
      if (RowText(s, row).find(text) != std::string::npos) return true;
    Pump(s, 20);
  } while (NowMs() - start < timeoutMs);
  return false;
}

bool WaitExit(PtySession& s, int timeoutMs) {
  long start = NowMs();
  while (!s.exited) {
    int status;
    pid_t r = waitpid(s.pid, &status, WNOHANG);
    if (r == s.pid) {
      s.exited = true;
      s.status = status;
      break;
    }
    if (NowMs() - start >= timeoutMs) return false;
    if (!Pump(s, 10)) usleep(5000);
  }
  while (Pump(s, 0)) {
  }
  return true;
}

char32_t CellChar(PtySession& s, int row, int column) {
  VTermScreenCell cell = Cell(s, row, column);
  return cell.chars[0] == 0 ? U' ' : cell.chars[0];
}

int CellCp437(PtySession& s, int row, int column) {
  char32_t ch = CellChar(s, row, column);
  if (ch >= 32 && ch < 127) return static_cast<int>(ch);
  return UnicodeToCp437(ch);
}

int CellFg(PtySession& s, int row, int column) { return PcColour(Cell(s, row, column).fg, true); }

int CellBg(PtySession& s, int row, int column) { return PcColour(Cell(s, row, column).bg, false); }

bool CellBold(PtySession& s, int row, int column) { return Cell(s, row, column).attrs.bold; }

bool CellReverse(PtySession& s, int row, int column) { return Cell(s, row, column).attrs.reverse; }

std::string RowText(PtySession& s, int row) {
  std::string text;
  for (int column = 1; column <= 80; column++) AppendUtf8(text, CellChar(s, row, column));
  size_t end = text.find_last_not_of(' ');
  text.resize(end == std::string::npos ? 0 : end + 1);
  return text;
}

void CursorPosition(PtySession& s, int* row, int* column) {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(s.vt), &pos);
  *row = pos.row + 1;
  *column = pos.col + 1;
}

std::string ScreenDump(PtySession& s) {
  std::string dump;
  for (int row = 1; row <= 25; row++) {
    char label[8];
    snprintf(label, sizeof label, "%2d|", row);
    dump += label + RowText(s, row) + "\n";
  }
  return dump;
}

void HangUp(PtySession& s) {
  if (s.master >= 0) close(s.master);
  s.master = -1;
}

long MonotonicMs() { return NowMs(); }

double MonotonicMsExact() { return NowMsExact(); }

long ProcStatus(PtySession& s, const char* field) {
  std::ifstream in("/proc/" + std::to_string(s.pid) + "/status");
  std::string line;
  std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::stol(line.substr(prefix.size()));
  return -1;
}

double CpuSeconds(PtySession& s) {
  std::ifstream in("/proc/" + std::to_string(s.pid) + "/stat");
  std::string line;
  std::getline(in, line);
  size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; i++)
    if (i == 14 || i == 15) ticks += std::stod(field);
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void EndSession(PtySession& s) {
  if (s.pid > 0 && !s.exited) {
    kill(s.pid, SIGKILL);
    int status;
    waitpid(s.pid, &status, 0);
    s.exited = true;
  }
  if (s.master >= 0) close(s.master);
  s.master = -1;
  if (s.vt) vterm_free(s.vt);
  s.vt = nullptr;
}

void ResizeSession(PtySession& s, int rows, int columns) {
  struct winsize ws = {static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  vterm_set_size(s.vt, rows, columns);
  ioctl(s.master, TIOCSWINSZ, &ws);
}

bool TerminalIsCooked(PtySession& s) {
  struct termios t;
  if (tcgetattr(s.master, &t) != 0) return false;
  return (t.c_lflag & ICANON) && (t.c_lflag & ECHO) && (t.c_lflag & ISIG);
}
