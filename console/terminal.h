// The terminal backend: the one place that talks to the terminal. It owns
// raw mode, terminfo, the size, signals, the input bytes and the single wait
// of the platform. Two files implement this header: console/terminal.cc,
// linked into the programs, and the headless stand-in of the tests
// (tests/harness/headless_terminal.cc); the choice is made at link time.
#pragma once

#include <cstdint>
#include <string>

#include "console/key_decoder.h"
#include "console/render.h"

// Why the program has to end although nobody chose to end it.
enum EndReason {
  END_INPUT_CLOSED,  // end of input on the terminal, or a hang-up
  END_TERMINATED,    // SIGTERM or SIGINT from outside
};

// The state of the terminal backend.
struct TerminalState {
  bool active;  // a terminal is being drawn on
  int inFd;
  int outFd;
  TermCaps caps;
  std::string capsTerm;  // the terminal type caps were loaded for
  RenderState render;
  bool colour;      // colours can be shown and NO_COLOR is not set
  bool tooSmall;    // the size notice is on the terminal; keys are dropped
  bool firstFrame;  // nothing drawn yet: a larger terminal is cleared first
  bool ending;      // the program is on its way out; output may be dead
  bool mouse;       // the terminal's mouse reports are on
  uint64_t flushedChanges;
  std::string pending;  // bytes waiting for the next write
  int beeps;
  double escDelay;  // seconds an incomplete sequence waits for more bytes
  KeyTable keyTable;
  std::string input;  // bytes read and not yet decoded
  double inputSince;  // when the last bytes arrived
  void (*endHandler)(EndReason reason);
};

extern TerminalState gTerminal;

// Takes over the terminal on standard input and output; false with a
// message when it cannot be used.
bool StartTerminal(std::string* error);

// Puts the terminal back as it was found (normal mode, cursor, colours,
// mouse reports off).
void RestoreTerminal();

// Turns the terminal's mouse reports on where the terminal has them; true
// when they are on. Until then, and after StopMouse, no mouse event is read.
bool StartMouse();

// Turns the mouse reports off; they go out at the next flush.
void StopMouse();

// Sends pending screen changes to the terminal.
void FlushScreen();

// Adds raw bytes (a bell) to what goes out at the next flush.
void QueueBytes(const std::string& bytes);

// The rows of the screen the terminal shows: 25, or 24 on a terminal of 24
// rows, where whatever stands in row 25 must move up to stay visible.
int ShownRows();

// True when the terminal can show colours and NO_COLOR is not set.
bool TerminalHasColour();

// Seconds on a clock that never jumps.
double NowSeconds();

// Waits until a key may be waiting or the deadline (NowSeconds; below 0 for
// none) has come; flushes first. True when input has arrived.
bool WaitForKeyOrTime(double deadline);

// Makes WaitForKeyOrTime also end (false) as soon as the descriptor can be
// read; -1 for none. The caller reads what woke it.
void SetWakeDescriptor(int fd);

// Sleeps until the deadline without reading keys (they stay for later);
// signals and a hang-up are still handled.
void SleepUntil(double deadline);

// One non-waiting read of the keyboard in ReadKey form.
std::string NextKeyString();

// Sets what runs when the program must end unasked; it must end the process.
void SetEndHandler(void (*handler)(EndReason reason));

// Flushes, restores the terminal and ends the process with a status.
[[noreturn]] void EndProgram(int status);
