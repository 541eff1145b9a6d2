// A thin wrapper over terminfo.
#include "console/terminfo.h"

#include <term.h>

namespace {

// Where terminfo's output routine puts the bytes of the capability it sends.
std::string* gCollect = nullptr;

// The output routine handed to tputs: one byte into the collected bytes.
int CollectByte(int byte) {
  if (gCollect) *gCollect += static_cast<char>(byte);
  return byte;
}

// Appends a capability string through tputs, which interprets its padding.
void PutString(std::string& out, const char* s) {
  if (s == nullptr || *s == '\0') return;
  gCollect = &out;
  tputs(s, 1, CollectByte);
  gCollect = nullptr;
}

}  // namespace

bool SetUpTerminfo(const char* term, int fd) {
  int status = 0;
  return setupterm(term, fd, &status) == 0 && status == 1;
}

std::string TerminfoString(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return "";
  return s;
}

std::string TerminfoOutput(const char* name) {
  char* s = tigetstr(name);
  std::string out;
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return out;
  PutString(out, s);  // the capability's own pointer: tputs knows the bell by it
  return out;
}

void TerminfoPut(std::string& out, const std::string& cap) { PutString(out, cap.c_str()); }

int TerminfoNumber(const char* name) { return tigetnum(name); }

bool TerminfoFlag(const char* name) { return tigetflag(name) > 0; }

std::string TerminfoParam(const std::string& cap, int a, int b) {
  std::string out;
  if (cap.empty()) return out;
  PutString(out, tiparm(cap.c_str(), a, b));
  return out;
}
