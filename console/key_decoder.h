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

// One decoded unit: the key string ("" , one character, or NUL + scan code)
// and the number of input bytes it used.
struct DecodeResult {
  DecodeStatus status;
  std::string key;
  size_t length;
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
