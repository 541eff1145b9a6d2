// The headless terminal backend of the tests: no terminal, keys scripted in
// advance, a clock that moves only when the program waits or a test moves
// it, and the bytes a terminal would get collected for inspection. Linked
// in place of console/terminal.cc; both implement console/terminal.h.
#pragma once

#include <deque>
#include <string>

#include "console/terminal.h"

// What the headless backend adds to the terminal state.
struct HeadlessState {
  std::string sent;                      // every byte flushed, for tests to read
  std::deque<std::string> scriptedKeys;  // keys in ReadKey form
  std::deque<MouseEvent> scriptedMice;   // the events of the mouse keys among them
  double fakeNow = 1000.0;               // the clock
};

extern HeadlessState gHeadless;

// Starts the headless backend in colour or monochrome.
void StartHeadless(bool colour);

// Starts the headless backend with a fresh screen and the key codes, as a
// program's start-up leaves the console.
void StartHeadlessConsole(bool colour);

// Queues a key by its code (ordinary or 255 + scan code).
void HeadlessPushKey(int code);

// Queues each byte of a text as an ordinary key.
void HeadlessPushText(const std::string& text);

// Queues the keys and mouse reports of bytes as a terminal sends them,
// decoded as the terminal backend decodes them.
void HeadlessPushBytes(const std::string& bytes);

// Moves the fake clock on.
void HeadlessAdvance(double seconds);
