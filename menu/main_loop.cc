// The main loop and navigation.
#include "menu/main_loop.h"

#include <algorithm>
#include <cstdlib>

#include "common/text.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "menu/errors.h"
#include "menu/extras/extras.h"
#include "menu/handoff.h"
#include "menu/menu_prep.h"
#include "menu/palette.h"
#include "menu/screen/header.h"
#include "menu/screen/window.h"
#include "menu/settings.h"
#include "script/script.h"

LoopState gLoop;

namespace {

const std::string kDown = ExtendedKey(KEY_SCAN_DOWN);
const std::string kEnter = "\r";
const std::string kEsc = "\x1b";

// Two presses this close in time at one cell are a double click.
constexpr double kDoubleClick = 0.5;

// True when the selection wraps at the ends.
bool WrapOn() { return gSettings.MENUWRAPOFF == 0; }

// Moves the bar up one option (not on option 1).
void LineUp() {
  TakeBarOff();
  if (gWindow.highlightRow == gWindow.firstOptionRow) {
    ScrollWindow(1, gWindow.firstOptionRow, gWindow.windowBottom - 1, gWindow.windowLeft + 3, gWindow.textRight, 30);
    gWindow.moreBelow = true;
  } else {
    gWindow.highlightRow--;
  }
  if (gWindow.selectedOption - 1 == 1) {
    gWindow.moreAbove = false;
    EraseIndicator(gWindow.firstOptionRow);
  }
  gWindow.selectedOption--;
}

// Moves the bar down one option (not on the last).
void LineDown() {
  TakeBarOff();
  if (gWindow.highlightRow == gWindow.windowBottom - 1) {
    ScrollWindow(0, gWindow.firstOptionRow, gWindow.windowBottom - 1, gWindow.windowLeft + 3, gWindow.textRight, 30);
    gWindow.moreAbove = true;
  } else {
    gWindow.highlightRow++;
  }
  if (gWindow.selectedOption + 1 == gMenu.optionCount) {
    gWindow.moreBelow = false;
    EraseIndicator(gWindow.windowBottom - 1);
  }
  gWindow.selectedOption++;
}

// Shows a page whose first row holds the selection (Home, wrap to the top, PgUp).
void PageStartingAtSelection(bool pageUp) {
  TakeBarOff();
  if (pageUp) gWindow.selectedOption -= gWindow.visibleRows - 1;
  if (gWindow.selectedOption < 1) gWindow.selectedOption = 1;
  gWindow.highlightRow = gWindow.firstOptionRow;
  RepaintPage(gWindow.selectedOption);
  if (gWindow.selectedOption + gWindow.visibleRows - 1 < gMenu.optionCount) gWindow.moreBelow = true;
  if (gWindow.selectedOption == 1) {
    gWindow.moreAbove = false;
    EraseIndicator(gWindow.firstOptionRow);
  }
}

// Shows a page whose last row holds the selection (End, wrap to the bottom, PgDn).
void PageEndingAtSelection(bool pageDown) {
  TakeBarOff();
  if (pageDown) gWindow.selectedOption += gWindow.visibleRows - 1;
  if (gWindow.selectedOption > gMenu.optionCount) gWindow.selectedOption = gMenu.optionCount;
  gWindow.highlightRow = gWindow.windowBottom - 1;
  RepaintPage(gWindow.selectedOption - gWindow.visibleRows + 1);
  if (gWindow.selectedOption > gWindow.visibleRows) gWindow.moreAbove = true;
  if (gWindow.selectedOption == gMenu.optionCount) {
    gWindow.moreBelow = false;
    EraseIndicator(gWindow.windowBottom - 1);
  }
}

// Moves the bar as that many Down keys would and draws only the end: the
// page the steps leave, the last cell of every row the bar passed (taking
// the bar off leaves it in the option colour), and the indicators.
void MoveDownBy(long steps) {
  int n = gMenu.optionCount;
  if (steps <= 0 || n < 1) return;
  int visible = gWindow.visibleRows;
  int first = gWindow.firstOptionRow;
  int selected = gWindow.selectedOption;
  int top = selected - (gWindow.highlightRow - first);
  bool moreAbove = gWindow.moreAbove, moreBelow = gWindow.moreBelow;
  bool eraseAbove = false, eraseBelow = false;
  std::vector<bool> passed(static_cast<size_t>(visible), false);
  passed[static_cast<size_t>(selected - top)] = true;
  bool wrapped = false;
  while (steps > 0) {
    if (selected == n) {
      if (!WrapOn()) break;
      // A Down on the last option shows the first page.
      selected = top = 1;
      moreAbove = false;
      eraseAbove = true;
      if (visible < n) moreBelow = true;
      passed[0] = true;
      steps--;
      // From the first option every n steps come back to it, passing every
      // row and the last option on the way.
      if (!wrapped && steps >= n) {
        passed.assign(passed.size(), true);
        moreBelow = visible < n;
        eraseBelow = true;
        steps %= n;
      }
      wrapped = true;
      continue;
    }
    long go = std::min<long>(steps, n - selected);
    int from = selected - top;
    selected += static_cast<int>(go);
    steps -= go;
    if (selected - top >= visible) {
      top = selected - visible + 1;
      moreAbove = true;
    }
    for (int row = from; row <= selected - top; row++) passed[static_cast<size_t>(row)] = true;
    if (selected == n) {
      moreBelow = false;
      eraseBelow = true;
    }
  }
  gWindow.selectedOption = selected;
  gWindow.highlightRow = first + selected - top;
  gWindow.moreAbove = moreAbove;
  gWindow.moreBelow = moreBelow;
  RepaintPage(top);
  for (int row = 0; row < visible; row++)
    if (passed[static_cast<size_t>(row)]) WriteOptionRow(first + row, top + row);
  if (eraseAbove) EraseIndicator(first);
  if (eraseBelow) EraseIndicator(gWindow.windowBottom - 1);
}

// Draws the bar and the indicators, then the bulletin while it is due.
void DrawSelection() {
  DrawHighlight();
  if (gSettings.BULLETIN == 1) ShowBulletin();
}

// The folded first character of an option's text.
unsigned char FirstCharacter(int option) {
  const MenuOption* o = OptionAt(gMenu.currentMenu, option);
  return o && !o->optionText.empty() ? UpperCaseChar(static_cast<unsigned char>(o->optionText[0])) : 0;
}

// Moves to the next option whose text starts with the key; true when found.
bool FirstCharacterJump(unsigned char key) {
  unsigned char k = UpperCaseChar(key);
  int selected = gWindow.selectedOption;
  int n = gMenu.optionCount;
  bool onSelected = FirstCharacter(selected) == k;
  if (onSelected && selected == n) return false;
  int start = onSelected && selected < n && FirstCharacter(selected + 1) == k ? selected + 1 : 1;
  int found = 0;
  for (int i = start; i <= n; i++) {
    if (FirstCharacter(i) == k) {
      found = i;
      break;
    }
  }
  if (found == 0) return false;
  int steps = found - selected;
  if (steps < 0) steps = n - selected + found;
  MoveDownBy(steps);
  return true;
}

// Opens a submenu for a "%" option; deeper than the stack allows is refused.
void OpenSubmenu() {
  if (gStack.depth >= gStack.maxDepth) {
    Beep();
    return;
  }
  gStack.returning = false;
  EnterSubmenu();
  ShowTopMenu();
}

// True when the option's first command is a "%" submenu.
bool OpensSubmenu(const MenuOption* option) { return option && CommandAt(*option, 1).starts_with('%'); }

// Enter: a submenu for a "%" first command; other options are handed off.
void Choose() {
  const MenuOption* option = OptionAt(gMenu.currentMenu, gWindow.selectedOption);
  if (OpensSubmenu(option)) {
    OpenSubmenu();
    return;
  }
  BuildHistory();
  WriteHandOff();
}

// Esc in a submenu: back to the parent, with the screen under the window put back.
void CloseSubmenu() {
  MenuLevel closed = TopLevel();
  TopLevel() = MenuLevel{};
  gStack.depth--;
  gStack.returning = true;
  RestoreUnderWindow(closed);
  ShowTopMenu();
}

// The mouse at a menu. A press on an option moves the bar there; a click
// (let go on the same option) on the highlighted one chooses it as Enter
// does, so a double click chooses too; a click outside a submenu's window,
// and a right click, are Esc. A notch of the wheel moves the bar one option
// without wrapping. True when the bar is to be drawn.
bool ActOnMouse() {
  const MouseEvent e = gMouse;
  int selected = gWindow.selectedOption;
  if (e.button == MOUSE_WHEEL_UP || e.button == MOUSE_WHEEL_DOWN) {
    gLoop.clickButton = -1;
    if (e.button == MOUSE_WHEEL_UP && selected > 1) {
      LineUp();
      return true;
    }
    if (e.button == MOUSE_WHEEL_DOWN && selected < gMenu.optionCount) {
      LineDown();
      return true;
    }
    return false;
  }
  if (!e.released) {
    gLoop.clickButton = -1;
    if (NowSeconds() - gLoop.actedAt < kDoubleClick && e.row == gLoop.actedRow && e.column == gLoop.actedColumn)
      return false;
    int option = OptionAtCell(e.row, e.column);
    if (e.button == MOUSE_RIGHT || option == selected ||
        (option == 0 && !InsideWindow(e.row, e.column) && gStack.depth > 1)) {
      gLoop.clickButton = e.button;
      gLoop.clickOption = option;
      return false;
    }
    if (option == 0) return false;
    TakeBarOff();
    gWindow.selectedOption = option;
    gWindow.highlightRow = e.row;
    return true;
  }
  if (gLoop.clickButton != e.button) return false;
  gLoop.clickButton = -1;
  std::string key;
  if (e.button == MOUSE_RIGHT || (gLoop.clickOption == 0 && !InsideWindow(e.row, e.column))) {
    key = kEsc;
  } else if (gLoop.clickOption == selected && OptionAtCell(e.row, e.column) == selected) {
    key = kEnter;
  } else {
    return false;  // let go elsewhere: no click
  }
  gLoop.actedAt = NowSeconds();
  gLoop.actedRow = e.row;
  gLoop.actedColumn = e.column;
  ActOnKey(key);
  return false;
}

}  // namespace

