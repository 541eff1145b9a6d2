// Whole-process figures side by side: QX Menu against dialog and whiptail,
// each in an 80x25 pseudo-terminal with the same ten options. QX Menu runs
// alone (MENUQX) and as users run it (the launcher `menu`, which starts
// MENUQX); dialog and whiptail run with the 20x60 box and with their own
// automatic size (0 0 0). Every figure is the median of interleaved runs,
// printed with its minimum and maximum and QX Menu's ratio to the best peer.
//
// Usage: peers BUILD-DIR [RUNS] [FIGURE-PREFIX]
#include <dirent.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/harness/vterm_harness.h"

namespace {

std::string gBuild;
std::string gDir;
std::string gOnly;  // runs only the figures whose names start with this

// One way of running a program.
struct Program {
  std::string name;
  std::vector<std::string> argv;
  bool qx;       // QX Menu: MENUQX alone or the session
  bool session;  // the launcher with MENUQX under it
};

const char* const kAlone = "QX Menu";
const char* const kSession = "QX session";

// The same ten options for every program.
std::vector<std::string> PeerArgs(const std::string& program, bool automatic) {
  std::vector<std::string> argv = {program, "--menu", "Choose"};
  std::vector<std::string> size =
      automatic ? std::vector<std::string>{"0", "0", "0"} : std::vector<std::string>{"20", "60", "10"};
  argv.insert(argv.end(), size.begin(), size.end());
  for (int i = 1; i <= 10; i++) {
    argv.push_back(std::to_string(i));
    argv.push_back("Option " + std::to_string(i));
  }
  return argv;
}

std::vector<Program> Programs() {
  return {{kAlone, {gBuild + "/MENUQX", "bench", "callchild"}, true, false},
          {kSession, {gBuild + "/menu", "bench"}, true, true},
          {"dialog 20x60", PeerArgs("/usr/bin/dialog", false), false, false},
          {"dialog auto", PeerArgs("/usr/bin/dialog", true), false, false},
          {"whiptail 20x60", PeerArgs("/usr/bin/whiptail", false), false, false},
          {"whiptail auto", PeerArgs("/usr/bin/whiptail", true), false, false}};
}

// The environment of every run: a fixed user and no history.
std::vector<std::string> Env(const std::vector<std::string>& more = {}) {
  std::vector<std::string> env = {"HT", "USER=bench", "PRINTER"};
  env.insert(env.end(), more.begin(), more.end());
  return env;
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
      cells.push_back(CellCp437(s, row, column) * 1024 + (CellFg(s, row, column) + 2) * 32 + CellBg(s, row, column) +
                      2);
  return cells;
}

int Changed(const std::vector<int>& a, const std::vector<int>& b) {
  int n = 0;
  for (size_t i = 0; i < a.size(); i++) n += a[i] != b[i];
  return n;
}

// A field of /proc/PID/status in kB, 0 when missing.
long StatusOf(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line, prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return atol(line.c_str() + prefix.size());
  return 0;
}

// The children of a process, oldest first.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  long child;
  while (in >> child) children.push_back(static_cast<pid_t>(child));
  return children;
}

// The first child of a process, -1 without.
pid_t ChildOf(pid_t pid) {
  std::vector<pid_t> children = ChildrenOf(pid);
  return children.empty() ? -1 : children[0];
}

// The pages of a process in kB that no other process maps (its own heap,
// stack and written data): unlike the proportional set, it does not change
// with what else runs on the machine.
long PrivateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string line;
  long kib = 0;
  while (std::getline(in, line))
    if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0)
      kib += atol(line.c_str() + line.find(':') + 1);
  return kib;
}

using Figures = std::map<std::string, double>;

bool Wanted(const std::string& figure) { return gOnly.empty() || figure.rfind(gOnly, 0) == 0; }

