// The script checker.
#include "script/check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "common/codepage.h"
#include "common/text.h"
#include "script/prompt_marker.h"
#include "script/script.h"

namespace {

// The line that each part of the loaded script came from.
struct LineIndex {
  std::vector<int> menuLine;                               // by menu
  std::vector<std::vector<int>> optionLine;                // by menu, option
  std::vector<std::vector<std::vector<int>>> commandLine;  // by menu, option, slot: the line now there
};

// The placeholder that stands for a typed answer in a batch line.
constexpr char kAnswer = '\x01';

// A number as the messages write it.
std::string Number(int n) { return std::to_string(n); }

// The menu name of a header or request, folded, as the lookup compares it.
std::string Folded(std::string_view request) { return UpperCase(RequestedName(request)); }

// The folded name without trailing blanks, to spot the blank-before-comma trap.
std::string Trimmed(std::string_view request) {
  std::string name = Folded(request);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// Reads where the fill pass put each line; findings for the lines it put
// where nothing shows or runs them, and for empty lines that restart the
// commands of an option.
LineIndex IndexLines(const std::vector<LinePlace>& places, std::vector<Finding>& findings) {
  LineIndex index;
  size_t menus = gScript.menus.size();
  index.menuLine.assign(menus, 0);
  index.optionLine.resize(menus);
  index.commandLine.resize(menus);
  for (size_t m = 0; m < menus; m++) {
    std::span<const MenuOption> options = OptionsOf(static_cast<int>(m));
    index.optionLine[m].assign(options.size(), 0);
    index.commandLine[m].resize(options.size());
    for (size_t o = 0; o < options.size(); o++)
      index.commandLine[m][o].assign(static_cast<size_t>(CommandCount(options[o])) + 1, 0);
  }
  int emptyLine = 0;
  for (size_t n = 0; n < places.size(); n++) {
    const LinePlace& p = places[n];
    int line = static_cast<int>(n) + 1;
    switch (p.lineClass) {
      case LINE_HEADER: index.menuLine[static_cast<size_t>(p.menu)] = line; break;
      case LINE_EMPTY: emptyLine = line; break;
      case LINE_OPTION:
        if (p.menu == 0) findings.push_back({line, "this line stands before the first menu header and is never shown"});
        index.optionLine[static_cast<size_t>(p.menu)][static_cast<size_t>(p.option)] = line;
        break;
      case LINE_COMMAND: {
        int& slot = index.commandLine[static_cast<size_t>(p.menu)][static_cast<size_t>(p.option)]
                                     [static_cast<size_t>(p.command)];
        if (p.menu == 0) {
          findings.push_back({line, "this line stands before the first menu header and is never run"});
        } else if (p.option == 0) {
          findings.push_back({line, "this command stands before the menu's first option and is never run"});
        } else if (p.command == 1 && slot != 0) {
          findings.push_back({line, "after the empty line " + Number(emptyLine) +
                                        ", this command replaces command 1 of the option above"});
        }
        slot = line;
        break;
      }
    }
  }
  return index;
}

// The line as the hand-off writes it into the batch file, each answer a
// placeholder; findings for its prompt markers. asked holds the prompt
// numbers of the option so far, with their text and line.
std::string CheckPrompts(const std::string& command, int line, std::map<int, std::pair<std::string, int>>& asked,
                         std::vector<Finding>& findings) {
  // A line that begins with "@", and a "!" command, are written as they
  // stand, markers and all.
  bool bang = command.starts_with('!');
  if (!AsksForValues(command) || bang) {
    PromptMarker marker;
    for (size_t at = command.find('@'); at != std::string::npos; at = command.find('@', at + 1)) {
      if (!ReadPromptMarker(command, at, &marker)) continue;
      findings.push_back({line, std::string(bang ? "a \"!\" command" : "the line begins with \"@\", so it") +
                                    " is written unchanged and its prompt @" + Number(marker.number) +
                                    " is never asked"});
      break;
    }
    return command;
  }
  std::string written;
  size_t from = 0;
  size_t at = command.find('@');
  while (at != std::string::npos) {
    PromptMarker marker;
    if (!ReadPromptMarker(command, at, &marker)) {
      findings.push_back({line, "the \"@\" in column " + Number(static_cast<int>(at) + 1) +
                                    " is not a prompt marker, so the whole line is written unchanged"});
      return command;
    }
    if (!marker.closed)
      findings.push_back(
          {line, "prompt @" + Number(marker.number) + " has no closing quote; its text runs to the end of the line"});
    auto found = asked.find(marker.number);
    if (found == asked.end()) {
      asked[marker.number] = {marker.promptText, line};
    } else if (!marker.promptText.empty() && found->second.first.empty()) {
      findings.push_back({line, "prompt @" + Number(marker.number) + " is first asked on line " +
                                    Number(found->second.second) + ", without a text; \"" + marker.promptText +
                                    "\" is never shown"});
      found->second.first = marker.promptText;
    } else if (!marker.promptText.empty() && !found->second.first.empty() && marker.promptText != found->second.first) {
      findings.push_back({line, "prompt @" + Number(marker.number) + " asks \"" + marker.promptText + "\" here but \"" +
                                    found->second.first + "\" on line " + Number(found->second.second) +
                                    "; only the first is asked, and its answer is used for both"});
    }
    written += command.substr(from, at - from) + kAnswer;
    from = marker.restStart;
    at = command.find('@', from);
  }
  return written + command.substr(from);
}

// The first word of a batch line after an "@", upper-cased.
std::string FirstWordOf(const std::string& line) {
  size_t start = line.find_first_not_of(" @");
  if (start == std::string::npos) return "";
  size_t end = line.find_first_of(" <>|", start);
  return UpperCase(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
}

// Where the first redirection or pipe of a line starts, outside double
// quotes (as the interpreter reads them); the line's length without one.
size_t RedirectionStart(const std::string& line) {
  bool quoted = false;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] == '"') quoted = !quoted;
    if (!quoted && (line[i] == '>' || line[i] == '<' || line[i] == '|')) return i;
  }
  return line.size();
}

