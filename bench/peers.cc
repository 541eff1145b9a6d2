// Whole-process figures side by side: QX Menu against dialog and whiptail,
// each in an 80x25 pseudo-terminal with the same ten options, on
// xterm-256color (the first frame also on a terminal type without REP). Prints one
// table, each figure the median of several runs, with QX Menu's ratio to the
// best peer.
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/harness/vterm_harness.h"

namespace {

std::string gBuild;
std::string gDir;

struct Program {
  std::string name;
  std::vector<std::string> argv;
};

// The same ten options for every program.
std::vector<Program> Programs() {
  std::vector<std::string> items;
  for (int i = 1; i <= 10; i++) {
    items.push_back(std::to_string(i));
    items.push_back("Option " + std::to_string(i));
  }
  std::vector<std::string> dialog = {"/usr/bin/dialog", "--menu", "Choose", "20", "60", "10"};
  std::vector<std::string> whiptail = {"/usr/bin/whiptail", "--menu", "Choose", "20", "60", "10"};
  dialog.insert(dialog.end(), items.begin(), items.end());
  whiptail.insert(whiptail.end(), items.begin(), items.end());
  return {{"QX Menu", {gBuild + "/MENUQX", "bench", "callchild"}}, {"dialog", dialog}, {"whiptail", whiptail}};
}

// Reads until the program has been quiet for quietMs; returns when its
// output last came, in ms after start.
double SettleFrom(PtySession& s, double start, int quietMs = 150) {
  Settle(s, quietMs, 10000);
  return s.lastOutputMs - start;
}

// The cells of the screen, to count the ones a key changed.
std::vector<int> Cells(PtySession& s) {
  std::vector<int> cells;
  for (int row = 1; row <= 25; row++)
    for (int column = 1; column <= 80; column++)
      cells.push_back(CellCp437(s, row, column) * 1024 + (CellFg(s, row, column) + 2) * 32 + CellBg(s, row, column) + 2);
  return cells;
}

int Changed(const std::vector<int>& a, const std::vector<int>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
  return n;
}

using Figures = std::map<std::string, double>;

// The terminal type of the whole table, with a repeat sequence, and one
// without it, for which the first frame is measured too.
const char kTerm[] = "xterm-256color";
const char kTermWithoutRep[] = "tmux-256color";

// The first frame on a terminal without a repeat sequence.
Figures FirstFrameWithoutRep(const Program& p) {
  Figures f;
  PtySession s;
  double start = MonotonicMsExact();
  StartSession(s, p.argv, {"HT", "USER=bench", "PRINTER", std::string("TERM=") + kTermWithoutRep}, gDir);
  std::string suffix = std::string(", ") + kTermWithoutRep;
  f["first frame (ms)" + suffix] = SettleFrom(s, start);
  f["first frame (bytes)" + suffix] = static_cast<double>(s.bytesReceived);
  EndSession(s);
  return f;
}

// One run of a program: everything but the round trip.
Figures Run(const Program& p, bool idle) {
  Figures f;
  PtySession s;
  double start = MonotonicMsExact();
  StartSession(s, p.argv, {"HT", "USER=bench", "PRINTER", std::string("TERM=") + kTerm}, gDir);
  f["first frame (ms)"] = SettleFrom(s, start);
  f["first frame (bytes)"] = static_cast<double>(s.bytesReceived);
  size_t bytes = 0;
  int cells = 0;
  for (int i = 0; i < 5; i++) {
    std::vector<int> before = Cells(s);
    size_t was = s.bytesReceived;
    SendCursorKey(s, 'B');
    Settle(s, 80, 2000);
    bytes += s.bytesReceived - was;
    cells += Changed(before, Cells(s));
  }
  f["bytes per Down"] = bytes / 5.0;
  f["bytes per changed cell"] = cells ? static_cast<double>(bytes) / cells : 0;
  if (idle) {
    double cpu = CpuSeconds(s);
    long switches = ProcStatus(s, "voluntary_ctxt_switches") + ProcStatus(s, "nonvoluntary_ctxt_switches");
    sleep(10);
    f["CPU at idle, 10 s (ms)"] = (CpuSeconds(s) - cpu) * 1000;
    f["wake-ups per second"] =
        (ProcStatus(s, "voluntary_ctxt_switches") + ProcStatus(s, "nonvoluntary_ctxt_switches") - switches) / 10.0;
  }
  f["peak memory (KiB)"] = static_cast<double>(ProcStatus(s, "VmHWM"));
  // Esc: until the screen shows the reaction (a box, a menu left, the
  // program gone), whatever bytes come before it.
  Settle(s, 200, 3000);
  std::vector<int> before = Cells(s);
  double esc = MonotonicMsExact();
  SendKeys(s, "\x1b");
  double reacted = -1;
  while (reacted < 0 && MonotonicMsExact() - esc < 5000) {
    Settle(s, 1, 2);
    if (Cells(s) != before) reacted = s.lastOutputMs;
    if (reacted < 0 && WaitExit(s, 0)) reacted = MonotonicMsExact();
  }
  f["Esc to reaction (ms)"] = (reacted < 0 ? MonotonicMsExact() : reacted) - esc;
  EndSession(s);
  return f;
}

// Enter on an option whose command is true, until the menu is back.
double RoundTrip(const std::vector<std::string>& argv) {
  PtySession s;
  StartSession(s, argv, {"HT", "USER=bench", "PRINTER"}, gDir);
  Settle(s, 200, 10000);
  std::vector<double> times;
  for (int i = 0; i < 5; i++) {
    size_t was = s.bytesReceived;
    double start = MonotonicMsExact();
    SendKeys(s, "\r");
    while (s.bytesReceived == was && MonotonicMsExact() - start < 5000) Settle(s, 1, 5);
    times.push_back(SettleFrom(s, start, 150));
  }
  EndSession(s);
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  char resolved[4096];
  gBuild = realpath(argc > 1 ? argv[1] : "build", resolved) ? resolved : "build";
  int runs = argc > 2 ? atoi(argv[2]) : 3;
  char pattern[] = "/tmp/qxbench.XXXXXX";
  gDir = mkdtemp(pattern);
  std::string script = "%Choose\n";
  for (int i = 1; i <= 10; i++) script += "Option " + std::to_string(i) + (i < 10 ? " " : "") + "\n  true\n";
  std::ofstream(gDir + "/bench.mnu") << script;
  std::vector<Program> programs = Programs();
  std::map<std::string, std::map<std::string, std::vector<double>>> all;
  std::vector<std::string> order;
  for (int r = 0; r < runs; r++) {
    for (const Program& p : programs) {
      Figures f = Run(p, r < 2);
      f.merge(FirstFrameWithoutRep(p));
      for (auto& [name, value] : f) {
        if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
        all[name][p.name].push_back(value);
      }
    }
  }
  // The round trip: the launcher against the same loop around dialog.
  std::string loop = "item=1; while true; do item=$(dialog --default-item \"$item\" --menu Choose 20 60 10";
  for (int i = 1; i <= 10; i++) loop += " " + std::to_string(i) + " 'Option " + std::to_string(i) + "'";
  loop += " 3>&1 1>&2 2>&3) || break; true; done";
  all["round trip (ms)"]["QX Menu"].push_back(RoundTrip({gBuild + "/menu", "bench"}));
  all["round trip (ms)"]["dialog"].push_back(RoundTrip({"/bin/bash", "-c", loop}));
  order.push_back("round trip (ms)");

  printf("%-36s %12s %12s %12s %10s\n", "figure (median)", "QX Menu", "dialog", "whiptail", "QX/best");
  for (const std::string& name : order) {
    auto& row = all[name];
    double qx = Median(row["QX Menu"]);
    double best = -1;
    for (const char* peer : {"dialog", "whiptail"}) {
      if (row[peer].empty()) continue;
      double v = Median(row[peer]);
      if (best < 0 || v < best) best = v;
    }
    auto cell = [&](const char* who) {
      return row[who].empty() ? std::string("-") : std::to_string(Median(row[who])).substr(0, 9);
    };
    std::string ratio = best > 0 ? std::to_string(qx / best).substr(0, 5) : (qx == 0 ? "0/0" : "-");
    printf("%-36s %12s %12s %12s %10s\n", name.c_str(), cell("QX Menu").c_str(), cell("dialog").c_str(),
           cell("whiptail").c_str(), ratio.c_str());
  }

  // Scale: start-up and peak memory for growing scripts, and entering a
  // menu of 10,000 options.
  printf("\n%-28s %12s %12s %12s %12s\n", "script lines", "first frame", "peak KiB", "time growth",
         "memory growth");
  double previous = 0, previousMemory = 0;
  for (int lines : {1000, 10000, 100000}) {
    std::string big = "%Main\nBig\n  %Big\n";
    int menus = 0;
    while (static_cast<int>(std::count(big.begin(), big.end(), '\n')) < lines - 20001 && menus < 100000) {
      big += "%Menu" + std::to_string(++menus) + "\nOne\n  echo one\nTwo\n  echo two\n";
    }
    big += "%Big\n";
    int options = std::min(10000, (lines - static_cast<int>(std::count(big.begin(), big.end(), '\n'))) / 2);
    for (int o = 0; o < options; o++) big += "Option " + std::to_string(o) + "\n  true\n";
    std::ofstream(gDir + "/scale.mnu") << big;
    std::vector<double> times, memory;
    for (int r = 0; r < runs; r++) {
      PtySession s;
      double start = MonotonicMsExact();
      StartSession(s, {gBuild + "/MENUQX", "scale", "callchild"}, {"HT", "USER=bench"}, gDir);
      times.push_back(SettleFrom(s, start));
      memory.push_back(static_cast<double>(ProcStatus(s, "VmHWM")));
      EndSession(s);
    }
    double t = Median(times), m = Median(memory);
    auto growth = [](double now, double before) {
      return before > 0 ? std::to_string(now / before).substr(0, 4) + "x" : std::string("-");
    };
    printf("%-28d %9.1f ms %12.0f %12s %12s\n", lines, t, m, growth(t, previous).c_str(),
           growth(m, previousMemory).c_str());
    previous = t;
    previousMemory = m;
  }
  {
    std::vector<double> enter;
    for (int r = 0; r < runs; r++) {
      PtySession s;
      StartSession(s, {gBuild + "/MENUQX", "scale", "callchild"}, {"HT", "USER=bench"}, gDir);
      Settle(s, 150, 10000);
      size_t was = s.bytesReceived;
      double start = MonotonicMsExact();
      SendKeys(s, "\r");
      while (s.bytesReceived == was && MonotonicMsExact() - start < 5000) Settle(s, 1, 5);
      enter.push_back(SettleFrom(s, start));
      EndSession(s);
    }
    printf("%-28s %9.1f ms\n", "entering 10,000 options", Median(enter));
  }
  std::string remove = "rm -rf '" + gDir + "'";
  return system(remove.c_str()) == 0 ? 0 : 1;
}
