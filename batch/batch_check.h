// What the interpreter would make of a batch line, asked without running it.
#pragma once

#include <string>

// The command word of a batch line that the interpreter would answer with
// "Bad command or file name": neither one of its own commands, nor a batch
// file, nor a program on PATH. "" when every command of the line can start
// (or the line is a label, a comment, a condition or a variable's value).
std::string WordThatWillNotRun(const std::string& line);