// Esc until the program reacts: the first bytes it writes after the key (a
// box drawn, a menu left, the alternate screen left as dialog does on its
// way out), or its end. The screen is not what tells: the harness's
// terminal has no alternate screen, so dialog's exit changes no cell.
double EscToReaction(PtySession& s) {
  Settle(s, 200, 3000);
  size_t before = s.bytesReceived;
  double esc = MonotonicMsExact();
  SendKeys(s, "\x1b");
  double reacted = -1;
  while (reacted < 0 && MonotonicMsExact() - esc < 5000) {
    Settle(s, 1, 2);
    if (s.bytesReceived != before) reacted = s.lastOutputMs;
    if (reacted < 0 && WaitExit(s, 0)) reacted = MonotonicMsExact();
  }
  return (reacted < 0 ? MonotonicMsExact() : reacted) - esc;
}

// One run on xterm-256color: the first frame, Down keys, memory, Esc.
void Run(const Program& p, Figures& f) {
  PtySession s;
  double start = MonotonicMsExact();
  StartSession(s, p.argv, Env(), gDir);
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
  // The session's memory is the launcher's and its menu program's
  // together. Peak resident sets count the pages the processes share once
  // in each; the private figure counts only the pages of their own.
  std::vector<pid_t> processes = {s.pid};
  if (p.session)
    for (pid_t child : ChildrenOf(s.pid)) processes.push_back(child);
  long peak = 0, own = 0;
  for (pid_t process : processes) {
    peak += StatusOf(process, "VmHWM");
    own += PrivateOf(process);
  }
  f["peak memory (KiB)"] = static_cast<double>(peak);
  f["memory, private pages (KiB)"] = static_cast<double>(own);
  if (p.session) {
    f["peak memory: launcher (KiB)"] = static_cast<double>(StatusOf(s.pid, "VmHWM"));
    f["peak memory: MENUQX (KiB)"] = processes.size() > 1 ? static_cast<double>(StatusOf(processes[1], "VmHWM")) : 0;
  }
  f["Esc, own default (ms)"] = EscToReaction(s);
  EndSession(s);
  // The same with ESCDELAY=25 for every program.
  PtySession e;
  StartSession(e, p.argv, Env({"ESCDELAY=25"}), gDir);
  Settle(e, 150, 10000);
  f["Esc, ESCDELAY=25 (ms)"] = EscToReaction(e);
  EndSession(e);
}

// The first frame on another terminal type.
void FirstFrameOn(const Program& p, const std::string& term, Figures& f) {
  PtySession s;
  double start = MonotonicMsExact();
  StartSession(s, p.argv, Env({"TERM=" + term}), gDir);
  f["first frame, " + term + " (ms)"] = SettleFrom(s, start);
  f["first frame, " + term + " (bytes)"] = static_cast<double>(s.bytesReceived);
  EndSession(s);
}

// Every program at an idle menu at once: CPU used and wake-ups over 3 s.
void Idle(const std::vector<Program>& programs, std::map<std::string, Figures>& out) {
  std::vector<PtySession> sessions(programs.size());
  for (size_t i = 0; i < programs.size(); i++) StartSession(sessions[i], programs[i].argv, Env(), gDir);
  for (PtySession& s : sessions) Settle(s, 300, 10000);
  auto wakeups = [](pid_t pid) {
    return StatusOf(pid, "voluntary_ctxt_switches") + StatusOf(pid, "nonvoluntary_ctxt_switches");
  };
  std::vector<double> cpu(programs.size());
  std::vector<long> switches(programs.size());
  // The session's menu program is what waits for keys.
  std::vector<pid_t> waiting(programs.size());
  for (size_t i = 0; i < programs.size(); i++) {
    waiting[i] = programs[i].session ? ChildOf(sessions[i].pid) : sessions[i].pid;
    cpu[i] = CpuSeconds(sessions[i]);
    switches[i] = wakeups(waiting[i]);
  }
  sleep(3);
  for (size_t i = 0; i < programs.size(); i++) {
    // Switches on the pseudo-terminal while the bench read it count too:
    // none come from an idle program.
    out[programs[i].name]["CPU at idle, 3 s (ms)"] = (CpuSeconds(sessions[i]) - cpu[i]) * 1000;
    out[programs[i].name]["wake-ups per second"] = (wakeups(waiting[i]) - switches[i]) / 3.0;
  }
  for (PtySession& s : sessions) EndSession(s);
}

