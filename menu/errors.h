// Script errors: the message box and a message for each fault of a script.
#pragma once

#include <string>

// Shows nine lines in the framed message box (yellow on red unless another
// attribute is given), waits for a key and puts the screen back.
void ShowMessageBox(const std::string (&messageLines)[9], int attr = -1);

// Tells that a submenu was not found (the caller goes on).
void ReportMissingSubmenu(const std::string& request);

// Tells that a menu has no options, then ends the program.
[[noreturn]] void ReportNoOptions(const std::string& headerLine);

// Tells that the script holds no menu at all, then ends the program.
[[noreturn]] void ReportNoMenu();

// Tells that the script cannot be found, then ends the program.
[[noreturn]] void ReportMissingScript();

// Waits until a key arrives and returns it whole.
std::string WaitForAnyKey();
