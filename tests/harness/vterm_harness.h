// Runs a real program in an 80x25 pseudo-terminal, feeds what it writes to
// libvterm, sends keys the way a terminal sends them, and reads the screen.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// How long a program may take to end on a hang-up: a second, the product's
// figure; instrumented builds run several times slower and check for leaks
// at exit, so they get more.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kEndWithinMs = 3000;
#else
constexpr int kEndWithinMs = 1000;
#endif

// The environment of a session whose time to end is measured: an
// instrumented build's leak check at exit takes seconds on a loaded machine
// and would be measured with it (the programs' other sessions still check
// for leaks).
inline const std::string kNoExitLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

struct VTerm;
struct VTermScreen;

// One program running in a pseudo-terminal, and the emulated screen.
struct PtySession {
  pid_t pid = -1;
  int master = -1;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  bool cursorVisible = true;
  int scrolledLines = 0;  // lines pushed off the top of the screen
  int bells = 0;
  int titleChanges = 0;      // window title or icon name set by the program
  int mouseMode = 0;         // the mouse reports the program asked for: 0 none (VTERM_PROP_MOUSE)
  size_t bytesReceived = 0;  // everything the program wrote
  double lastOutputMs = 0;   // when the last bytes came, on the monotonic clock
  bool exited = false;
  int status = 0;  // wait status once exited
  int rows = 25;   // the terminal's size at the start
  int columns = 80;
  bool keepOutput = false;  // set before the start: output keeps every byte
  bool utf8 = true;         // set before the start: false emulates a terminal of single bytes
  bool answers = true;      // set before the start: false never answers a question, as a link slower than the wait
  std::string slave;        // the pseudo-terminal's device, the program's side
  std::string output;
};

// Starts argv[0] with argv in a pseudo-terminal of s.rows x s.columns (25x80); env adds or replaces
// variables ("NAME=value"); cwd empty keeps the test's directory.
bool StartSession(PtySession& s, const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                  const std::string& cwd = "");

// The same with the program's path apart from argv (argv[0] may be "-menu",
// as login starts a login shell).
bool StartSessionAs(PtySession& s, const std::string& program, const std::vector<std::string>& argv,
                    const std::vector<std::string>& env = {}, const std::string& cwd = "");

// The emulated 80x25 terminal alone, with no program: bytes are fed to it
// by hand (to check what a writer sends without a pseudo-terminal).
void StartEmulator(PtySession& s);
void FeedEmulator(PtySession& s, const std::string& bytes);

// Sends a cursor key ('A' up, 'B' down, 'C' right, 'D' left) as the emulated
// terminal would in its present mode: CSI, or SS3 once the program has asked
// for application cursor keys.
void SendCursorKey(PtySession& s, char direction);

// Presses or lets go a mouse button over a cell (rows and columns from 1),
// reported as the emulated terminal reports it in the mode the program
// asked for, and not at all while it asked for none: button 1 left, 3
// right, 4 and 5 a notch of the wheel up and down.
void SendMouse(PtySession& s, int row, int column, int button, bool pressed);

// A click: press and release over one cell.
void SendClick(PtySession& s, int row, int column, int button = 1);

// Sends bytes to the program as typed keys.
void SendKeys(PtySession& s, const std::string& bytes);

// Reads the program's output until it has been quiet for quietMs or timeoutMs
// has passed; false on the timeout. A program that has written nothing yet is
// still starting, not quiet, and so is one that has not yet read every key
// sent to it (on a loaded machine it may not have run since).
bool Settle(PtySession& s, int quietMs = 100, int timeoutMs = 5000);

// Reads output until the screen shows text (UTF-8) somewhere; false on timeout.
bool WaitForText(PtySession& s, const std::string& text, int timeoutMs = 5000);

// Waits for the program to end; false when it is still running after timeoutMs.
bool WaitExit(PtySession& s, int timeoutMs = 5000);

// The character in a cell (rows and columns from 1) as Unicode.
char32_t CellChar(PtySession& s, int row, int column);

// The character in a cell as a code-page-437 code (-1 when it has none).
int CellCp437(PtySession& s, int row, int column);

// The PC colour (0-15) of a cell's foreground and background; -1 for the
// terminal's default colour.
int CellFg(PtySession& s, int row, int column);
int CellBg(PtySession& s, int row, int column);

// Bold and reverse of a cell.
bool CellBold(PtySession& s, int row, int column);
bool CellReverse(PtySession& s, int row, int column);

// A row of the screen as UTF-8 text, trailing blanks removed.
std::string RowText(PtySession& s, int row);

// The cursor position (rows and columns from 1).
void CursorPosition(PtySession& s, int* row, int* column);

// The whole screen as text, for failure messages.
std::string ScreenDump(PtySession& s);

// Closes the terminal (a hang-up) without waiting.
void HangUp(PtySession& s);

// Milliseconds on the monotonic clock (the clock of lastOutputMs), whole and
// with their fraction.
long MonotonicMs();
double MonotonicMsExact();

// A number from the program's /proc status ("VmHWM", "voluntary_ctxt_switches").
long ProcStatus(PtySession& s, const char* field);

// CPU seconds (user and system) the running program has used so far.
double CpuSeconds(PtySession& s);

// Kills the program if it still runs and frees everything.
void EndSession(PtySession& s);

// Changes the terminal size, as a window resize does.
void ResizeSession(PtySession& s, int rows, int columns);

// The terminal modes of the pseudo-terminal now (ICANON, ECHO...).
bool TerminalIsCooked(PtySession& s);
