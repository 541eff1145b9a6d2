// Fuzz target: the script checker, the script loader, then the preparation
// of every menu and its window, drawn on the headless screen.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/codepage.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "menu/menu_prep.h"
#include "menu/palette.h"
#include "menu/screen/window.h"
#include "script/check.h"
#include "script/script.h"
#include "tests/harness/headless_terminal.h"

// Gives the same bytes to the checker as they are and to the loader in code page 437, then draws
// the loaded menus that can be measured. No result is compared, so a run fails only by crashing or
// hanging.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    StartHeadless(true);
    ResetScreen();
    InitVideo();
    ChoosePalette(false);
    return true;
  }();
  (void)started;
  gScript = MenuScript{};
  CheckScriptBytes(std::string(reinterpret_cast<const char*>(data), size));
  // Emptied again so that the load starts from a blank script, whatever the check left in it.
  gScript = MenuScript{};
  gScript.scriptName = "FUZZ.mnu";
  LoadScriptText(FileTextToCp437(std::string(reinterpret_cast<const char*>(data), size)));
  PrepareMenuStack(gScript.menuCount);
  for (int m = 1; m <= gScript.menuCount; m++) {
    MakeCurrent(m);
    SortOptions();
    if (!MeasureMenuOptions()) continue;
    SplitHeader();
    DrawMenuWindow();
    DrawHighlight();
    // Options count from 1 and the first null ends the loop; an option without commands has
    // nothing to look up.
    for (int o = 1; const MenuOption* option = OptionAt(m, o); o++) {
      int found;
      if (CommandCount(*option) > 0) FindMenuByName(CommandAt(*option, 1), &found);
    }
  }
  return 0;
}
