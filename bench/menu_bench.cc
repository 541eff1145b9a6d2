// Figures inside one process: loading scripts, the first frame, entering a
// large menu, and the bytes one Down key sends to the terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "batch/batch.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "menu/main_loop.h"
#include "menu/menu_prep.h"
#include "menu/palette.h"
#include "menu/screen/header.h"
#include "menu/screen/prompts.h"
#include "menu/screen/window.h"
#include "menu/settings.h"
#include "names/name_cache.h"
#include "script/check.h"
#include "script/script.h"
#include "script/script_file.h"
#include "tests/harness/fuse_mount.h"
#include "tests/harness/headless_terminal.h"
#include "tests/harness/show_script.h"

namespace {

// A script of small menus reached from the top one.
std::string SmallMenus(int menus) {
  std::string script = "%Main\n";
  for (int m = 1; m < menus; m++) script += "Menu " + std::to_string(m) + "\n  %Menu" + std::to_string(m) + "\n";
  for (int m = 1; m < menus; m++) {
    script += "%Menu" + std::to_string(m) + "\n";
    for (int o = 0; o < 8; o++) script += "Option " + std::to_string(o) + "\n  echo " + std::to_string(o) + "\n";
  }
  return script;
}

// 2,000 small menus, one menu of 5,000 options, one option of 5,000 commands.
std::string LargeScript() {
  std::string script = "%Main\nBig\n  %Big\n" + SmallMenus(2000).substr(6);
  script += "%Big\n";
  for (int o = 0; o < 5000; o++)
    script += "Option " + std::to_string(5000 - o) + "\n  echo " + std::to_string(o) + "\n";
  script += "Many commands\n";
  for (int c = 0; c < 5000; c++) script += "  echo " + std::to_string(c) + "\n";
  return script;
}

// Loads a script and draws the first complete frame, as start-up does.
void StartUp(const std::string& text) {
  StartHeadlessConsole(true);
  ShowScript(text, "BENCH.mnu");
  FlushScreen();
}

void BM_StartUpFiftyMenus(benchmark::State& state) {
  std::string text = SmallMenus(50);
  for (auto _ : state) StartUp(text);
  state.counters["first_frame_bytes"] = static_cast<double>(gHeadless.sent.size());
}
BENCHMARK(BM_StartUpFiftyMenus)->Unit(benchmark::kMicrosecond);

void BM_StartUpLargeScript(benchmark::State& state) {
  std::string text = LargeScript();
  for (auto _ : state) StartUp(text);
  state.counters["script_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_StartUpLargeScript)->Unit(benchmark::kMillisecond);

void BM_EnterFiveThousandOptionMenu(benchmark::State& state) {
  std::string text = LargeScript();
  for (auto _ : state) {
    state.PauseTiming();
    StartUp(text);
    state.ResumeTiming();
    ActOnKey("\r");  // Big is the top menu's first option
    FlushScreen();
  }
}
BENCHMARK(BM_EnterFiveThousandOptionMenu)->Unit(benchmark::kMillisecond);

void BM_BytesForOneDown(benchmark::State& state) {
  StartUp(SmallMenus(50));
  size_t bytes = 0, downs = 0;
  for (auto _ : state) {
    gHeadless.sent.clear();
    ActOnKey(ExtendedKey(KEY_SCAN_DOWN));
    FlushScreen();
    bytes += gHeadless.sent.size();
    downs++;
  }
  // The mean: a Down from the last option wraps the bar to the first.
  state.counters["bytes_per_down"] = static_cast<double>(bytes) / static_cast<double>(downs);
}
BENCHMARK(BM_BytesForOneDown);

// A menu of 100,000 options: A first, C last, B between.
std::string HundredThousandOptions() {
  std::string script = "%Main\nA first\n  true\nC last\n  true\n";
  for (int o = 2; o < 100000; o++) script += "B " + std::to_string(o) + "\n  true\n";
  return script;
}

// A first-letter jump over 99,999 options (from the first to the last),
// drawn once; then back to the first over the wrap.
void BM_JumpOverManyOptions(benchmark::State& state) {
  StartUp(HundredThousandOptions());
  for (auto _ : state) {
    ActOnKey("c");
    FlushScreen();
    ActOnKey("a");
    FlushScreen();
  }
}
BENCHMARK(BM_JumpOverManyOptions)->Unit(benchmark::kMicrosecond);

// Coming back from a hand-off on option 99,999: the replay of HT.
void BM_ReturnToOption99999(benchmark::State& state) {
  std::string text = HundredThousandOptions();
  setenv("HT", "99999;", 1);
  for (auto _ : state) {
    state.PauseTiming();
    StartUp(text);
    state.ResumeTiming();
    std::string key;
    while (NextReplayedKey(&key)) ActOnKey(key);
    FlushScreen();
  }
  unsetenv("HT");
}
BENCHMARK(BM_ReturnToOption99999)->Iterations(10)->Unit(benchmark::kMicrosecond);

// A Down key in a menu directory of many files: each drawn selection looks
// for BULLETIN.TXT without regard to case, and the answer must not cost a
// listing of the directory per key.
void BM_DownInDirectoryOf(benchmark::State& state) {
  char pattern[] = "/tmp/qxbenchdir.XXXXXX";
  std::string dir = mkdtemp(pattern);
  for (int64_t i = 0; i < state.range(0); i++) {
    int fd = open((dir + "/file" + std::to_string(i) + ".dat").c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd >= 0) close(fd);
  }
  char previous[4096];
  if (!getcwd(previous, sizeof previous) || chdir(dir.c_str()) != 0) state.SkipWithError("no directory");
  StartUp(SmallMenus(50));
  for (auto _ : state) {
    ActOnKey(ExtendedKey(KEY_SCAN_DOWN));
    FlushScreen();
  }
  if (chdir(previous) != 0) state.SkipWithError("cannot go back");
  if (system(("rm -rf '" + dir + "'").c_str()) != 0) state.SkipWithError("cannot clean up");
}
BENCHMARK(BM_DownInDirectoryOf)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond);

// A Down in a shared menu directory of 20,000 files seen through a FUSE
// mount (as one login server sees a network file system: no inotify from
// the other servers), while another server's sessions hand off in it all
// the time (a file made and removed every 2 ms through the directory
// itself). The goal: 2 ms at the median.
void BM_DownInSharedDirectoryWhileAnotherHostHandsOff(benchmark::State& state) {
  std::string why = FuseUnavailable();
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  char pattern[] = "/tmp/qxbenchnfs.XXXXXX";
  std::string dir = mkdtemp(pattern);
  mkdir((dir + "/server").c_str(), 0755);
  for (int i = 0; i < 20000; i++) {
    int fd = open((dir + "/server/file" + std::to_string(i) + ".dat").c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd >= 0) close(fd);
  }
  FuseMount host;
  if (!host.Mount(dir + "/server", dir + "/host", false)) {
    state.SkipWithError("bindfs did not mount");
    return;
  }
  std::atomic<bool> stop{false};
  std::thread other([&] {
    for (long n = 0; !stop; n++) {
      std::string name = dir + "/server/MENA" + std::to_string(n % 1000) + ".bat";
      int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0600);
      if (fd >= 0) close(fd);
      unlink(name.c_str());
      usleep(2000);
    }
  });
  char previous[4096];
  if (!getcwd(previous, sizeof previous) || chdir(host.point.c_str()) != 0) state.SkipWithError("no directory");
  StartUp(SmallMenus(50));
  for (auto _ : state) {
    ActOnKey(ExtendedKey(KEY_SCAN_DOWN));
    FlushScreen();
  }
  stop = true;
  other.join();
  if (chdir(previous) != 0) state.SkipWithError("cannot go back");
  ForgetListings();
  host.Unmount();
  if (system(("rm -rf '" + dir + "'").c_str()) != 0) state.SkipWithError("cannot clean up");
}
BENCHMARK(BM_DownInSharedDirectoryWhileAnotherHostHandsOff)->Unit(benchmark::kMicrosecond)->MinTime(2);

// 8,000 files changed in the 100,000-file menu directory (arg 1), or in
// another directory (arg 0), then the next Down: the name cache follows a
// flood of events with one new listing, so the two stay close.
void BM_DownAfterEightThousandChanges(benchmark::State& state) {
  char pattern[] = "/tmp/qxbenchdir.XXXXXX", otherPattern[] = "/tmp/qxbenchother.XXXXXX";
  std::string dir = mkdtemp(pattern), other = mkdtemp(otherPattern);
  for (int i = 0; i < 100000; i++) {
    int fd = open((dir + "/file" + std::to_string(i) + ".dat").c_str(), O_CREAT | O_WRONLY, 0600);
    if (fd >= 0) close(fd);
  }
  std::string changed = state.range(0) ? dir : other;
  char previous[4096];
  if (!getcwd(previous, sizeof previous) || chdir(dir.c_str()) != 0) state.SkipWithError("no directory");
  StartUp(SmallMenus(50));
  ActOnKey(ExtendedKey(KEY_SCAN_DOWN));
  FlushScreen();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 8000; i++) {
      int fd =
          open((changed + "/new" + std::to_string(round) + "_" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600);
      if (fd >= 0) close(fd);
    }
    round++;
    state.ResumeTiming();
    ActOnKey(ExtendedKey(KEY_SCAN_DOWN));
    FlushScreen();
  }
  if (chdir(previous) != 0) state.SkipWithError("cannot go back");
  if (system(("rm -rf '" + dir + "' '" + other + "'").c_str()) != 0) state.SkipWithError("cannot clean up");
}
BENCHMARK(BM_DownAfterEightThousandChanges)->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);

