// The menu program's built-in settings and their working values.
#pragma once

#include <string>

#include "common/settings_block.h"

// Working values of the built-in settings, named after their markers.
struct MenuSettings {
  int BULLETIN;
  int MENUWRAPOFF;
  int MONOON;
  int SCREENSAVERON;
  int SCREENSAVERDELAY;      // seconds
  int BACKGROUND;            // tile character code
  std::string exitPassword;  // stored (scrambled) form
  std::string headerText;    // the support line, 31 bytes
  std::string defaultPrinter;
  std::string defaultUser;
};

extern MenuSettings gSettings;

// The bytes of the settings block, read from the program's own image.
std::string SettingsBlockBytes();

// Sets the working values from the settings block's bytes.
void ReadSettingsFrom(const std::string& block);

// Sets the working values from the program's own settings block.
void ReadSettings();

// The largest screen-saver delay in seconds; longer delays are capped to it.
constexpr int kLongestScreenSaverDelay = 32767;
