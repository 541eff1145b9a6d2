// The channel on which the menu program hands the files it holds on to the
// launcher that started it: each file's descriptor goes over before the file
// gets its name, so that a file of a live session is always held by a
// process of the session, whichever of the two ends first.
#pragma once

#include <string>
#include <vector>

#include "handoff/handoff_files.h"

// The environment variable that gives the menu program the channel's descriptor.
constexpr const char* kHeldChannelVariable = "QXMENU_HELD_FD";

// The environment variable that gives the next run of the menu program the
// messages about other sessions' files, to show when the menu is back.
constexpr const char* kNoteVariable = "QXMENU_NOTE";

// What a held file is for in the hand-off.
constexpr const char* kRoleBatch = "batch";    // the temporary batch
constexpr const char* kRoleRunmen = "runmen";  // RUNMEN.BAT
constexpr const char* kRoleNote = "note";      // no file: a message for the user

// A held file received from the menu program, with what it is for.
struct ReceivedFile {
  std::string role;
  HeldFile held;     // fd -1 for a note
  std::string note;  // the message of a note
};

// The launcher's side: a pair of connected sockets; the child's end is
// returned in *childEnd (to be left open across exec), the launcher's in *ownEnd.
bool OpenHeldChannel(int* ownEnd, int* childEnd);

// The menu program's side: the channel's descriptor from the environment, or -1.
int HeldChannelFromEnvironment();

// Has SIGTERM sent to this process when the launcher that started it ends
// (a launcher killed from outside); false when the launcher at the other end
// of the channel has ended already. Without a channel (-1) nothing is asked.
bool EndWithLauncher(int channel);

// Sends a held file's descriptor with its role and path; false when it did not go.
bool SendHeld(int channel, const std::string& role, const HeldFile& held);

// Sends a one-line message for the user; false when it did not go.
bool SendNote(int channel, const std::string& note);

// Takes every file waiting on the channel, without blocking.
std::vector<ReceivedFile> ReceiveAllHeld(int channel);