// A script of a million lines in the shape of everyday scripts: small menus
// of two options with a command each, and one menu of 10,000 options.
std::string MillionLines() {
  std::string script = "%Main\nBig\n  %Big\n";
  for (int m = 1; m <= 196000; m++) script += "%Menu" + std::to_string(m) + "\nOne\n  echo one\nTwo\n  echo two\n";
  script += "%Big\n";
  for (int o = 0; o < 10000; o++) script += "Option " + std::to_string(o) + "\n  true\n";
  return script;
}

// The heap in use, in bytes: small blocks and those mapped on their own.
double HeapInUse() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<double>(info.uordblks + info.hblkhd);
}

// Start-up from a script file of a million lines to the first complete
// frame, as the menu program does it: reading, both loader passes, the top
// menu drawn. The memory the loaded script holds beyond the file's own size
// is given per line.
void BM_StartUpMillionLines(benchmark::State& state) {
  char pattern[] = "/tmp/qxbenchbig.XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string text = MillionLines();
  std::ofstream(dir + "/big.mnu") << text;
  double lines = static_cast<double>(std::count(text.begin(), text.end(), '\n'));
  double fileBytes = static_cast<double>(text.size());
  std::string().swap(text);
  double held = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Assigning an empty text would keep the old one's buffer.
    std::string().swap(gScript.fileText);
    gScript = MenuScript{};
    double before = HeapInUse();
    state.ResumeTiming();
    StartHeadlessConsole(true);
    ReadSettings();
    ChoosePalette(false);
    gScript.scriptName = dir + "/big.mnu";
    if (!CountScript()) state.SkipWithError("cannot read the script");
    PrepareMenuStack(gScript.menuCount);
    LoadScript();
    SetColours(gPalette.fgCyan, gPalette.bgBlue);
    DrawHeader();
    SetUpTopMenu();
    ShowTopMenu();
    FlushScreen();
    state.PauseTiming();
    held = HeapInUse() - before;
    state.ResumeTiming();
  }
  state.counters["lines"] = lines;
  state.counters["file_bytes_per_line"] = fileBytes / lines;
  state.counters["held_bytes_per_line"] = (held - fileBytes) / lines;
  gScript = MenuScript{};
  if (system(("rm -rf '" + dir + "'").c_str()) != 0) state.SkipWithError("cannot clean up");
}
BENCHMARK(BM_StartUpMillionLines)->Unit(benchmark::kMillisecond);

