// The menu script: its in-memory form, the two loader passes, and the
// preparation of a menu each time it becomes current.
#pragma once

#include <string>
#include <vector>

// One option: its text and the commands under it (commands[0] unused).
struct MenuOption {
  std::string optionText;
  std::vector<std::string> commands;
};

// One menu: its header line and options (options[0] collects stray commands).
struct Menu {
  std::string headerLine;
  std::vector<MenuOption> menuOptions;
  bool sorted;
};

// The loaded script. menus[0] collects whatever precedes the first header.
// Storage grows with the lines of the script only; a slot past the end of a
// vector is the design's empty slot.
struct MenuScript {
  std::string scriptName;
  int menuCount;
  int maxOptions;
  int maxCommands;
  std::vector<Menu> menus;
  std::string fileText;  // the script's text between the two passes
};

extern MenuScript gScript;

// The values of the menu being shown, recomputed when it becomes current.
struct CurrentMenu {
  int currentMenu;
  std::string menuName;
  std::string title;
  int centreRow;
  int centreColumn;
  int optionCount;
  int menuWidth;
};

extern CurrentMenu gMenu;

// The class of a cleaned script line.
enum LineClass { LINE_HEADER, LINE_COMMAND, LINE_EMPTY, LINE_OPTION };

// Replaces every character below code 32 with a blank.
std::string CleanLine(const std::string& line);

// The class of a cleaned line.
LineClass ClassifyLine(const std::string& line);

// The cleaned lines of a script's text (LF or CR LF line ends).
std::vector<std::string> ScriptLines(const std::string& text);

// Opens the script (searching PATH when needed), writes the loading screen
// and counts menus, options and commands. False when it cannot be found.
bool CountScript();

// Fills the script from the text that CountScript read.
void LoadScript();

// Counts and fills from a text in one go (for tests and tools).
void LoadScriptText(const std::string& text);

// The option of a menu, or nullptr past its last option.
const MenuOption* OptionAt(int menu, int option);

// The text of the menu request on top of the stack up to its first comma.
std::string RequestedName(const std::string& request);

// Looks up a menu by the requested name; false when none has it.
bool FindMenuByName(const std::string& request, int* menu);

// Makes a found menu current: its name and the start of its width.
void MakeCurrent(int menu);

// Sorts the options of the current menu by their folded texts, stably.
void SortOptions();

// Counts and measures the current menu; false when it has no options.
bool MeasureMenuOptions();

// Reads the title and position fields of the current menu's header.
void SplitHeader();

// The header fields of one header line.
void SplitHeaderLine(const std::string& headerLine, std::string* title, int* centreRow,
                     int* centreColumn);

// The widest a menu may be on the screen; wider texts are cut to it.
constexpr int kWidestMenu = 75;