// CPU seconds of a process and of its children that ended, from
// /proc/PID/stat (utime, stime, cutime, cstime).
double TreeCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::vector<std::string> fields;
  std::string field;
  for (size_t i = close + 2; i <= line.size(); i++) {
    if (i == line.size() || line[i] == ' ') {
      fields.push_back(field);
      field.clear();
    } else {
      field += line[i];
    }
  }
  double ticks = 0;
  for (size_t f = 11; f <= 14 && f < fields.size(); f++) ticks += atof(fields[f].c_str());
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Enter on an option whose command is true, until the menu is back, TRIPS
// times: the trips' times, sorted, and the CPU every process of the loop
// used per trip (less disturbed than the time on a busy machine).
// With PIN, the loop's processes may run only on those processors.
std::vector<double> Trips(const std::vector<std::string>& argv, int trips, double* cpuPerTrip,
                          const cpu_set_t* pin = nullptr) {
  PtySession s;
  cpu_set_t before;
  if (pin) {
    // The loop's first process inherits them at its fork.
    sched_getaffinity(0, sizeof before, &before);
    sched_setaffinity(0, sizeof *pin, pin);
  }
  StartSession(s, argv, Env(), gDir);
  if (pin) sched_setaffinity(0, sizeof before, &before);
  Settle(s, 200, 10000);
  std::vector<double> times;
  double cpu = TreeCpuSeconds(s.pid);
  for (int i = 0; i < trips; i++) {
    size_t was = s.bytesReceived;
    double start = MonotonicMsExact();
    SendKeys(s, "\r");
    while (s.bytesReceived == was && MonotonicMsExact() - start < 5000) Settle(s, 1, 5);
    times.push_back(SettleFrom(s, start, 150));
  }
  // The CPU of the menu program now on the screen counts too.
  pid_t child = ChildOf(s.pid);
  double used = TreeCpuSeconds(s.pid) - cpu + (child > 0 ? TreeCpuSeconds(child) : 0);
  EndSession(s);
  std::sort(times.begin(), times.end());
  *cpuPerTrip = used * 1000 / trips;
  return times;
}

// The median trip of 20 and the CPU per trip.
void RoundTrip(const std::vector<std::string>& argv, Figures& f) {
  double cpu = 0;
  std::vector<double> times = Trips(argv, 20, &cpu);
  f["round trip (ms)"] = times[times.size() / 2];
  f["round trip, CPU (ms)"] = cpu;
}

// The value below which a share of sorted times lies.
double Percentile(const std::vector<double>& sorted, double share) {
  size_t at = static_cast<size_t>(share * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(at, sorted.size() - 1)];
}

// The same hand-off loop written as a shell script around a peer.
std::vector<std::string> ShellLoop(const std::string& program, bool automatic) {
  std::string loop = "item=1; while true; do item=$(" + program + " --default-item \"$item\" --menu Choose " +
                     (automatic ? "0 0 0" : "20 60 10");
  for (int i = 1; i <= 10; i++) loop += " " + std::to_string(i) + " 'Option " + std::to_string(i) + "'";
  loop += " 3>&1 1>&2 2>&3) || break; true; done";
  return {"/bin/bash", "-c", loop};
}

