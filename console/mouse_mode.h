// The terminal's mouse reports: which terminal types send them, and the
// bytes that turn them on (a press and a release of a button, a notch of
// the wheel, in the SGR form; no motion) and off again.
#pragma once

#include <string>

// Turns button and wheel reports on, in the SGR form.
extern const char kMouseReportsOn[];

// Turns them off again.
extern const char kMouseReportsOff[];

// True when the terminal type reports a mouse: its loaded description
// (SetUpTerminfo) has kmous or XM, or it is of the xterm family by name.
// Never for the Linux console and the DEC and dumb terminals, whose
// reports, where they have any, are of another form.
bool TerminalReportsMouse(const std::string& term);
