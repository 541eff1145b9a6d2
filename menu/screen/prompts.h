// Prompts for command values: "@" markers in commands answered in a box.
#pragma once

#include <string>

// The answers given so far, one per prompt number 1 to 9 (index 0 unused).
struct PromptState {
  std::string promptValues[10];
};

extern PromptState gPrompts;

// Replaces the prompt markers of a command line by the answers, asking for
// each number not yet answered; returns the line for the batch file. An
// answer's "%" is written "%%", so the answer reaches the command as typed;
// in the name of an "if exist" condition or of a redirection its blanks
// are written "?", so that it stays one name.
std::string ExpandPrompts(const std::string& command);

// Asks for a value in the prompt box; an empty answer becomes one blank.
std::string AskValue(const std::string& promptText);

// The hand-off file (RUNMEN.BAT, MENXXXX.BAT, delbat.bat, a temporary MEN
// batch) that a word of an answer names, in any case and any directory, as
// the answer gives it; "" when it names none.
std::string HandOffFileNamed(const std::string& answer);

// The characters a prompt takes: every one from 32 to 254 but those that
// would redirect or pipe, and the double quote, which would change how the
// rest of the line groups its words.
const std::string& PromptAllowed();