// Findings for what a batch line asks of the machine: a command word that
// nothing would start, drive letters that stand for no directory.
void CheckMachine(const std::string& line, int number, const CheckContext& context, std::vector<Finding>& findings) {
  if (context.wordThatWillNotRun) {
    std::string word = context.wordThatWillNotRun(line);
    if (!word.empty() && word.find(kAnswer) == std::string::npos && word.find('%') == std::string::npos)
      findings.push_back({number, "\"" + word +
                                      "\" is neither a command of the interpreter nor a program on PATH; "
                                      "it fails with \"Bad command or file name\""});
  }
  // What echo and rem write is text, not a drive; their redirections and
  // the commands they pipe into name files all the same.
  std::string first = FirstWordOf(line);
  bool text =
      first == "REM" || (first.rfind("ECHO", 0) == 0 && (first.size() == 4 || first[4] == '.' || first[4] == ':'));
  if (!context.driveMapped) return;
  size_t from = text ? RedirectionStart(line) : 0;
  std::string named;
  for (size_t i = from; i + 1 < line.size(); i++) {
    char letter = UpperCase(line.substr(i, 1))[0];
    bool startsWord = i == 0 || std::string(" =\"<>|,;@").find(line[i - 1]) != std::string::npos;
    if (line[i + 1] != ':' || letter < 'A' || letter > 'Z' || !startsWord) continue;
    if (context.driveMapped(letter) || named.find(letter) != std::string::npos) continue;
    named += letter;
    findings.push_back({number, std::string("drive ") + letter +
                                    ": is not mapped (QXDRIVES gives it no directory, or one that does not exist)"});
  }
}

// The blank-separated words of a batch line's command, without a leading
// "@" and without its redirections and pipes.
std::vector<std::string> CommandWords(const std::string& line) {
  std::vector<std::string> words;
  size_t end = line.find_first_of("<>|");
  std::string text = line.substr(0, end);
  size_t start = text.find_first_not_of(" @");
  while (start != std::string::npos) {
    size_t stop = text.find(' ', start);
    words.push_back(text.substr(start, stop == std::string::npos ? std::string::npos : stop - start));
    start = stop == std::string::npos ? stop : text.find_first_not_of(' ', stop);
  }
  return words;
}

// The label a batch line jumps to ("goto NAME", also after the conditions
// of an "if"), upper-cased and without its ":"; "" when it jumps nowhere.
std::string JumpLabel(const std::string& line) {
  std::vector<std::string> words = CommandWords(line);
  size_t i = 0;
  while (i < words.size() && UpperCase(words[i]) == "IF") {
    i++;
    if (i < words.size() && UpperCase(words[i]) == "NOT") i++;
    i += 2;  // EXIST and its name
  }
  if (i + 1 >= words.size() || UpperCase(words[i]) != "GOTO") return "";
  std::string label = UpperCase(words[i + 1]);
  return label.starts_with(':') ? label.substr(1) : label;
}

