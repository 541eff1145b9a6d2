// What both implementations of the terminal backend share: the state's
// reset, the bytes a flush sends, and the end of a program nobody chose.
#pragma once

#include "console/terminal.h"

// Resets the backend's state; active says whether a terminal is drawn on.
void ResetTerminalState(bool active);

// Appends to gTerminal.pending what the next flush must send: the size
// notice on a terminal too small, or the screen changes.
void ComposeFrame();

// Clears the whole terminal (after a resize, say) and draws everything
// again at the next flush.
void ClearTerminal();

// Ends the program for a reason nobody chose, through the end handler.
[[noreturn]] void EndUnasked(EndReason reason);
