// Finding and reading the menu script file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The script name a word gives, with ".mnu" added when it has no ".".
std::string ScriptNameFromWord(const std::string& word);

// Reads the script named *name; when it cannot be opened, each directory of
// PATH is tried and *name becomes the candidate that opened. False when no
// candidate can be read.
bool ReadScriptFile(std::string* name, std::string* bytes);

// Reads a whole regular file named in DOS form (at most limit bytes of it)
// that supplies the menu (the script, the bulletin): found and opened
// under the rule of names/resolve.h for a source. False when it cannot.
bool ReadDosFile(const std::string& name, std::string* bytes, size_t limit = SIZE_MAX);

// The same for a file named by its system path.
bool ReadUnderRule(const std::string& path, std::string* bytes, size_t limit = SIZE_MAX);

// The candidates of the PATH search for a script name, in order.
std::vector<std::string> PathCandidates(const std::string& path, const std::string& name);