// The label a batch line defines (":NAME"), upper-cased; "" for none.
std::string DefinedLabel(const std::string& line) {
  size_t start = line.find_first_not_of(' ');
  if (start == std::string::npos || line[start] != ':') return "";
  std::vector<std::string> words = CommandWords(line.substr(start + 1));
  return words.empty() ? "" : UpperCase(words[0]);
}

// Findings for the commands of one option: prompts, commands after a "!"
// command, and what the commands that run need.
void CheckCommands(const MenuOption& option, const std::vector<int>& lines, const CheckContext& context,
                   std::vector<Finding>& findings) {
  std::map<int, std::pair<std::string, int>> asked;  // prompt number -> text, line
  std::vector<std::pair<std::string, int>> jumps;    // label, line
  std::vector<std::string> labels = {"REPEAT"};      // the hand-off's own wait loop has one
  int bangLine = 0;
  if (context.startCommands) context.startCommands();
  for (int c = 1; c <= CommandCount(option); c++) {
    std::string command(CommandAt(option, c));
    int line = lines[static_cast<size_t>(c)];
    if (bangLine != 0) {
      findings.push_back(
          {line, "this command follows the \"!\" command of line " + Number(bangLine) + " and is never run"});
      continue;
    }
    if (c > 1 && CommandAt(option, 1).starts_with('%')) {
      if (!command.empty())
        findings.push_back({line, "this command follows the submenu request of line " + Number(lines[1]) +
                                      "; the option only opens the submenu, and this is never run"});
      continue;
    }
    if (command.empty()) continue;
    std::string batchLine = CheckPrompts(command, line, asked, findings);
    if (command[0] == '!') {
      bangLine = line;
      batchLine.erase(0, 1);
    }
    if (c == 1 && command[0] == '%') continue;  // a submenu request
    CheckMachine(batchLine, line, context, findings);
    if (context.followLine) context.followLine(batchLine);
    std::string label = DefinedLabel(batchLine);
    if (!label.empty()) labels.push_back(label);
    std::string target = JumpLabel(batchLine);
    if (!target.empty() && target.find(kAnswer) == std::string::npos && target.find('%') == std::string::npos)
      jumps.emplace_back(target, line);
  }
  for (const auto& [target, line] : jumps)
    if (std::find(labels.begin(), labels.end(), target) == labels.end())
      findings.push_back({line, "no command of this option is the label :" + target +
                                    "; the jump ends the commands with \"Label not found\""});
}

// The menus by name, built once, so that the checks stay linear in the
// size of the script: the first menu of each name as the menu program
// finds it, and the first of each name without its blanks.
struct MenuNames {
  std::unordered_map<std::string, int> first;
  std::unordered_map<std::string, size_t> firstTrimmed;
};

MenuNames IndexMenuNames() {
  MenuNames names;
  for (int m = 1; m <= gScript.menuCount && m < static_cast<int>(gScript.menus.size()); m++) {
    std::string_view header = gScript.menus[static_cast<size_t>(m)].headerLine;
    names.first.emplace(Folded(header), m);
  }
  for (size_t m = 1; m < gScript.menus.size(); m++) names.firstTrimmed.emplace(Trimmed(gScript.menus[m].headerLine), m);
  return names;
}

// The menu the menu program finds for a request, as FindMenuByName does.
bool FindIndexed(const MenuNames& names, std::string_view request, int* menu) {
  auto it = names.first.find(Folded(request));
  if (it == names.first.end()) return false;
  *menu = it->second;
  return true;
}

// Findings for the submenu request of an option: a name that no header has.
void CheckRequest(std::string_view request, int line, const LineIndex& index, const MenuNames& names,
                  std::vector<bool>& reached, std::vector<Finding>& findings) {
  int found;
  if (FindIndexed(names, request, &found)) {
    reached[static_cast<size_t>(found)] = true;
    return;
  }
  std::string message = "the submenu " + RequestedName(request) + " has no menu header";
  auto near = names.firstTrimmed.find(Trimmed(request));
  if (near != names.firstTrimmed.end())
    message += " (the header on line " + Number(index.menuLine[near->second]) +
               " differs only by blanks before its comma or end, which count)";
  findings.push_back({line, message});
}

