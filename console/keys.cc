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

void InitKeyCodes() {
  KEY_LEFT = 255 + 75;
  KEY_RIGHT = 255 + 77;
  KEY_UP = 255 + 72;
  KEY_DOWN = 255 + 80;
  KEY_DELETE = 255 + 83;
  KEY_INSERT = 255 + 82;
  KEY_BACKSPACE = 8;
  KEY_ESCAPE = 27;
  KEY_ENTER = 13;
  KEY_CTRL_Y = 25;
  KEY_HOME = 255 + 71;
  KEY_END = 255 + 79;
  KEY_TAB = 9;
  KEY_BACKTAB = 255 + 15;
}

std::string ReadKey() { return NextKeyString(); }

int GetKey() {
  std::string key = ReadKey();
  if (key.empty()) return KEY_NONE;
  if (key.size() == 1) return static_cast<unsigned char>(key[0]);
  return 255 + static_cast<unsigned char>(key[1]);
}

void Beep() {
  gTerminal.beeps++;
  QueueBytes(gTerminal.caps.bel);
}
