// Key codes, the non-waiting key read, the error beep, and the wait for a key.
#pragma once

#include <string>

#include "console/key_decoder.h"

// The PC scan codes of the extended keys the programs know: an extended key
// reads as NUL followed by its scan code.
constexpr int KEY_SCAN_BACKTAB = 15;
constexpr int KEY_SCAN_F1 = 59;
constexpr int KEY_SCAN_F2 = 60;
constexpr int KEY_SCAN_F3 = 61;
constexpr int KEY_SCAN_F4 = 62;
constexpr int KEY_SCAN_F5 = 63;
constexpr int KEY_SCAN_F6 = 64;
constexpr int KEY_SCAN_F7 = 65;
constexpr int KEY_SCAN_F8 = 66;
constexpr int KEY_SCAN_F9 = 67;
constexpr int KEY_SCAN_F10 = 68;
constexpr int KEY_SCAN_HOME = 71;
constexpr int KEY_SCAN_UP = 72;
constexpr int KEY_SCAN_PAGE_UP = 73;
constexpr int KEY_SCAN_LEFT = 75;
constexpr int KEY_SCAN_RIGHT = 77;
constexpr int KEY_SCAN_END = 79;
constexpr int KEY_SCAN_DOWN = 80;
constexpr int KEY_SCAN_PAGE_DOWN = 81;
constexpr int KEY_SCAN_INSERT = 82;
constexpr int KEY_SCAN_DELETE = 83;
constexpr int KEY_SCAN_ALT_Q = 16;          // Alt with the letter row Q to ] (16-27)
constexpr int KEY_SCAN_ALT_A = 30;          // Alt with A to ` (30-41)
constexpr int KEY_SCAN_ALT_BACKSLASH = 43;  // Alt with \ and Z to / (43-53)
constexpr int KEY_SCAN_ALT_SPACE = 57;
constexpr int KEY_SCAN_ALT_1 = 120;  // Alt with 1 to 0, - and = (120-131)
constexpr int KEY_SCAN_F11 = 133;
constexpr int KEY_SCAN_F12 = 134;
// Not a PC key: a typed character that has no code in code page 437 (or
// none this terminal's encoding can tell), so that a field can beep at it.
constexpr int KEY_SCAN_UNTAKEN = 255;
// No key of the PC keyboard has this code: it stands for a mouse report,
// whose event is in gMouse.
constexpr int KEY_SCAN_MOUSE = 250;

// Integer key codes: an ordinary key is its character code, an extended key
// 255 plus its scan code, and 255 means no key.
constexpr int KEY_NONE = 255;
constexpr int KEY_LEFT = 255 + KEY_SCAN_LEFT;
constexpr int KEY_RIGHT = 255 + KEY_SCAN_RIGHT;
constexpr int KEY_UP = 255 + KEY_SCAN_UP;
constexpr int KEY_DOWN = 255 + KEY_SCAN_DOWN;
constexpr int KEY_DELETE = 255 + KEY_SCAN_DELETE;
constexpr int KEY_INSERT = 255 + KEY_SCAN_INSERT;
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_ENTER = 13;
constexpr int KEY_CTRL_Y = 25;
constexpr int KEY_HOME = 255 + KEY_SCAN_HOME;
constexpr int KEY_END = 255 + KEY_SCAN_END;
constexpr int KEY_TAB = 9;
constexpr int KEY_BACKTAB = 255 + KEY_SCAN_BACKTAB;
constexpr int KEY_MOUSE = 255 + KEY_SCAN_MOUSE;

// The mouse event of the last KEY_MOUSE that ReadKey gave.
extern MouseEvent gMouse;

// The named key codes are constants, so there is nothing left to establish;
// the programs still run this before every EditField.
inline void InitKeyCodes() {}

// One read of the keyboard without waiting: "" for no key, one character, or
// NUL followed by the scan code.
std::string ReadKey();

// An extended key in ReadKey form: NUL followed by its scan code.
std::string ExtendedKey(int scan);

// True for the key in ReadKey form that stands for a mouse report.
bool IsMouseKey(const std::string& key);

// A key in ReadKey form as a key code: 255 for no key, 255 + scan code for
// extended keys.
int KeyCode(const std::string& key);

// What a program does while a box or a field waits for a key (the menu
// program's idle logout): told of each read, "" when no key came, it
// answers true when it drew over the screen (and put it back); asked when
// it is next due, it answers -1 for never. Unset, a wait is for a key only.
struct KeyWaitHook {
  bool (*tick)(const std::string& key) = nullptr;
  double (*due)() = nullptr;
};
extern KeyWaitHook gKeyWait;

// ReadKey, told to the hook; *drawnOver (where given) says whether the
// hook drew over the screen.
std::string ReadKeyWatched(bool* drawnOver = nullptr);

// Sleeps until a key comes or the hook is due.
void WaitForKeyOrDue();

// Waits for one key press and returns it in ReadKey form.
std::string WaitForKey();

// Sounds the error beep (the terminal bell).
void Beep();
