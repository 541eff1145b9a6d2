// Key codes, key reads and the beep.
#include "console/keys.h"

#include "console/terminal.h"

// Keys travel as strings of zero, one or two bytes, and WaitForKey alternates a non-waiting read,
// which also runs the hook's tick, with a sleep until input or the hook's due time.
MouseEvent gMouse;
KeyWaitHook gKeyWait;

std::string ReadKey() { return NextKeyString(); }

std::string ExtendedKey(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

bool IsMouseKey(const std::string& key) {
  return key.size() == 2 && key[0] == '\0' && static_cast<unsigned char>(key[1]) == KEY_SCAN_MOUSE;
}

int KeyCode(const std::string& key) {
  if (key.empty()) return KEY_NONE;
  if (key.size() == 1) return static_cast<unsigned char>(key[0]);
  // The cast keeps scan codes above 127 positive where char is signed: the mouse's 250 gives 505,
  // not 249.
  return 255 + static_cast<unsigned char>(key[1]);
}

std::string ReadKeyWatched(bool* drawnOver) {
  std::string key = ReadKey();
  bool drew = gKeyWait.tick && gKeyWait.tick(key);
  if (drawnOver) *drawnOver = drew;
  return key;
}

void WaitForKeyOrDue() { WaitForKeyOrTime(gKeyWait.due ? gKeyWait.due() : -1); }

std::string WaitForKey() {
  for (;;) {
    std::string key = ReadKeyWatched();
    if (!key.empty()) return key;
    WaitForKeyOrDue();
  }
}

void Beep() {
  gTerminal.beeps++;
  QueueBytes(gTerminal.caps.bel);
}