// The round trip on two loaded cores: the session (and each shell loop)
// may run only on two processors, each kept busy by a process that spins
// there the whole time, as on a small machine doing other work. The
// benchmark itself, the terminal's side, runs anywhere.
void LoadedRoundTrips(int trips) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 3) {
    printf("\nround trip on two loaded cores: needs three processors or more\n");
    return;
  }
  // The last two processors this process may use.
  std::vector<int> cpus;
  for (int c = CPU_SETSIZE - 1; c >= 0 && cpus.size() < 2; c--)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int c : cpus) CPU_SET(c, &two);
  std::vector<pid_t> busy;
  for (int c : cpus) {
    pid_t pid = fork();
    if (pid == 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(c, &one);
      sched_setaffinity(0, sizeof one, &one);
      for (volatile unsigned long n = 0;; n++) {
      }
    }
    if (pid > 0) busy.push_back(pid);
  }
  const std::pair<const char*, std::vector<std::string>> loops[] = {{kSession, {gBuild + "/menu", "bench"}},
                                                                    {"whiptail auto", ShellLoop("whiptail", true)},
                                                                    {"whiptail 20x60", ShellLoop("whiptail", false)}};
  printf("\nround trip on two loaded cores (processors %d and %d, each with a process that spins), %d trips\n", cpus[1],
         cpus[0], trips);
  printf("%-16s %10s %10s %10s %10s %14s\n", "loop", "median ms", "p90 ms", "p99 ms", "max ms", "CPU/trip ms");
  for (const auto& [who, loop] : loops) {
    double cpu = 0;
    std::vector<double> times = Trips(loop, trips, &cpu, &two);
    printf("%-16s %10.2f %10.2f %10.2f %10.2f %14.2f\n", who, Percentile(times, 0.5), Percentile(times, 0.9),
           Percentile(times, 0.99), times.back(), cpu);
  }
  for (pid_t pid : busy) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

