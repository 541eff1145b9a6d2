// Prompts for command values.
#include "menu/screen/prompts.h"

#include <algorithm>
#include <vector>

#include "batch/batch_parse.h"
#include "common/text.h"
#include "console/box.h"
#include "console/field_editor.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "handoff/handoff_files.h"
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
  bool open = !before.empty() && (!IsBlank(before.back()) || quotes % 2 == 1);  // the answer goes on the last word
  size_t k = 0;
  for (;;) {
    if (k >= words.size() || UpperCase(words[k]) != "IF") return false;
    k++;
    bool negated = false, exist = false;
    for (;;) {
      if (k == words.size()) return !open;             // the answer starts a word of the condition
      if (k + 1 == words.size() && open) return true;  // the answer goes on a word of the condition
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

// Where a redirection's file name stands in a line read so far, as the
// interpreter reads it; fed piece by piece, so that a line of many markers
// is read once.
struct RedirectionScan {
  bool quoted = false, inName = false, started = false;
  // Reads more of the line.
  void Feed(const std::string& text) {
    for (char c : text) {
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
      } else if (IsBlank(c)) {
        if (started) inName = false;
      } else {
        started = started || inName;
      }
    }
  }
  // True when an answer written next would stand in the file name of a
  // redirection, outside quotes.
  bool InName() const { return inName && !quoted; }
};

// True when a line may hold a condition: it starts with "if".
bool MayHoldCondition(const std::string& line) {
  size_t start = line.find_first_not_of(" \t@");
  return start != std::string::npos && line.size() >= start + 2 && UpperCase(line.substr(start, 2)) == "IF";
}

// An answer in a condition's or a redirection's name: each blank is
// written between double quotes, so that it stays one name with its blanks
// (a redirection creates the file as typed, a condition tests that name and
// no other) and the rest of the line is read as the administrator wrote it.
// An answer holds no quote of its own, so the pairs always close.
std::string AsOneName(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == ' ') {
      out += "\" \"";
    } else {
      out += c;
    }
  }
  return out;
}

// The longest prompt text that leaves the field one column.
constexpr size_t kLongestPrompt = 73;

}  // namespace

std::string HandOffFileNamed(const std::string& answer) {
  for (const std::string& word : SplitWords(answer)) {
    size_t cut = word.find_last_of("\\/:");
    std::string name = cut == std::string::npos ? word : word.substr(cut + 1);
    if (IsHandOffName(name)) return name;
  }
  return "";
}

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
  // An answer that names one of the hand-off's own files is refused with a
  // beep and a line that says why; the next key typed starts a new answer.
  for (std::string own = HandOffFileNamed(value); !own.empty(); own = HandOffFileNamed(value)) {
    Beep();
    std::string note = own + " is one of the menu's own files: type another answer";
    PutText(ShownRows(), 1, note + std::string(80 - std::min<size_t>(note.size(), 80), ' '),
            Attr(gPalette.fgBlue, gPalette.bgWhite));
    EditField(150, 74 - length, PromptAllowed(), 23, 5 + length, 30, "\r", 0, value, changed, exitKey);
  }
  return value.empty() ? " " : value;
}

std::string ExpandPrompts(const std::string& command) {
  // The line is read once from left to right: the time grows with its
  // length and its markers, never with their product (but for the words of
  // a condition, read again at each marker of an "if" line).
  std::string result;
  RedirectionScan scan;
  bool condition = MayHoldCondition(command);
  size_t from = 0;
  size_t at = command.find('@');
  while (at != std::string::npos) {
    PromptMarker marker;
    if (!ReadPromptMarker(command, at, &marker)) return command;
    std::string prefix = command.substr(from, at - from);
    std::string& value = gPrompts.promptValues[marker.number];
    if (!value.empty()) {
      WriteText("already entered . . . . ");
      WriteLineBreak();
    } else {
      value = AskValue(marker.promptText);
    }
    result += prefix;
    scan.Feed(prefix);
    // Inside the administrator's quotes an answer's blanks stay blanks.
    bool inName = scan.InName() || (condition && !scan.quoted && InConditionName(result));
    std::string answer = AsArgumentText(inName ? AsOneName(value) : value);
    result += answer;
    scan.Feed(answer);
    from = marker.restStart;
    at = command.find('@', from);
  }
  return result + command.substr(from);
}