// The script checker on 50,000 menus, each reached from the top one: the
// duplicate and reach checks look each name up once (the goal: linear,
// under 2 s).
void BM_CheckFiftyThousandMenus(benchmark::State& state) {
  std::string text = SmallMenus(50000);
  for (auto _ : state) {
    std::vector<Finding> findings = CheckScriptText(text, CheckContext{});
    benchmark::DoNotOptimize(findings);
  }
  gScript = MenuScript{};
}
BENCHMARK(BM_CheckFiftyThousandMenus)->Unit(benchmark::kMillisecond);

// A command line of many prompt markers, every answer already given: the
// time grows with the markers, not with their square.
void BM_ExpandManyMarkers(benchmark::State& state) {
  StartHeadless(true);
  std::string command = "echo";
  for (int64_t i = 0; i < state.range(0); i++) command += " @1\"Word\"";
  for (auto _ : state) {
    gPrompts.promptValues[1] = "answer";
    benchmark::DoNotOptimize(ExpandPrompts(command));
  }
  gPrompts.promptValues[1].clear();
}
BENCHMARK(BM_ExpandManyMarkers)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One program of a batch started and waited for, as a launcher that leads
// its terminal's session starts it (posix_spawn with the program's signal
// settings).
void BM_StartProgram(benchmark::State& state) {
  for (auto _ : state) {
    pid_t pid = -1;
    StartProgram("/bin/true", {"true"}, -1, -1, &pid);
    benchmark::DoNotOptimize(WaitPrograms({pid}, nullptr));
  }
}
BENCHMARK(BM_StartProgram)->Unit(benchmark::kMicrosecond);

}  // namespace