// The screen saver's bytes per second once it runs (QX Menu alone has one).
double ScreenSaverBytesPerSecond() {
  PtySession s;
  StartSession(s, {gBuild + "/MENUQX", "bench", "callchild", "/S:0.02"}, Env(), gDir);
  Settle(s, 200, 10000);
  // The saver starts after a second without keys.
  Settle(s, 1500, 4000);
  size_t was = s.bytesReceived;
  double start = MonotonicMsExact();
  while (MonotonicMsExact() - start < 3000) Settle(s, 50, 100);
  double seconds = (MonotonicMsExact() - start) / 1000;
  EndSession(s);
  return (s.bytesReceived - was) / seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A figure as text: whole numbers without a fraction.
std::string Show(double v) {
  char text[32];
  snprintf(text, sizeof text, v >= 100 || v == static_cast<long>(v) ? "%.0f" : "%.2f", v);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  char resolved[4096];
  gBuild = realpath(argc > 1 ? argv[1] : "build", resolved) ? resolved : "build";
  int runs = std::max(argc > 2 ? atoi(argv[2]) : 9, 1);
  gOnly = argc > 3 ? argv[3] : "";
  char pattern[] = "/tmp/qxbench.XXXXXX";
  gDir = mkdtemp(pattern);
  std::string script = "%Choose\n";
  for (int i = 1; i <= 10; i++) script += "Option " + std::to_string(i) + (i < 10 ? " " : "") + "\n  true\n";
  std::ofstream(gDir + "/bench.mnu") << script;
  std::vector<Program> programs = Programs();
  std::vector<std::string> columns;
  for (const Program& p : programs) columns.push_back(p.name);

  // all[figure][program]: the values of every run.
  std::map<std::string, std::map<std::string, std::vector<double>>> all;
  std::vector<std::string> order;
  auto keep = [&](const std::string& who, const Figures& f) {
    for (auto& [name, value] : f) {
      if (!Wanted(name)) continue;
      if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(name);
      all[name][who].push_back(value);
    }
  };
  // Runs interleave the programs: run r of every program before run r + 1.
  for (int r = 0; r < runs; r++) {
    for (const Program& p : programs) {
      Figures f;
      if (Wanted("first frame (") || Wanted("bytes") || Wanted("peak") || Wanted("memory") || Wanted("Esc")) Run(p, f);
      for (const char* term : {"screen-256color", "tmux-256color", "linux"})
        if (Wanted(std::string("first frame, ") + term)) FirstFrameOn(p, term, f);
      keep(p.name, f);
    }
    if (Wanted("CPU") || Wanted("wake")) {
      std::map<std::string, Figures> idle;
      Idle(programs, idle);
      for (auto& [who, f] : idle) keep(who, f);
    }
    if (Wanted("round trip")) {
      const std::pair<const char*, std::vector<std::string>> loops[] = {
          {kSession, {gBuild + "/menu", "bench"}},
          {"dialog 20x60", ShellLoop("dialog", false)},
          {"dialog auto", ShellLoop("dialog", true)},
          {"whiptail 20x60", ShellLoop("whiptail", false)},
          {"whiptail auto", ShellLoop("whiptail", true)}};
      for (const auto& [who, loop] : loops) {
        Figures f;
        RoundTrip(loop, f);
        keep(who, f);
      }
    }
    if (Wanted("screen saver")) keep(kAlone, {{"screen saver (bytes/s)", ScreenSaverBytesPerSecond()}});
  }

  printf("median of %d interleaved runs; below each median its min..max\n", runs);
  printf("%-34s", "figure");
  for (const std::string& c : columns) printf(" %14s", c.c_str());
  printf(" %8s %8s\n", "QX/best", "ses/best");
  for (const std::string& name : order) {
    auto& row = all[name];
    double best = -1;
    for (const Program& p : programs) {
      if (p.qx || row[p.name].empty()) continue;
      double v = Median(row[p.name]);
      if (best < 0 || v < best) best = v;
    }
    auto ratio = [&](const char* who) {
      if (row[who].empty() || best < 0) return std::string("-");
      double qx = Median(row[who]);
      if (best == 0) return std::string(qx == 0 ? "0/0" : "-");
      char text[16];
      snprintf(text, sizeof text, "%.3f", qx / best);
      return std::string(text);
    };
    printf("%-34s", name.c_str());
    for (const std::string& c : columns) printf(" %14s", row[c].empty() ? "-" : Show(Median(row[c])).c_str());
    printf(" %8s %8s\n", ratio(kAlone).c_str(), ratio(kSession).c_str());
    printf("%-34s", "");
    for (const std::string& c : columns) {
      if (row[c].empty()) {
        printf(" %14s", "");
        continue;
      }
      auto [low, high] = std::minmax_element(row[c].begin(), row[c].end());
      printf(" %14s", (Show(*low) + ".." + Show(*high)).c_str());
    }
    printf("\n");
  }

  if (Wanted("round trip on two loaded cores")) LoadedRoundTrips(200);

  // Scale: start-up and peak memory for growing scripts, and entering a
  // menu of 10,000 options.
  if (Wanted("scale")) {
    printf("\n%-28s %12s %12s %12s %12s %14s\n", "script lines", "first frame", "peak KiB", "time growth",
           "memory growth", "bytes per line");
    double previous = 0, previousMemory = 0, smallest = 0;
    for (int lines : {1000, 10000, 100000, 1000000}) {
      std::string big = "%Main\nBig\n  %Big\n";
      int count = 3;
      while (count < lines - 20001) {
        big += "%Menu" + std::to_string(count) + "\nOne\n  echo one\nTwo\n  echo two\n";
        count += 5;
      }
      big += "%Big\n";
      int options = std::min(10000, (lines - static_cast<int>(std::count(big.begin(), big.end(), '\n'))) / 2);
      for (int o = 0; o < options; o++) big += "Option " + std::to_string(o) + "\n  true\n";
      std::ofstream(gDir + "/scale.mnu") << big;
      std::vector<double> times, memory;
      for (int r = 0; r < runs; r++) {
        PtySession s;
        double start = MonotonicMsExact();
        StartSession(s, {gBuild + "/MENUQX", "scale", "callchild"}, Env(), gDir);
        times.push_back(SettleFrom(s, start));
        memory.push_back(static_cast<double>(ProcStatus(s, "VmHWM")));
        EndSession(s);
      }
      double t = Median(times), m = Median(memory);
      auto growth = [](double now, double before) {
        return before > 0 ? std::to_string(now / before).substr(0, 4) + "x" : std::string("-");
      };
      // The peak over the smallest script's, per line: the file and its model.
      if (smallest == 0) smallest = m;
      printf("%-28d %9.1f ms %12.0f %12s %12s %14.1f\n", lines, t, m, growth(t, previous).c_str(),
             growth(m, previousMemory).c_str(), (m - smallest) * 1024 / lines);
      previous = t;
      previousMemory = m;
    }
    std::vector<double> enter;
    for (int r = 0; r < runs; r++) {
      PtySession s;
      StartSession(s, {gBuild + "/MENUQX", "scale", "callchild"}, Env(), gDir);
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
