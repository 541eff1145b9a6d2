// Reading batch files.
#include "batch/batch_parse.h"

#include <cstdlib>

#include "common/codepage.h"
#include "common/text.h"

// Works in one pass from left to right and never scans an inserted value again, so a % inside a
// value stays plain text. The tests run in order: %% first, then one digit, then a name. "%10"
// therefore gives parameter 1 followed by "0".
std::string ExpandVariables(const std::string& line, const std::vector<std::string>& params) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] != '%') {
      out += line[i++];
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    if (i + 1 < line.size() && line[i + 1] >= '0' && line[i + 1] <= '9') {
      size_t index = static_cast<size_t>(line[i + 1] - '0');
      if (index < params.size()) out += params[index];
      i += 2;
      continue;
    }
    size_t close = line.find('%', i + 1);
    if (close == std::string::npos) {
      i++;  // a lone % is dropped
      continue;
    }
    // DoSet stores names upper-cased too, so a lookup finds them however the line spells them.
    std::string name = UpperCase(line.substr(i + 1, close - i - 1));
    const char* value = name.empty() ? nullptr : getenv(Cp437ToUtf8(name).c_str());
    if (value) out += FileTextToCp437(value);
    i = close + 1;
  }
  return out;
}

std::vector<std::string> SplitWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      // Set apart from the word's length, so that "" still yields an empty word. Quotes may also
      // open mid-word: a"b c"d is the one word ab cd.
      inWord = true;
    } else if (IsBlank(c) && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

bool IsNullDevice(const std::string& name) {
  std::string upper = UpperCase(name);
  // Must come before the cut at the last colon, which would otherwise leave nothing of "nul:".
  if (!upper.empty() && upper.back() == ':') upper.pop_back();
  size_t cut = upper.find_last_of("\\/:");
  std::string last = cut == std::string::npos ? upper : upper.substr(cut + 1);
  // A device takes no extension: "nul.txt" is the device too.
  return last.substr(0, last.find('.')) == "NUL";
}

bool ParsePipeline(const std::string& line, Pipeline* pipeline, std::string* error) {
  pipeline->commands.clear();
  BatchCommand current;
  std::string text;
  bool quoted = false;
  size_t i = 0;
  // Reads the target word of a redirection starting at i.
  auto target = [&](std::string* out) {
    while (i < line.size() && line[i] == ' ') i++;
    std::string word;
    bool q = false;
    // Stops on the blank or operator without consuming it, so text after the target rejoins the
    // command: "echo >f hi" still echoes hi.
    while (i < line.size() && (q || (line[i] != ' ' && line[i] != '>' && line[i] != '<' && line[i] != '|'))) {
      if (line[i] == '"') {
        q = !q;
      } else {
        word += line[i];
      }
      i++;
    }
    *out = word;
    // A target of "" counts as missing, since its quotes are dropped.
    return !word.empty();
  };
  // atEnd: the command ends the line; its blanks at the end are then its own.
  auto finish = [&](bool atEnd) {
    size_t start = text.find_first_not_of(' ');
    std::string untrimmed = start == std::string::npos ? "" : text.substr(start);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    current.text = start == std::string::npos ? "" : text.substr(start);
    current.raw = atEnd && current.input.empty() && current.output.empty() ? untrimmed : current.text;
    current.words = SplitWords(current.text);
    pipeline->commands.push_back(current);
    // Starts afresh, so that one command's redirections do not carry over to the next.
    current = BatchCommand{};
    text.clear();
  };
  while (i < line.size()) {
    char c = line[i];
    if (c == '"') quoted = !quoted;
    // Quotes stay in the text here; SplitWords removes them later. Inside them, operators are
    // ordinary characters.
    if (quoted || (c != '>' && c != '<' && c != '|')) {
      text += c;
      i++;
      continue;
    }
    if (c == '|') {
      i++;
      finish(false);
      // Redirections alone do not count as a command here: "> f | x" is refused.
      if (pipeline->commands.back().words.empty()) {
        *error = "Syntax error: an empty command in a pipe";
        return false;
      }
      continue;
    }
    bool input = c == '<';
    i++;
    bool append = false;
    if (!input && i < line.size() && line[i] == '>') {
      append = true;
      i++;
    }
    std::string name;
    if (!target(&name)) {
      *error = "Syntax error: a redirection without a file";
      return false;
    }
    if (input) {
      current.input = name;
    } else {
      // The last redirection wins: ">a >>b" leaves b, appending.
      current.output = name;
      current.append = append;
    }
  }
  finish(true);
  // A single command may have no words, because RunLine accepts a line of redirections alone.
  if (pipeline->commands.size() > 1 && pipeline->commands.back().words.empty()) {
    *error = "Syntax error: an empty command in a pipe";
    return false;
  }
  return true;
}
