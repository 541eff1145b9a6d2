// Terminal input bytes to PC keys: a table of escape sequences and the UTF-8
// decoder, with "need more bytes" as an answer rather than a guess.
#pragma once

#include <cstddef>
#include <string>

// What the decoder found at the start of the input.
enum DecodeStatus {
  DECODE_KEY,        // a key, in its ReadKey form
  DECODE_IGNORED,    // bytes that make no key (an unknown sequence, a NUL)
  DECODE_NEED_MORE,  // a prefix of a sequence; wait for more or for the Esc delay
};

// The mouse buttons a report may name; the others make no event.
enum MouseButton {
  MOUSE_LEFT,
  MOUSE_RIGHT,
  MOUSE_WHEEL_UP,    // one notch away from the user
  MOUSE_WHEEL_DOWN,  // one notch towards the user
};

// One mouse report: what the button did and the cell it did it at.
struct MouseEvent {
  MouseButton button;
  bool released;  // let go; false for a press and for every wheel notch
  int row;        // the screen's row and column, from 1
  int column;
};

// One decoded unit: the key string ("" , one character, or NUL + scan code)
// and the number of input bytes it used. A mouse report is the key
// NUL + KEY_SCAN_MOUSE, with the event beside it.
struct DecodeResult {
  DecodeStatus status;
  std::string key;
  size_t length;
  MouseEvent mouse = {};
};

// The escape sequences the decoder knows, and how typed text is encoded.
struct KeyTable {
  struct Entry {
    std::string sequence;
    int scanCode;
  };
  Entry entries[160];
  int count;
  bool utf8;
};

// Fills a table with the built-in xterm and Linux-console sequences.
void InitKeyTable(KeyTable& table, bool utf8);

// Adds a sequence (for example from terminfo) unless it is already known.
void AddKeySequence(KeyTable& table, const std::string& sequence, int scanCode);

// Decodes the start of the input. With final set (the Esc delay has passed)
// an incomplete sequence is taken as Esc and the bytes after it.
DecodeResult DecodeKey(const KeyTable& table, const char* input, size_t n, bool final);
