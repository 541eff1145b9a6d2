// The headless terminal backend.
#include "tests/harness/headless_terminal.h"

#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal_frame.h"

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

void RestoreTerminal() {}

void FlushScreen() {
  if (!gTerminal.active) return;
  ComposeFrame();
  gHeadless.sent += gTerminal.pending;
  gTerminal.pending.clear();
}

double NowSeconds() { return gHeadless.fakeNow; }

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
  if (gHeadless.scriptedKeys.empty()) return "";
  std::string key = gHeadless.scriptedKeys.front();
  gHeadless.scriptedKeys.pop_front();
  return key;
}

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
