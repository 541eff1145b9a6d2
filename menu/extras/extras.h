// The menu extras: exit password, screen saver, bulletin and about screen.
#pragma once

#include <random>
#include <string>

// Asks for the exit password; returns only when it was wrong.
void AskExitPassword();

// The figure of the screen saver and its motion.
struct SaverState {
  bool idleSet;
  double idleSince;  // on the monotonic clock, to the nearest second
  int segX[16];      // segments 1 (the head) to 15
  int segY[16];
  int dx;
  int dy;
  int stepsLeft;
  std::mt19937 random;
};

extern SaverState gSaver;

// After every poll at a menu: starts the saver when the keyboard has been
// idle for the delay; returns after a run that a key ended.
void ScreenSaverTick(const std::string& key);

// When the next tick may start the saver (for the main loop's wait).
double ScreenSaverDue();

// Scatters the figure and sets its first motion.
void StartFigure(SaverState& saver);

// One pass of the step loop: moves the figure one step and draws it, or,
// at an edge or when the steps are used up, chooses a new motion. True when
// it chose (the moment the keyboard is looked at).
bool StepFigure(SaverState& saver);

// Idle logout at the menu.
struct IdleState {
  bool started;
  long limit;      // seconds; 0 for none
  double lastKey;  // on the monotonic clock
};

extern IdleState gIdle;

// After every poll at a menu, and in its boxes and fields: once the
// keyboard has been idle for the limit less the countdown, a box counts
// down the last seconds; a key cancels it (the answer is true: the box was
// shown and is gone), otherwise the run ends with EXIT_IDLE.
bool IdleLogoutTick(const std::string& key);

// When the countdown is due (for the main loop's wait); below 0 for never.
double IdleLogoutDue();

// The countdown's length for a limit: 30 seconds, or half a short limit.
double IdleCountdownLength(long limit);

// Shows the bulletin once, when BULLETIN.TXT exists.
void ShowBulletin();

// Shows the about box until a key is pressed.
void ShowAbout();
