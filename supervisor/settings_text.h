// The settings block as a small commented text file, for menusup --export
// and --import: one "KEYWORD = value" line a setting, readable by people and
// configuration tools, and read back with the checks of the screens.
#pragma once

#include <string>
#include <vector>

#include "supervisor/settings_file.h"

// The text of a settings block (kSettingsBlockSize bytes).
std::string SettingsText(const std::string& block);

// Where a settings text is wrong.
struct SettingsTextError {
  int line;  // counted from 1
  std::string message;
};

// Reads a settings text into the changes of the fields it names (a setting
// that is left out keeps its value); false with the first wrong line. A
// value is taken only when the screens could have stored it.
bool ParseSettingsText(const std::string& text, std::vector<FieldChange>* changes, SettingsTextError* error);

// The keywords of the settings whose bytes differ between two blocks, in
// the text's order; a changed exit password is named, never shown.
std::vector<std::string> ChangedSettings(const std::string& before, const std::string& after);