// The UTF-8 character at the start of a file line that code page 437 has
// only as a control code (which the loader turns into a blank), named as
// "\"\x07\" (U+2022), which code page 437 has only as control code 7" (the
// code itself, which shows as its glyph); "" otherwise.
std::string ControlCharacterAtStart(const std::string& rawLine) {
  size_t length = 0;
  char32_t ch;
  if (rawLine.empty() || static_cast<unsigned char>(rawLine[0]) < 0x80) return "";
  if (DecodeUtf8(rawLine.data(), rawLine.size(), &ch, &length) != UTF8_OK) return "";
  std::string cp437 = Utf8ToCp437(rawLine.substr(0, length));
  if (cp437.size() != 1 || static_cast<unsigned char>(cp437[0]) >= 32) return "";
  char named[80];
  snprintf(named, sizeof named, "\"%c\" (U+%04X), which code page 437 has only as control code %d", cp437[0],
           static_cast<unsigned>(ch), cp437[0]);
  return named;
}

}  // namespace

std::vector<Finding> CheckScriptText(const std::string& text, const CheckContext& context) {
  std::vector<Finding> findings;
  std::vector<LinePlace> places;
  LoadScriptText(text, &places);
  LineIndex index = IndexLines(places, findings);
  size_t menus = gScript.menus.size();
  if (menus <= 1) {
    findings.push_back({0, "the script has no menu header, so the menu program has no top menu"});
    return findings;
  }
  std::vector<bool> reached(menus, false);
  reached[1] = true;
  MenuNames names = IndexMenuNames();
  for (size_t m = 1; m < menus; m++) {
    const Menu& menu = gScript.menus[m];
    int first;
    if (FindIndexed(names, menu.headerLine, &first) && static_cast<size_t>(first) != m)
      findings.push_back({index.menuLine[m], "this menu has the same name as the menu on line " +
                                                 Number(index.menuLine[static_cast<size_t>(first)]) +
                                                 ", which is always the one found; this one is never shown"});
    std::span<const MenuOption> options = OptionsOf(static_cast<int>(m));
    if (options.size() <= 1)
      findings.push_back({index.menuLine[m], "this menu has no options; showing it ends the menu program"});
    for (size_t o = 1; o < options.size(); o++) {
      const MenuOption& option = options[o];
      const std::vector<int>& lines = index.commandLine[m][o];
      if (option.optionText.size() > static_cast<size_t>(kWidestMenu))
        findings.push_back(
            {index.optionLine[m][o], "the option is " + Number(static_cast<int>(option.optionText.size())) +
                                         " characters wide; the window shows only " + Number(kWidestMenu)});
      CheckCommands(option, lines, context, findings);
      if (CommandAt(option, 1).starts_with('%'))
        CheckRequest(CommandAt(option, 1), lines[1], index, names, reached, findings);
    }
  }
  for (size_t m = 2; m < menus; m++) {
    int first;
    bool duplicate = FindIndexed(names, gScript.menus[m].headerLine, &first) && static_cast<size_t>(first) != m;
    if (!reached[m] && !duplicate) findings.push_back({index.menuLine[m], "no option opens this menu"});
  }
  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return findings;
}

std::vector<Finding> CheckScriptBytes(const std::string& bytes, const CheckContext& context) {
  std::vector<Finding> findings = CheckScriptText(FileTextToCp437(bytes), context);
  std::string body = HasByteOrderMark(bytes) ? bytes.substr(3) : bytes;
  if (!IsMultibyteUtf8(body)) return findings;
  // A line that begins with such a character starts with a blank once
  // loaded, and so is read as a command where an option was meant.
  int line = 0;
  for (const std::string& text : SplitLines(body)) {
    line++;
    std::string named = ControlCharacterAtStart(text);
    if (named.empty()) continue;
    // What the checker said of the line as a command is beside the point.
    findings.erase(std::remove_if(findings.begin(), findings.end(), [&](const Finding& f) { return f.line == line; }),
                   findings.end());
    findings.push_back({line, "the line starts with " + named +
                                  "; it becomes a blank, so the line is read as a command, not an option"});
  }
  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding& a, const Finding& b) { return a.line < b.line; });
  return findings;
}
