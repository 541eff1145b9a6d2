// The launcher's memory over many hand-offs: `menu` in an 80x25
// pseudo-terminal, Enter on an option whose command clears the terminal,
// again and again; the launcher's resident set after 10 hand-offs and after
// 1,000 should be within a few percent.
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/harness/vterm_harness.h"

namespace {

// Enter on the option, then waits until the menu is drawn again.
bool HandOff(PtySession& s) {
  size_t was = s.bytesReceived;
  SendKeys(s, "\r");
  for (int i = 0; i < 1000 && s.bytesReceived == was; i++) Settle(s, 1, 5);
  return WaitForText(s, "QX Menu v1.82", 5000) && Settle(s, 5, 5000);
}

}  // namespace

int main(int argc, char** argv) {
  char full[PATH_MAX];
  std::string build = realpath(argc > 1 ? argv[1] : "build-bench", full) ? full : "build-bench";
  char pattern[] = "/tmp/qxbench.XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::ofstream(dir + "/bench.mnu") << "%Main\nClear\n  cls\n";
  PtySession s;
  if (!StartSession(s, {build + "/menu", "bench"}, {"HT", "USER=bench", "QXDRIVES=F:" + dir}, dir) ||
      !WaitForText(s, "QX Menu v1.82", 10000)) {
    fprintf(stderr, "handoff_memory: the launcher did not start\n%s", ScreenDump(s).c_str());
    return 1;
  }
  Settle(s, 50, 5000);
  long afterTen = 0;
  double start = MonotonicMsExact();
  for (int n = 1; n <= 1000; n++) {
    if (!HandOff(s)) {
      fprintf(stderr, "handoff_memory: the menu did not come back after hand-off %d\n", n);
      return 1;
    }
    if (n == 10) afterTen = ProcStatus(s, "VmRSS");
  }
  long afterThousand = ProcStatus(s, "VmRSS");
  double seconds = (MonotonicMsExact() - start) / 1000.0;
  printf("launcher resident set after 10 hand-offs    %6ld KiB\n", afterTen);
  printf("launcher resident set after 1,000 hand-offs %6ld KiB (%+.1f %%)\n", afterThousand,
         afterTen > 0 ? 100.0 * static_cast<double>(afterThousand - afterTen) / static_cast<double>(afterTen) : 0.0);
  printf("1,000 hand-offs in %.1f s\n", seconds);
  EndSession(s);
  std::string command = "rm -rf '" + dir + "'";
  return system(command.c_str()) == 0 ? 0 : 1;
}
