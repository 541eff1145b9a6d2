// The launcher `menu`: starts MENUQX in the menu directory, runs the batch
// files its runs leave, and starts it again.
#pragma once

#include <string>
#include <vector>

#include "console/terminal_control.h"
#include "handoff/held_channel.h"

// Exit statuses of the launcher besides those of MENUQX that it passes on.
constexpr int LAUNCHER_USAGE = 64;        // wrong command line
constexpr int LAUNCHER_NO_MENUQX = 65;    // MENUQX not found or not started
constexpr int LAUNCHER_REFUSED = 66;      // a hand-off batch failed the ownership check
constexpr int LAUNCHER_NO_COMMANDS = 67;  // started with -c: it runs no commands
constexpr int LAUNCHER_NO_SCRIPT = 68;    // no script given and none at the default places
constexpr int LAUNCHER_BAD_DIRECTORY = 69;  // the default menu directory cannot be made or is not the user's own

#include <sys/stat.h>
#include <sys/types.h>

// A run of the menu program: its process and the launcher's ends of its
// channel.
struct MenuRun {
  pid_t pid = -1;
  bool channel = false;
  int own = -1;    // the launcher's end of the channel
  int child = -1;  // the run's end, kept open until the run is over
  int gate = -1;   // the launcher's end of the run's start gate
};

// The next run, started ahead of time while the menu shows and waiting at
// its start gate, with what it was started with.
struct MenuAhead {
  MenuRun run;
  std::vector<std::string> environment;  // the environment it was given
  std::string directory;                 // the launcher's working directory then
  struct stat program {};                // MENUQX's file then
};

// What the launcher works with.
struct LauncherState {
  std::string menuQx;       // path of the menu program
  std::string menuDirectory;  // where it was started
  std::vector<std::string> menuArgs;  // script and switches
  std::vector<ReceivedFile> received;  // what the last run of the menu program handed on
  std::vector<std::string> notes;      // messages for the next run to show
  SavedTerminal terminalBefore{};      // the terminal's settings before the last run
  int killedBy = 0;                    // the signal that killed the last run, 0 for none
  MenuAhead ahead;                     // the next run, when started ahead
  std::vector<pid_t> ending;           // runs that said they were over, not yet reaped
};

// Finds MENUQX beside the launcher's own executable, then on PATH.
std::string FindMenuQx();

// Runs MENUQX once in the foreground; its exit status (128 plus the signal's
// number when it was killed). The run started ahead goes on when nothing it
// was started with has changed; otherwise a new one starts.
int RunMenuQx(LauncherState& state);

// Starts the next run of MENUQX ahead of time, held at its start gate: the
// batch that runs meanwhile does not wait for the program to load. Nothing
// when it cannot be started; RunMenuQx then starts it.
void StartMenuQxAhead(LauncherState& state);

// Ends what is left of the menu program's runs: the run started ahead, if
// any, is given up (it ends without doing anything), and the runs that said
// they were over are waited for.
void EndMenuRuns(LauncherState& state);

// After a run that did not end by itself (killed, or ended from outside):
// the terminal's settings of before the run back, the cursor shown, and,
// unless it crashed, the screen cleared.
void RepairAfterRun(const LauncherState& state, int status);

// Runs RUNMEN.BAT after an ordinary hand-off and cleans up after it; false
// when a file was refused.
bool RunHandOff(LauncherState& state);

// What became of the batch of a "!" hand-off.
enum FinalBatch {
  FINAL_RAN,      // it ran: the launcher ends
  FINAL_REFUSED,  // it failed the ownership check
  FINAL_MISSING   // the menu program left none: nothing ran
};

// Runs MENXXXX.BAT after a "!" hand-off.
FinalBatch RunFinalBatch(LauncherState& state);

// Checks a menu script and prints the findings; 0 clean, 1 findings, 2 unreadable.
int CheckMain(const std::string& path);

// The script and menu directory of a login-shell start; false with a
// message and the exit status for it.
bool DefaultScript(std::string* script, std::string* directory, std::string* error, int* status, bool* confined);

// The file beside the system script whose presence lets a user's own
// ~/.config/qxmenu/menu.mnu come first.
constexpr const char* kPersonalScripts = "personal-scripts";

// True when the site allows personal scripts: the file kPersonalScripts
// beside the system script, it and every directory above it root's and
// writable by root alone.
bool PersonalScriptsAllowed(const std::string& systemScript);

// Where the system-wide script is: under the configured prefix's etc, or,
// for a copy installed under another prefix, under that prefix's etc.
std::string SystemScript();

// Why a word of the command line cannot go to the menu program ("" when it
// can): the menu program reads its command line as words between blanks.
std::string BadCommandWord(const std::string& word, bool isScript);

// The launcher's main program.
int LauncherMain(int argc, char** argv);
