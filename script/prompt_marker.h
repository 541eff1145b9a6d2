// Prompt markers in the commands of a menu script: "@", a number from 1 to 9
// (or a quote, which stands for 1) and an optional prompt text in quotes.
// The menu program asks for the values they stand for; the checker reads
// them with the same code.
#pragma once

#include <cstddef>
#include <string>

// One marker of a command line.
struct PromptMarker {
  int number;              // the prompt number, 1 to 9
  std::string promptText;  // the text asked, "" when the marker gives none
  bool closed;             // false when the prompt text runs to the end of the line
  size_t restStart;        // where the rest of the line continues after the marker
};

// Reads the marker whose "@" stands at position at; false when the "@" is
// not a marker (and the whole line is then written unchanged).
bool ReadPromptMarker(const std::string& line, size_t at, PromptMarker* marker);

// True when a command goes through the prompts on its way to the batch
// file: it holds an "@" after its first character (an "@" in the first
// column only keeps the batch line from being echoed).
bool AsksForValues(const std::string& command);
