// A thin wrapper over terminfo.
#include "console/terminfo.h"

#include <term.h>

#include <functional>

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

// One remembered expansion of a capability.
struct Expansion {
  std::string cap;
  int a;
  int b;
  std::string out;
  bool used;
};

// Expansions remembered: the writer asks for the same few motions and colours
// again and again, and each expansion through terminfo costs microseconds.
constexpr size_t kExpansions = 512;

Expansion gExpansions[kExpansions];

// The terminal type loaded, so that it is loaded once per process.
struct LoadedType {
  std::string name;
  bool known = false;
};
LoadedType gLoaded;

}  // namespace

bool SetUpTerminfo(const char* term, int fd) {
  if (!gLoaded.name.empty() && gLoaded.name == term) return gLoaded.known;
  // Another type: the description of the first one is freed, not left behind.
  if (cur_term != nullptr) del_curterm(cur_term);
  for (Expansion& e : gExpansions) e.used = false;
  int status = 0;
  gLoaded.name = term;
  gLoaded.known = setupterm(term, fd, &status) == 0 && status == 1;
  return gLoaded.known;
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

int TerminfoNumber(const char* name) { return tigetnum(name); }

bool TerminfoFlag(const char* name) { return tigetflag(name) > 0; }

std::string TerminfoParam(const std::string& cap, int a, int b) {
  if (cap.empty()) return "";
  size_t slot =
      (std::hash<std::string>{}(cap) ^ (static_cast<size_t>(a) * 40503u) ^ (static_cast<size_t>(b) * 2654435761u)) %
      kExpansions;
  Expansion& e = gExpansions[slot];
  if (e.used && e.a == a && e.b == b && e.cap == cap) return e.out;
  std::string out;
  PutString(out, tiparm(cap.c_str(), a, b));
  // A capability that uses variables may expand differently next time.
  if (cap.find("%P") == std::string::npos && cap.find("%g") == std::string::npos) e = Expansion{cap, a, b, out, true};
  return out;
}
