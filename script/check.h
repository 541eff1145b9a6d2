// The script checker: reads a menu script as the menu program does and
// reports what it silently accepts or what would surprise at run time.
#pragma once

#include <string>
#include <vector>

// One finding: the line (from 1; 0 for the whole script) and what it is.
struct Finding {
  int line;
  std::string message;
};

// Checks a script's text (code page 437).
std::vector<Finding> CheckScriptText(const std::string& text);
