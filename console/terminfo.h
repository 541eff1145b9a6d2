// A thin wrapper over terminfo, so that its macros stay out of our code.
#pragma once

#include <string>

// Loads the description of a terminal type, once per process: asked again
// for the same type it answers from the first load. False when unknown.
bool SetUpTerminfo(const char* term, int fd);

// A string capability of the loaded terminal, "" when absent.
std::string TerminfoString(const char* name);

// A number capability, -1 when absent.
int TerminfoNumber(const char* name);

// A flag capability.
bool TerminfoFlag(const char* name);

// Expands a capability with one or two parameters.
std::string TerminfoParam(const std::string& cap, int a, int b = 0);

// The bytes a capability sends through the terminfo output routine: its
// padding ("$<50>") becomes what the terminal needs (nothing, pad bytes or
// a pause), never text; with no type loaded the delays are dropped.
std::string TerminfoOutput(const std::string& cap, int affectedLines = 1);
