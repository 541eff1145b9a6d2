// A thin wrapper over terminfo, so that its macros stay out of our code.
#pragma once

#include <string>

// Loads the description of a terminal type; false when it is unknown.
bool SetUpTerminfo(const char* term, int fd);

// A string capability of the loaded terminal, "" when absent.
std::string TerminfoString(const char* name);

// A number capability, -1 when absent.
int TerminfoNumber(const char* name);

// A flag capability.
bool TerminfoFlag(const char* name);

// Expands a capability with one or two parameters.
std::string TerminfoParam(const std::string& cap, int a, int b = 0);
