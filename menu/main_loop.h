// The main loop: the key map, moves of the highlight bar, submenus, the
// menu stack and the replay of HT.
#pragma once

#include <string>
#include <vector>

// What the loop carries from one pass to the next.
struct LoopState {
  std::vector<long> replay;  // from HT: Down counts, each but the last followed by Enter
  size_t replayPart;         // the part being replayed
  // A click acts when its button is let go: the press that will act, with
  // the option it was on (0: outside the submenu's window), -1 for none.
  int clickButton = -1;
  int clickOption = 0;
  // Where and when a click last chose or closed: the second press of a
  // double click there is the same choice, not another.
  double actedAt = -1e9;
  int actedRow = 0;
  int actedColumn = 0;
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
