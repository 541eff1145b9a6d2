// Key codes, the non-waiting key read, the error beep, and the wait for a key.
#pragma once

#include <string>

// Integer key codes: an ordinary key is its character code, an extended key
// 255 plus its scan code, and 255 means no key.
constexpr int KEY_NONE = 255;
extern int KEY_LEFT;
extern int KEY_RIGHT;
extern int KEY_UP;
extern int KEY_DOWN;
extern int KEY_DELETE;
extern int KEY_INSERT;
extern int KEY_BACKSPACE;
extern int KEY_ESCAPE;
extern int KEY_ENTER;
extern int KEY_CTRL_Y;
extern int KEY_HOME;
extern int KEY_END;
extern int KEY_TAB;
extern int KEY_BACKTAB;

// Establishes the named key codes.
void InitKeyCodes();

// One read of the keyboard without waiting: "" for no key, one character, or
// NUL followed by the scan code.
std::string ReadKey();

// ReadKey as a key code: 255 for no key, 255 + scan code for extended keys.
int GetKey();

// Sounds the error beep (the terminal bell).
void Beep();
