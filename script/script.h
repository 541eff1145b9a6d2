// The menu script: its in-memory form, the two loader passes and the
// lookup of menus by name. Nothing here draws; the menu program and the
// checker read a script with the same code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One option: its text and where its commands lie in the script's list of
// commands (its command c is commands[firstCommand + c - 1]).
struct MenuOption {
  std::string_view optionText;
  uint32_t firstCommand;
  uint32_t commandCount;
};

// One menu: its header line and where its options lie in the script's list
// of options (its option 0, which collects stray commands, then the rest).
struct Menu {
  std::string_view headerLine;
  uint32_t firstOption;
  uint32_t optionCount;  // option 0 included
  bool sorted;
};

// The loaded script. menus[0] collects whatever precedes the first header.
// The script's text is held once, cleaned in place; every text of the model
// is a view into it. Options and commands lie in one list each, in the
// order of the script, so the model takes a few words per line. Counts are
// below 2^32: a script with more options or commands would be a file of
// many gigabytes.
struct MenuScript {
  std::string scriptName;
  int menuCount;
  int maxOptions;
  int maxCommands;
  std::vector<Menu> menus;
  std::vector<MenuOption> options;
  std::vector<std::string_view> commands;
  std::string fileText;  // the script's text; the views point into it
};

extern MenuScript gScript;

// The options of a menu, option 0 first.
std::span<MenuOption> OptionsOf(int menu);

// The number of commands of an option (its commands are 1 to this).
int CommandCount(const MenuOption& option);

// Command c of an option, from 1; empty past its last command.
std::string_view CommandAt(const MenuOption& option, int c);

// The class of a cleaned script line.
enum LineClass { LINE_HEADER, LINE_COMMAND, LINE_EMPTY, LINE_OPTION };

// Replaces every character below code 32 with a blank.
std::string CleanLine(const std::string& line);

// The class of a cleaned line.
LineClass ClassifyLine(const std::string& line);

// The cleaned lines of a script's text (LF or CR LF line ends).
std::vector<std::string> ScriptLines(const std::string& text);

// Opens the script (searching PATH when needed), keeps its text and counts
// menus, options and commands. False when it cannot be found.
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
std::string RequestedName(std::string_view request);

// Looks up a menu by the requested name; false when none has it.
bool FindMenuByName(std::string_view request, int* menu);

// The widest a menu may be on the screen; wider texts are cut to it.
constexpr int kWidestMenu = 75;
