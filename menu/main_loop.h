// The main loop: the key map, moves of the highlight bar, submenus, the
// menu stack and the replay of HT.
#pragma once

#include <string>
#include <vector>

// What the loop carries from one pass to the next.
struct LoopState {
  std::vector<long> replay;    // from HT: Down counts, each but the last followed by Enter
  size_t replayPart;           // the part being replayed
};

extern LoopState gLoop;

// Builds the replay parts from a value of HT ("3;2;" gives 2 Downs, Enter, 1 Down).
std::vector<long> ReplayFromHistory(const std::string& ht);

// Prepares level 1 and the replay, and paints the background.
void SetUpTopMenu();

// Finds, prepares and draws the menu on top of the stack.
void ShowTopMenu();

// The loop over keys; it ends only through a way out of the program.
[[noreturn]] void RunMainLoop();

// Acts on one key in ReadKey form.
void ActOnKey(const std::string& key);

// Makes the replay's next Down steps at once (one drawing) and gives the
// Enter that follows them; false when the replay is over.
bool NextReplayedKey(std::string* key);
