// Prompts for command values.
#include "menu/screen/prompts.h"

#include <vector>

#include "batch/batch_parse.h"
#include "common/text.h"
#include "console/box.h"
#include "console/field_editor.h"
#include "console/keys.h"
#include "console/screen.h"
#include "menu/palette.h"
#include "script/prompt_marker.h"

PromptState gPrompts;

namespace {

// An answer as it goes into the batch line: each "%" doubled, so that the
// interpreter gives back the "%" typed and never reads a variable reference
// out of an answer (a DOS interpreter reads the doubled form the same way).
std::string AsArgumentText(const std::string& value) {
  std::string out;
  for (char c : value) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// True when an answer written after the text before it would stand in the
// condition of an "if [not] exist NAME" (its NOT, its EXIST or its NAME),
// before the command it guards: there it must stay one word, or an answer
// such as "exist nul prog" would make a condition and a command of its own.
// The words are read as the interpreter reads them.
bool InConditionName(const std::string& before) {
  std::vector<std::string> words = SplitWords(before);
  size_t quotes = 0;
  for (char c : before) quotes += c == '"';
  bool open = !before.empty() && (before.back() != ' ' || quotes % 2 == 1);  // the answer goes on the last word
  size_t k = 0;
  for (;;) {
    if (k >= words.size() || UpperCase(words[k]) != "IF") return false;
    k++;
    bool negated = false, exist = false;
    for (;;) {
      if (k == words.size()) return !open;              // the answer starts a word of the condition
      if (k + 1 == words.size() && open) return true;   // the answer goes on a word of the condition
      std::string word = UpperCase(words[k++]);
      if (!negated && !exist && word == "NOT") {
        negated = true;
      } else if (!exist && word == "EXIST") {
        exist = true;
      } else if (exist) {
        break;  // that was the name: the command follows
      } else {
        return false;  // no condition the interpreter knows: the line is refused as it stands
      }
    }
  }
}

// True when an answer written after the text before it would stand in the
// file name of a redirection, outside quotes, as the interpreter reads it.
bool InRedirectionName(const std::string& before) {
  bool quoted = false, inName = false, started = false;
  for (char c : before) {
    if (c == '"') {
      quoted = !quoted;
      started = started || inName;
    } else if (quoted) {
      continue;
    } else if (c == '>' || c == '<') {
      inName = true;
      started = false;
    } else if (c == '|') {
      inName = false;
    } else if (c == ' ') {
      if (started) inName = false;
    } else {
      started = started || inName;
    }
  }
  return inName && !quoted;
}

// An answer in a condition's or a redirection's name: its blanks become
// "?", so that it stays one name and the rest of the line is read as the
// administrator wrote it ("?" matches the blank of a file name there).
std::string AsOneName(const std::string& value) {
  std::string out = value;
  for (char& c : out)
    if (c == ' ') c = '?';
  return out;
}

// The longest prompt text that leaves the field one column.
constexpr size_t kLongestPrompt = 73;

}  // namespace

const std::string& PromptAllowed() {
  static const std::string allowed = [] {
    std::string s;
    for (int c = 32; c <= 254; c++)
      if (c != '|' && c != '<' && c != '>' && c != '"') s += static_cast<char>(c);
    return s;
  }();
  return allowed;
}

std::string AskValue(const std::string& promptTextIn) {
  // A longer prompt text is cut, so that one column stays for the answer.
  std::string promptText = promptTextIn.substr(0, kLongestPrompt);
  int length = static_cast<int>(promptText.size());
  int attr = Attr(gPalette.fgFrame, gPalette.bgBlue);
  PutBox(22, 1, 78, {" " + promptText + ": "}, BOX_DOUBLE, attr);
  InitKeyCodes();
  std::string value;
  bool changed;
  int exitKey;
  EditField(150, 74 - length, PromptAllowed(), 23, 5 + length, 30, "\r", EDIT_KEEP_TEXT, value, changed, exitKey);
  return value.empty() ? " " : value;
}

std::string ExpandPrompts(const std::string& command) {
  std::string result;
  std::string rest = command;
  size_t at = rest.find('@');
  while (at != std::string::npos) {
    PromptMarker marker;
    if (!ReadPromptMarker(rest, at, &marker)) return command;
    std::string prefix = rest.substr(0, at);
    std::string& value = gPrompts.promptValues[marker.number];
    if (!value.empty()) {
      WriteText("already entered . . . . ");
      WriteLineBreak();
    } else {
      value = AskValue(marker.promptText);
    }
    std::string before = result + prefix;
    bool inName = InConditionName(before) || InRedirectionName(before);
    result += prefix + AsArgumentText(inName ? AsOneName(value) : value);
    rest = rest.substr(marker.restStart);
    at = rest.find('@');
  }
  return result + rest;
}
