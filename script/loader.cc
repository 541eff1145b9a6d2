// The two loader passes over the menu script.
#include <algorithm>

#include "common/codepage.h"
#include "common/text.h"
#include "script/script.h"
#include "script/script_file.h"

MenuScript gScript;

namespace {

// The counting pass over the script's text.
void CountText(const std::string& text) {
  int menus = 0, options = 0, commands = 0, maxOptions = 0, maxCommands = 0;
  ForEachLine(text, [&](const std::string& rawLine) {
    const std::string line = CleanLine(rawLine);
    switch (ClassifyLine(line)) {
      case LINE_HEADER:
        menus++;
        maxOptions = std::max(maxOptions, options);
        maxCommands = std::max(maxCommands, commands);
        options = commands = 0;
        break;
      case LINE_OPTION:
        options++;
        maxCommands = std::max(maxCommands, commands);
        commands = 0;
        break;
      case LINE_EMPTY:
        maxCommands = std::max(maxCommands, commands);
        commands = 0;
        break;
      case LINE_COMMAND:
        commands++;
        break;
    }
  });
  gScript.menuCount = menus;
  gScript.maxOptions = std::max(maxOptions, options);
  gScript.maxCommands = std::max(maxCommands, commands);
}

// A new menu with its option 0, which collects stray commands.
Menu NewMenu(const std::string& headerLine) {
  return Menu{headerLine, std::vector<MenuOption>(1, MenuOption{"", std::vector<std::string>(1)}), false};
}

// The filling pass over the script's text.
void FillText(const std::string& text, std::vector<LinePlace>* places) {
  gScript.menus.assign(1, NewMenu(""));
  gScript.menus.reserve(static_cast<size_t>(gScript.menuCount) + 1);
  int c = 0;
  ForEachLine(text, [&](const std::string& rawLine) {
    const std::string line = CleanLine(rawLine);
    Menu& menu = gScript.menus.back();
    LineClass lineClass = ClassifyLine(line);
    switch (lineClass) {
      case LINE_HEADER:
        gScript.menus.push_back(NewMenu(line));
        c = 0;
        break;
      case LINE_EMPTY:
        c = 0;
        break;
      case LINE_OPTION:
        menu.menuOptions.push_back(MenuOption{line, std::vector<std::string>(1)});
        c = 0;
        break;
      case LINE_COMMAND: {
        std::vector<std::string>& commands = menu.menuOptions.back().commands;
        c++;
        std::string command = line.substr(line.find_first_not_of(' ') == std::string::npos
                                              ? 0
                                              : line.find_first_not_of(' '));
        if (c < static_cast<int>(commands.size())) {
          commands[static_cast<size_t>(c)] = command;
        } else {
          commands.push_back(command);
        }
        break;
      }
    }
    if (places) {
      const Menu& at = gScript.menus.back();
      places->push_back({lineClass, static_cast<int>(gScript.menus.size()) - 1,
                         static_cast<int>(at.menuOptions.size()) - 1, lineClass == LINE_COMMAND ? c : 0});
    }
  });
}

}  // namespace

std::vector<std::string> ScriptLines(const std::string& text) {
  std::vector<std::string> lines;
  ForEachLine(text, [&](const std::string& line) { lines.push_back(CleanLine(line)); });
  return lines;
}

std::string CleanLine(const std::string& line) {
  std::string cleaned = line;
  for (char& ch : cleaned)
    if (static_cast<unsigned char>(ch) < 32) ch = ' ';
  return cleaned;
}

LineClass ClassifyLine(const std::string& line) {
  if (line.empty()) return LINE_EMPTY;
  if (line[0] == '%') return LINE_HEADER;
  if (line[0] == ' ') return LINE_COMMAND;
  return LINE_OPTION;
}

bool CountScript() {
  std::string bytes;
  if (!ReadScriptFile(&gScript.scriptName, &bytes)) return false;
  gScript.fileText = FileTextToCp437(bytes);
  CountText(gScript.fileText);
  return true;
}

void LoadScript() {
  FillText(gScript.fileText, nullptr);
  std::string().swap(gScript.fileText);
}

void LoadScriptText(const std::string& text, std::vector<LinePlace>* places) {
  CountText(text);
  FillText(text, places);
}

const MenuOption* OptionAt(int menu, int option) {
  if (menu < 0 || menu >= static_cast<int>(gScript.menus.size())) return nullptr;
  const std::vector<MenuOption>& options = gScript.menus[static_cast<size_t>(menu)].menuOptions;
  if (option < 1 || option >= static_cast<int>(options.size())) return nullptr;
  return &options[static_cast<size_t>(option)];
}
