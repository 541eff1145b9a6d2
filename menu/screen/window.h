// Menu windows: geometry, frame, option rows, the highlight bar and scroll
// indicators, the menu stack's saved areas, entering and leaving submenus.
#pragma once

#include <string>
#include <vector>

// One open menu level.
struct MenuLevel {
  std::string request;        // requested name, then the found header line
  std::string savedSelected;  // decimal text; empty until left for a submenu
  std::string savedHighlight;
  std::string saveChars;  // the screen under the level's window
  std::string saveAttrs;
};

// The chain of open menus; levels[1] is the top menu.
struct MenuStack {
  std::vector<MenuLevel> levels;
  int depth;
  bool returning;
  int maxDepth;  // the most levels that may be open: menuCount + 1, and 11 save slots
};

extern MenuStack gStack;

// Geometry and selection of the current menu's window.
struct MenuWindow {
  int windowLeft;
  int textRight;
  int windowTop;
  int firstOptionRow;
  int windowBottom;
  int visibleRows;
  int selectedOption;
  int highlightRow;
  bool moreAbove;
  bool moreBelow;
  std::string titleField;
  bool followBar;  // accessible mode: the terminal's cursor stays on the bar
};

extern MenuWindow gWindow;

// Save slots for the areas under windows; deeper levels are refused.
constexpr int kSaveSlots = 11;

// Sizes the stack for a script: levels 1 to the menu count + 1, 11 at most.
void PrepareMenuStack(int menuCount);

// The top level of the stack.
MenuLevel& TopLevel();

// Computes the title field and the geometry of the current menu.
void ComputeGeometry();

// The title field: the title centred in W - 1 characters.
std::string TitleField(const std::string& title, int width);

// Draws the current menu's window without the bar, saving what lies under it.
void DrawMenuWindow();

// Draws the highlight bar and the scroll indicators.
void DrawHighlight();

// Writes the selected option without the bar.
void TakeBarOff();

// Writes an option at a row across the bar's width, without the bar.
void WriteOptionRow(int row, int option);

// The text of an option of the current menu, cut or filled to a width.
std::string OptionField(int option, int width);

// Writes the page of options from a first option onwards.
void RepaintPage(int firstOption);

// Erases an indicator arrow at a row.
void EraseIndicator(int row);

// The option of the current window shown at a cell of its option rows,
// frame excluded; 0 for any other cell.
int OptionAtCell(int row, int column);

// True when a cell lies inside the current window, frame included.
bool InsideWindow(int row, int column);

// Marks the parent in one colour, saves its selection, pushes the submenu level.
void EnterSubmenu();

// Saves the area under the current window into the top level.
void SaveUnderWindow();

// Puts back the area saved for a level under its window's rectangle.
void RestoreUnderWindow(const MenuLevel& level);
