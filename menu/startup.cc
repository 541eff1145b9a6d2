// Start-up of the menu program.
#include "menu/startup.h"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "common/text.h"
#include "console/keys.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "handoff/held_channel.h"
#include "menu/errors.h"
#include "menu/exit.h"
#include "menu/extras/extras.h"
#include "menu/handoff.h"
#include "menu/main_loop.h"
#include "menu/palette.h"
#include "menu/screen/header.h"
#include "menu/screen/window.h"
#include "menu/settings.h"
#include "names/dos_files.h"
#include "script/script.h"
#include "site/site_config.h"

StartupState gStartup;

namespace {

// The number after "/S:" as a value with a fraction (NumberValue rounds).
double SwitchNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') i++;
  size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) i++;
  bool digits = false;
  while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) {
    if (text[i] != '.') digits = true;
    i++;
  }
  if (!digits) return 0;
  return std::strtod(text.substr(start, std::min<size_t>(i - start, 32)).c_str(), nullptr);
}

// Ends a run that the terminal ended: no hand-off, MENXXXX.BAT deleted.
void OnEnd(EndReason reason) { EndMenuProgram(reason == END_INPUT_CLOSED ? EXIT_HANGUP : EXIT_TERMINATED); }

// Rounds a positive number to the nearest whole one, a tie to the even one.
double NearestEven(double x) {
  if (x >= 1e15) return x;  // every double this large is whole
  double whole = static_cast<double>(static_cast<long long>(x));
  double fraction = x - whole;
  if (fraction > 0.5 || (fraction == 0.5 && static_cast<long long>(whole) % 2 != 0)) whole += 1;
  return whole;
}

// Writes the loading screen, shown while the script is read.
void WriteLoadingScreen() {
  SetColours(gPalette.fgCyan, gPalette.bgBlue);
  ClearScreen();
  WriteText("QX Menu System V1.82.");
  WriteLineBreak();
  WriteText("A menu shell for text terminals, after the Novell menu-script format.");
  WriteLineBreak();
}

}  // namespace

bool MouseWanted(bool siteAllows, const char* variable) {
  // In accessible mode the pointer would move the bar away from where the
  // screen reader is.
  if (!siteAllows || gWindow.followBar) return false;
  std::string value = UpperCase(variable ? variable : "");
  return value != "OFF" && value != "0" && value != "NO";
}

void SplitCommandLine(const std::string& tail) {
  for (std::string& word : gStartup.commandWords) word.clear();
  int word = 1;
  for (char c : tail) {
    if (c == ' ') {
      if (++word > 10) break;
      continue;
    }
    gStartup.commandWords[word] += c;
  }
  for (std::string& w : gStartup.commandWords) w = UpperCase(w);
}

std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; i++) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  size_t start = tail.find_first_not_of(' ');
  return start == std::string::npos ? "" : tail.substr(start);
}

void ApplySwitches() {
  for (int w = 3; w <= 7; w++) {
    const std::string& word = gStartup.commandWords[w];
    if (word == "/M") gSettings.MONOON = 1;
    if (word == "/W") gSettings.MENUWRAPOFF = 1;
    if (word == "/B") gSettings.BULLETIN = 1;
    if (word.rfind("/S:", 0) == 0) {
      gSettings.SCREENSAVERON = 1;
      double minutes = SwitchNumber(word.substr(3));
      if (minutes > 0) {
        double seconds = NearestEven(minutes * 60);
        gSettings.SCREENSAVERDELAY =
            seconds > kLongestScreenSaverDelay ? kLongestScreenSaverDelay : static_cast<int>(seconds);
      }
    }
  }
}

void RunMenuProgram(int argc, char** argv) {
  if (argc == 2 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "--help") == 0)) {
    fputs(strcmp(argv[1], "--version") == 0
              ? "MENUQX (QX Menu) 1.0.0\n"
              : "Usage: MENUQX SCRIPT CALLCHILD [switches]\n"
                "The menu program of QX Menu; the launcher menu(1) starts it. Run: menu SCRIPT\n",
          stdout);
    exit(0);
  }
  ReadSettings();
  SplitCommandLine(CommandTail(argc, argv));
  if (gStartup.commandWords[2] != "CALLCHILD") {
    fputs("\nThis program should be run by MENU.COM\n", stdout);
    fflush(stdout);
    EndMenuProgram(EXIT_NOT_LAUNCHED);
  }
  ApplySwitches();
  gStartup.menuDrive = CurrentDrive();
  gStartup.menuDirectory = CurrentDirectory();
  if (!BatchSafePath(gStartup.menuDrive + gStartup.menuDirectory)) {
    fprintf(stderr,
            "MENUQX: the menu directory %s%s has a blank or another character that batch lines "
            "cannot carry.\nMap a drive to it with QXDRIVES (for example QXDRIVES=\"F:%s\") and "
            "start the menu there.\n",
            gStartup.menuDrive.c_str(), gStartup.menuDirectory.c_str(), "/path/of/the/menus");
    EndMenuProgram(EXIT_BAD_DIRECTORY);
  }
  std::string error;
  if (!StartTerminal(&error)) {
    fprintf(stderr, "MENUQX: %s\n", error.c_str());
    EndMenuProgram(EXIT_NO_TERMINAL);
  }
  SetEndHandler(OnEnd);
  // A launcher killed from outside takes this run with it (status 26, the
  // terminal put back): left over, it would read the terminal beside
  // whatever the user's terminal runs next.
  if (!EndWithLauncher(HeldChannelFromEnvironment())) raise(SIGTERM);
  signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails the write instead of killing the run
  ResetScreen();
  const char* accessible = getenv("QXMENU_ACCESSIBLE");
  gWindow.followBar = accessible && *accessible && std::string(accessible) != "0";
  if (MouseWanted(Site().mouse, getenv("QXMENU_MOUSE"))) StartMouse();
  int mode = GetVideoMode();
  if (gSettings.MONOON == 1) mode = 7;
  ChoosePalette(mode == 7);
  InitVideo();
  InitKeyCodes();
  gKeyWait = {IdleLogoutTick, IdleLogoutDue};  // the idle time runs in boxes and prompts too
  SetColours(7, 0);
  ClearScreen();
  gScript.scriptName = ScriptNameFromWord(gStartup.commandWords[1]);
  WriteLoadingScreen();
  if (!CountScript()) ReportMissingScript();
  PrepareMenuStack(gScript.menuCount);
  LoadScript();
  DrawHeader();
  if (gScript.menuCount < 1) ReportNoMenu();
  SetUpTopMenu();
  ShowTopMenu();
  ShowLauncherNote();
  RunMainLoop();
}
