// The script checker: reads a menu script with the loader of the menu
// program and reports what it silently accepts or what would surprise at
// run time.
#pragma once

#include <string>
#include <vector>

// One finding: the line (from 1; 0 for the whole script) and what it is, in
// code page 437 (a control code in it stands for its glyph).
struct Finding {
  int line;
  std::string message;
};

// What the checker asks about the machine the script is to run on. A
// question left out (nullptr) is not asked.
struct CheckContext {
  // The word of a batch line that nothing would start (neither a command of
  // the interpreter nor a program on PATH), "" when the line can run.
  std::string (*wordThatWillNotRun)(const std::string& batchLine) = nullptr;
  // True when a drive letter ("A" to "Z") stands for a directory.
  bool (*driveMapped)(char letter) = nullptr;
  // Called before the commands of each option: back to the drive and
  // directory that the commands start in.
  void (*startCommands)() = nullptr;
  // Called with each batch line after it is checked: a drive change or a cd
  // is made as the interpreter makes it, so that the names of later lines
  // are looked for where they will be run.
  void (*followLine)(const std::string& batchLine) = nullptr;
};

// Checks a script's text (code page 437, as the loader reads it). The
// script is loaded into gScript on the way.
std::vector<Finding> CheckScriptText(const std::string& text, const CheckContext& context = {});

// Checks a script file's bytes as the menu program reads them (UTF-8 or
// code page 437, a leading byte-order mark ignored), and also names the
// UTF-8 characters that code page 437 has only as control codes.
std::vector<Finding> CheckScriptBytes(const std::string& bytes, const CheckContext& context = {});
