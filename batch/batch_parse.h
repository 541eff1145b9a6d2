// Reading batch files: variables, and a command line split into
// words, redirections and pipes. Nothing here runs anything.
#pragma once

#include <string>
#include <vector>

// Replaces %NAME% by the variable's value, %0 to %9 by the batch's
// parameters (params[0] its name; a missing one is empty) and %% by %; an
// unknown name gives nothing, and a lone % is dropped.
std::string ExpandVariables(const std::string& line, const std::vector<std::string>& params = {});

// One command of a pipeline: its words (quotes removed) and redirections.
struct BatchCommand {
  std::vector<std::string> words;
  std::string text;    // the command without its redirections, for echo
  std::string raw;     // for set: the same, with its blanks at the end kept when it ends the line
  std::string input;   // "<" target, "" for none
  std::string output;  // ">" or ">>" target, "" for none
  bool append = false;
};

// Commands joined by "|".
struct Pipeline {
  std::vector<BatchCommand> commands;
};

// Splits a command line; false with a message when it cannot be read (a
// redirection without a target, an empty command in a pipe).
bool ParsePipeline(const std::string& line, Pipeline* pipeline, std::string* error);

// True for what separates words in a batch line: a blank or a TAB (the
// interpreter reads a TAB as a blank, and so must whatever guards a line
// before it runs).
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Splits a text into words at blanks and TABs; double quotes group and are
// removed.
std::vector<std::string> SplitWords(const std::string& text);

// True when a name is the null device: "nul", "nul:", X:\...\nul, with any
// extension ("nul.txt").
bool IsNullDevice(const std::string& name);