std::vector<long> ReplayFromHistory(const std::string& ht) {
  // Each part before a ";" gives its number less one Down steps; every part
  // but the last is followed by Enter. A last part without its ";" counts too.
  std::vector<long> parts;
  std::string rest = ht;
  while (!rest.empty()) {
    size_t semicolon = rest.find(';');
    long n = CountValue(rest.substr(0, semicolon));
    parts.push_back(n > 1 ? n - 1 : 0);
    rest = semicolon == std::string::npos ? "" : rest.substr(semicolon + 1);
  }
  return parts;
}

void SetUpTopMenu() {
  gMenu.currentMenu = 1;
  gStack.depth = 1;
  gLoop = LoopState{{}, 0};
  const char* ht = getenv("HT");
  if (ht && *ht) gLoop.replay = ReplayFromHistory(ht);
  TopLevel().request = std::string(gScript.menus[1].headerLine);
  DrawBackground();
}

void ShowTopMenu() {
  int menu;
  if (!FindMenuByName(TopLevel().request, &menu)) {
    std::string request = TopLevel().request;
    TopLevel() = MenuLevel{};
    gStack.depth--;
    ReportMissingSubmenu(request);
    gStack.returning = true;
    menu = gMenu.currentMenu;
  }
  MakeCurrent(menu);
  TopLevel().request = std::string(gScript.menus[static_cast<size_t>(menu)].headerLine);
  SortOptions();
  if (!MeasureMenuOptions()) ReportNoOptions(TopLevel().request);
  SplitHeader();
  DrawMenuWindow();
  DrawSelection();
}

