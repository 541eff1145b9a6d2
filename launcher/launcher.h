// The launcher `menu`: starts MENUQX in the menu directory, runs the batch
// files its runs leave, and starts it again.
#pragma once

#include <string>
#include <vector>

#include "handoff/held_channel.h"

// Exit statuses of the launcher besides those of MENUQX that it passes on.
constexpr int LAUNCHER_USAGE = 64;        // wrong command line
constexpr int LAUNCHER_NO_MENUQX = 65;    // MENUQX not found or not started
constexpr int LAUNCHER_REFUSED = 66;      // a hand-off batch failed the ownership check
constexpr int LAUNCHER_NO_COMMANDS = 67;  // started with -c: it runs no commands
constexpr int LAUNCHER_NO_SCRIPT = 68;    // no script given and none at the default places

// What the launcher works with.
struct LauncherState {
  std::string menuQx;       // path of the menu program
  std::string menuDirectory;  // where it was started
  std::vector<std::string> menuArgs;  // script and switches
  std::vector<ReceivedFile> received;  // what the last run of the menu program handed on
  std::vector<std::string> notes;      // messages for the next run to show
};

// Finds MENUQX beside the launcher's own executable, then on PATH.
std::string FindMenuQx();

// Runs MENUQX once in the foreground; its exit status.
int RunMenuQx(LauncherState& state);

// Runs RUNMEN.BAT after an ordinary hand-off and cleans up after it; false
// when a file was refused.
bool RunHandOff(LauncherState& state);

// Runs MENXXXX.BAT after a "!" hand-off; false when it was refused.
bool RunFinalBatch(LauncherState& state);

// Checks a menu script and prints the findings; 0 clean, 1 findings, 2 unreadable.
int CheckMain(const std::string& path);

// The script and menu directory of a login-shell start; false with a message.
bool DefaultScript(std::string* script, std::string* directory, std::string* error);

// The launcher's main program.
int LauncherMain(int argc, char** argv);
