// How a run of the menu program ends.
#pragma once

#include <string>

#include "handoff/exit_status.h"

// Names a batch file being written: a run that ends before the hand-off
// is complete deletes it ("" when there is none).
void SetPendingBatch(const std::string& path);

// Ends the run: deletes MENXXXX.BAT (unless keepBang), restores the
// terminal and exits with the status.
[[noreturn]] void EndMenuProgram(int status, bool keepBang = false);