bool NextReplayedKey(std::string* key) {
  while (gLoop.replayPart < gLoop.replay.size()) {
    // Down steps past the last option only cycle (wrap) or stop (no wrap).
    int n = gMenu.optionCount;
    long downs = gLoop.replay[gLoop.replayPart];
    if (n > 0 && downs > 0) {
      MoveDownBy(WrapOn() ? downs % n : std::min<long>(downs, n - 1));
      DrawSelection();
    }
    gLoop.replayPart++;
    if (gLoop.replayPart < gLoop.replay.size()) {
      // The way back only opens submenus: where the script changed and the
      // option is no longer one, the bar stays on it and nothing is run.
      if (!OpensSubmenu(OptionAt(gMenu.currentMenu, gWindow.selectedOption))) {
        gLoop.replayPart = gLoop.replay.size();
        return false;
      }
      *key = kEnter;
      return true;
    }
  }
  return false;
}

void ActOnKey(const std::string& key) {
  if (IsMouseKey(key)) {
    if (ActOnMouse()) DrawSelection();
    return;
  }
  gLoop.clickButton = -1;  // a key between press and release: no click
  bool extended = key.size() == 2;
  int scan = extended ? static_cast<unsigned char>(key[1]) : -1;
  int n = gMenu.optionCount;
  int selected = gWindow.selectedOption;
  bool draw = true;
  if (extended && scan == KEY_SCAN_HOME) {
    gWindow.selectedOption = 1;
    PageStartingAtSelection(false);
  } else if (extended && scan == KEY_SCAN_END) {
    gWindow.selectedOption = n;
    PageEndingAtSelection(false);
  } else if (extended && scan == KEY_SCAN_UP && selected > 1) {
    LineUp();
  } else if (extended && scan == KEY_SCAN_DOWN && selected < n) {
    LineDown();
  } else if (extended && scan == KEY_SCAN_DOWN && WrapOn()) {
    gWindow.selectedOption = 1;
    PageStartingAtSelection(false);
  } else if (extended && scan == KEY_SCAN_PAGE_UP) {
    PageStartingAtSelection(true);
  } else if (extended && scan == KEY_SCAN_F1) {
    ShowAbout();
    draw = false;
  } else if (extended && scan == KEY_SCAN_UP && WrapOn()) {
    gWindow.selectedOption = n;
    PageEndingAtSelection(false);
  } else if (extended && scan == KEY_SCAN_PAGE_DOWN) {
    PageEndingAtSelection(true);
  } else if (!extended && key[0] == '\r') {
    Choose();
    draw = false;
  } else if (!extended && key[0] == '\x1b' && gStack.depth == 1) {
    AskExitPassword();
    DrawBackground();
    ShowTopMenu();
    draw = false;
  } else if (!extended && key[0] == '\x1b') {
    CloseSubmenu();
    draw = false;
  } else if (!extended) {
    draw = FirstCharacterJump(static_cast<unsigned char>(key[0]));
  } else {
    draw = false;
  }
  if (draw) DrawSelection();
}

void RunMainLoop() {
  for (;;) {
    std::string key;
    if (!NextReplayedKey(&key)) {
      key = ReadKey();
      if (gSettings.SCREENSAVERON == 1) ScreenSaverTick(key);
      IdleLogoutTick(key);
      if (key.empty()) {
        // Sleeps until a key comes, the screen saver or the idle countdown is due.
        double saver = ScreenSaverDue(), idle = IdleLogoutDue();
        WaitForKeyOrTime(saver < 0 ? idle : idle < 0 ? saver : std::min(saver, idle));
        continue;
      }
    }
    TakeDownNote();
    ActOnKey(key);
  }
}
