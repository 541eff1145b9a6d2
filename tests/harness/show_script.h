// Shows a script's top menu on the screen memory the way start-up does, for
// tests and benchmarks on the headless backend.
#pragma once

#include <string>

#include "console/screen.h"
#include "menu/main_loop.h"
#include "menu/menu_prep.h"
#include "menu/palette.h"
#include "menu/screen/header.h"
#include "menu/screen/window.h"
#include "menu/settings.h"
#include "script/script.h"

// Loads a script under a name and shows its top menu as start-up does.
inline void ShowScript(const std::string& text, const std::string& name, bool mono = false) {
  ReadSettings();
  ChoosePalette(mono);
  gScript = MenuScript{};
  gScript.scriptName = name;
  LoadScriptText(text);
  PrepareMenuStack(gScript.menuCount);
  SetColours(gPalette.fgCyan, gPalette.bgBlue);
  DrawHeader();
  SetUpTopMenu();
  ShowTopMenu();
}
