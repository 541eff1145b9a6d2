// The terminal backend: the one place that talks to the terminal. It owns
// raw mode, terminfo, the size, signals, the input bytes and the single wait
// of the platform; the headless backend stands in for it in unit tests.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "console/key_decoder.h"
#include "console/render.h"

enum TerminalMode { TERMINAL_NONE, TERMINAL_HEADLESS, TERMINAL_TTY };

// Why the program has to end although nobody chose to end it.
enum EndReason {
  END_INPUT_CLOSED,  // end of input on the terminal, or a hang-up
  END_TERMINATED,    // SIGTERM or SIGINT from outside
};

// The state of the terminal backend.
struct TerminalState {
  TerminalMode mode;
  int inFd;
  int outFd;
  TermCaps caps;
  RenderState render;
  bool colour;        // colours can be shown and NO_COLOR is not set
  bool tooSmall;      // the size notice is on the terminal
  bool ending;        // the program is on its way out; output may be dead
  uint64_t flushedChanges;
  std::string pending;  // bytes waiting for the next write
  std::string sent;     // headless: every byte flushed, for tests to read
  int beeps;
  double escDelay;      // seconds an incomplete sequence waits for more bytes
  KeyTable keyTable;
  std::string input;    // bytes read and not yet decoded
  double inputSince;    // when the last bytes arrived
  std::deque<std::string> scriptedKeys;  // headless: keys in ReadKey form
  double fakeNow;                        // headless: the clock
  void (*endHandler)(EndReason reason);
};

extern TerminalState gTerminal;

// Takes over the terminal on standard input and output; false with a
// message when it cannot be used.
bool StartTerminal(std::string* error);

// Uses the headless backend: no terminal, scripted keys, a fake clock, and
// the bytes a terminal would get collected in gTerminal.sent.
void StartHeadless(bool colour);

// Puts the terminal back as it was found (normal mode, cursor, colours).
void RestoreTerminal();

// Sends pending screen changes to the terminal.
void FlushScreen();

// Adds raw bytes (a bell) to what goes out at the next flush.
void QueueBytes(const std::string& bytes);

// True when the terminal can show colours and NO_COLOR is not set.
bool TerminalHasColour();

// Seconds on a clock that never jumps (the fake clock when headless).
double NowSeconds();

// Waits until a key may be waiting or the deadline (NowSeconds; below 0 for
// none) has come; flushes first. True when input has arrived.
bool WaitForKeyOrTime(double deadline);

// Sleeps until the deadline without reading keys (they stay for later);
// signals and a hang-up are still handled.
void SleepUntil(double deadline);

// One non-waiting read of the keyboard in ReadKey form.
std::string NextKeyString();

// Sets what runs when the program must end unasked; it must end the process.
void SetEndHandler(void (*handler)(EndReason reason));

// Flushes, restores the terminal and ends the process with a status.
[[noreturn]] void EndProgram(int status);

// Headless: queues a key by its code (ordinary or 255 + scan code).
void HeadlessPushKey(int code);

// Headless: queues each byte of a text as an ordinary key.
void HeadlessPushText(const std::string& text);

// Headless: moves the fake clock on.
void HeadlessAdvance(double seconds);
