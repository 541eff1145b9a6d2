// The exit statuses of MENUQX: one for each way a run can end. The launcher
// reads them to learn which files the run left. This is the one list.
#pragma once

constexpr int EXIT_PASSWORD = 0;         // the right exit password: the user leaves
constexpr int EXIT_HANDOFF = 10;         // RUNMEN.BAT and the temporary batch written
constexpr int EXIT_HANDOFF_BANG = 11;    // MENXXXX.BAT written for a "!" option
constexpr int EXIT_NOT_LAUNCHED = 20;    // word 2 was not CALLCHILD
constexpr int EXIT_NO_SCRIPT = 21;       // the menu script was not found
constexpr int EXIT_NO_OPTIONS = 22;      // a menu without options, or no menu at all
constexpr int EXIT_BAD_DIRECTORY = 23;   // the current directory cannot stand in a batch line
constexpr int EXIT_NO_TERMINAL = 24;     // no usable terminal
constexpr int EXIT_HANGUP = 25;          // the terminal went away
constexpr int EXIT_TERMINATED = 26;      // SIGTERM or SIGINT from outside
constexpr int EXIT_HANDOFF_FAILED = 27;  // a batch file could not be written
constexpr int EXIT_IDLE = 28;            // no key at the menu for the idle limit
