// A thin wrapper over terminfo.
#include "console/terminfo.h"

#include <term.h>

bool SetUpTerminfo(const char* term, int fd) {
  int status = 0;
  return setupterm(term, fd, &status) == 0 && status == 1;
}

std::string TerminfoString(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return "";
  return s;
}

int TerminfoNumber(const char* name) { return tigetnum(name); }

bool TerminfoFlag(const char* name) { return tigetflag(name) > 0; }

std::string TerminfoParam(const std::string& cap, int a, int b) {
  if (cap.empty()) return "";
  char* s = tiparm(cap.c_str(), a, b);
  return s ? s : "";
}
