// The menu script: its in-memory form, the two loader passes and the
// lookup of menus by name. Nothing here draws; the menu program and the
// checker read a script with the same code.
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
// vector is an empty slot.
struct MenuScript {
  std::string scriptName;
  int menuCount;
  int maxOptions;
  int maxCommands;
  std::vector<Menu> menus;
  std::string fileText;  // the script's text between the two passes
};

extern MenuScript gScript;


// The class of a cleaned script line.
enum LineClass { LINE_HEADER, LINE_COMMAND, LINE_EMPTY, LINE_OPTION };

// Replaces every character below code 32 with a blank.
std::string CleanLine(const std::string& line);

// The class of a cleaned line.
LineClass ClassifyLine(const std::string& line);

// The cleaned lines of a script's text (LF or CR LF line ends).
std::vector<std::string> ScriptLines(const std::string& text);

// Opens the script (searching PATH when needed) and counts menus, options
// and commands. False when it cannot be found.
bool CountScript();

// Fills the script from the text that CountScript read.
void LoadScript();

// Where the fill pass put one line of the script: the menu (0 before the
// first header), the option (0 before the menu's first option) and, for a
// command, its slot from 1 (0 for any other line).
struct LinePlace {
  LineClass lineClass;
  int menu;
  int option;
  int command;
};

// Counts and fills from a text in one go (for tests and tools); with places,
// also says where each line went, one entry per line.
void LoadScriptText(const std::string& text, std::vector<LinePlace>* places = nullptr);

// The option of a menu, or nullptr past its last option.
const MenuOption* OptionAt(int menu, int option);

// The text of the menu request on top of the stack up to its first comma.
std::string RequestedName(const std::string& request);

// Looks up a menu by the requested name; false when none has it.
bool FindMenuByName(const std::string& request, int* menu);

// The widest a menu may be on the screen; wider texts are cut to it.
constexpr int kWidestMenu = 75;
