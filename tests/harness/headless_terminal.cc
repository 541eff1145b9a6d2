// The headless terminal backend.
#include "tests/harness/headless_terminal.h"

#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal_frame.h"

// Plays the terminal from memory: the push functions fill a queue of keys, WaitForKeyOrTime tells
// whether one is there, and NextKeyString takes it out. Output runs the other way, from the
// composed frame through gTerminal.pending into gHeadless.sent. A wait moves fakeNow straight to
// its deadline instead of sleeping. StartHeadless replaces gHeadless whole, so keys must be queued
// after it.
HeadlessState gHeadless;

bool StartTerminal(std::string* error) {
  *error = "the headless backend has no terminal";
  return false;
}

void StartHeadless(bool colour) {
  ResetTerminalState(true);
  gHeadless = HeadlessState{};
  DefaultTermCaps(gTerminal.caps);
  gTerminal.render.utf8 = true;
  gTerminal.colour = colour;
  gTerminal.escDelay = 0.025;
  InitKeyTable(gTerminal.keyTable, true);
}

void StartHeadlessConsole(bool colour) {
  StartHeadless(colour);
  ResetScreen();
  InitVideo();
  InitKeyCodes();
}

void RestoreTerminal() { StopMouse(); }

bool StartMouse() {
  gTerminal.mouse = true;
  return true;
}

void FlushScreen() {
  if (!gTerminal.active) return;
  ComposeFrame();
  gHeadless.sent += gTerminal.pending;
  gTerminal.pending.clear();
}

double NowSeconds() { return gHeadless.fakeNow; }

// Leaves the key in the queue for NextKeyString; a waiting key wins even over a deadline already
// past, and the clock then stays put.
bool WaitForKeyOrTime(double deadline) {
  FlushScreen();
  if (!gHeadless.scriptedKeys.empty()) return true;
  if (deadline < 0) EndUnasked(END_INPUT_CLOSED);  // the script of keys has run out
  if (deadline > gHeadless.fakeNow) gHeadless.fakeNow = deadline;
  return false;
}

void SetWakeDescriptor(int) {}

void SleepUntil(double deadline) {
  FlushScreen();
  if (deadline > gHeadless.fakeNow) gHeadless.fakeNow = deadline;
}

std::string NextKeyString() {
  while (!gHeadless.scriptedKeys.empty()) {
    std::string key = gHeadless.scriptedKeys.front();
    gHeadless.scriptedKeys.pop_front();
    if (!IsMouseKey(key)) return key;
    if (gHeadless.scriptedMice.empty()) continue;
    MouseEvent event = gHeadless.scriptedMice.front();
    // The event is taken even while reports are off, so later mouse keys still meet their own
    // events.
    gHeadless.scriptedMice.pop_front();
    // As on a terminal: no mouse event is read while reports are off.
    if (gTerminal.mouse) {
      gMouse = event;
      return key;
    }
  }
  return "";
}

void HeadlessPushBytes(const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    DecodeResult r = DecodeKey(gTerminal.keyTable, bytes.data() + at, bytes.size() - at, true);
    // A decode that used no bytes gives up the rest, so the loop ends.
    at += r.length > 0 ? r.length : bytes.size() - at;
    if (r.status != DECODE_KEY) continue;
    gHeadless.scriptedKeys.push_back(r.key);
    if (IsMouseKey(r.key)) gHeadless.scriptedMice.push_back(r.mouse);
  }
}

// Code 335 becomes a zero byte and scan code 80 (335 - 255); 255 itself queues nothing.
void HeadlessPushKey(int code) {
  if (code > 255) {
    std::string key(1, '\0');
    key += static_cast<char>(code - 255);
    gHeadless.scriptedKeys.push_back(key);
  } else if (code != 255) {
    gHeadless.scriptedKeys.push_back(std::string(1, static_cast<char>(code)));
  }
}

void HeadlessPushText(const std::string& text) {
  for (unsigned char c : text) HeadlessPushKey(c);
}

void HeadlessAdvance(double seconds) { gHeadless.fakeNow += seconds; }
