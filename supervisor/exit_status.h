// The exit statuses of menusup: one for each way a run can end, so that a
// script that runs it can tell them apart.
#pragma once

constexpr int SUP_DONE = 0;            // EXIT from the main menu; a command-line task done
constexpr int SUP_FAILED = 1;          // the error screen; a command-line task that failed
constexpr int SUP_GATE_ESC = 2;        // Esc at the security password
constexpr int SUP_WRONG_PASSWORD = 3;  // a wrong security password (also for --set-password)
constexpr int SUP_NO_TERMINAL = 4;     // no usable terminal
constexpr int SUP_BAD_IMPORT = 5;      // --import: a line of the file is wrong; nothing changed
constexpr int SUP_USAGE = 64;          // a wrong command line
// A hang-up ends the utility with 129 and SIGTERM or SIGINT with 143, as
// every program of the system.
