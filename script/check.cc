// The script checker.
#include "script/check.h"

#include <algorithm>
#include <map>

#include "common/text.h"
#include "script/script.h"

namespace {

struct CheckedCommand {
  std::string text;
  int line;
};
struct CheckedOption {
  std::string text;
  int line;
  std::vector<CheckedCommand> commands;
};
struct CheckedMenu {
  std::string header;
  int line;
  std::vector<CheckedOption> options;
};

// The menu name of a header or request, folded, as the lookup compares it.
std::string Folded(const std::string& request) { return UpperCase(RequestedName(request)); }

// The folded name without trailing blanks, to spot the blank-before-comma trap.
std::string Trimmed(const std::string& request) {
  std::string name = Folded(request);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Checks the prompt markers of one option's commands.
void CheckPrompts(const CheckedOption& option, std::vector<Finding>& findings) {
  std::map<int, std::pair<std::string, int>> asked;  // number -> text, line
  for (const CheckedCommand& c : option.commands) {
    const std::string& line = c.text;
    size_t at = line.find('@');
    if (at == std::string::npos || at == 0) continue;  // written unchanged
    while (at != std::string::npos) {
      size_t i = at + 1;
      int number;
      if (i < line.size() && line[i] >= '1' && line[i] <= '9') {
        number = line[i] - '0';
        i++;
      } else if (i < line.size() && line[i] == '"') {
        number = 1;
      } else {
        findings.push_back({c.line, "the \"@\" in column " + std::to_string(at + 1) +
                                        " is not a prompt marker, so the whole line is written unchanged"});
        break;
      }
      while (i < line.size() && line[i] == ' ') i++;
      std::string text;
      size_t next = i;
      if (i < line.size() && line[i] == '"') {
        size_t close = line.find('"', i + 1);
        if (close == std::string::npos) {
          findings.push_back({c.line, "prompt @" + std::to_string(number) +
                                          " has no closing quote; its text runs to the end of the line"});
          text = line.substr(i + 1);
          next = line.size();
        } else {
          text = line.substr(i + 1, close - i - 1);
          next = close + 1;
        }
      }
      auto found = asked.find(number);
      if (found == asked.end()) {
        asked[number] = {text, c.line};
      } else if (!text.empty() && !found->second.first.empty() && text != found->second.first) {
        findings.push_back({c.line, "prompt @" + std::to_string(number) + " asks \"" + text + "\" here but \"" +
                                        found->second.first + "\" on line " + std::to_string(found->second.second) +
                                        "; only the first is asked, and its answer is used for both"});
      }
      at = line.find('@', next);
    }
  }
}

}  // namespace

std::vector<Finding> CheckScriptText(const std::string& text) {
  std::vector<Finding> findings;
  std::vector<CheckedMenu> menus;
  std::vector<std::string> lines = ScriptLines(text);
  int emptyLine = 0;  // the last empty line since the current option's commands began
  for (size_t n = 0; n < lines.size(); n++) {
    const std::string& line = lines[n];
    int number = static_cast<int>(n) + 1;
    switch (ClassifyLine(line)) {
      case LINE_HEADER:
        menus.push_back({line, number, {}});
        emptyLine = 0;
        break;
      case LINE_EMPTY:
        emptyLine = number;
        break;
      case LINE_OPTION:
        if (menus.empty()) {
          findings.push_back({number, "this line stands before the first menu header and is never shown"});
          break;
        }
        menus.back().options.push_back({line, number, {}});
        emptyLine = 0;
        if (line.size() > 75)
          findings.push_back({number, "the option is " + std::to_string(line.size()) +
                                          " characters wide; the window shows only 75"});
        break;
      case LINE_COMMAND: {
        if (menus.empty()) {
          findings.push_back({number, "this line stands before the first menu header and is never run"});
          break;
        }
        if (menus.back().options.empty()) {
          findings.push_back({number, "this command stands before the menu's first option and is never run"});
          break;
        }
        CheckedOption& option = menus.back().options.back();
        std::string command = line.substr(line.find_first_not_of(' ') == std::string::npos ? 0 : line.find_first_not_of(' '));
        if (emptyLine > 0 && !option.commands.empty()) {
          findings.push_back({number, "after the empty line " + std::to_string(emptyLine) +
                                          ", this command replaces command 1 of the option above"});
          emptyLine = 0;
        }
        for (const CheckedCommand& earlier : option.commands) {
          if (!earlier.text.empty() && earlier.text[0] == '!') {
            findings.push_back({number, "this command follows the \"!\" command of line " +
                                            std::to_string(earlier.line) + " and is never run"});
            break;
          }
        }
        option.commands.push_back({command, number});
        break;
      }
    }
  }
  if (menus.empty()) {
    findings.push_back({0, "the script has no menu header, so the menu program has no top menu"});
    return findings;
  }
  // Which menu each request finds: the first with the same folded name.
  std::vector<bool> reached(menus.size(), false);
  reached[0] = true;
  std::map<std::string, size_t> firstByName;
  for (size_t m = 0; m < menus.size(); m++) {
    std::string name = Folded(menus[m].header);
    auto found = firstByName.find(name);
    if (found == firstByName.end()) {
      firstByName[name] = m;
    } else {
      findings.push_back({menus[m].line, "this menu has the same name as the menu on line " +
                                             std::to_string(menus[found->second].line) +
                                             ", which is always the one found; this one is never shown"});
    }
    if (menus[m].options.empty())
      findings.push_back({menus[m].line, "this menu has no options; showing it ends the menu program"});
  }
  for (const CheckedMenu& menu : menus) {
    for (const CheckedOption& option : menu.options) {
      CheckPrompts(option, findings);
      if (option.commands.empty() || option.commands[0].text.empty() || option.commands[0].text[0] != '%') continue;
      const CheckedCommand& request = option.commands[0];
      auto found = firstByName.find(Folded(request.text));
      if (found != firstByName.end()) {
        reached[found->second] = true;
        continue;
      }
      std::string message = "the submenu " + RequestedName(request.text) + " has no menu header";
      for (const CheckedMenu& other : menus) {
        if (Trimmed(other.header) == Trimmed(request.text)) {
          message += " (the header on line " + std::to_string(other.line) +
                     " differs only by blanks before its comma or end, which count)";
          break;
        }
      }
      findings.push_back({request.line, message});
    }
  }
  for (size_t m = 1; m < menus.size(); m++) {
    bool duplicate = firstByName[Folded(menus[m].header)] != m;
    if (!reached[m] && !duplicate) findings.push_back({menus[m].line, "no option opens this menu"});
  }
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return findings;
}
