// The sweep of the menu directory for the leftovers of ended runs.
#include "handoff/handoff_files.h"
#include "launcher/launcher.h"

namespace {

// Seconds between two sweeps of the menu directory.
constexpr int kSweepSeconds = 2;

}  // namespace

// At most once in kSweepSeconds: reading a large shared directory after
// every command would cost each round trip its time.
bool SweepDue(const struct timespec& last, const struct timespec& now) {
  return last.tv_sec == 0 || now.tv_sec - last.tv_sec >= kSweepSeconds;
}

void SweepWhenDue(LauncherState& state) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (!SweepDue(state.lastSweep, now)) return;
  state.lastSweep = now;
  (state.hooks.sweep ? state.hooks.sweep : SweepLeftovers)(state.menuDirectory);
}
