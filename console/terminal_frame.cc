// What both terminal backends share.
#include "console/terminal_frame.h"

#include <cstdio>
#include <cstdlib>

#include "console/mouse_mode.h"

TerminalState gTerminal;

namespace {

constexpr char kTooSmallFormat[] = "QX Menu needs 80x24; this terminal is %dx%d.";

// The default end: put the terminal right and leave.
void DefaultEnd(EndReason reason) { EndProgram(reason == END_INPUT_CLOSED ? 129 : 143); }

// Shows the size notice in place of the screen.
void ShowTooSmall() {
  TermCaps& caps = gTerminal.caps;
  char notice[128];
  snprintf(notice, sizeof notice, kTooSmallFormat, gTerminal.render.terminalColumns, gTerminal.render.terminalRows);
  std::string text(notice);
  // Cut to the width so that the notice keeps to one row: at 40x10 it is 44 characters long and
  // loses its last four.
  if (static_cast<int>(text.size()) > gTerminal.render.terminalColumns)
    text.resize(static_cast<size_t>(gTerminal.render.terminalColumns));
  gTerminal.pending += caps.sgr0 + caps.civis + caps.clear + text;
  // The notice has replaced the screen, so what the renderer remembers of the terminal no longer
  // holds; the cursor is recorded as hidden because civis went out with the notice.
  InvalidateRender(gTerminal.render);
  gTerminal.render.cursorShown = 0;
}

// The Esc delay: ESCDELAY milliseconds, 25 when unset.
double EscDelaySeconds() {
  const char* value = getenv("ESCDELAY");
  if (value && *value) {
    char* end;
    // The whole value must be a number from 0 to 10000: "50" gives 0.05 seconds, while "50ms",
    // "-1" and "20000" fall back to 0.025.
    long ms = strtol(value, &end, 10);
    if (*end == '\0' && ms >= 0 && ms <= 10000) return ms / 1000.0;
  }
  return 0.025;
}

}  // namespace

// The ending flag is set before the handler runs, so that it already stands when EndProgram
// flushes. Without a handler of its own the program exits with 129 for closed input and 143
// otherwise, the shell's numbers for SIGHUP and SIGTERM.
[[noreturn]] void EndUnasked(EndReason reason) {
  gTerminal.ending = reason == END_INPUT_CLOSED;  // no point writing to a closed terminal
  void (*handler)(EndReason) = gTerminal.endHandler ? gTerminal.endHandler : DefaultEnd;
  handler(reason);
  EndProgram(1);  // a handler that returned
}

// The end handler, the capabilities and the colour flag are not touched here and keep their
// values.
void ResetTerminalState(bool active) {
  gTerminal.active = active;
  gTerminal.inFd = 0;
  gTerminal.outFd = 1;
  gTerminal.tooSmall = false;
  gTerminal.firstFrame = true;
  gTerminal.ending = false;
  gTerminal.mouse = false;
  // A count the screen is not expected to have, so that the first ComposeFrame sees a difference
  // and draws.
  gTerminal.flushedChanges = ~0ULL;
  gTerminal.pending.clear();
  gTerminal.beeps = 0;
  gTerminal.escDelay = EscDelaySeconds();
  gTerminal.input.clear();
  gTerminal.inputSince = 0;
  InvalidateRender(gTerminal.render);
  gTerminal.render.cursorStyle = -1;
  gTerminal.render.terminalColumns = kScreenColumns;
  gTerminal.render.terminalRows = kScreenRows;
}

void StopMouse() {
  if (!gTerminal.mouse) return;
  gTerminal.pending += kMouseReportsOff;
  gTerminal.mouse = false;
}

void QueueBytes(const std::string& bytes) { gTerminal.pending += bytes; }

void ClearTerminal() { RenderClear(gTerminal.caps, gTerminal.render, gTerminal.pending); }

int ShownRows() { return RenderedRows(gTerminal.render); }

void ComposeFrame() {
  RenderState& render = gTerminal.render;
  bool small = render.terminalColumns < kScreenColumns || render.terminalRows < kFewestRows;
  if (small) {
    // The notice is composed on entering the small state; while tooSmall stays set, further frames
    // add nothing.
    if (!gTerminal.tooSmall) ShowTooSmall();
    gTerminal.tooSmall = true;
    gTerminal.firstFrame = false;
  } else {
    bool mono = gScreen.videoMode >= 7;
    // A change between mono and colour alters how cells look without changing their contents, so
    // the pen is forgotten and the front copy dropped, which forces the drawing below even when
    // the change count is the same.
    if (mono != render.mono) {
      render.mono = mono;
      render.pen = -1;
      render.frontValid = false;
    }
    // The cells outside the 80x25 screen belong to the program too: blank,
    // with nothing left of what stood there before it started.
    bool larger = render.terminalColumns > kScreenColumns || render.terminalRows > kScreenRows;
    if (gTerminal.tooSmall || (gTerminal.firstFrame && larger)) ClearTerminal();
    gTerminal.tooSmall = false;
    gTerminal.firstFrame = false;
    if (gScreen.changes != gTerminal.flushedChanges || !render.frontValid) {
      RenderScreen(gScreen, gTerminal.caps, render, gTerminal.pending);
      gTerminal.flushedChanges = gScreen.changes;
    }
  }
}

bool TerminalHasColour() { return gTerminal.colour; }

void SetEndHandler(void (*handler)(EndReason reason)) { gTerminal.endHandler = handler; }

// The order matters: pending bytes go out while the terminal is still set up for the program, then
// its settings are put back, then the process exits.
void EndProgram(int status) {
  FlushScreen();
  RestoreTerminal();
  exit(status);
}
