// Start-up of the menu program: the command line, the launcher check, the
// switches, the menu directory and the fixed order of the steps.
#pragma once

#include <string>

#include "script/script_file.h"

// What start-up settles for the rest of the run.
struct StartupState {
  std::string commandWords[11];  // words 1 to 10, upper-cased
  std::string menuDrive;
  std::string menuDirectory;
};

extern StartupState gStartup;

// Splits a command tail into words 1 to 10 at every blank, upper-cased.
void SplitCommandLine(const std::string& tail);

// The command tail as DOS would pass it: the arguments joined by blanks,
// leading blanks removed.
std::string CommandTail(int argc, char** argv);

// Applies the switches of words 3 to 7 to the working settings.
void ApplySwitches();

// Whether the mouse is to be used, given the site's mouse setting and the
// value of QXMENU_MOUSE (null when unset): not where the site turned it
// off, in accessible mode, or when the variable says off, 0 or no.
bool MouseWanted(bool siteAllows, const char* variable);

// Runs the menu program; never returns.
[[noreturn]] void RunMenuProgram(int argc, char** argv);
