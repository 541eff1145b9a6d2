// The start gate of a run of the menu program: a connection between the
// launcher and the run. The launcher may start the next run ahead of time,
// while the menu shows, so that loading the program is done by the time a
// hand-off batch is over; the run reads what its file, its command line
// and the environment give, then waits at the gate, before it looks at the
// menu directory, the terminal or the variables a batch sets, until the
// launcher opens it. A launcher that goes away, or gives the run up, closes
// the gate instead. At its end the run says through the gate that it is
// over, once the terminal is back: the launcher goes on while the process
// still ends.
#pragma once

#include <string>
#include <vector>

// The environment variable that gives the menu program the gate's descriptor.
constexpr const char* kStartGateVariable = "QXMENU_GATE_FD";

// The environment variable that gives the next run of the menu program the
// messages about other sessions' files, to show when the menu is back.
constexpr const char* kNoteVariable = "QXMENU_NOTE";

// The launcher's side: a pair of connected sockets; the child's end is
// returned in *childEnd (to be left open across exec), the launcher's in
// *ownEnd. Both are close-on-exec.
bool OpenStartGate(int* ownEnd, int* childEnd);

// Opens the gate: the run begins, with the changes of its environment
// since it started, each "NAME=VALUE" to set or "NAME" to remove. False
// when the run is no longer there.
bool PassStartGate(int ownEnd, const std::vector<std::string>& changes);

// What the launcher hears from a run at its gate.
enum GateWord {
  GATE_NOTHING,  // nothing yet
  GATE_ENDED,    // the run is over; *status is its exit status
  GATE_CLOSED    // the run closed the gate without a word: it ended or was killed
};

// Reads what the run said, without waiting.
GateWord ReadGateWord(int ownEnd, int* status);

// The menu program's side. Without a gate in the environment, true at once.
// Otherwise waits until the gate opens (true, the changes made to the
// environment) or closes (false: nothing of the run may happen). The gate's
// variable is gone from the environment either way.
bool WaitAtStartGate();

// Says through the gate that the run is over, with its exit status, and
// closes it; false without a gate.
bool SayRunEnded(int status);
