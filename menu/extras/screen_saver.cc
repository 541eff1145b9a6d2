// The screen saver. Times are on the monotonic clock, which never jumps, so
// midnight (and a changed system clock) does not disturb it.
#include <chrono>
#include <cmath>

#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "menu/extras/extras.h"
#include "menu/settings.h"

SaverState gSaver;

namespace {

constexpr char kHead = '\x94';  // ö

// A random whole number from 0 to n - 1.
int Random(SaverState& saver, int n) {
  return static_cast<int>(std::uniform_real_distribution<double>(0, 1)(saver.random) * n);
}

// The current time to the nearest whole second.
double NowRounded() { return std::floor(NowSeconds() + 0.5); }

// Writes one character at a row and column.
void Put(int row, int column, char ch, int attr) { PutText(row, column, std::string(1, ch), attr); }

// Chooses new steps at the edges and a new step count.
void Choose(SaverState& s) {
  do {
    if (s.segX[1] == 1) s.dx = Random(s, 2);
    if (s.segY[1] == 1) s.dy = Random(s, 2);
    if (s.segX[1] == 79) s.dx = -Random(s, 2);
    if (s.segY[1] == 23) s.dy = -Random(s, 2);
    s.stepsLeft = 10 + Random(s, 69);
  } while (s.dx == 0 && s.dy == 0);
}

// Runs the saver until a key, then puts the screen back.
void RunSaver() {
  std::string chars, attrs;
  SaveBlock(1, 1, 25, 80, chars, attrs);
  SetColours(7, 0);
  ClearScreen();
  gSaver.random.seed(static_cast<unsigned>(std::chrono::system_clock::now().time_since_epoch().count()));
  ClearScreen();
  PlaceCursor(-1, -1, 0, -1, -1);
  StartFigure(gSaver);
  for (;;) {
    double start = NowSeconds();
    // The idle countdown shows over the menu, not over the figure.
    double idle = IdleLogoutDue();
    if (idle >= 0 && start >= idle) break;
    if (StepFigure(gSaver)) {
      if (!ReadKey().empty()) {  // the waking key is dropped, but counts
        gIdle.lastKey = NowSeconds();
        break;
      }
      continue;
    }
    SleepUntil(start + 0.1);
  }
  RestoreBlock(1, 1, 25, 80, chars, attrs);
}

}  // namespace

void StartFigure(SaverState& s) {
  s.dx = 1;
  s.dy = 1;
  s.stepsLeft = 15;
  for (int i = 1; i <= 15; i++) {
    s.segX[i] = 1 + Random(s, 78);
    s.segY[i] = 1 + Random(s, 23);
  }
}

bool StepFigure(SaverState& s) {
  int nextX = s.segX[1] + s.dx;
  int nextY = s.segY[1] + s.dy;
  if (s.stepsLeft <= 0 || nextX < 1 || nextX > 79 || nextY < 1 || nextY > 23) {
    Choose(s);
    return true;
  }
  Put(s.segY[15], s.segX[15], ' ', 0x07);
  for (int i = 15; i >= 2; i--) {
    s.segX[i] = s.segX[i - 1];
    s.segY[i] = s.segY[i - 1];
  }
  s.segX[1] = nextX;
  s.segY[1] = nextY;
  for (int i = 15; i >= 2; i--) Put(s.segY[i], s.segX[i], 'O', 0x70);
  Put(s.segY[1], s.segX[1], kHead, 0x07);
  s.stepsLeft--;
  return false;
}

double ScreenSaverDue() {
  if (gSettings.SCREENSAVERON != 1) return -1;
  if (!gSaver.idleSet) return NowSeconds();
  return gSaver.idleSince + gSettings.SCREENSAVERDELAY;
}

void ScreenSaverTick(const std::string& key) {
  if (!gSaver.idleSet) {
    gSaver.idleSince = NowRounded();
    gSaver.idleSet = true;
  }
  if (!key.empty()) {
    gSaver.idleSince = NowRounded();
    return;
  }
  if (NowSeconds() < gSaver.idleSince + gSettings.SCREENSAVERDELAY) return;
  RunSaver();
  gSaver.idleSince = NowRounded();
}
