// A thin wrapper over terminfo.
#include "console/terminfo.h"

#include <term.h>

namespace {

// The terminal type loaded, so that it is loaded once per process.
struct LoadedType {
  std::string name;
  bool known = false;
};
LoadedType gLoaded;

// Where the terminfo output routine puts the bytes of a capability.
std::string* gCollected = nullptr;

// The output function given to tputs: one byte into the collected text.
int CollectByte(int byte) {
  if (gCollected) *gCollected += static_cast<char>(byte);
  return byte;
}

}  // namespace

bool SetUpTerminfo(const char* term, int fd) {
  if (!gLoaded.name.empty() && gLoaded.name == term) return gLoaded.known;
  // Another type: the description of the first one is freed, not left behind.
  if (cur_term != nullptr) del_curterm(cur_term);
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

int TerminfoNumber(const char* name) { return tigetnum(name); }

bool TerminfoFlag(const char* name) { return tigetflag(name) > 0; }

std::string TerminfoParam(const std::string& cap, int a, int b) {
  if (cap.empty()) return "";
  char* s = tiparm(cap.c_str(), a, b);
  return s ? s : "";
}

std::string TerminfoOutput(const std::string& cap, int affectedLines) {
  std::string bytes;
  if (cap.empty()) return bytes;
  if (!gLoaded.known) {
    // No output routine to ask: the delays are dropped.
    for (size_t i = 0; i < cap.size(); i++) {
      size_t end = cap.compare(i, 2, "$<") == 0 ? cap.find('>', i) : std::string::npos;
      if (end == std::string::npos) {
        bytes += cap[i];
      } else {
        i = end;
      }
    }
    return bytes;
  }
  gCollected = &bytes;
  tputs(cap.c_str(), affectedLines, CollectByte);
  gCollected = nullptr;
  return bytes;
}
