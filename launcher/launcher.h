// The launcher `menu`: starts MENUQX in the menu directory, runs the batch
// files its runs leave, and starts it again.
#pragma once

#include <time.h>

#include <string>
#include <vector>

#include "console/terminal_control.h"
#include "handoff/held_channel.h"

// Exit statuses of the launcher besides those of MENUQX that it passes on.
constexpr int LAUNCHER_USAGE = 64;          // wrong command line
constexpr int LAUNCHER_NO_MENUQX = 65;      // MENUQX not found or not started
constexpr int LAUNCHER_REFUSED = 66;        // a hand-off batch failed the ownership check
constexpr int LAUNCHER_NO_COMMANDS = 67;    // started with -c: it runs no commands
constexpr int LAUNCHER_NO_SCRIPT = 68;      // no script given and none at the default places
constexpr int LAUNCHER_BAD_DIRECTORY = 69;  // the default menu directory cannot be made or is not the user's own

struct LauncherState;

// What ended a hand-off batch.
enum HandOffEnd {
  HANDOFF_DONE,           // it ran, or there was nothing to run: the menu comes back
  HANDOFF_REFUSED,        // a file failed the ownership check
  HANDOFF_DIRECTORY_GONE  // the menu directory went while it ran
};

// What became of the batch of a "!" hand-off.
enum FinalBatch {
  FINAL_RAN,      // it ran: the launcher ends
  FINAL_REFUSED,  // it failed the ownership check
  FINAL_MISSING   // the menu program left none: nothing ran
};

// The steps of a session, each the launcher's own unless a test sets it:
// the tests start no menu program and run no batch.
struct LauncherHooks {
  int (*runMenu)(LauncherState& state) = nullptr;            // RunMenuQx
  HandOffEnd (*runHandOff)(LauncherState& state) = nullptr;  // RunHandOff
  FinalBatch (*runFinal)(LauncherState& state) = nullptr;    // RunFinalBatch
  void (*sweep)(const std::string& directory) = nullptr;     // SweepLeftovers
};

// What the launcher works with.
struct LauncherState {
  std::string menuQx;                  // path of the menu program
  std::string menuDirectory;           // where it was started
  std::vector<std::string> menuArgs;   // script and switches
  std::vector<ReceivedFile> received;  // what the last run of the menu program handed on
  std::vector<std::string> notes;      // messages for the next run to show
  SavedTerminal terminalBefore{};      // the terminal's settings before the last run
  int killedBy = 0;                    // the signal that killed the last run, 0 for none
  struct timespec lastSweep {};        // when the menu directory was last swept (monotonic)
  LauncherHooks hooks;
};

// launcher/arguments.cc: the command line.

// What the command line asks for.
enum LauncherAction {
  ACTION_RUN,         // show the menus
  ACTION_CHECK,       // menu --check SCRIPT
  ACTION_HELP,        // --help
  ACTION_VERSION,     // --version
  ACTION_USAGE,       // a switch it does not know
  ACTION_NO_COMMANDS  // -c: a login shell asked to run a command
};

// The command line, read.
struct LauncherArguments {
  LauncherAction action = ACTION_RUN;
  bool loginShell = false;         // started as a login shell ("-menu")
  bool accessible = false;         // --accessible
  bool defaultScript = false;      // a login shell, or no script given: the default script and directory
  std::vector<std::string> words;  // the script (unless defaultScript) and the switches for MENUQX
  std::string checked;             // the script of --check
};

// Reads the command line; it touches nothing.
LauncherArguments ReadArguments(int argc, char* const* argv);

// The text of --help, naming the system script.
std::string UsageText();

// Why a word of the command line cannot go to the menu program ("" when it
// can): the menu program reads its command line as words between blanks.
std::string BadCommandWord(const std::string& word, bool isScript);

// launcher/login.cc: the default script and menu directory.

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

// The menu program's words and the menu directory for a session: with
// defaultScript, the default script in DOS form and the default directory,
// entered. False with a message and the exit status for it.
bool PrepareSession(const LauncherArguments& arguments, LauncherState* state, std::string* error, int* status);

// launcher/session.cc: the session.

// The launcher's main program.
int LauncherMain(int argc, char** argv);

// Runs the menu program and the batches it leaves until the session ends;
// the launcher's exit status.
int RunSession(LauncherState& state);

// launcher/sweep.cc: the left-overs of ended runs.

// True when the menu directory is due for a sweep at NOW, last swept at
// LAST (zero for never).
bool SweepDue(const struct timespec& last, const struct timespec& now);

// Sweeps the menu directory for leftovers of ended runs when it is due.
void SweepWhenDue(LauncherState& state);

// launcher/menu_run.cc: a run of the menu program.

// Finds MENUQX beside the launcher's own executable, then on PATH.
std::string FindMenuQx();

// Runs MENUQX once in the foreground and waits for it; its exit status (128
// plus the signal's number when it was killed, 127 when it did not start).
int RunMenuQx(LauncherState& state);

// True once a SIGTERM came while the menu showed; the run shown got it too.
bool TerminatedAtMenu();

// After a run that did not end by itself (killed, or ended from outside):
// the terminal's settings of before the run back, the cursor shown, and,
// unless it crashed, the screen cleared.
void RepairAfterRun(const LauncherState& state, int status);

// launcher/hand_off_run.cc: the batches a run leaves.

// Runs RUNMEN.BAT after an ordinary hand-off and cleans up after it.
HandOffEnd RunHandOff(LauncherState& state);

// Runs MENXXXX.BAT after a "!" hand-off.
FinalBatch RunFinalBatch(LauncherState& state);

// Whatever the last run handed on goes: its held files are let go, its
// notes kept for the next run.
void DropReceived(LauncherState& state);

// launcher/check_main.cc: menu --check.

// Checks a menu script and prints the findings; 0 clean, 1 findings, 2 unreadable.
int CheckMain(const std::string& path);
