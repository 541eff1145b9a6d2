// A test fixture that runs the menu program's screens on the headless
// backend: a script from a text, the settings as built, keys by name.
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
#include "tests/harness/headless.h"
#include "tests/harness/show_script.h"

class MenuTest : public HeadlessTest {
 protected:
  // Loads a script and shows its top menu as start-up does.
  void StartMenu(const std::string& script, bool mono = false) { ShowScript(script, "TEST.mnu", mono); }

  // Acts on keys: "D" Down, "U" Up, "H" Home, "E" End, "N" PgDn, "P" PgUp,
  // "R" Enter, "X" Esc, anything after "'" typed as itself.
  void Keys(const std::string& names) {
    for (size_t i = 0; i < names.size(); i++) {
      char c = names[i];
      std::string key;
      if (c == '\'') {
        key = std::string(1, names[++i]);
      } else if (c == 'R') {
        key = "\r";
      } else if (c == 'X') {
        key = "\x1b";
      } else {
        const char* codes = "DUHENP";
        const int scans[] = {80, 72, 71, 79, 81, 73};
        key = std::string(1, '\0') + static_cast<char>(scans[std::string(codes).find(c)]);
      }
      ActOnKey(key);
      std::string replayed;
      while (NextReplayedKey(&replayed)) ActOnKey(replayed);
    }
  }

  // The characters of a screen row from a column on, count cells.
  std::string Text(int row, int column, int count) {
    std::string s;
    for (int c = column; c < column + count && c <= kScreenColumns; c++) s += static_cast<char>(CellAt(row, c).ch);
    return s;
  }
};
