// The launcher's main program and its session: the menu program runs, the
// batch it leaves runs, and the menu program runs again.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "console/terminal_control.h"
#include "console/terminfo.h"
#include "console/utf8_choice.h"
#include "handoff/exit_status.h"
#include "launcher/launcher.h"
#include "launcher/session_audit.h"
#include "site/site_config.h"

namespace {

// The fewest open files the launcher, the menu program and a command
// line's redirections and pipe need at once.
constexpr rlim_t kFewestFiles = 16;

// A SIGTERM that came while the menu showed ends the launcher by it, once
// the run shown has ended and the terminal is as a normal exit leaves it:
// its settings back and the screen cleared, before the shell's prompt.
void EndIfTerminated(LauncherState& state) {
  if (!TerminatedAtMenu()) return;
  DropReceived(state);
  RepairTerminal(state.terminalBefore, 1, true);
  AuditSessionEnd(128 + SIGTERM);
  signal(SIGTERM, SIG_DFL);
  raise(SIGTERM);
}

}  // namespace

int RunSession(LauncherState& state) {
  int (*runMenu)(LauncherState&) = state.hooks.runMenu ? state.hooks.runMenu : RunMenuQx;
  HandOffEnd (*runHandOff)(LauncherState&) = state.hooks.runHandOff ? state.hooks.runHandOff : RunHandOff;
  FinalBatch (*runFinal)(LauncherState&) = state.hooks.runFinal ? state.hooks.runFinal : RunFinalBatch;
  SweepWhenDue(state);
  struct stat home;
  if (stat(state.menuDirectory.c_str(), &home) != 0) return LAUNCHER_NO_MENUQX;
  for (;;) {
    // A menu directory removed or replaced under the launcher ends it: its
    // files would go to a directory nobody looks at any more.
    struct stat now;
    if (stat(state.menuDirectory.c_str(), &now) != 0 || now.st_ino != home.st_ino || now.st_dev != home.st_dev) {
      fprintf(stderr, "menu: the menu directory %s was removed or replaced; the menu ends\n",
              state.menuDirectory.c_str());
      return LAUNCHER_NO_MENUQX;
    }
    int status = runMenu(state);
    AuditRunEnded(status);
    EndIfTerminated(state);
    if (status == EXIT_HANDOFF) {
      HandOffEnd end = runHandOff(state);
      if (end == HANDOFF_REFUSED) return LAUNCHER_REFUSED;
      if (end == HANDOFF_DIRECTORY_GONE) {
        fprintf(stderr, "menu: the menu directory %s is gone\n", state.menuDirectory.c_str());
        return LAUNCHER_NO_MENUQX;
      }
      continue;
    }
    if (status == EXIT_HANDOFF_BANG) {
      // A "!" batch that is not there ran nothing: the user is back on the
      // menu, which says so.
      FinalBatch finalBatch = runFinal(state);
      if (finalBatch == FINAL_MISSING) continue;
      return finalBatch == FINAL_RAN ? 0 : LAUNCHER_REFUSED;
    }
    // Any other end: what the run held goes.
    DropReceived(state);
    RepairAfterRun(state, status);
    if (status == 127 || status < 0) {
      fprintf(stderr, "menu: cannot start %s\n", state.menuQx.c_str());
      return LAUNCHER_NO_MENUQX;
    }
    return status;
  }
}

int LauncherMain(int argc, char** argv) {
  // No key typed at any moment ends the launcher: keys typed at a handed-off
  // program are for that program.
  for (int number : {SIGINT, SIGQUIT, SIGTSTP}) signal(number, SIG_IGN);
  // A file-size limit fails the write in hand instead of ending the session.
  signal(SIGXFSZ, SIG_IGN);
  LauncherArguments arguments = ReadArguments(argc, argv);
  if (arguments.action == ACTION_NO_COMMANDS) {
    fprintf(stderr, "menu: this account runs the QX Menu system and does not run commands (-c)\n");
    AuditRefusedCommand(argc, argv);
    return LAUNCHER_NO_COMMANDS;
  }
  if (arguments.action == ACTION_CHECK) return CheckMain(arguments.checked);
  // Too few descriptors would fail some open deep inside as "not found" or
  // drop a command without a word: said once, at the start.
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < kFewestFiles) {
    fprintf(stderr, "menu: only %llu files may be open at once (ulimit -n); the menu needs %llu\n",
            static_cast<unsigned long long>(files.rlim_cur), static_cast<unsigned long long>(kFewestFiles));
    return LAUNCHER_NO_MENUQX;
  }
  if (arguments.accessible) setenv("QXMENU_ACCESSIBLE", "1", 1);
  if (arguments.action == ACTION_HELP) {
    fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (arguments.action == ACTION_VERSION) {
    puts("menu (QX Menu) 1.0.0");
    return 0;
  }
  if (arguments.action == ACTION_USAGE) {
    fputs(UsageText().c_str(), stderr);
    return LAUNCHER_USAGE;
  }
  LauncherState state;
  state.menuQx = FindMenuQx();
  if (state.menuQx.empty()) {
    fprintf(stderr, "menu: cannot find MENUQX beside the launcher or on PATH\n");
    return LAUNCHER_NO_MENUQX;
  }
  std::string error;
  int status = 0;
  if (!PrepareSession(arguments, &state, &error, &status)) {
    fprintf(stderr, "%s\n", error.c_str());
    return status;
  }
  // The terminal's description, loaded once for every cls and repair to come.
  bool known = LoadTerminalType(1);
  // The terminal is asked once a session what each run needs to know of it
  // (UTF-8 in the C locale, a repeat of any character), and the answer is
  // handed to every run.
  setlocale(LC_CTYPE, "");
  AskTerminalForSession(known && !TerminfoString("rep").empty());
  AuditSessionStart(state.menuArgs, state.menuDirectory);
  // The site's settings file: its bad lines are shown on the first menu.
  for (const std::string& problem : Site().problems) state.notes.push_back(problem);
  return RunSession(state);
}
