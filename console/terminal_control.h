// Terminal control for the moments without a drawn screen: the interpreter's
// clear and its wait for one key, the supervisor's line read without echo,
// and the launcher's repair of a terminal that a menu program could not put
// back. Nothing here draws a screen (no renderer is linked for it); the
// terminal's description is loaded once per process.
#pragma once

#include <termios.h>

#include <string>

// The terminal's settings as saved before a menu program runs.
struct SavedTerminal {
  bool valid;            // there was a terminal to save
  int fd;                // the terminal the settings are of
  struct termios modes;  // its settings then
};

// Loads the description of the terminal type TERM names, for the terminal
// on fd; loaded once per process, later calls answer from the first. False
// when TERM is unset or unknown.
bool LoadTerminalType(int fd);

// Clears the terminal on fd with the description's clear, sent through the
// terminfo output routine so that its padding is honoured, never shown; an
// ANSI clear where the type is unknown. Nothing when fd is no terminal.
void ClearTerminal(int fd);

// Waits for one key on the controlling terminal, which is in raw mode (no
// echo, no line editing) only while it waits; all bytes of a key's
// sequence are taken, and nothing after them. False without a terminal.
bool WaitForOneKey();

// Reads one line on fd with echo off while it is read (a signal that ends
// the program meanwhile puts echo back first); the line without its end.
std::string ReadLineWithoutEcho(int fd);

// The settings of the terminal on fd now.
SavedTerminal SaveTerminal(int fd);

// Puts saved settings back once what was written has gone out; nothing
// when none were saved.
void RestoreTerminalModes(const SavedTerminal& saved);

// Puts saved settings back and sends, on outFd, what leaves the screen in
// normal colours with the cursor shown, the line-drawing set and the mouse
// reports off; with clear the screen is cleared too.
void RepairTerminal(const SavedTerminal& saved, int outFd, bool clear);
