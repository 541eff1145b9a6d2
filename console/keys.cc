// Key codes, key reads and the beep.
#include "console/keys.h"

#include "console/terminal.h"

int KEY_LEFT;
int KEY_RIGHT;
int KEY_UP;
int KEY_DOWN;
int KEY_DELETE;
int KEY_INSERT;
int KEY_BACKSPACE;
int KEY_ESCAPE;
int KEY_ENTER;
int KEY_CTRL_Y;
int KEY_HOME;
int KEY_END;
int KEY_TAB;
int KEY_BACKTAB;
int KEY_MOUSE;
MouseEvent gMouse;

void InitKeyCodes() {
  KEY_LEFT = 255 + KEY_SCAN_LEFT;
  KEY_RIGHT = 255 + KEY_SCAN_RIGHT;
  KEY_UP = 255 + KEY_SCAN_UP;
  KEY_DOWN = 255 + KEY_SCAN_DOWN;
  KEY_DELETE = 255 + KEY_SCAN_DELETE;
  KEY_INSERT = 255 + KEY_SCAN_INSERT;
  KEY_BACKSPACE = 8;
  KEY_ESCAPE = 27;
  KEY_ENTER = 13;
  KEY_CTRL_Y = 25;
  KEY_HOME = 255 + KEY_SCAN_HOME;
  KEY_END = 255 + KEY_SCAN_END;
  KEY_TAB = 9;
  KEY_BACKTAB = 255 + KEY_SCAN_BACKTAB;
  KEY_MOUSE = 255 + KEY_SCAN_MOUSE;
}

std::string ReadKey() { return NextKeyString(); }

std::string ExtendedKey(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

bool IsMouseKey(const std::string& key) {
  return key.size() == 2 && key[0] == '\0' && static_cast<unsigned char>(key[1]) == KEY_SCAN_MOUSE;
}

int KeyCode(const std::string& key) {
  if (key.empty()) return KEY_NONE;
  if (key.size() == 1) return static_cast<unsigned char>(key[0]);
  return 255 + static_cast<unsigned char>(key[1]);
}

int GetKey() { return KeyCode(ReadKey()); }

std::string WaitForKey() {
  for (;;) {
    std::string key = ReadKey();
    if (!key.empty()) return key;
    WaitForKeyOrTime(-1);
  }
}

void Beep() {
  gTerminal.beeps++;
  QueueBytes(gTerminal.caps.bel);
}
