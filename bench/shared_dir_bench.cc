// Hand-offs in one shared menu directory: sessions of the launcher, each in
// its own pseudo-terminal, choose an option as fast as they can (hand-offs
// per second for 1, 8 and 32 sessions), then each once every 2 seconds
// (latency from Enter until the command ran: median, p90, p99, maximum).
// Usage: shared_dir_bench BUILD_DIR
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/fuse_mount.h"
#include "tests/harness/vterm_harness.h"

namespace {

std::string gBuild, gDir;
std::string gMenus;  // the menu directory the sessions see: gDir/menus, or a mount of it

// Lines in a session's log (each choice writes one).
long LogLines(const std::string& name) {
  struct stat st;
  if (stat((gDir + "/logs/" + name + ".txt").c_str(), &st) != 0) return 0;
  return st.st_size / static_cast<long>(name.size() + 2);
}

bool StartOne(PtySession& s, const std::string& name) {
  std::vector<std::string> env = {"HT", "QXUSER=" + name, "QXDRIVES=F:" + gMenus + ";L:" + gDir + "/logs"};
  if (!StartSession(s, {gBuild + "/menu", "bench"}, env, gMenus)) return false;
  return WaitForText(s, "QX Menu v1.82", 10000);
}

// Waits until a session's log has a number of lines; false after 20 s.
bool WaitForLines(PtySession& s, const std::string& name, long lines) {
  long start = MonotonicMs();
  while (LogLines(name) < lines) {
    if (MonotonicMs() - start > 20000) return false;
    Settle(s, 1, 2);
  }
  return true;
}

// Every session presses Enter again the moment its command has run, for
// seconds; hand-offs per second over all of them. The latency of each
// hand-off (Enter until the command ran) goes to latencies, when given.
double Throughput(int sessions, double seconds, int round, std::vector<double>* latencies = nullptr) {
  std::vector<std::thread> threads;
  std::mutex lock;
  std::atomic<long> done{0};
  std::atomic<bool> go{false};
  std::atomic<int> ready{0};
  for (int i = 0; i < sessions; i++) {
    threads.emplace_back([&, i] {
      std::string name = "t" + std::to_string(round) + "x" + std::to_string(i);
      PtySession s;
      bool ok = StartOne(s, name);
      Settle(s, 50, 1000);
      ready++;
      while (!go) Settle(s, 5, 10);
      long start = MonotonicMs();
      for (long k = 1; ok && MonotonicMs() - start < seconds * 1000; k++) {
        double sent = MonotonicMsExact();
        SendKeys(s, "\r");
        if (!WaitForLines(s, name, k)) {
          if (getenv("QX_BENCH_DEBUG")) fprintf(stderr, "%s\n", ScreenDump(s).c_str());
          break;
        }
        done++;
        if (latencies) {
          std::lock_guard<std::mutex> guard(lock);
          latencies->push_back(MonotonicMsExact() - sent);
        }
      }
      HangUp(s);
      WaitExit(s, 2000);
      EndSession(s);
    });
  }
  while (ready < sessions) usleep(10000);
  long start = MonotonicMs();
  go = true;
  for (std::thread& t : threads) t.join();
  if (latencies) std::sort(latencies->begin(), latencies->end());
  double elapsed = static_cast<double>(MonotonicMs() - start) / 1000.0;
  return static_cast<double>(done) / std::min(elapsed, seconds + 0.5);
}

// Sessions choosing once every 2 s each, started at spread moments; the
// latency of every hand-off in ms, sorted.
std::vector<double> Latencies(int sessions, int choices) {
  std::vector<std::thread> threads;
  std::mutex lock;
  std::vector<double> all;
  std::atomic<int> ready{0};
  for (int i = 0; i < sessions; i++) {
    threads.emplace_back([&, i] {
      std::string name = "l" + std::to_string(i);
      PtySession s;
      bool ok = StartOne(s, name);
      Settle(s, 50, 1000);
      ready++;
      while (ready < sessions) Settle(s, 5, 10);
      double next = MonotonicMsExact() + 2000.0 * i / sessions;
      for (int k = 1; ok && k <= choices; k++) {
        while (MonotonicMsExact() < next) Settle(s, 1, 2);
        double sent = MonotonicMsExact();
        SendKeys(s, "\r");
        if (!WaitForLines(s, name, k)) break;
        double latency = MonotonicMsExact() - sent;
        {
          std::lock_guard<std::mutex> guard(lock);
          all.push_back(latency);
        }
        next += 2000;
      }
      HangUp(s);
      WaitExit(s, 2000);
      EndSession(s);
    });
  }
  for (std::thread& t : threads) t.join();
  std::sort(all.begin(), all.end());
  return all;
}

double At(const std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  size_t i = std::min(sorted.size() - 1, static_cast<size_t>(fraction * static_cast<double>(sorted.size())));
  return sorted[i];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: shared_dir_bench BUILD_DIR\n");
    return 2;
  }
  char* real = realpath(argv[1], nullptr);
  gBuild = real ? real : argv[1];
  free(real);
  char pattern[] = "/tmp/qxshared.XXXXXX";
  gDir = mkdtemp(pattern);
  mkdir((gDir + "/menus").c_str(), 0777);
  gMenus = gDir + "/menus";
  mkdir((gDir + "/logs").c_str(), 0777);
  std::ofstream(gDir + "/menus/bench.mnu") << "%Bench\nRun\n  echo %QXUSER%>> L:\\%QXUSER%.txt\n";
  printf("| Sessions in one directory | Hand-offs per second, all sessions |\n|---|---|\n");
  int round = 0;
  for (int sessions : {1, 8, 32}) printf("| %d | %.0f |\n", sessions, Throughput(sessions, 3.0, round++));
  // 64 users choosing non-stop: a session that waits for another's
  // RUNMEN.BAT wakes when that file goes, not at every change of the
  // directory.
  std::vector<double> busy;
  double rate = Throughput(64, 5.0, round++, &busy);
  printf("\n64 sessions choosing non-stop: %.0f hand-offs per second, latency from Enter until the command ran\n",
         rate);
  printf("median %.1f ms, p90 %.1f ms, p99 %.1f ms, maximum %.1f ms\n", At(busy, 0.5), At(busy, 0.9), At(busy, 0.99),
         busy.empty() ? 0.0 : busy.back());
  std::vector<double> l = Latencies(32, 5);
  printf("\n32 sessions, each choosing once every 2 s: %zu hand-offs, latency from Enter until the command ran\n",
         l.size());
  printf("median %.1f ms, p90 %.1f ms, p99 %.1f ms, maximum %.1f ms\n", At(l, 0.5), At(l, 0.9), At(l, 0.99),
         l.empty() ? 0.0 : l.back());
  // 16 sessions in a directory of 10,000 files on a network file system
  // (a FUSE mount: no inotify, caches of its own).
  if (FuseUnavailable().empty()) {
    for (int i = 0; i < 10000; i++) std::ofstream(gDir + "/menus/file" + std::to_string(i) + ".dat");
    for (int i = 0; i < 32; i++) unlink((gDir + "/logs/l" + std::to_string(i) + ".txt").c_str());
    FuseMount host;
    if (host.Mount(gDir + "/menus", gDir + "/host", true)) {
      gMenus = host.point;
      std::vector<double> n = Latencies(16, 5);
      printf("\n16 sessions in a 10,000-file directory on a FUSE mount, each choosing once every 2 s: %zu hand-offs\n",
             n.size());
      printf("median %.1f ms, p90 %.1f ms, p99 %.1f ms, maximum %.1f ms\n", At(n, 0.5), At(n, 0.9), At(n, 0.99),
             n.empty() ? 0.0 : n.back());
      gMenus = gDir + "/menus";
    }
  }
  std::string command = "rm -rf '" + gDir + "'";
  return system(command.c_str()) == 0 ? 0 : 1;
}
