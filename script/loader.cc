// The two loader passes over the menu script.
#include <algorithm>

#include "common/codepage.h"
#include "common/text.h"
#include "script/script.h"
#include "script/script_file.h"

MenuScript gScript;

namespace {

// Calls fn(start, length) for each line of the text, split as ForEachLine
// splits them (LF or CR LF line ends), without copying.
template <typename Fn>
void ForEachLineAt(std::string_view text, Fn fn) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    size_t length = end - start;
    if (length > 0 && text[start + length - 1] == '\r') length--;
    fn(start, length);
    start = next;
  }
}

// The class of a cleaned line.
LineClass ClassOf(std::string_view line) {
  if (line.empty()) return LINE_EMPTY;
  if (line[0] == '%') return LINE_HEADER;
  if (line[0] == ' ') return LINE_COMMAND;
  return LINE_OPTION;
}

// The counting pass over the script's text, which it cleans in place: every
// character below code 32 inside a line becomes a blank. Also counts the
// options and commands the fill pass stores, and makes room for them.
void CountText(std::string& text) {
  int menus = 0, options = 0, commands = 0, maxOptions = 0, maxCommands = 0;
  size_t optionTotal = 1, commandTotal = 0;
  ForEachLineAt(text, [&](size_t start, size_t length) {
    for (size_t i = start; i < start + length; i++)
      if (static_cast<unsigned char>(text[i]) < 32) text[i] = ' ';
    switch (ClassOf(std::string_view(text).substr(start, length))) {
      case LINE_HEADER:
        menus++;
        optionTotal++;
        maxOptions = std::max(maxOptions, options);
        maxCommands = std::max(maxCommands, commands);
        options = commands = 0;
        break;
      case LINE_OPTION:
        options++;
        optionTotal++;
        maxCommands = std::max(maxCommands, commands);
        commands = 0;
        break;
      case LINE_EMPTY:
        maxCommands = std::max(maxCommands, commands);
        commands = 0;
        break;
      case LINE_COMMAND:
        commands++;
        commandTotal++;
        break;
    }
  });
  gScript.menuCount = menus;
  gScript.maxOptions = std::max(maxOptions, options);
  gScript.maxCommands = std::max(maxCommands, commands);
  gScript.menus.clear();
  gScript.options.clear();
  gScript.commands.clear();
  gScript.menus.reserve(static_cast<size_t>(menus) + 1);
  gScript.options.reserve(optionTotal);
  gScript.commands.reserve(commandTotal);
}

// Starts a menu with its option 0, which collects stray commands.
void AddMenu(std::string_view headerLine) {
  gScript.menus.push_back(Menu{headerLine, static_cast<uint32_t>(gScript.options.size()), 1, false});
  gScript.options.push_back(MenuOption{{}, static_cast<uint32_t>(gScript.commands.size()), 0});
}

// The filling pass over the cleaned text. The option being filled is always
// the last of the list and its commands the last of theirs, so a command
// after an empty line, stored again from slot 1, overwrites in place.
void FillText(std::string_view text, std::vector<LinePlace>* places) {
  gScript.menus.clear();
  gScript.options.clear();
  gScript.commands.clear();
  AddMenu({});
  uint32_t c = 0;
  ForEachLineAt(text, [&](size_t start, size_t length) {
    std::string_view line = text.substr(start, length);
    LineClass lineClass = ClassOf(line);
    switch (lineClass) {
      case LINE_HEADER:
        AddMenu(line);
        c = 0;
        break;
      case LINE_EMPTY: c = 0; break;
      case LINE_OPTION:
        gScript.menus.back().optionCount++;
        gScript.options.push_back(MenuOption{line, static_cast<uint32_t>(gScript.commands.size()), 0});
        c = 0;
        break;
      case LINE_COMMAND: {
        MenuOption& option = gScript.options.back();
        c++;
        size_t blank = line.find_first_not_of(' ');
        std::string_view command = line.substr(blank == std::string_view::npos ? 0 : blank);
        if (c <= option.commandCount) {
          gScript.commands[option.firstCommand + c - 1] = command;
        } else {
          gScript.commands.push_back(command);
          option.commandCount++;
        }
        break;
      }
    }
    if (places) {
      places->push_back({lineClass, static_cast<int>(gScript.menus.size()) - 1,
                         static_cast<int>(gScript.menus.back().optionCount) - 1,
                         lineClass == LINE_COMMAND ? static_cast<int>(c) : 0});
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

LineClass ClassifyLine(const std::string& line) { return ClassOf(line); }

bool CountScript() {
  std::string bytes;
  if (!ReadScriptFile(&gScript.scriptName, &bytes)) return false;
  // The file's bytes become the held text without a copy where they are
  // already code page 437.
  if (HasByteOrderMark(bytes)) bytes.erase(0, 3);
  if (IsMultibyteUtf8(bytes)) bytes = Utf8ToCp437(bytes);
  gScript.fileText.swap(bytes);
  CountText(gScript.fileText);
  return true;
}

void LoadScript() { FillText(gScript.fileText, nullptr); }

void LoadScriptText(const std::string& text, std::vector<LinePlace>* places) {
  gScript.fileText = text;
  CountText(gScript.fileText);
  FillText(gScript.fileText, places);
}

std::span<MenuOption> OptionsOf(int menu) {
  if (menu < 0 || menu >= static_cast<int>(gScript.menus.size())) return {};
  const Menu& m = gScript.menus[static_cast<size_t>(menu)];
  return std::span<MenuOption>(gScript.options).subspan(m.firstOption, m.optionCount);
}

int CommandCount(const MenuOption& option) { return static_cast<int>(option.commandCount); }

std::string_view CommandAt(const MenuOption& option, int c) {
  if (c < 1 || c > static_cast<int>(option.commandCount)) return {};
  return gScript.commands[option.firstCommand + static_cast<uint32_t>(c) - 1];
}

const MenuOption* OptionAt(int menu, int option) {
  std::span<MenuOption> options = OptionsOf(menu);
  if (option < 1 || option >= static_cast<int>(options.size())) return nullptr;
  return &options[static_cast<size_t>(option)];
}
