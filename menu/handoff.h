// The hand-off: the option's commands written into batch files for the
// launcher, and the end of the run.
#pragma once

#include <string>

// What the hand-off has settled.
struct HandOffState {
  std::string history;            // the HT value for the next run
  std::string batchName;          // the temporary batch, for example MENK001.bat
  std::string batchPath;          // its system path while it is being written
  bool runmenPassedOver = false;  // an ended session's RUNMEN.BAT stays in the way
};

extern HandOffState gHandOff;

// The menu directory in DOS form for batch lines ("F:\MENUS", or "F:" in the root).
std::string MenuPath();

// Stores the selection of the top level and builds the HT value.
void BuildHistory();

// Writes the batch files for the selected option and ends the program; it
// returns only when the user gave up waiting for another session (Esc or
// Ctrl+C), with nothing of the choice left.
void WriteHandOff();

// Returns when no RUNMEN.BAT of a live session exists, turning a bar in the
// corner meanwhile; false when the user gave up waiting (Esc or Ctrl+C).
bool WaitForRunmen();

// A free temporary batch name after a prefix: MEN, a random letter, a number.
std::string UniqueBatchName(const std::string& prefix);

// The same with the letter given.
std::string UniqueBatchName(const std::string& prefix, char letter);

// The eleven fixed lines that end every temporary batch.
std::string FixedLines(const std::string& menuPath, const std::string& batchName, const std::string& history,
                       const std::string& menuDrive, const std::string& menuDirectory);

// Shows on the bottom row the launcher's message about other sessions'
// files, when it left one for this run.
void ShowLauncherNote();

// Puts back what a note covered on a shown bottom row that is not row 25
// (a terminal of 24 rows); done at the next key.
void TakeDownNote();
