// Fuzz target: the main loop's key handling on a script of nested menus,
// long and short, with the keys the input spells. Keys that would end the
// program (Enter on a command, Esc at the top menu) are left out, and so
// are the clicks that would act as they do; the other presses, releases
// and notches of the wheel go in at cells the input names. After
// every key the bar stands on an option of the menu shown, inside its
// window, and the highlighted row is one of the window's rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/keys.h"
#include "console/terminal.h"
#include "menu/main_loop.h"
#include "menu/screen/window.h"
#include "tests/harness/headless_terminal.h"
#include "tests/harness/show_script.h"

namespace {

// Three levels, one menu of forty options (more than a window shows), and
// first letters that repeat.
std::string Script() {
  std::string text = "%Top\nLong\n  %Long\nShort\n  %Short\nAbout\n  echo about\n%Long\n";
  for (int i = 0; i < 40; i++)
    text += (i % 3 ? "Beta " : "Alpha ") + std::to_string(i) + "\n  echo " + std::to_string(i) + "\n";
  text += "Deeper\n  %Short\n%Short\nOne\n  echo 1\nBack up\n  %Long\n";
  return text;
}

// True when the selected option of the menu shown opens a submenu.
bool OpensSubmenu() {
  const MenuOption* option = OptionAt(gMenu.currentMenu, gWindow.selectedOption);
  return option && CommandCount(*option) > 0 && CommandAt(*option, 1)[0] == '%';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    StartHeadlessConsole(true);
    return true;
  }();
  (void)started;
  ShowScript(Script(), "FUZZ.mnu");
  const int scans[] = {KEY_SCAN_DOWN, KEY_SCAN_UP, KEY_SCAN_HOME, KEY_SCAN_END, KEY_SCAN_PAGE_UP, KEY_SCAN_PAGE_DOWN};
  StartMouse();
  for (size_t i = 0; i < size; i++) {
    unsigned char b = data[i];
    std::string key;
    if (b >= 0xF0 && i + 2 < size) {
      // A mouse event: kind, then row and column.
      static const MouseButton kButtons[] = {MOUSE_LEFT, MOUSE_RIGHT, MOUSE_WHEEL_UP, MOUSE_WHEEL_DOWN};
      MouseEvent e{kButtons[b & 3], (b & 4) != 0, 1 + data[i + 1] % 25, 1 + data[i + 2] % 80};
      i += 2;
      if (e.button >= MOUSE_WHEEL_UP) e.released = false;
      if (e.released && gLoop.clickButton == e.button) {
        bool escape = e.button == MOUSE_RIGHT || (gLoop.clickOption == 0 && !InsideWindow(e.row, e.column));
        bool choose = !escape && gLoop.clickOption == gWindow.selectedOption &&
                      OptionAtCell(e.row, e.column) == gWindow.selectedOption;
        if ((escape && gStack.depth <= 1) || (choose && !OpensSubmenu())) continue;
      }
      gMouse = e;
      key = std::string(1, '\0') + static_cast<char>(KEY_SCAN_MOUSE);
    } else if (b < 6 * 16) {
      key = std::string(1, '\0') + static_cast<char>(scans[b % 6]);
    } else if (b == '\r') {
      if (!OpensSubmenu()) continue;
      key = "\r";
    } else if (b == 0x1b) {
      if (gStack.depth <= 1) continue;
      key = "\x1b";
    } else {
      key = std::string(1, static_cast<char>(b));  // a first-letter jump
    }
    ActOnKey(key);
    int n = gMenu.optionCount;
    if (gWindow.selectedOption < 1 || gWindow.selectedOption > n) abort();
    if (gWindow.highlightRow < gWindow.firstOptionRow ||
        gWindow.highlightRow >= gWindow.firstOptionRow + gWindow.visibleRows)
      abort();
  }
  return 0;
}
