// A thin wrapper over terminfo, so that its macros stay out of our code.
// Whatever goes to the terminal passes terminfo's output routine (tputs),
// which turns the padding a description asks for ("$<5>") into the delay
// the terminal needs, or drops it where the terminal needs none.
#pragma once

#include <string>

// Loads the description of a terminal type, once per process: asked again
// for the same type it answers from the first load. False when unknown.
bool SetUpTerminfo(const char* term, int fd);

// A string capability of the loaded terminal as the description holds it
// (for key sequences and tables, which are read, not sent), "" when absent.
std::string TerminfoString(const char* name);

// A string capability without parameters as it goes to the terminal: its
// padding interpreted by tputs; "" when absent.
std::string TerminfoOutput(const char* name);

// A number capability, -1 when absent.
int TerminfoNumber(const char* name);

// A flag capability.
bool TerminfoFlag(const char* name);

// Expands a capability with one or two parameters and passes the result
// through tputs: the bytes that go to the terminal.
std::string TerminfoParam(const std::string& cap, int a, int b = 0);
